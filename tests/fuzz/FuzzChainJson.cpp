// Chain descriptions of both effect families: built, prepared and run over one block of noise,
// so that parameter values from the text reach the processing code.
#include "effects/chain/ChainDescription.h"
#include "effects/chain/EffectFactory.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Chain texts reach the engine as JavaScript strings: well-formed UTF-8 without raw NUL bytes
    // (JSON escapes them).
    const auto* text = reinterpret_cast<const char*> (data);
    if (std::memchr (text, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (size)))
        return 0;
    const auto json = juce::String::fromUTF8 (text, static_cast<int> (size));
    const juce::dsp::ProcessSpec spec { 48000.0, 256, 2 };

    juce::AudioBuffer<float> buffer (2, 256);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    for (auto factory : { &effects::createStudioEffect, &effects::createSynthEffect })
    {
        auto built = effects::buildChainFromJson (json, factory, spec);
        juce::dsp::AudioBlock<float> block (buffer);
        for (auto& effect : built.effects)
            effect->process (block);
    }
    return 0;
}
