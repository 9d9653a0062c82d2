// The generated samples an SFZ region may name instead of a file: *sine, *silence and *noise.
#include "sampler/SFZLoader.h"
#include <cmath>

namespace sfzbuiltins
{
namespace
{
// One sine period over this many frames, plus a closing frame equal to the first so that a loop
// over the whole table is seamless.
constexpr int sinePeriodFrames = 2048;
constexpr double generatedRate = 48000.0;

std::shared_ptr<const QORSampleData> generate (const juce::String& name)
{
    std::vector<std::int16_t> frames;
    if (name == "*sine")
    {
        frames.resize (sinePeriodFrames + 1);
        for (int i = 0; i <= sinePeriodFrames; ++i)
            frames[(size_t) i] = (std::int16_t) std::lround (32767.0 * std::sin (juce::MathConstants<double>::twoPi * i / sinePeriodFrames));
    }
    else if (name == "*silence")
    {
        frames.assign ((size_t) generatedRate, 0);
    }
    else if (name == "*noise")
    {
        // A fixed seed: the same instrument sounds the same on every load.
        juce::Random random (0x5eed);
        frames.resize ((size_t) generatedRate);
        for (auto& f : frames)
            f = (std::int16_t) juce::jlimit (-32767, 32767, (int) std::lround ((random.nextFloat() * 2.0f - 1.0f) * 32767.0f));
    }
    else
    {
        return nullptr;
    }
    return std::make_shared<QORSampleData> (std::move (frames), std::vector<std::int16_t>());
}
} // namespace

Builtin find (const juce::String& name, int rootNote)
{
    Builtin builtin;
    // The pool keeps one copy while any instrument uses it, like a decoded file.
    auto data = QORSamplePool::instance().find (name);
    if (data == nullptr)
    {
        auto fresh = generate (name);
        if (fresh == nullptr)
            return builtin;
        data = QORSamplePool::instance().publish (name, std::move (fresh));
    }
    builtin.data = std::move (data);
    builtin.loops = name != "*silence";
    // The sine sounds the root note's own pitch at the root, like an oscillator.
    builtin.sourceSampleRate = name == "*sine"
                                   ? sinePeriodFrames * 440.0 * std::pow (2.0, (rootNote - 69) / 12.0)
                                   : generatedRate;
    return builtin;
}
} // namespace sfzbuiltins
