// Loose file lookup: the comparison key and the matching ladder on a temporary folder tree.
#include "audio/LooseFileResolver.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

TEST (AggressiveClean, KeepsOnlyLowerCaseLettersAndDigits)
{
    const struct { const char* text; const char* key; } cases[] = {
        { "Kick 01.WAV", "kick01wav" },
        { "Bass_Line-02.wav", "bassline02wav" },
        { "bass line 02.wav", "bassline02wav" },
        { "808 Kick.wav", "808kickwav" },
        { "Caixa M\xc3\xa9""dia (1).ogg", "caixamdia1ogg" },
        { "  \t Snare+Roll%20.flac \n", "snareroll20flac" },
        { "---", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (aggressiveClean (utf8 (c.text)), juce::String (c.key)) << c.text;
}

/** A temporary tree whose names differ from the wanted ones in the ways paths drift in practice. */
class LooseLookup : public ::testing::Test
{
protected:
    juce::File root;

    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("halvorin_loose_", "", false);
        for (auto path : { "data/drums/Kick.wav", "music/Loops/My Loop.wav", "keys/bass line 02.wav",
                           "contain/808 Kick.wav", "contain/open hh.wav", "trim/ Snare.WAV",
                           "dup/take 1.wav", "dup/Take-1.wav", "rank/xKICK.WAVx", "rank/Kick.wav",
                           "folders/Strings Pack/violin.sfz" })
            ASSERT_TRUE (root.getChildFile (path).create().wasOk()) << path;
    }

    void TearDown() override { root.deleteRecursively(); }

    juce::String at (const char* relative) const { return root.getChildFile (relative).getFullPathName(); }

    juce::String resolved (const juce::String& text) const { return findFileLoosely (text).getFullPathName(); }
};

TEST_F (LooseLookup, LadderOfRulesFindsTheIntendedEntry)
{
    const struct { const char* wanted; const char* expected; } cases[] = {
        { "music/Loops/My Loop.wav", "music/Loops/My Loop.wav" },    // exists as written
        { "data/Drums/KICK.wav", "data/drums/Kick.wav" },            // letter case, two levels
        { "DATA/DRUMS/kick.WAV", "data/drums/Kick.wav" },            // anchor is the root of the tree
        { "trim/snare.wav", "trim/ Snare.WAV" },                     // trimmed and lower-cased
        { "keys/Bass_Line-02.wav", "keys/bass line 02.wav" },        // same key
        { "contain/kick.wav", "contain/808 Kick.wav" },              // key of 7 contained
        { "rank/KICK.wav", "rank/Kick.wav" },                        // rule 2 beats containment
        { "Folders/strings_pack/Violin.SFZ", "folders/Strings Pack/violin.sfz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (resolved (at (c.wanted)), at (c.expected)) << c.wanted;
}

TEST_F (LooseLookup, NothingPlausibleGivesAnEmptyResult)
{
    const juce::String cases[] = {
        at ("contain/hh.wav"),                      // key of 5 never matches by containment
        at ("data/drums/Snare.wav"),                // no entry resembles it
        at ("data/Percussion/KICK.wav"),            // an intermediate folder that nothing matches
        "/halvorin-no-such-top-folder/a/b.wav",     // top-level folder missing
        "/halvorin-no-such-file.mid",               // single name below the root is not searched
        "",
    };
    for (const auto& text : cases)
        EXPECT_TRUE (resolved (text).isEmpty()) << text;
}

TEST_F (LooseLookup, FolderNamesResolveToTheFolder)
{
    EXPECT_EQ (resolved (at ("data/drums")), at ("data/drums"));
    const auto loose = findFileLoosely (at ("Folders/STRINGS PACK"));
    EXPECT_EQ (loose.getFullPathName(), at ("folders/Strings Pack"));
    EXPECT_TRUE (loose.isDirectory());
}

TEST_F (LooseLookup, EarliestRuleWinsThenFirstListedEntry)
{
    // Each folder holds one entry matching by a stricter rule among decoys that match only by a
    // looser one; whatever the listing order, the stricter match is chosen.
    const struct { const char* folder; const char* wanted; const char* strict; std::initializer_list<const char*> decoys; } cases[] = {
        { "case", "KICK.wav", "Kick.wav", { "xKICK.WAVx", "my kick.wav", "808 kick.wav", "kick.wav.old", "the kick.wav" } },
        { "trim", "kick.wav", " Kick.wav", { "Kick_.wav", "k-ick.wav", "KI CK.wav", "kick.w_av", "kick.wav.old" } },
        { "key", "kick.wav", "Kick_.wav", { "my kick.wav", "808 kick.wav", "kick.wav.old", "the kick.wav", "xKICK.WAVx" } },
    };
    int exercised = 0;
    for (const auto& c : cases)
    {
        const auto folder = root.getChildFile ("ranked").getChildFile (c.folder);
        ASSERT_TRUE (folder.getChildFile (c.strict).create().wasOk());
        for (auto decoy : c.decoys)
            ASSERT_TRUE (folder.getChildFile (decoy).create().wasOk());

        const auto strict = folder.getChildFile (c.strict);
        EXPECT_EQ (resolved (folder.getChildFile (c.wanted).getFullPathName()), strict.getFullPathName()) << c.folder;
        exercised += folder.findChildFiles (juce::File::findFiles, false, "*").getFirst() != strict ? 1 : 0;
    }
    EXPECT_GT (exercised, 0) << "the file system listed every strict match first: order not exercised";

    // Both entries share the key "take1wav": the one the folder lists first wins.
    const auto listing = root.getChildFile ("dup").findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    ASSERT_EQ (listing.size(), 2);
    EXPECT_EQ (resolved (at ("dup/TAKE_1.wav")), listing.getFirst().getFullPathName());
}

TEST_F (LooseLookup, FileUrlsAndPercentEscapesAreDecoded)
{
    const auto myLoop = at ("music/Loops/My Loop.wav");
    const auto escaped = at ("music/Loops") + "/My%20Loop.wav";
    const juce::String cases[] = {
        "file://" + escaped,
        "FILE://" + escaped,
        escaped,
        at ("music/Loops") + "/My+Loop.wav",                      // plus sign means a space
        "file://" + at ("music/loops") + "/my%20loop.WAV",        // decoded, then loosely matched
        "file://" + at ("Music/Loops") + "/My%2BLoop.wav",        // a literal plus still has the same key
    };
    for (const auto& text : cases)
        EXPECT_EQ (resolved (text), myLoop) << text;
}

TEST_F (LooseLookup, RelativeTextIsTakenFromTheWorkingDirectory)
{
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (root.setAsCurrentWorkingDirectory());
    const auto found = resolved ("data/Drums/KICK.wav");
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (found, at ("data/drums/Kick.wav"));
}
} // namespace
