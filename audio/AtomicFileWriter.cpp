// Atomic file replacement through a temporary sibling.
#include "audio/AtomicFileWriter.h"

#include <cstdio>
#include <filesystem>

namespace audio
{
namespace
{
juce::File temporarySiblingOf (const juce::File& target)
{
    const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    return target.getSiblingFile ("." + target.getFileName() + "." + tag + ".tmp");
}

bool fillTemporary (const juce::File& temporary, const std::function<bool (juce::OutputStream&)>& writeContent,
                    int bufferSize)
{
    juce::FileOutputStream stream (temporary, bufferSize);
    if (! stream.openedOk() || ! stream.truncate().wasOk())
        return false;
    if (! writeContent (stream))
        return false;
    stream.flush();
    return stream.getStatus().wasOk();
}
} // namespace

bool writeFileAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent,
                          int bufferSize)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;
    // A device, FIFO or socket is never replaced by a file: renaming over /dev/zero would take
    // the device away from every program on the machine.
    std::error_code error;
    const auto kind = std::filesystem::status (target.getFullPathName().toStdString(), error);
    if (std::filesystem::exists (kind) && ! std::filesystem::is_regular_file (kind))
        return false;
    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;

    const auto temporary = temporarySiblingOf (target);
    // rename() replaces the target in one step, so no reader ever sees a half-written file.
    const bool ok = fillTemporary (temporary, writeContent, bufferSize)
                 && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    if (! ok)
        temporary.deleteFile();
    return ok;
}
} // namespace audio
