// Loose file resolution: the comparison key and the folder-by-folder matching ladder.
#include "audio/LooseFileResolver.h"

namespace
{
constexpr int kMaxNames = 64;
constexpr int kMinContainedKeyLength = 6;

using NameRule = bool (*) (const juce::String& entry, const juce::String& wanted, const juce::String& wantedKey);

bool sameExactly (const juce::String& entry, const juce::String& wanted, const juce::String&)
{
    return entry == wanted;
}

bool sameIgnoringCase (const juce::String& entry, const juce::String& wanted, const juce::String&)
{
    return entry.equalsIgnoreCase (wanted);
}

bool sameTrimmedLowerCase (const juce::String& entry, const juce::String& wanted, const juce::String&)
{
    return entry.trim().toLowerCase() == wanted.trim().toLowerCase();
}

bool sameKey (const juce::String& entry, const juce::String&, const juce::String& wantedKey)
{
    return wantedKey.isNotEmpty() && aggressiveClean (entry) == wantedKey;
}

bool keyContained (const juce::String& entry, const juce::String&, const juce::String& wantedKey)
{
    // Short keys ("hh", "kick") would match far too much by containment.
    return wantedKey.length() >= kMinContainedKeyLength && aggressiveClean (entry).contains (wantedKey);
}

// Ordered from strictest to loosest: a stricter match anywhere in the folder beats a looser one.
constexpr NameRule kRules[] = { sameExactly, sameIgnoringCase, sameTrimmedLowerCase, sameKey, keyContained };

/** The entry of folder that best matches wanted, or an empty File. Entries keep the file
    system's listing order so that, within one rule, the first listed wins. */
juce::File matchEntry (const juce::File& folder, const juce::String& wanted)
{
    const auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    const auto wantedKey = aggressiveClean (wanted);

    for (auto rule : kRules)
        for (const auto& entry : entries)
            if (rule (entry.getFileName(), wanted, wantedKey))
                return entry;

    return {};
}

juce::String stripFileScheme (const juce::String& text)
{
    return text.startsWithIgnoreCase ("file://") ? text.substring (7) : text;
}
} // namespace

juce::String aggressiveClean (const juce::String& text)
{
    const auto lowered = text.trim().toLowerCase();
    juce::String key;
    key.preallocateBytes ((size_t) lowered.length());

    for (auto p = lowered.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key += c;
    }
    return key;
}

juce::File findFileLoosely (const juce::String& pathText)
{
    const auto decoded = juce::URL::removeEscapeChars (stripFileScheme (pathText));
    if (decoded.isEmpty())
        return {};

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (decoded);
    if (target.existsAsFile())
        return target;

    // chain[i] is the path made of names 0..i; names[i] is the last name of chain[i].
    juce::Array<juce::File> chain;
    for (auto current = target; chain.size() < kMaxNames;)
    {
        const auto parent = current.getParentDirectory();
        if (parent.getFullPathName().equalsIgnoreCase (current.getFullPathName()))
            break;
        chain.insert (0, current);
        current = parent;
    }

    if (chain.size() < 2)
        return {};

    int k = chain.size() - 2;
    while (! chain[k].isDirectory())
    {
        if (k == 0)
            return {};
        --k;
    }

    auto folder = chain[k];
    for (int i = k + 1; i < chain.size(); ++i)
    {
        const auto picked = matchEntry (folder, chain[i].getFileName());
        if (picked.getFullPathName().isEmpty() || ! picked.exists())
            return {};
        folder = picked;
    }
    return folder;
}
