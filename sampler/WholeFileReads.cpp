#include "sampler/WholeFileReads.h"

#include <sys/stat.h>

namespace wholefile
{
namespace
{
void logRefusal (const juce::File& file, const juce::String& reason)
{
    juce::Logger::writeToLog ("Refused to read " + file.getFullPathName().quoted() + ": " + reason);
}
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG (info.st_mode);
}

bool isReadableWhole (const juce::File& file, juce::int64 maxBytes)
{
    // A missing file is reported by each caller in its own words; only the refusals are logged.
    if (! isRegularFile (file))
    {
        if (file.exists())
            logRefusal (file, "not a regular file");
        return false;
    }

    const auto size = file.getSize();
    if (size > maxBytes)
    {
        logRefusal (file, juce::String (size) + " bytes, above the limit of " + juce::String (maxBytes) + " bytes");
        return false;
    }
    return true;
}

std::optional<juce::String> readTextFile (const juce::File& file, juce::int64 maxBytes)
{
    if (! isReadableWhole (file, maxBytes))
        return std::nullopt;

    // Read through a stream capped at the checked size, in case the file grows meanwhile.
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        logRefusal (file, "cannot be opened");
        return std::nullopt;
    }

    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, maxBytes);
    return juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));
}
} // namespace wholefile
