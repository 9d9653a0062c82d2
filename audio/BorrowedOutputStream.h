// A stream lent to a format writer: JUCE's writers insist on owning (and finally deleting) their
// stream, while the atomic file writer owns the temporary file's stream itself.
#pragma once
#include <juce_core/juce_core.h>

namespace audio
{
class BorrowedOutputStream final : public juce::OutputStream
{
public:
    explicit BorrowedOutputStream (juce::OutputStream& streamToUse) : target (streamToUse) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    juce::OutputStream& target;
};
} // namespace audio
