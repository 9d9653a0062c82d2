// Pitch detection accuracy and guards, the pitch shifter, the octaver and voice correction.
#include "EffectTestSignals.h"
#include "effects/chain/EffectFactory.h"
#include "effects/pitch/PitchDetector.h"
#include "effects/pitch/QorPitchCorrectionBrain.h"
#include "effects/pitch/QorPitchShifter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <cmath>
#include <iostream>

namespace
{
double cents (double measured, double expected)
{
    // For example 445 Hz against 440 Hz is 1200 * log2(1.01136), about 19.6 cents.
    return 1200.0 * std::log2 (measured / expected);
}

/** Feeds the signal in blocks and returns the detector outputs after the last block. */
std::pair<float, float> detect (PitchDetector& detector, const std::vector<float>& signal, int block = 256)
{
    // Full blocks, then a shorter last one; only the detector's state after the last block is
    // returned.
    for (size_t start = 0; start < signal.size(); start += (size_t) block)
        detector.processStrided (signal.data() + start, (int) std::min<size_t> ((size_t) block, signal.size() - start));
    return { detector.frequency, detector.confidence };
}

TEST (PitchDetector, TracksSinesFrom50To1000HzAt44100And48000)
{
    double worstCents = 0.0;
    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        PitchDetector detector;
        detector.prepare (sampleRate);
        // Semitone steps from 50 Hz while at or under 1000 Hz: 50 * 2^(n/12) for n = 0..51, so 52
        // tones per rate, each 0.5 s long.
        for (double hz = 50.0; hz <= 1000.0; hz *= 1.0594630943592953 /* a semitone */)
        {
            detector.resetRequested = true;
            const auto [frequency, confidence] = detect (detector, fxtest::sine (hz, sampleRate, (int) (0.5 * sampleRate), 0.5f));
            ASSERT_GT (frequency, 0.0f) << hz << " Hz at " << sampleRate;
            const auto error = std::abs (cents (frequency, hz));
            worstCents = std::max (worstCents, error);
            EXPECT_LT (error, 5.0) << hz << " Hz at " << sampleRate;
            EXPECT_GT (confidence, 0.95f) << hz << " Hz at " << sampleRate;
        }
    }
    // The worst error is printed and also written as a test property in gtest's XML report.
    std::cout << "[ figures  ] worst pitch detector error: " << worstCents << " cents\n";
    RecordProperty ("worst_cents", std::to_string (worstCents));
}

TEST (PitchDetector, UnpreparedDetectorWorksAt48000)
{
    PitchDetector detector;
    // prepare is never called, yet a 440 Hz tone must read within 1 Hz.
    const auto [frequency, confidence] = detect (detector, fxtest::sine (440.0, 48000.0, 24000));
    EXPECT_NEAR (frequency, 440.0f, 1.0f);
    EXPECT_GT (confidence, 0.95f);
}

TEST (PitchDetector, SilenceAndOutOfRangeTonesGiveNoPitch)
{
    struct Case { const char* label; std::vector<float> signal; };
    const Case cases[] = {
        { "silence", std::vector<float> (48000, 0.0f) },
        { "below the -50 dB floor", fxtest::sine (440.0, 48000.0, 48000, 0.002f) },
        { "20 Hz", fxtest::sine (20.0, 48000.0, 48000, 0.5f) },
        { "2000 Hz", fxtest::sine (2000.0, 48000.0, 48000, 0.5f) },
    };
    for (const auto& c : cases)
    {
        PitchDetector detector;
        // A 440 Hz tone first gives the detector a pitch, which every case below must clear to
        // zero frequency and zero confidence.
        detect (detector, fxtest::sine (440.0, 48000.0, 24000));  // a previous pitch must be dropped
        const auto [frequency, confidence] = detect (detector, c.signal);
        EXPECT_EQ (frequency, 0.0f) << c.label;
        EXPECT_EQ (confidence, 0.0f) << c.label;
    }
}

TEST (PitchDetector, SurvivesNonFiniteInput)
{
    PitchDetector detector;
    std::vector<float> poisoned (4800, std::numeric_limits<float>::quiet_NaN());
    // 4800 NaN samples (0.1 s); the 330 Hz tone after them must still read within 1 Hz.
    detect (detector, poisoned);
    const auto [frequency, confidence] = detect (detector, fxtest::sine (330.0, 48000.0, 24000));
    EXPECT_NEAR (frequency, 330.0f, 1.0f);
}

/** Hop index (in 480-sample calls) at which the output first reads near the new pitch. */
int hopsUntilShown (float noiseAmplitude, float* lowConfidence)
{
    constexpr double sampleRate = 48000.0;
    PitchDetector detector;
    // The detector settles on 200 Hz, then hears 410 Hz, just over an octave above; seed 7 makes
    // the noise repeatable.
    detect (detector, fxtest::sine (200.0, sampleRate, 24000, 0.5f));

    auto jump = fxtest::sine (410.0, sampleRate, 24000, 0.5f);
    const auto hiss = fxtest::noise (24000, noiseAmplitude, 7);
    for (size_t i = 0; i < jump.size(); ++i)
        jump[i] += hiss[i];

    *lowConfidence = 1.0f;
    for (int hop = 0; hop < 50; ++hop)
    {
        // Hops of 480 samples are 10 ms each; 50 hops cover all 24000 samples, and -1 means the
        // new pitch never appeared.
        detector.processStrided (jump.data() + hop * 480, 480);
        if (std::abs (detector.frequency - 410.0f) < 20.0f)
        {
            *lowConfidence = detector.confidence;
            return hop;
        }
        // Until it shows, the output holds the old pitch (or nothing while frames are mixed).
        EXPECT_TRUE (detector.frequency == 0.0f || std::abs (detector.frequency - 200.0f) < 10.0f) << detector.frequency;
    }
    return -1;
}

TEST (PitchDetector, UncertainOctaveJumpsNeedTwoAgreeingAnalyses)
{
    float cleanConfidence = 0.0f, noisyConfidence = 0.0f;
    const auto clean = hopsUntilShown (0.0f, &cleanConfidence);
    const auto noisy = hopsUntilShown (0.6f, &noisyConfidence);
    ASSERT_GE (clean, 0);
    ASSERT_GE (noisy, 0);
    EXPECT_GE (cleanConfidence, 0.92f);
    // 0.92 is the confidence guard: the clean jump must reach it, the noisy one must stay below it
    // and show at least one hop later.
    EXPECT_LT (noisyConfidence, 0.92f) << "the noisy case must fall under the guard";
    EXPECT_GE (noisy, clean + 1) << "an uncertain jump is shown one analysis later, on its second sighting";
}

TEST (PitchShifter, HalfRatioMovesA440HzSineTo220HzWith768SamplesOfLatency)
{
    constexpr double sampleRate = 48000.0;
    constexpr int start = 4096;
    QorPitchShifter shifter;
    // The shifter is set up through its fields, with no prepare call.
    shifter.sampleRate = sampleRate;
    shifter.pitchRatio = 0.5f;
    // Silence until sample 4096 gives the onset measurement a clear start.
    auto signal = fxtest::sine (440.0, sampleRate, 48000, 0.5f, start);
    shifter.process (signal.data(), (int) signal.size());

    EXPECT_NEAR (testsupport::dominantFrequencyHz (signal.data() + 16384, 16384, sampleRate), 220.0, 2.0);
    const auto steady = testsupport::peak (signal.data() + 16384, 16384);
    const auto onset = testsupport::firstOnset (signal.data(), (int) signal.size(), 0.1f * steady);
    std::cout << "[ figures  ] octave-down output: peak " << steady << " for 0.5 in, onset after " << onset - start << " samples\n";
    EXPECT_GT (steady, 0.25f);
    EXPECT_LT (steady, 1.0f);
    // The onset must fall between start + latency - 2 hops and start + latency + 1 hop.
    EXPECT_GE (onset, start + QorPitchShifter::latency - 2 * QorPitchShifter::hop);
    EXPECT_LE (onset, start + QorPitchShifter::latency + QorPitchShifter::hop);

    QorPitchShifter unity;
    unity.sampleRate = sampleRate;
    // alwaysProcess sends a unity ratio through the shifter, so the output is the input delayed by
    // exactly latency samples.
    unity.alwaysProcess = true;
    const auto programme = fxtest::noise (16384, 0.5f);
    auto delayed = programme;
    unity.process (delayed.data(), (int) delayed.size());
    EXPECT_EQ (fxtest::bestLag (programme, delayed, 2000), QorPitchShifter::latency);
    // Both 8192-sample windows start after the latency, so both hold signal; the level must match
    // within 5 %.
    EXPECT_NEAR (testsupport::rms (delayed.data() + 2048, 8192) / testsupport::rms (programme.data() + 1024, 8192), 1.0, 0.05)
        << "the shifter keeps the level";
}

TEST (PitchShifter, UnityRatioWithoutAlwaysProcessIsUntouched)
{
    QorPitchShifter shifter;
    auto signal = fxtest::noise (4096, 0.5f);
    const auto input = signal;
    shifter.process (signal.data(), (int) signal.size());
    // With the shifter's defaults and alwaysProcess unset, the output must be identical to the
    // input.
    EXPECT_EQ (signal, input);
}

TEST (Octaver, AddsTheOctaveBelowBesideTheDrySignal)
{
    for (const auto synth : { false, true })
    {
        auto octaver = synth ? effects::createSynthEffect ("Octaver") : effects::createStudioEffect ("Octaver");
        octaver->prepare ({ 48000.0, 512, 2 });
        // The studio octaver runs mono and the synth one stereo; the dry 440 Hz must stay near 0.3
        // and a 220 Hz part above 0.1 must appear.
        auto buffer = fxtest::multichannel (fxtest::sine (440.0, 48000.0, 48000, 0.3f), synth ? 2 : 1);
        fxtest::processInBlocks (buffer, 512, [&octaver] (const juce::dsp::AudioBlock<float>& b) { octaver->process (b); });
        const auto* o = buffer.getReadPointer (0) + 24000;
        EXPECT_NEAR (fxtest::toneAmplitude (o, 24000, 440.0, 48000.0), 0.3, 0.05);
        EXPECT_GT (fxtest::toneAmplitude (o, 24000, 220.0, 48000.0), 0.1);
    }
}

class VoiceCorrection : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;

    static std::vector<float> correct (std::initializer_list<std::pair<const char*, float>> params, const std::vector<float>& input)
    {
        auto effect = effects::createSynthEffect ("VoiceCorrection");
        // Prepared for 256-sample blocks; parameters are set after prepare, the input runs as one
        // channel, and a copy of channel 0 is returned.
        effect->prepare ({ sampleRate, 256, 2 });
        for (const auto& [name, value] : params)
            effect->setParameter (name, value);
        auto buffer = fxtest::multichannel (input, 1);
        fxtest::processInBlocks (buffer, 256, [&effect] (const juce::dsp::AudioBlock<float>& b) { effect->process (b); });
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
    }
};

TEST_F (VoiceCorrection, AmountZeroIsTransparentAndUndelayed)
{
    const auto voice = fxtest::sine (277.18, sampleRate, 48000, 0.4f);
    // Exact equality means amount 0 changes no sample and adds no delay, even with a key set.
    EXPECT_EQ (correct ({ { "amount", 0.0f }, { "key", 0.1f } }, voice), voice);
}

TEST_F (VoiceCorrection, PartialAmountDelaysWetAndDryAlikeByTheShifterLatency)
{
    const auto programme = fxtest::noise (24000, 0.4f);
    const auto out = correct ({ { "amount", 0.5f } }, programme);
    // The whole output's best match is the input delayed by the shifter's latency.
    EXPECT_EQ (fxtest::bestLag (programme, out, 2000), QorPitchShifter::latency);
}

TEST_F (VoiceCorrection, CMajorPullsCSharp4ToTheNearerOfC4AndD4)
{
    // C#4 lies half way between the allowed C4 and D4; a few cents decide (the exact tie goes to
    // the lower note, see the brain test below).
    const auto c4 = 440.0 * std::pow (2.0, (60 - 69) / 12.0);
    // MIDI 60 and 62 with A4 = 440 Hz: about 261.63 Hz and 293.66 Hz.
    const auto d4 = 440.0 * std::pow (2.0, (62 - 69) / 12.0);
    struct Case { double centsFromCSharp; double expected; };
    for (const auto& c : { Case { -8.0, c4 }, Case { 8.0, d4 } })
    {
        // MIDI 61 offset by ±8 cents; -8 must land on C4 and +8 on D4, measured after a one-second
        // settle to within 10 cents.
        const auto sung = 440.0 * std::pow (2.0, (61 - 69 + c.centsFromCSharp / 100.0) / 12.0);
        const auto out = correct ({ { "key", 0.1f }, { "speed", 1.0f } }, fxtest::sine (sung, sampleRate, 96000, 0.4f));
        EXPECT_NEAR (cents (testsupport::dominantFrequencyHz (out.data() + 48000, 32768, sampleRate), c.expected), 0.0, 10.0)
            << c.centsFromCSharp;
    }

    const auto cSharp4 = 440.0 * std::pow (2.0, (61 - 69) / 12.0);
    // With key 0, C#4 itself must come out within 10 cents.
    const auto chromatic = correct ({ { "key", 0.0f }, { "speed", 1.0f } }, fxtest::sine (cSharp4, sampleRate, 96000, 0.4f));
    EXPECT_NEAR (cents (testsupport::dominantFrequencyHz (chromatic.data() + 48000, 32768, sampleRate), cSharp4), 0.0, 10.0);
}

TEST_F (VoiceCorrection, FullHumanizeLeavesSmallDeviationsAlone)
{
    const auto slightlySharpA = 440.0 * std::pow (2.0, 0.3 / 12.0);  // 30 cents sharp
    // Full humanize must leave the 30-cent error in place (within 8 cents), while humanize 0 must
    // pull the tone to 440 Hz.
    const auto out = correct ({ { "humanize", 1.0f }, { "speed", 1.0f } }, fxtest::sine (slightlySharpA, sampleRate, 96000, 0.4f));
    EXPECT_NEAR (cents (testsupport::dominantFrequencyHz (out.data() + 48000, 32768, sampleRate), slightlySharpA), 0.0, 8.0);

    const auto tight = correct ({ { "humanize", 0.0f }, { "speed", 1.0f } }, fxtest::sine (slightlySharpA, sampleRate, 96000, 0.4f));
    EXPECT_NEAR (cents (testsupport::dominantFrequencyHz (tight.data() + 48000, 32768, sampleRate), 440.0), 0.0, 8.0);
}

TEST (PitchCorrectionBrain, MajorKeysAllowTheirScaleOnly)
{
    // key 1 = C major, key 3 = D major (C# and F# allowed, C and F not).
    EXPECT_TRUE (QorPitchCorrectionBrain::isAllowed (60, 1));
    EXPECT_FALSE (QorPitchCorrectionBrain::isAllowed (61, 1));
    EXPECT_TRUE (QorPitchCorrectionBrain::isAllowed (61, 3));
    EXPECT_FALSE (QorPitchCorrectionBrain::isAllowed (60, 3));
    EXPECT_TRUE (QorPitchCorrectionBrain::isAllowed (-11, 2));  // negative notes wrap like positive ones
    // 61.0 is exactly half way between 60 and 62 and goes to the lower note; 61.2 is nearer 62.
    EXPECT_EQ (QorPitchCorrectionBrain::nearestAllowed (61.0f, 1), 60);
    EXPECT_EQ (QorPitchCorrectionBrain::nearestAllowed (61.2f, 1), 62);
}
} // namespace
