// Parameter mappings checked through what they do to the audio.
#include "EffectTestSignals.h"
#include "effects/chain/EffectFactory.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;

using Factory = std::unique_ptr<AudioEffect> (*) (const juce::String&);

struct FamilyCase
{
    const char* label;
    Factory factory;
    int channels;
};

// Every test runs for both factories: studio effects are rendered mono and synth effects stereo.
const FamilyCase families[] = {
    { "studio", &effects::createStudioEffect, 1 },
    { "synth", &effects::createSynthEffect, 2 },
};

std::unique_ptr<AudioEffect> prepared (const FamilyCase& family, const char* type, double sampleRate = rate, int block = 512)
{
    auto effect = family.factory (type);
    // prepare always reports two channels and a maximum block of block samples, whatever the
    // family's channel count.
    effect->prepare ({ sampleRate, (juce::uint32) block, 2 });
    return effect;
}

juce::AudioBuffer<float> render (AudioEffect& effect, const std::vector<float>& mono, int channels, int block = 512)
{
    auto buffer = fxtest::multichannel (mono, channels);
    // Processing in 512-sample blocks, with a shorter last block, follows how a host calls the
    // effect.
    fxtest::processInBlocks (buffer, block, [&effect] (const juce::dsp::AudioBlock<float>& b) { effect.process (b); });
    return buffer;
}

double rmsRatio (const juce::AudioBuffer<float>& out, const std::vector<float>& in, int from)
{
    // Only channel 0 is compared, from from to the end: from 4800 in 24000 samples measures 19200
    // samples and skips the effect's settling.
    const auto count = (int) in.size() - from;
    return testsupport::rms (out.getReadPointer (0) + from, count) / testsupport::rms (in.data() + from, count);
}

std::vector<float> impulseResponse (AudioEffect& effect, int channels, int length)
{
    std::vector<float> impulse ((size_t) length, 0.0f);
    // A unit impulse at 0; the returned response is channel 0, the same length as the input.
    impulse[0] = 1.0f;
    const auto out = render (effect, impulse, channels);
    return { out.getReadPointer (0), out.getReadPointer (0) + length };
}

TEST (Dynamics, BoosterLevelPointTwoDoublesAndCompressorLevelSpansHalfToFourTimes)
{
    struct Case { const char* type; float level; double ratio; };
    // Each case maps a level to the expected RMS ratio of output to input, checked to within 2 %
    // of that ratio.
    const Case cases[] = { { "Booster", 0.2f, 2.0 }, { "Compressor", 0.0f, 0.5 }, { "Compressor", 1.0f, 4.0 } };
    const auto quiet = fxtest::sine (200.0, rate, 24000, 0.05f);

    for (const auto& family : families)
        for (const auto& c : cases)
        {
            auto effect = prepared (family, c.type);
            effect->setParameter ("level", c.level);
            const auto out = render (*effect, quiet, family.channels);
            // The first 4800 samples (0.1 s) are left out of the ratio.
            EXPECT_NEAR (rmsRatio (out, quiet, 4800), c.ratio, 0.02 * c.ratio) << family.label << " " << c.type << " " << c.level;
        }
}

TEST (Dynamics, CompressorSustainCompressesLoudSignals)
{
    for (const auto& family : families)
    {
        auto effect = prepared (family, "Compressor");
        effect->setParameter ("sustain", 1.0f);  // -40 dB, 20:1
        const auto loud = fxtest::sine (200.0, rate, 48000, 0.5f);
        const auto out = render (*effect, loud, family.channels);
        // Only the second half second is measured, so the compressor's attack is excluded.
        const auto outDb = 20.0 * std::log10 (testsupport::rms (out.getReadPointer (0) + 24000, 24000));
        EXPECT_LT (outDb, -20.0) << family.label;  // -9 dB in, about -40 dB plus a little overshoot out
    }
}

TEST (Dynamics, NoiseGateMutesSignalsBelowItsThreshold)
{
    for (const auto& family : families)
    {
        auto gate = prepared (family, "NoiseGate");
        gate->setParameter ("threshold", 0.75f);  // -20 dB
        gate->setParameter ("mode", 0.5f);        // fast, ratio 10
        const auto soft = fxtest::sine (300.0, rate, 24000, 0.01f);  // -43 dB peak
        const auto out = render (*gate, soft, family.channels);
        // A ratio under 0.01 is -40 dB, measured after 12000 samples of settling.
        EXPECT_LT (rmsRatio (out, soft, 12000), 0.01) << family.label;
    }
}

TEST (Dynamics, DeEsserListenOutputsOnlyTheHighBand)
{
    for (const auto& family : families)
    {
        auto deEsser = prepared (family, "DeEsser");
        deEsser->setParameter ("listen", 1.0f);
        deEsser->setParameter ("freq", 0.0f);  // 3000 Hz
        // A 200 Hz tone at 0.4 plus a 9000 Hz tone at 0.1; in listen mode 200 Hz must drop below
        // 0.002 while 9000 Hz keeps about 0.1.
        auto mix = fxtest::sine (200.0, rate, 24000, 0.4f);
        const auto hiss = fxtest::sine (9000.0, rate, 24000, 0.1f);
        for (size_t i = 0; i < mix.size(); ++i)
            mix[i] += hiss[i];
        const auto out = render (*deEsser, mix, family.channels);
        const auto* o = out.getReadPointer (0) + 12000;
        EXPECT_LT (fxtest::toneAmplitude (o, 12000, 200.0, rate), 0.002) << family.label;
        EXPECT_NEAR (fxtest::toneAmplitude (o, 12000, 9000.0, rate), 0.1, 0.01) << family.label;
    }
}

TEST (Drive, DistortionAtFullLevelSettlesOnAHalfScalePlateau)
{
    for (const auto& family : families)
    {
        auto distortion = prepared (family, "Distortion");
        distortion->setParameter ("level", 1.0f);
        const auto loud = fxtest::sine (50.0, rate, 48000, 0.9f);
        const auto out = render (*distortion, loud, family.channels);
        const auto* o = out.getReadPointer (0) + 24000;
        std::vector<float> magnitudes;
        for (int i = 0; i < 24000; ++i)
            magnitudes.push_back (std::abs (o[i]));
        // nth_element puts the median of the 24000 magnitudes at index 12000; a median near 0.5
        // with a peak under 0.6 means the wave is held flat near half scale.
        std::nth_element (magnitudes.begin(), magnitudes.begin() + 12000, magnitudes.end());
        EXPECT_NEAR (magnitudes[12000], 0.5f, 0.03f) << family.label;  // most of the wave sits on the plateau
        EXPECT_LT (testsupport::peak (o, 24000), 0.6f) << family.label;
    }
}

TEST (Drive, FuzzRemovesAConstantOffset)
{
    for (const auto& family : families)
    {
        auto fuzz = prepared (family, "Fuzz");
        // A step to 0.5: the first 2000 samples must show it above 0.1, while samples 40000..47999
        // must be under 0.005.
        const std::vector<float> dc (48000, 0.5f);
        const auto out = render (*fuzz, dc, family.channels);
        EXPECT_LT (testsupport::peak (out.getReadPointer (0) + 40000, 8000), 0.005f) << family.label;
        EXPECT_GT (testsupport::peak (out.getReadPointer (0), 2000), 0.1f) << family.label << ": the step itself passes";
    }
}

TEST (Drive, OverdriveLevelZeroSilencesAndToneSetBeforePrepareIsKept)
{
    for (const auto& family : families)
    {
        auto od = family.factory ("Overdrive");
        // level is set before prepare, and the silent output shows that prepare keeps it.
        od->setParameter ("level", 0.0f);
        od->prepare ({ rate, 512, 2 });
        const auto tone = fxtest::sine (440.0, rate, 4800, 0.5f);
        EXPECT_TRUE (testsupport::isSilent (render (*od, tone, family.channels).getReadPointer (0), 4800)) << family.label;

        auto dark = family.factory ("Overdrive");
        dark->setParameter ("tone", 0.0f);  // 500 Hz low-pass, set before prepare
        dark->setParameter ("drive", 0.0f);
        dark->prepare ({ rate, 512, 2 });
        auto bright = prepared (family, "Overdrive");
        bright->setParameter ("tone", 1.0f);
        bright->setParameter ("drive", 0.0f);
        const auto high = fxtest::sine (4000.0, rate, 24000, 0.1f);
        // The 4000 Hz level is measured over the second half; dark must be more than 20 dB below
        // bright.
        const auto darkLevel = fxtest::toneAmplitude (render (*dark, high, family.channels).getReadPointer (0) + 12000, 12000, 4000.0, rate);
        const auto brightLevel = fxtest::toneAmplitude (render (*bright, high, family.channels).getReadPointer (0) + 12000, 12000, 4000.0, rate);
        EXPECT_LT (darkLevel, 0.1 * brightLevel) << family.label;
    }
}

TEST (TimeAndTone, EqIsTransparentAtMidSettingsAndLowShelfReachesFifteenDecibels)
{
    for (const auto& family : families)
    {
        auto flat = prepared (family, "EQ");
        for (const auto* p : { "low", "mid", "high", "level" })
            flat->setParameter (p, 0.5f);
        const auto programme = fxtest::noise (8192, 0.5f);
        const auto out = render (*flat, programme, family.channels);
        for (int i = 0; i < 8192; ++i)
            ASSERT_NEAR (out.getSample (0, i), programme[(size_t) i], 1.0e-4f) << family.label;

        auto boosted = prepared (family, "EQ");
        boosted->setParameter ("low", 1.0f);
        // 96000 samples fit in responseDb's 131072-point FFT untruncated, giving 48000 / 131072 ≈
        // 0.37 Hz per bin.
        const auto ir = impulseResponse (*boosted, family.channels, 96000);
        // The shelf's plateau is +15 dB; at its 150 Hz corner it is half way (in dB).
        EXPECT_NEAR (fxtest::responseDb (ir, 20.0, rate), 15.0, 0.5) << family.label;
        EXPECT_NEAR (fxtest::responseDb (ir, 150.0, rate), 7.5, 0.5) << family.label;
        EXPECT_NEAR (fxtest::responseDb (ir, 5000.0, rate), 0.0, 0.3) << family.label;
    }
}

TEST (TimeAndTone, DelayGlidesToItsNewTimeAndNeverExceeds192000Samples)
{
    struct Case { double sampleRate; int expectedDelay; };
    // At 44100, 66150 samples is 1.5 s; at 192000, 1.5 s would be 288000 samples, so the expected
    // 192000 is the cap.
    const Case cases[] = { { 44100.0, 66150 }, { 192000.0, 192000 } };

    for (const auto& family : families)
        for (const auto& c : cases)
        {
            auto delay = prepared (family, "Delay", c.sampleRate);
            delay->setParameter ("level", 1.0f);
            delay->setParameter ("feedback", 0.0f);
            delay->setParameter ("time", 1.0f);

            const int settle = 20000;  // 0.2 % per sample: within 0.1 sample long before this
            // Settling time, then the impulse, then room for the expected echo plus 2000 samples
            // of margin.
            std::vector<float> signal ((size_t) (settle + c.expectedDelay + 2000), 0.0f);
            signal[(size_t) settle] = 1.0f;
            const auto out = render (*delay, signal, family.channels);
            const auto* o = out.getReadPointer (0);
            // The search starts one sample after the impulse so the impulse is skipped; adding 1
            // turns the found offset into distance from the impulse.
            const auto echo = testsupport::firstOnset (o + settle + 1, (int) signal.size() - settle - 1, 0.3f) + 1;
            EXPECT_NEAR (echo, c.expectedDelay, 2) << family.label << " at " << c.sampleRate;
        }
}

TEST (TimeAndTone, DelayFeedbackAtMaximumStillDecays)
{
    // Only the synth family is checked, rendered in stereo.
    auto delay = prepared (families[1], "Delay");
    delay->setParameter ("feedback", 1.0f);
    delay->setParameter ("level", 1.0f);
    std::vector<float> signal (48000 * 20, 0.0f);
    signal[100] = 1.0f;
    const auto out = render (*delay, signal, 2);
    // The peak in the second after sample 40000 is compared with the peak over the last two
    // seconds (18 to 20 s).
    const auto early = testsupport::peak (out.getReadPointer (0) + 40000, 48000);
    const auto late = testsupport::peak (out.getReadPointer (0) + 48000 * 18, 48000 * 2);
    EXPECT_LT (late, 0.5f * early);
}

TEST (Modulation, TremoloWithFullDepthReachesSilenceAtTheTrough)
{
    for (const auto& family : families)
        for (const float wave : { 0.0f, 0.5f })
        {
            auto tremolo = prepared (family, "Tremolo");
            tremolo->setParameter ("depth", 1.0f);
            tremolo->setParameter ("wave", wave);
            // With a constant input of 1.0 the output is the tremolo's gain curve, which must
            // reach below 1e-3 and above 0.999 within one second for both wave settings.
            const std::vector<float> dc (48000, 1.0f);
            const auto out = render (*tremolo, dc, family.channels);
            const auto* o = out.getReadPointer (0);
            EXPECT_LT (*std::min_element (o, o + 48000), 1.0e-3f) << family.label;
            EXPECT_GT (*std::max_element (o, o + 48000), 0.999f) << family.label;
        }
}

TEST (Modulation, ChorusLeavesBlocksLongerThan8192SamplesUntouched)
{
    for (const auto& family : families)
    {
        // Prepared for blocks of up to 9000; a whole 9000-sample block must pass unchanged, and an
        // 8192-sample sub-block must be changed.
        auto chorus = prepared (family, "Chorus", rate, 9000);
        const auto input = fxtest::multichannel (fxtest::noise (9000, 0.5f), family.channels);
        auto buffer = input;
        chorus->process (juce::dsp::AudioBlock<float> (buffer));
        EXPECT_EQ (fxtest::maxDifference (buffer, input), 0.0f) << family.label;

        chorus->process (juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, 8192));
        EXPECT_GT (fxtest::maxDifference (buffer, input), 1.0e-3f) << family.label << ": 8192 samples are processed";
    }
}

TEST (Modulation, ManualWahCentresItsBandPassOnTheSweep)
{
    struct Case { float sweep; double centreHz; };
    for (const auto& family : families)
        for (const auto& c : { Case { 1.0f, 2500.0 }, Case { 0.0f, 250.0 }, Case { 0.5f, 1375.0 } })
        {
            auto wah = prepared (family, "WahWah");
            wah->setParameter ("speed", 0.0f);
            wah->setParameter ("sweep", c.sweep);
            const auto ir = impulseResponse (*wah, family.channels, 48000);
            double bestHz = 0.0, bestDb = -1.0e9;
            // The scan runs 100..4995 Hz in 5 Hz steps; the expected centres run linearly from 250
            // Hz at sweep 0 to 2500 Hz at sweep 1, so 0.5 gives 1375 Hz, with 3 % allowed.
            for (double hz = 100.0; hz < 5000.0; hz += 5.0)
                if (const auto db = fxtest::responseDb (ir, hz, rate); db > bestDb)
                {
                    bestDb = db;
                    bestHz = hz;
                }
            EXPECT_NEAR (bestHz, c.centreHz, 0.03 * c.centreHz) << family.label << " sweep " << c.sweep;
        }
}

} // namespace
