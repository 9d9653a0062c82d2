// Writing a file so that it is either replaced whole or left as it was: the content goes to a
// temporary sibling, which is flushed, checked and then renamed over the target.
#pragma once
#include <juce_core/juce_core.h>

#include <functional>

namespace audio
{
/** Fills `target` through `writeContent`. The parent folder is created. On success (the writer
    returned true, every byte reached the disk and the rename worked) the target holds exactly the
    new bytes; otherwise the temporary file is removed and an existing target is untouched. */
bool writeFileAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent,
                          int bufferSize = 16384);
} // namespace audio
