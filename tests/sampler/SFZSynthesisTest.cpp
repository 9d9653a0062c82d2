// SFZ synthesis measured on rendered audio: filter responses from the spectrum of noise, filter
// and pitch envelopes, LFO vibrato and tremolo, velocity curves, crossfades, bend ranges,
// polyphony limits, off modes, note offsets, start delays and controller pulls. Every fixture is
// a generated WAV beside a few lines of SFZ written by the test.
#include "SamplerTestUtil.h"
#include "sampler/QORVoice.h"
#include "sampler/SFZLoader.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"
#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include <cmath>

using namespace samplertest;

namespace
{
// Sample rate of every generated tone and of most renders; centroidAt, pitchOf, tone and
// frequencyTrack always divide by this value, so they read correctly only on 48 kHz renders.
constexpr double sr = 48000.0;

// Fills a mono buffer by calling `sample` once per frame index and writes it as a 16-bit WAV at
// `rate`. Values are quantised to 1/32768 steps, which sets the tolerance of the ramp checks
// further down.
void writeWav (const juce::File& file, int frames, double rate, const std::function<float (int)>& sample)
{
    juce::AudioBuffer<float> buffer (1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, sample (i));
    // The test's temp folder may not exist yet; the output stream can't open a file in a missing
    // directory.
    file.getParentDirectory().createDirectory();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // On success the JUCE writer takes ownership of the stream. On failure it does not, so the
    // stream stays in the unique_ptr until the assert passes.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    // Ownership now belongs to the writer, which also flushes and closes the file when it goes out
    // of scope at the end of this function.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

// Uniform noise at ±0.5 from a fixed seed, so every fixture gets the same noise. A filtered render
// and its unfiltered reference therefore differ only by the filter.
void writeNoise (const juce::File& file, double rate, double seconds = 1.0)
{
    juce::Random random (1234);
    writeWav (file, (int) (rate * seconds), rate, [&random] (int) { return 0.5f * (random.nextFloat() * 2.0f - 1.0f); });
}

// A 0.5-amplitude sine, always written at sr. Regions with key=60, or with pitch_keycenter=60
// struck at note 60, play it at its own frequency.
void writeTone (const juce::File& file, double hz, double seconds = 2.0)
{
    writeWav (file, (int) (sr * seconds), sr,
              [hz] (int i) { return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * i / sr)); });
}

/** An instrument loaded from text next to its samples, on a synthesiser of its own at `rate`. */
struct Played
{
    // The loader's result: the sounds built from the text, plus its message, which the load test
    // reads.
    SFZLoader::LoadResult load;
    // Built by play() with its voices and sample rate set before any sound is added.
    std::unique_ptr<QORSynthesiser> synth;

    // Renders the next `frames` frames, so successive calls continue the same voices. Tests use
    // this to change controllers between renders.
    juce::AudioBuffer<float> render (int frames, int channels = 1) { return samplertest::render (*synth, frames, channels); }
};

// Each call writes inst.sfz again and builds a fresh synthesiser. No controller, wheel or voice
// state carries over from an earlier case.
Played play (const TempFolder& t, const juce::String& sfz, double rate = sr, int voices = 16)
{
    Played p;
    p.load = SFZLoader::load (t.write ("inst.sfz", sfz), {}, basicFormats());
    p.synth = std::make_unique<QORSynthesiser>();
    for (int v = 0; v < voices; ++v)
        p.synth->addVoice (new QORVoice (p.synth.get()));
    // Set before the sounds are added and before any note, so voices start at the rate the case
    // asks for.
    p.synth->setCurrentPlaybackSampleRate (rate);
    for (auto* s : p.load.sounds)
        p.synth->addSound (s);
    return p;
}

/** Power spectrum averaged over Hann-windowed frames (half overlapping). */
struct Spectrum
{
    // Frames of 2^14 = 16384 samples: about 2.9 Hz per bin at 48 kHz, and 11.7 Hz per bin at 192
    // kHz.
    static constexpr int order = 14;
    static constexpr int size = 1 << order;
    // One entry per bin up to Nyquist. Bin i lies at i × rate / size Hz.
    std::vector<double> power = std::vector<double> (size / 2, 0.0);
    double rate = sr;

    // Slides a Hann-windowed frame in hops of size/2 and adds each frame's squared magnitudes into
    // `power`. The result is a sum, not a mean, but band ratios between two equally long renders
    // are unchanged by it. A tail shorter than one frame is dropped, and input shorter than 16384
    // leaves every bin at zero.
    Spectrum (const float* x, int count, double sampleRate) : rate (sampleRate)
    {
        juce::dsp::FFT fft (order);
        // The frequency-only transform works in place and needs 2 × size floats.
        std::vector<float> buffer ((size_t) size * 2);
        for (int start = 0; start + size <= count; start += size / 2)
        {
            // The transform writes over the whole buffer, so the upper half is cleared before each
            // frame.
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            for (int i = 0; i < size; ++i)
                buffer[(size_t) i] = x[start + i] * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size));
            fft.performFrequencyOnlyForwardTransform (buffer.data());
            for (int i = 0; i < size / 2; ++i)
                power[(size_t) i] += (double) buffer[(size_t) i] * buffer[(size_t) i];
        }
    }

    /** Mean power of the bins within ±6 % of hz. */
    double band (double hz) const
    {
        // Example at 48 kHz and 1000 Hz: lo = floor(940 / 48000 × 16384) = 320 and hi = ceil(1060
        // / 48000 × 16384) = 362. That gives 43 bins. Averaging over this many bins smooths the
        // scatter of single noise bins.
        const int lo = (int) std::floor (hz * 0.94 / rate * size), hi = (int) std::ceil (hz * 1.06 / rate * size);
        double sum = 0.0;
        for (int i = lo; i <= hi; ++i)
            sum += power[(size_t) i];
        return sum / (hi - lo + 1);
    }

    // Power-weighted mean frequency. It skips bin 0 so that a DC offset doesn't pull it down, and
    // returns 0 for silence.
    double centroid() const
    {
        double weighted = 0.0, total = 0.0;
        for (int i = 1; i < size / 2; ++i)
        {
            weighted += power[(size_t) i] * i * rate / size;
            total += power[(size_t) i];
        }
        return total > 0.0 ? weighted / total : 0.0;
    }
};

/** Spectral centroid of a short window (2048 frames, Hann) at 48 kHz. */
double centroidAt (const juce::AudioBuffer<float>& b, int from)
{
    // 2048 frames span about 43 ms at 48 kHz, with bins 23.4 Hz wide. That is short enough to
    // follow an envelope moving over tenths of a second. The caller keeps from + 2048 within the
    // buffer.
    constexpr int order = 11, size = 1 << order;
    juce::dsp::FFT fft (order);
    // Zero-filled once, because this function runs a single transform.
    std::vector<float> buffer ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
        buffer[(size_t) i] = b.getSample (0, from + i) * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size));
    fft.performFrequencyOnlyForwardTransform (buffer.data());
    double weighted = 0.0, total = 0.0;
    for (int i = 1; i < size / 2; ++i)
    {
        const double p = (double) buffer[(size_t) i] * buffer[(size_t) i];
        weighted += p * i * sr / size;
        total += p;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

// Power ratios take 10·log10. Half the power gives −3.01 dB, the level a one-pole filter's
// response reaches at its cutoff.
double decibels (double powerRatio) { return 10.0 * std::log10 (powerRatio); }

// Reads channel 0 only. Stereo renders are measured on their left channel.
double pitchOf (const juce::AudioBuffer<float>& b, int from, int count)
{
    return testsupport::zeroCrossingFrequencyHz (b.getReadPointer (0) + from, count, sr);
}

double tone (const juce::AudioBuffer<float>& b, double hz, int from, int count)
{
    return testsupport::toneAmplitude (b.getReadPointer (0) + from, count, hz, sr);
}

double rmsOf (const juce::AudioBuffer<float>& b, int from, int count)
{
    return testsupport::rms (b.getReadPointer (0) + from, count);
}

/** Instantaneous frequency between successive rising zero crossings, with the time of each. */
std::vector<std::pair<double, double>> frequencyTrack (const juce::AudioBuffer<float>& b, int from, int count)
{
    // Each entry pairs the time in seconds of a rising crossing with the frequency from the period
    // since the previous crossing. The first crossing only seeds `last`.
    std::vector<std::pair<double, double>> track;
    const float* x = b.getReadPointer (0);
    // −1 marks "no crossing yet". Real crossing times are never negative, because the scan starts
    // at frame from + 1 ≥ 1.
    double last = -1.0;
    for (int i = from + 1; i < from + count; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation of the crossing between frames. Example: x[i−1] = −0.1 and x[i]
            // = 0.3 give a fraction of 0.25, so at = i − 0.75. Sub-frame timing lets a 440 Hz
            // period of about 109.1 frames resolve cents.
            const double at = i - 1 + x[i - 1] / (x[i - 1] - x[i]);
            if (last >= 0.0)
                track.push_back ({ at / sr, sr / (at - last) });
            last = at;
        }
    return track;
}

// Places the velocity midway between v/127 and (v+1)/127. Example: 64 gives 64.5/127 ≈ 0.508, and
// truncating × 127 gives 64 back. This lets curve points be hit exactly at MIDI values.
float velocityOf (int v) { return ((float) v + 0.5f) / 127.0f; }
} // namespace

// Each case renders looping noise through the filter opcodes and divides its band powers by those
// of an unfiltered render. Point checks fix the pass band and cutoff levels, and the slope check
// measures the fall over one octave.
TEST (SFZFilters, ResponsesOfEveryTypeMeasuredOnNoise)
{
    // At 192 kHz the bands measured sit far below the rate, where a digital filter's slope is its
    // analog prototype's: 6 dB per octave per pole.
    constexpr double rate = 192000.0;
    TempFolder t;
    writeNoise (t.file ("noise.wav"), rate);
    // The one-second noise loops, so the two-second render never runs out. With no attack the
    // level is full from the first frame.
    const auto region = juce::String ("<region> sample=noise.wav key=60 loop_mode=loop_continuous ampeg_attack=0 ");
    auto renderWith = [&] (const juce::String& opcodes)
    {
        auto p = play (t, region + opcodes + "\n", rate);
        p.synth->noteOn (1, 60, 1.0f);
        // The first 4096 frames are skipped, which keeps the note's onset and the filter's
        // settling out of the spectrum.
        const auto out = p.render ((int) rate * 2);
        return Spectrum (out.getReadPointer (0) + 4096, out.getNumSamples() - 4096, rate);
    };
    const auto reference = renderWith ("");
    // 0 dB means the band is untouched. Because both renders read the same noise, its own spectral
    // shape cancels.
    auto gainDb = [&reference] (const Spectrum& s, double hz) { return decibels (s.band (hz) / reference.band (hz)); };

    struct Point { double hz, db, tolerance; };
    // Each point is a frequency, the expected gain in dB and a tolerance. With slopeFrom 0, no
    // slope is checked, as for the band filters whose points already show both skirts.
    const struct { const char* opcodes; std::vector<Point> points; double slopeFrom, slopeDb; } cases[] = {
        // slopeFrom to 2 x slopeFrom (or half of it, for a negative slope origin) falls by slopeDb
        { "cutoff=1000 fil_type=lpf_1p", { { 100, 0, 0.5 }, { 1000, -3, 1 } }, 4000, -6 },
        { "cutoff=1000 fil_type=lpf_2p", { { 100, 0, 0.5 }, { 1000, -3, 1 } }, 4000, -12 },
        { "cutoff=1000 fil_type=lpf_4p", { { 100, 0, 0.5 } }, 4000, -24 },
        { "cutoff=1000 fil_type=lpf_6p", { { 100, 0, 0.5 } }, 4000, -36 },
        { "cutoff=2000 fil_type=hpf_1p", { { 20000, 0, 0.5 }, { 2000, -3, 1 } }, -500, -6 },
        { "cutoff=2000 fil_type=hpf_2p", { { 20000, 0, 0.5 }, { 2000, -3, 1 } }, -500, -12 },
        { "cutoff=2000 fil_type=hpf_4p", { { 20000, 0, 0.5 } }, -500, -24 },
        { "cutoff=2000 fil_type=hpf_6p", { { 20000, 0, 0.5 } }, -500, -36 },
        { "cutoff=2000 fil_type=bpf_2p", { { 2000, 0, 1 }, { 8000, -9, 1.5 }, { 500, -9, 1.5 } }, 0, 0 },
        { "cutoff=2000 fil_type=brf_2p", { { 20000, 0, 0.5 }, { 200, 0, 0.5 }, { 2000, -40, 25 } }, 0, 0 },
        { "cutoff=2000 fil_type=bpf_1p", { { 2000, -6, 1 }, { 16000, -18, 1.5 }, { 250, -18, 1.5 } }, 0, 0 },
        { "cutoff=2000 fil_type=brf_1p", { { 2000, -6, 1 }, { 20000, 0, 1 }, { 200, 0, 1 } }, 0, 0 },
        // the second filter follows the first
        { "cutoff=1000 fil_type=lpf_2p cutoff2=1000 fil2_type=lpf_2p", { { 100, 0, 0.5 } }, 4000, -24 },
        { "cutoff2=2000 fil2_type=hpf_2p", { { 20000, 0, 0.5 } }, -500, -12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opcodes);
        const auto s = renderWith (c.opcodes);
        for (const auto& p : c.points)
            EXPECT_NEAR (gainDb (s, p.hz), p.db, p.tolerance) << p.hz << " Hz";
        if (c.slopeFrom != 0)
        {
            // A positive origin measures upward: 4000 against 8000 Hz. A negative one measures
            // downward: −500 gives 500 against 250 Hz.
            const double a = std::abs (c.slopeFrom), b = c.slopeFrom > 0 ? 2 * a : a / 2;
            // The tolerance grows with the order: 1 dB for 6 dB per octave, 3.5 dB for 36.
            EXPECT_NEAR (gainDb (s, b) - gainDb (s, a), c.slopeDb, std::abs (c.slopeDb) / 12.0 + 0.5);
        }
    }
}

// Scans gains in 2 % steps from 400 to 2500 Hz for the highest point. Each band spans ±6 %, so
// neighbouring steps overlap and no narrow peak falls between them.
TEST (SFZFilters, TwoPoleLowPassWithResonancePeaksAtItsCutoff)
{
    TempFolder t;
    writeNoise (t.file ("noise.wav"), sr, 2.0);
    auto spectrumOf = [&] (const juce::String& opcodes)
    {
        // Four seconds of render from a two-second loop, giving more frames to average and a
        // steadier ratio.
        auto p = play (t, "<region> sample=noise.wav key=60 loop_mode=loop_continuous ampeg_attack=0 " + opcodes + "\n");
        p.synth->noteOn (1, 60, 1.0f);
        const auto out = p.render ((int) sr * 4);
        return Spectrum (out.getReadPointer (0) + 4096, out.getNumSamples() - 4096, sr);
    };
    const auto reference = spectrumOf ("");
    const auto filtered = spectrumOf ("cutoff=1000 fil_type=lpf_2p resonance=12");
    auto gainDb = [&] (double hz) { return decibels (filtered.band (hz) / reference.band (hz)); };

    double peakHz = 0.0, peakDb = -100.0;
    for (double hz = 400.0; hz <= 2500.0; hz *= 1.02)
        if (gainDb (hz) > peakDb)
        {
            peakDb = gainDb (hz);
            peakHz = hz;
        }
    EXPECT_NEAR (gainDb (100.0), 0.0, 0.5);
    // About 34 scan steps lie in this window, so the peak must come from the resonance and not
    // from one noisy band.
    EXPECT_NEAR (peakHz, 1000.0, 100.0);
    EXPECT_GT (peakDb - gainDb (100.0), 8.0); // about 9 dB over the pass band
    // Two octaves up the slope is the filter's own 12 dB per octave (within the 48 kHz warping).
    EXPECT_NEAR (gainDb (6000.0) - gainDb (3000.0), -12.0, 2.0);
}

// Each case sets a cutoff modulation and then checks that a one-pole low-pass is 3 dB down at the
// expected frequency. That only happens if the cutoff moved exactly there.
TEST (SFZFilters, CutoffFollowsKeyVelocityAndController)
{
    TempFolder t;
    writeNoise (t.file ("noise.wav"), sr, 2.0);
    // With a one-pole low-pass the half-power point shows where the cutoff went.
    auto halfPowerGainAt = [&] (const juce::String& opcodes, int note, float velocity, int cc20, double hz)
    {
        // lokey 0 to hikey 127 lets any note play the noise transposed around 60. The reference
        // region has the same key range, so the transposition cancels in the ratio.
        auto p = play (t, "<region> sample=noise.wav lokey=0 hikey=127 pitch_keycenter=60 loop_mode=loop_continuous "
                          "ampeg_attack=0 fil_type=lpf_1p " + opcodes + "\n");
        auto ref = play (t, "<region> sample=noise.wav lokey=0 hikey=127 pitch_keycenter=60 loop_mode=loop_continuous ampeg_attack=0\n");
        // Controller 20 is set before the note on both synths, so any cutoff read at note start
        // sees it.
        for (auto* synth : { p.synth.get(), ref.synth.get() })
        {
            synth->handleController (1, 20, cc20);
            synth->noteOn (1, note, velocity);
        }
        // Both renders run the same length, so their summed spectra hold the same number of
        // frames.
        const auto a = p.render ((int) sr * 2), b = ref.render ((int) sr * 2);
        const Spectrum sa (a.getReadPointer (0) + 4096, a.getNumSamples() - 4096, sr);
        const Spectrum sb (b.getReadPointer (0) + 4096, b.getNumSamples() - 4096, sr);
        return decibels (sa.band (hz) / sb.band (hz));
    };
    // Worked cases: keytrack 100 cents × 12 keys is an octave, 500 to 1000. Veltrack 1200 at full
    // velocity is +1 octave, while velocity 1/254 leaves about 500. cutoff_cc20=2400 at 127 is two
    // octaves, 2000. oncc20 at controller 0 adds nothing.
    const struct { const char* opcodes; int note; float velocity; int cc20; double cutoffHz; } cases[] = {
        { "cutoff=500", 60, 1.0f, 0, 500 },
        { "cutoff=500 fil_keytrack=100", 72, 1.0f, 0, 1000 },
        { "cutoff=500 fil_keytrack=100 fil_keycenter=48", 60, 1.0f, 0, 1000 },
        { "cutoff=500 fil_veltrack=1200", 60, 1.0f, 0, 1000 },
        { "cutoff=500 fil_veltrack=1200", 60, 0.0f + 1.0f / 254.0f, 0, 500 },
        { "cutoff=500 cutoff_cc20=2400", 60, 1.0f, 127, 2000 },
        { "cutoff=500 cutoff_oncc20=1200", 60, 1.0f, 0, 500 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.opcodes) + " note " + juce::String (c.note));
        // The note sounds the noise transposed; measure at the transposed cutoff's own place.
        EXPECT_NEAR (halfPowerGainAt (c.opcodes, c.note, c.velocity, c.cc20, c.cutoffHz), -3.0, 0.8);
    }
}

// A low-pass at 200 Hz whose envelope adds 4800 cents (four octaves, up to 3200 Hz). The centroid
// of the filtered noise then rises and falls with the envelope, and its track over time locates
// the peak.
TEST (SFZEnvelopes, FilterEnvelopeSweepsTheCentroidOverItsTimes)
{
    TempFolder t;
    writeNoise (t.file ("noise.wav"), sr, 2.0);
    // Expected peak times: attack 0.5 gives 0.5. Delay 0.3 plus attack 0.4 gives 0.7. Attack 1
    // plus vel2attack −0.6 at full velocity gives 0.4.
    const struct { const char* opcodes; double peakSeconds; } cases[] = {
        { "fileg_attack=0.5 fileg_decay=0.5 fileg_sustain=0 fileg_depth=4800", 0.5 },
        { "fileg_delay=0.3 fileg_attack=0.4 fileg_decay=0.5 fileg_sustain=0 fileg_depth=4800", 0.7 },
        { "fileg_attack=0.2 fileg_hold=0.3 fileg_decay=0.4 fileg_sustain=0 fileg_depth=4800", 0.35 }, // hold: plateau 0.2-0.5
        { "fileg_attack=1 fileg_vel2attack=-0.6 fileg_decay=0.5 fileg_sustain=0 fileg_depth=4800", 0.4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opcodes);
        // sustain=0 returns the cutoff to 200 Hz after the decay, so both ends of the track sit
        // far below the peak.
        auto p = play (t, juce::String ("<region> sample=noise.wav key=60 loop_mode=loop_continuous ampeg_attack=0 "
                                        "cutoff=200 fil_type=lpf_2p ") + c.opcodes + "\n");
        p.synth->noteOn (1, 60, 1.0f);
        const auto out = p.render ((int) (sr * 1.6));

        std::vector<std::pair<double, double>> track; // time of the window's centre, centroid
        // Windows every 480 frames (10 ms). Each is time-stamped at its centre, 1024 frames in.
        for (int from = 0; from + 2048 <= out.getNumSamples(); from += 480)
            track.push_back ({ (from + 1024) / sr, centroidAt (out, from) });
        // The window with the highest centroid. Its time is compared with the expected end of the
        // attack.
        const auto peak = *std::max_element (track.begin(), track.end(), [] (auto& a, auto& b) { return a.second < b.second; });
        const double start = track.front().second, end = track.back().second;
        EXPECT_GT (peak.second, 4.0 * start);
        EXPECT_GT (peak.second, 4.0 * end);
        // On a hold plateau the maximum may land anywhere within it. The check instead requires
        // the whole plateau interior to be high, keeping 50 ms clear of each edge for the window's
        // width.
        if (std::string (c.opcodes).find ("hold") != std::string::npos)
        {
            // the plateau: every window inside it near the peak (noise windows scatter by some 20 %)
            for (const auto& [at, centroid] : track)
                if (at > 0.25 && at < 0.45)
                    EXPECT_GT (centroid, 0.7 * peak.second) << at;
        }
        else
            EXPECT_NEAR (peak.first, c.peakSeconds, 0.05);
    }
}

// Measures the average pitch over a time span of a 440 Hz tone under pitch envelopes.
TEST (SFZEnvelopes, PitchEnvelopeMovesThePitchOverItsStages)
{
    TempFolder t;
    writeTone (t.file ("a.wav"), 440.0);
    // Worked cases: depth 1200 is an octave, 880. Sustain 50 leaves 600 cents, 440·√2. vel2depth
    // 1200 at velocity 0.5 also gives 600 cents. Depth 700 held gives seven semitones. Each span
    // starts and ends 50 ms from a stage change.
    const struct { const char* opcodes; float velocity; double from, to, hz; } cases[] = {
        { "pitcheg_hold=0.5 pitcheg_sustain=0 pitcheg_depth=1200", 1.0f, 0.05, 0.45, 880.0 },
        { "pitcheg_hold=0.5 pitcheg_sustain=0 pitcheg_depth=1200", 1.0f, 0.55, 0.95, 440.0 },
        { "pitcheg_delay=0.5 pitcheg_depth=-1200", 1.0f, 0.05, 0.45, 440.0 },
        { "pitcheg_delay=0.5 pitcheg_depth=-1200", 1.0f, 0.55, 0.95, 220.0 },
        { "pitcheg_sustain=50 pitcheg_depth=1200", 1.0f, 0.1, 0.9, 440.0 * std::sqrt (2.0) },
        { "pitcheg_depth=0 pitcheg_vel2depth=1200", 1.0f, 0.1, 0.9, 880.0 },
        { "pitcheg_depth=0 pitcheg_vel2depth=1200", 0.5f, 0.1, 0.9, 440.0 * std::sqrt (2.0) },
        { "pitcheg_depth=700 pitcheg_release=0", 1.0f, 0.1, 0.9, 440.0 * std::pow (2.0, 7.0 / 12.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.opcodes) + " " + juce::String (c.from));
        auto p = play (t, juce::String ("<region> sample=a.wav key=60 ampeg_attack=0 ") + c.opcodes + "\n");
        p.synth->noteOn (1, 60, c.velocity);
        const auto out = p.render ((int) sr);
        // A tolerance of 0.4 % is about 7 cents, so a stage that failed to move or to settle shows
        // up clearly.
        EXPECT_NEAR (pitchOf (out, (int) (c.from * sr), (int) ((c.to - c.from) * sr)), c.hz, c.hz * 0.004);
    }
}

// A constant 0.5 sample makes the output equal 0.5 × envelope × pan gain, so single frames read
// the envelope directly.
TEST (SFZEnvelopes, AmplitudeDelayStartAndVelocityTimes)
{
    TempFolder t;
    writeWav (t.file ("dc.wav"), (int) sr * 2, sr, [] (int) { return 0.5f; });
    // Worked cases: delay 0.1 s is 4800 frames, and vel2delay adds 0.1 at full velocity, giving
    // 9600. Start 50 % at 4800 frames, halfway through a 0.2 s attack, gives 0.75 × 0.5 = 0.375.
    // Sustain 20 + 60 × velocity gives 80 % (0.4) or 50 % (0.25).
    const struct { const char* opcodes; float velocity; int frame; double level; } cases[] = {
        { "ampeg_delay=0.1", 1.0f, 4799, 0.0 },
        { "ampeg_delay=0.1", 1.0f, 4801, 0.5 },
        { "ampeg_delay=0.1 ampeg_vel2delay=0.1", 1.0f, 9599, 0.0 },
        { "ampeg_delay=0.1 ampeg_vel2delay=0.1", 1.0f, 9601, 0.5 },
        { "ampeg_attack=0.2 ampeg_start=50", 1.0f, 1, 0.25 },
        { "ampeg_attack=0.2 ampeg_start=50", 1.0f, 4800, 0.375 },
        { "ampeg_attack=0.2 ampeg_vel2attack=0.2", 1.0f, 9600, 0.25 },
        { "ampeg_decay=0.1 ampeg_sustain=20 ampeg_vel2sustain=60", 1.0f, 24000, 0.4 },
        { "ampeg_decay=0.1 ampeg_sustain=20 ampeg_vel2sustain=60", 0.5f, 24000, 0.25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.opcodes) + " frame " + juce::String (c.frame));
        // amp_veltrack=0 keeps velocity from scaling the level, so only the envelope opcodes shape
        // it.
        auto p = play (t, juce::String ("<group> ampeg_attack=0 amp_veltrack=0\n<region> sample=dc.wav key=60 ") + c.opcodes + "\n");
        p.synth->noteOn (1, 60, c.velocity);
        const auto out = p.render (c.frame + 1, 2);
        // Dividing by √0.5 removes the centre pan's per-channel gain, leaving the sample value
        // times the envelope.
        EXPECT_NEAR (out.getSample (0, c.frame) / std::sqrt (0.5), c.level, 2e-3);
    }
}

// Tracks instantaneous frequency over two seconds and checks the swing's extremes against the
// depth in cents. The rate is checked from how often the track crosses 440 Hz.
TEST (SFZLfos, FiveHertzPitchLfoIsAVibratoOfItsDepth)
{
    TempFolder t;
    writeTone (t.file ("a.wav"), 440.0, 3.0);
    // The last case relies on controller 20 being at 127 for its depth. Every case sets it, and
    // the others don't read it.
    const struct { const char* opcodes; double cents, hz, delaySeconds; } cases[] = {
        { "pitchlfo_freq=5 pitchlfo_depth=50", 50, 5, 0 },
        { "lfo1_freq=5 lfo1_pitch=50", 50, 5, 0 },
        { "lfo2_freq=3 lfo2_pitch=100 lfo2_wave=1", 100, 3, 0 },
        { "lfo1_freq=5 lfo1_pitch=50 lfo1_delay=0.5", 50, 5, 0.5 },
        { "pitchlfo_freq=5 pitchlfo_depth=0 pitchlfo_depthcc20=50", 50, 5, 0 }, // controller 20 at 127
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opcodes);
        auto p = play (t, juce::String ("<region> sample=a.wav key=60 ampeg_attack=0 ") + c.opcodes + "\n");
        // Sent before the note, so a depth taken from the controller at note start sees 127.
        p.synth->handleController (1, 20, 127);
        p.synth->noteOn (1, 60, 1.0f);
        const auto out = p.render ((int) (sr * 2.9));
        // Starts 2400 frames (50 ms) after any LFO delay, clear of the vibrato's onset.
        const auto track = frequencyTrack (out, (int) (c.delaySeconds * sr) + 2400, (int) (sr * 2.0));
        double lo = 1e9, hi = 0.0;
        int crossings = 0;
        for (size_t i = 0; i < track.size(); ++i)
        {
            lo = std::min (lo, track[i].second);
            hi = std::max (hi, track[i].second);
            // Each LFO cycle crosses 440 Hz twice. Two seconds at 5 Hz gives 20 crossings, and
            // halving them gives 10 = 5 × 2.
            if (i > 0 && (track[i - 1].second < 440.0) != (track[i].second < 440.0))
                ++crossings;
        }
        // 50 cents gives a ratio of 2^(50/1200) ≈ 1.0293: a top of about 452.9 Hz and a bottom of
        // about 427.5 Hz.
        const double depth = std::pow (2.0, c.cents / 1200.0);
        EXPECT_NEAR (hi, 440.0 * depth, 440.0 * depth * 0.004);
        EXPECT_NEAR (lo, 440.0 / depth, 440.0 * 0.004);
        EXPECT_NEAR (crossings / 2.0, c.hz * 2.0, 1.0); // two seconds of c.hz cycles
        // Before the delay ends, the pitch stays at 440 Hz. This is measured from frame 1000 up to
        // 1000 frames short of the delay.
        if (c.delaySeconds > 0.0)
            EXPECT_NEAR (pitchOf (out, 1000, (int) (c.delaySeconds * sr) - 2000), 440.0, 0.5);
    }
}

// Levels come from the RMS of 10 ms windows across one second. The swing is the ratio of the
// loudest window to the quietest, in dB.
TEST (SFZLfos, AmplitudeAndFilterLfosMoveLevelAndSpectrum)
{
    TempFolder t;
    writeTone (t.file ("a.wav"), 440.0, 3.0);
    writeNoise (t.file ("noise.wav"), sr, 2.0);
    // The expected swing is twice the depth: ±6 dB spans 12 dB.
    const struct { const char* opcodes; double swingDb; } cases[] = {
        { "amplfo_freq=4 amplfo_depth=6", 12.0 },
        { "lfo1_freq=4 lfo1_volume=3 lfo1_wave=3", 6.0 }, // square: ±3 dB
        { "amplfo_freq=4 amplfo_depth=6 amplfo_fade=2", 5.25 }, // fading in: +2.4 dB at 0.81 s, -2.8 dB at 0.94 s
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opcodes);
        auto p = play (t, juce::String ("<region> sample=a.wav key=60 ampeg_attack=0 ") + c.opcodes + "\n");
        p.synth->noteOn (1, 60, 1.0f);
        const auto out = p.render ((int) sr);
        double lo = 1e9, hi = 0.0;
        // 480 frames hold about 4.4 cycles of 440 Hz, so each window's RMS ripples only slightly
        // with phase.
        for (int from = 0; from + 480 <= out.getNumSamples(); from += 480)
        {
            const double level = rmsOf (out, from, 480);
            lo = std::min (lo, level);
            hi = std::max (hi, level);
        }
        EXPECT_NEAR (20.0 * std::log10 (hi / lo), c.swingDb, 1.0);
    }

    // fillfo moves the centroid of noise through a low-pass up and down at its rate.
    auto p = play (t, "<region> sample=noise.wav key=60 loop_mode=loop_continuous ampeg_attack=0 cutoff=1000 "
                      "fil_type=lpf_2p fillfo_freq=2 fillfo_depth=1200\n");
    p.synth->noteOn (1, 60, 1.0f);
    const auto out = p.render ((int) sr);
    // The 2 Hz filter LFO has a 0.5 s period. The windows are centred at its quarter and
    // three-quarter points, where the cutoff is an octave above and an octave below 1000 Hz.
    const double rising = centroidAt (out, (int) (0.125 * sr) - 1024), falling = centroidAt (out, (int) (0.375 * sr) - 1024);
    EXPECT_GT (rising, 1.6 * falling);
}

// Curve points at 64 and 100 are given; the others are interpolated. At 82, midway, the level is
// 0.375. At 32, midway between 0 and 64, it is 0.125. At 127 it is 1.
TEST (SFZVelocity, AmpVelcurvePointsGiveTheirLevels)
{
    TempFolder t;
    writeWav (t.file ("dc.wav"), (int) sr, sr, [] (int) { return 0.5f; });
    auto p = play (t, "<region> sample=dc.wav key=60 ampeg_attack=0 amp_velcurve_64=0.25 amp_velcurve_100=0.5\n");
    // Every velocity is played on the same synthesiser, one after another.
    const struct { int velocity; double level; } cases[] = {
        { 64, 0.25 }, { 100, 0.5 }, { 82, 0.375 }, { 127, 1.0 }, { 32, 0.125 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.velocity);
        // Stops the previous case's voice at once, with no tail, so each measurement reads one
        // voice.
        p.synth->allNotesOff (0, false);
        p.synth->noteOn (1, 60, velocityOf (c.velocity));
        const auto out = p.render (1000, 2);
        // Divides out the 0.5 sample value and the centre pan gain, leaving the curve's gain.
        EXPECT_NEAR (out.getSample (0, 500) / (0.5 * std::sqrt (0.5)), c.level, 1e-3);
    }
}

// pitch_veltrack=1200 at full velocity is one octave up. Then 24 repeated strikes collect the
// range of random gain and pitch.
TEST (SFZVelocity, VeltrackRandomAndPitchByVelocity)
{
    TempFolder t;
    writeTone (t.file ("a.wav"), 440.0);
    {
        auto p = play (t, "<region> sample=a.wav key=60 ampeg_attack=0 pitch_veltrack=1200\n");
        p.synth->noteOn (1, 60, 1.0f);
        EXPECT_NEAR (pitchOf (p.render (20000), 2000, 16000), 880.0, 2.0);
    }
    {
        // amp_random only adds, up to its dB; pitch_random goes either way up to its cents.
        auto p = play (t, "<region> sample=a.wav key=60 ampeg_attack=0 amp_random=6 pitch_random=100\n");
        // Running extremes over all 24 strikes. They start outside any reachable value so the
        // first strike sets them.
        double loDb = 100, hiDb = -100, loHz = 1e9, hiHz = 0;
        for (int i = 0; i < 24; ++i)
        {
            p.synth->allNotesOff (0, false);
            p.synth->noteOn (1, 60, 1.0f);
            const auto out = p.render (12000);
            const double hz = pitchOf (out, 1000, 10000);
            // The reference is the RMS of a 0.5 sine (0.5·√0.5) times the centre pan gain √0.5, so
            // 0 dB means no random gain was added.
            const double db = 20.0 * std::log10 (rmsOf (out, 1000, 10000) / (0.5 * std::sqrt (0.5) * std::sqrt (0.5)));
            loDb = std::min (loDb, db); hiDb = std::max (hiDb, db);
            loHz = std::min (loHz, hz); hiHz = std::max (hiHz, hz);
        }
        // The lower bounds show the gain never drops below 0 dB and never exceeds 6 dB. The spread
        // check shows the value actually varies between strikes.
        EXPECT_GT (loDb, -0.1);
        EXPECT_LT (hiDb, 6.1);
        EXPECT_GT (hiDb - loDb, 2.0);
        // Pitch stays within ±100 cents, with a cent's margin. Reaching past ±30 cents on both
        // sides shows it moves both ways.
        EXPECT_GT (loHz, 440.0 * std::pow (2.0, -101.0 / 1200.0));
        EXPECT_LT (hiHz, 440.0 * std::pow (2.0, 101.0 / 1200.0));
        EXPECT_LT (loHz, 440.0 * std::pow (2.0, -30.0 / 1200.0));
        EXPECT_GT (hiHz, 440.0 * std::pow (2.0, 30.0 / 1200.0));
    }
}

// Two layers share the key range. Each case places velocity, key or controller 20 inside a
// crossfade zone, and checks each layer's level by the amplitude of its own tone.
TEST (SFZCrossfades, LayersMeetAtTheMidpointOfTheirZone)
{
    TempFolder t;
    writeTone (t.file ("low.wav"), 300.0);
    writeTone (t.file ("high.wav"), 1200.0);
    const double full = 0.5 * std::sqrt (0.5); // one layer at full gain, pan centre, mono fold
    // Power curves give √0.5 each at the midpoint, while gain curves give 0.5. Velocity 48 is a
    // quarter into 32–96, so the out layer is √0.75 and the in layer √0.25 = 0.5. Under a gain
    // curve, controller value 25 of 0–100 gives 0.75 and 0.25. Key case: c4 and c5 are the same
    // notes as 60 and 72, with midpoint 66.
    const struct { const char* low; const char* high; int velocity, note, cc; double lowGain, highGain; } cases[] = {
        { "xfout_lovel=32 xfout_hivel=96", "xfin_lovel=32 xfin_hivel=96", 64, 60, 0, std::sqrt (0.5), std::sqrt (0.5) },
        { "xfout_lovel=32 xfout_hivel=96 xf_velcurve=gain", "xfin_lovel=32 xfin_hivel=96 xf_velcurve=gain", 64, 60, 0, 0.5, 0.5 },
        { "xfout_lovel=32 xfout_hivel=96", "xfin_lovel=32 xfin_hivel=96", 20, 60, 0, 1.0, 0.0 },
        { "xfout_lovel=32 xfout_hivel=96", "xfin_lovel=32 xfin_hivel=96", 110, 60, 0, 0.0, 1.0 },
        { "xfout_lovel=32 xfout_hivel=96", "xfin_lovel=32 xfin_hivel=96", 48, 60, 0, std::sqrt (0.75), 0.5 },
        { "xfout_lokey=c4 xfout_hikey=72", "xfin_lokey=60 xfin_hikey=c5", 127, 66, 0, std::sqrt (0.5), std::sqrt (0.5) },
        { "xfout_locc20=0 xfout_hicc20=100", "xfin_locc20=0 xfin_hicc20=100", 127, 60, 50, std::sqrt (0.5), std::sqrt (0.5) },
        { "xfout_locc20=0 xfout_hicc20=100 xf_cccurve=gain", "xfin_locc20=0 xfin_hicc20=100 xf_cccurve=gain", 127, 60, 25, 0.75, 0.25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.high) + " v" + juce::String (c.velocity) + " k" + juce::String (c.note) + " cc" + juce::String (c.cc));
        auto p = play (t, juce::String ("<group> lokey=0 hikey=127 pitch_keycenter=60 ampeg_attack=0 amp_veltrack=0\n<region> sample=low.wav ") + c.low
                              + "\n<region> sample=high.wav " + c.high + "\n");
        // Set even when 0, so every case starts from a known controller value.
        p.synth->handleController (1, 20, c.cc);
        p.synth->noteOn (1, c.note, velocityOf (c.velocity));
        const auto out = p.render (24000);
        // Both layers follow the note from keycenter 60. Note 66 raises each tone by 2^(6/12) ≈
        // 1.414.
        const double shift = std::pow (2.0, (c.note - 60) / 12.0);
        // Amplitudes are taken from 0.1 to 0.5 s, away from the note's start.
        EXPECT_NEAR (tone (out, 300.0 * shift, 4800, 19200) / full, c.lowGain, 0.01);
        EXPECT_NEAR (tone (out, 1200.0 * shift, 4800, 19200) / full, c.highGain, 0.01);
    }
}

// Sets the wheel before the note and checks the bent pitch, then re-centres the wheel while the
// note sounds and checks that the pitch returns to 440 Hz.
TEST (SFZBend, BendRangesAndSteps)
{
    TempFolder t;
    writeTone (t.file ("a.wav"), 440.0);
    // The 14-bit wheel runs from 0 to 16383 with its centre at 8192, and 16383 gives the full
    // upward range. 8192 + 1024 is an eighth of the way up: 1200 / 8 = 150 cents.
    const struct { const char* opcodes; int wheel; double cents; } cases[] = {
        { "bend_up=1200", 16383, 1200 },
        { "bend_up=1200", 8192, 0 },
        { "bend_down=-1200", 0, -1200 },
        { "bend_up=1200 bend_down=-100", 0, -100 },
        { "bend_up=1200 bend_step=100", 8192 + 1024, 200 }, // 150 cents rounds to the step above
        { "", 16383, 200 },                                  // the default range
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.opcodes) + " wheel " + juce::String (c.wheel));
        auto p = play (t, juce::String ("<region> sample=a.wav key=60 ampeg_attack=0 ") + c.opcodes + "\n");
        // Sent before the note so the bend is already in place when the voice starts.
        p.synth->handleMessageNow (juce::MidiMessage::pitchWheel (1, c.wheel));
        p.synth->noteOn (1, 60, 1.0f);
        auto out = p.render (20000);
        const double hz = 440.0 * std::pow (2.0, c.cents / 1200.0);
        EXPECT_NEAR (pitchOf (out, 2000, 16000), hz, hz * 0.004);
        // a wheel moved while the note plays bends it too
        p.synth->handleMessageNow (juce::MidiMessage::pitchWheel (1, 8192));
        out = p.render (20000);
        EXPECT_NEAR (pitchOf (out, 2000, 16000), 440.0, 440.0 * 0.004);
    }
}

// Counts active voices and measures tone amplitudes to show which strikes survive a polyphony
// limit.
TEST (SFZPolyphony, LimitsCutTheOldestVoices)
{
    TempFolder t;
    writeTone (t.file ("a.wav"), 440.0, 3.0);
    const double full = 0.5 * std::sqrt (0.5);
    // Counts voices that still report themselves active. A cut voice still tailing off its release
    // would count here.
    auto activeVoices = [] (QORSynthesiser& s)
    {
        int n = 0;
        for (int i = 0; i < s.getNumVoices(); ++i)
            n += s.getVoice (i)->isVoiceActive() ? 1 : 0;
        return n;
    };
    {
        // note_polyphony=1: the second strike of a note cuts the first
        auto p = play (t, "<region> sample=a.wav lokey=0 hikey=127 pitch_keycenter=60 ampeg_attack=0 ampeg_release=1 note_polyphony=1\n");
        // With no limit, the second strike would add a second 440 Hz voice to the measured
        // amplitude, pushing it away from 1.
        p.synth->noteOn (1, 60, 1.0f);
        p.render (4800);
        p.synth->noteOn (1, 60, 1.0f);
        p.synth->noteOn (1, 67, 1.0f); // another note is not limited
        p.render (4800);
        EXPECT_EQ (activeVoices (*p.synth), 2);
        const auto out = p.render (9600);
        EXPECT_NEAR (tone (out, 440.0, 0, 9600) / full, 1.0, 0.02);
    }
    {
        // without the limit both strikes sound on
        auto p = play (t, "<region> sample=a.wav lokey=0 hikey=127 pitch_keycenter=60 ampeg_attack=0 ampeg_release=1\n");
        p.synth->noteOn (1, 60, 1.0f);
        p.render (4800);
        p.synth->noteOn (1, 60, 1.0f);
        p.render (4800);
        EXPECT_EQ (activeVoices (*p.synth), 2);
    }
    {
        // a group of two voices: the third note cuts the first, fast (its release is long)
        auto p = play (t, "<group> group=1 polyphony=2 lokey=0 hikey=127 pitch_keycenter=60 ampeg_attack=0 ampeg_release=2\n"
                          "<region> sample=a.wav\n");
        // Notes 60, 64 and 67 are struck 50 ms apart. Their tones sit at 440, about 554.4 and
        // about 659.3 Hz.
        const int notes[] = { 60, 64, 67 };
        for (const int n : notes)
        {
            p.synth->noteOn (1, n, 1.0f);
            p.render (2400);
        }
        const auto out = p.render (9600);
        EXPECT_LT (tone (out, 440.0, 0, 9600) / full, 0.01);
        EXPECT_NEAR (tone (out, 440.0 * std::pow (2.0, 4.0 / 12.0), 0, 9600) / full, 1.0, 0.03);
        EXPECT_NEAR (tone (out, 440.0 * std::pow (2.0, 7.0 / 12.0), 0, 9600) / full, 1.0, 0.03);
    }
}

// The 440 Hz region is cut by the key-62 region through off_by=2. Its remaining level is measured
// at two later spans.
TEST (SFZPolyphony, OffModesEndCutNotesAtTheirOwnPace)
{
    TempFolder t;
    writeTone (t.file ("a.wav"), 440.0, 3.0);
    writeTone (t.file ("b.wav"), 1320.0, 3.0);
    const double full = 0.5 * std::sqrt (0.5);
    // The 440 Hz region is cut by the 1320 Hz one; its level 10-35 ms and 200-300 ms later.
    const struct { const char* mode; double early, late; } cases[] = {
        { "off_mode=fast", 0.0, 0.0 },
        { "off_mode=normal", 0.9775, 0.75 },             // its own one-second release
        { "off_mode=time off_time=0.5", 0.955, 0.5 },
        { "", 0.9775, 0.75 },                            // as before: the release
    };
    // Expected levels are a linear fall read at each window's mid-time. With a one-second release:
    // 22.5 ms in gives 0.9775, and 250 ms gives 0.75. With off_time 0.5 the same times give 0.955
    // and 0.5.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        auto p = play (t, juce::String ("<region> sample=a.wav key=60 ampeg_attack=0 ampeg_release=1 off_by=2 ") + c.mode
                              + "\n<region> sample=b.wav key=62 pitch_keycenter=62 group=2 ampeg_attack=0\n");
        p.synth->noteOn (1, 60, 1.0f);
        p.render (4800);
        p.synth->noteOn (1, 62, 1.0f);
        const auto out = p.render (14400);
        // From 480 frames for 1200 frames: 10 to 35 ms after the cut.
        EXPECT_NEAR (tone (out, 440.0, 480, 1200) / full, c.early, 0.03);
        EXPECT_NEAR (tone (out, 440.0, 9600, 4800) / full, c.late, 0.03);
    }
}

// Checks start delays at exact frames, and sample offsets by reading a ramp whose value gives its
// own frame index.
TEST (SFZStart, DelaysOffsetsAndNoteShiftsAreSampleExact)
{
    TempFolder t;
    writeTone (t.file ("a.wav"), 440.0);
    writeWav (t.file ("ramp.wav"), 48000, sr, [] (int i) { return (float) i / 48000.0f; });
    // Delay 0.25 s is 12000 frames. delay_cc20 adds 0.25 at 127, giving 24000. offset_oncc20 with
    // controller 0 adds nothing. note_offset 12 makes note 48 play as 60, and octave_offset −1
    // makes 72 play as 60.
    const struct { const char* control; const char* opcodes; const char* sample; int cc20, note, frame; double value; } cases[] = {
        { "", "delay=0.25", "a.wav", 0, 60, 11999, 0.0 },                     // silent up to the delay
        { "", "delay=0.25 delay_cc20=0.25", "a.wav", 127, 60, 23999, 0.0 },
        { "", "offset=1000", "ramp.wav", 0, 60, 0, 1000.0 },                  // frames into the ramp
        { "", "offset_cc20=4800", "ramp.wav", 127, 60, 0, 4800.0 },
        { "", "offset=100 offset_oncc20=4800", "ramp.wav", 0, 60, 0, 100.0 },
        { "<control> note_offset=12\n", "offset=1000", "ramp.wav", 0, 48, 0, 1000.0 }, // note 48 answers as 60
        { "<control> octave_offset=-1\n", "offset=1000", "ramp.wav", 0, 72, 0, 1000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.control) + c.opcodes);
        // amp_veltrack=0 keeps velocity out of the level, so the ramp value reads directly as a
        // frame position.
        auto p = play (t, juce::String (c.control) + "<region> sample=" + c.sample + " key=60 ampeg_attack=0 amp_veltrack=0 " + c.opcodes + "\n");
        p.synth->handleController (1, 20, c.cc20);
        p.synth->noteOn (1, c.note, 1.0f);
        // 200 frames beyond the checked frame leave room for the "sounding after" check at frame +
        // 20.
        const auto out = p.render (c.frame + 200, 2);
        // Works out to √0.5, the centre pan gain on one channel.
        const double scale = 0.5 * std::sqrt (0.5) / 0.5; // sample value to output at pan centre
        if (std::string (c.sample) == "ramp.wav")
            EXPECT_NEAR (out.getSample (0, c.frame) / scale * 48000.0, c.value, 2.0);
        else
        {
            // Before the delay the output is exactly zero, not merely quiet.
            EXPECT_EQ (out.getSample (0, c.frame), 0.0f);
            EXPECT_NE (out.getSample (0, c.frame + 20), 0.0f); // sounding right after it
        }
    }

    // note_offset moves the note off its note-off too: the shifted note stops
    auto p = play (t, "<control> note_offset=12\n<region> sample=a.wav key=60 ampeg_attack=0 ampeg_release=0\n");
    p.synth->noteOn (1, 48, 1.0f);
    p.render (4800);
    // The note-off uses the played note 48. It must still find the voice sounding as 60.
    p.synth->noteOff (1, 48, 0.0f, true);
    EXPECT_TRUE (testsupport::isSilent (p.render (4800).getReadPointer (0) + 100, 4700));
}

// Reads each channel's tone amplitude to check pan, tune and volume set by controller 20 through a
// curve.
TEST (SFZControllers, PanTuneAndVolumeCurvesFollowTheirControllers)
{
    TempFolder t;
    writeTone (t.file ("a.wav"), 440.0);
    // The tone amplitude of a.wav. Ratios to it include the pan gain, so centre reads √0.5.
    const double full = 0.5;
    // pan_oncc20=100 at 127 pans hard right, and the negative _cc form at 127 pans hard left. tune
    // ±1200 at 127 gives 880 or 220 Hz. 0.251189 is −12 dB and 0.5011872 is −6 dB. Curve 9 at 127
    // gives half of −12 dB, and at 64 the full −12 dB.
    const struct { const char* opcodes; int cc20; double left, right, hz; } cases[] = {
        { "pan_oncc20=100", 127, 0.0, 1.0, 440.0 },
        { "pan_oncc20=100", 0, std::sqrt (0.5), std::sqrt (0.5), 440.0 },
        { "pan_cc20=-100", 127, 1.0, 0.0, 440.0 },
        { "tune_oncc20=1200", 127, std::sqrt (0.5), std::sqrt (0.5), 880.0 },
        { "tune_cc20=-1200", 127, std::sqrt (0.5), std::sqrt (0.5), 220.0 },
        { "volume_oncc20=-12 volume_curvecc20=2", 127, std::sqrt (0.5), std::sqrt (0.5), 440.0 }, // inverted: 0 dB at 127
        { "volume_oncc20=-12 volume_curvecc20=2", 0, std::sqrt (0.5) * 0.251189, std::sqrt (0.5) * 0.251189, 440.0 },
        { "volume_oncc20=-12 volume_curvecc20=9", 127, std::sqrt (0.5) * 0.5011872, std::sqrt (0.5) * 0.5011872, 440.0 },
        { "volume_oncc20=-12 volume_curvecc20=9", 64, std::sqrt (0.5) * 0.251189, std::sqrt (0.5) * 0.251189, 440.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.opcodes) + " cc20 " + juce::String (c.cc20));
        // curve 9: up to 1 at 64, back to 0.5 at 127
        auto p = play (t, juce::String ("<region> sample=a.wav key=60 ampeg_attack=0 ") + c.opcodes
                              + "\n<curve>curve_index=9 v000=0 v064=1 v127=0.5\n");
        // Set before the note so the region's controller-driven values are read at note start.
        p.synth->handleController (1, 20, c.cc20);
        p.synth->noteOn (1, 60, 1.0f);
        const auto out = p.render (24000, 2);
        // Measured from 0.1 to 0.5 s, the same span for both channels.
        EXPECT_NEAR (testsupport::toneAmplitude (out.getReadPointer (0) + 4800, 19200, c.hz, sr) / full, c.left, 0.01);
        EXPECT_NEAR (testsupport::toneAmplitude (out.getReadPointer (1) + 4800, 19200, c.hz, sr) / full, c.right, 0.01);
    }
}

// Loads one region carrying many synthesis opcodes. Only two are expected to be reported as not
// read, and a few parsed values are checked in the loaded structure.
TEST (SFZSynthesisLoad, SynthesisOpcodesAreReadAndTheRestStillNamed)
{
    TempFolder t;
    writeTone (t.file ("a.wav"), 440.0, 0.1);
    const auto r = play (t, "<control> note_offset=1 octave_offset=0\n"
                            "<region> sample=a.wav key=60 fil_type=lpf_4p cutoff=500 resonance=3 fil_keytrack=10 fil_veltrack=100 "
                            "cutoff_cc74=1200 cutoff_curvecc74=4 cutoff2=300 fil2_type=hpf_1p resonance2=1 fileg_attack=1 "
                            "fileg_depth=100 fileg_vel2depth=10 pitcheg_decay=1 pitcheg_depth_oncc1=20 ampeg_delay=0.1 "
                            "ampeg_start=10 ampeg_vel2release=1 amplfo_freq=1 amplfo_depth=1 fillfo_delay=1 pitchlfo_fade=1 "
                            "lfo1_freq=2 lfo1_phase=0.5 lfo1_wave=3 lfo1_cutoff=100 lfo1_volume_oncc2=3 amp_velcurve_64=0.5 "
                            "amp_random=1 pitch_random=1 pitch_veltrack=1 xfin_lovel=1 xfout_hikey=100 xfin_locc3=1 "
                            "xf_velcurve=gain bend_up=100 bend_down=-100 bend_step=10 polyphony=2 note_polyphony=1 "
                            "off_mode=time off_time=0.1 delay=0.1 delay_random=0.1 delay_cc3=1 offset_random=10 "
                            "offset_cc3=10 pan_cc10=10 tune_oncc4=10 volume_curvecc7=4 amp_keytrack=1 eq1_freq=200\n"
                            "<curve>curve_index=7 v000=0 v127=1\n");
    // Checked first, because every later line indexes sounds[0].
    ASSERT_EQ (r.load.sounds.size(), 1) << r.load.message;
    // A text match on the end of the message. Every opcode listed in the region other than these
    // two must have been read.
    EXPECT_TRUE (r.load.message.endsWith ("; 2 opcodes ignorados: amp_keytrack, eq1_freq")) << r.load.message;
    const auto& s = r.load.sounds[0]->synthesis;
    EXPECT_EQ (s.filters[0].type, SFZFilterType::lpf4p);
    EXPECT_FLOAT_EQ (s.filters[1].cutoff, 300.0f);
    EXPECT_EQ (s.filters[0].cutoffControllers.size(), 1u);
    // cutoff_curvecc74=4 ends up on the single controller entry made from cutoff_cc74.
    EXPECT_EQ (s.filters[0].cutoffControllers[0].curve, 4);
    EXPECT_EQ (s.offMode, SFZOffMode::time);
    EXPECT_TRUE (r.load.sounds[0]->modulated);
    // The test expects lfo1's wave and phase at index 3, so the vector must hold at least four
    // entries.
    ASSERT_GE (s.lfos.size(), 4u);
    EXPECT_EQ (s.lfos[3].wave, 3);
    EXPECT_FLOAT_EQ (s.lfos[3].phase, 0.5f);
}

// Renders 300 blocks of many modulated voices under an allocation counter and expects no heap
// allocation.
TEST (SFZSynthesisRealTime, ModulatedVoicesPlayWithoutAllocating)
{
    TempFolder t;
    writeTone (t.file ("a.wav"), 440.0, 0.5);
    // 32 voices. The two regions overlap on keys 30–90, so each note starts both, and notes pile
    // up across the repeated event blocks.
    auto p = play (t, "<global> lokey=30 hikey=90 pitch_keycenter=60 ampeg_release=0.05\n"
                      "<region> sample=a.wav cutoff=800 fil_type=lpf_4p resonance=6 fileg_attack=0.1 fileg_depth=2400 "
                      "pitchlfo_freq=5 pitchlfo_depth=20 amplfo_freq=3 amplfo_depth=2 lfo1_freq=1 lfo1_cutoff=600 "
                      "cutoff_cc74=1200 pitcheg_decay=0.2 pitcheg_depth=100 pan_oncc10=50 tune_oncc11=10 note_polyphony=2 "
                      "delay=0.01 offset_random=100 xfin_locc1=0 xfin_hicc1=127 bend_up=1200 off_mode=fast\n"
                      "<region> sample=a.wav cutoff2=300 fil2_type=hpf_2p group=1 off_by=1 polyphony=3 loop_mode=loop_continuous "
                      "lfo2_freq=6 lfo2_pitch=30 lfo2_wave=0 ampeg_delay=0.01\n", sr, 32);
    juce::AudioBuffer<float> out (2, 512);
    juce::MidiBuffer none, events;
    // Events within the 512-frame block: two notes, a cutoff controller, a wheel above centre
    // (8192), and a note-off at frame 300.
    events.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 10);
    events.addEvent (juce::MidiMessage::controllerEvent (1, 74, 90), 20);
    events.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 30);
    events.addEvent (juce::MidiMessage::noteOn (1, 64, 0.5f), 40);
    events.addEvent (juce::MidiMessage::noteOff (1, 60), 300);
    // The first render runs outside the counter, so any first-use setup isn't counted.
    p.synth->renderNextBlock (out, events, 0, 512); // warm up once
    // Ends the warm-up voices at once, so the counted loop starts from silence.
    p.synth->allNotesOff (0, false);

    // Counting starts here and ends at stop(), so only the loop below is measured.
    testsupport::ScopedAllocationCounter counter;
    for (int block = 0; block < 300; ++block)
        p.synth->renderNextBlock (out, block % 3 == 0 ? events : none, 0, 512);
    EXPECT_EQ (counter.stop(), 0u);
    // The last block must still hold sound, which shows voices were actually rendering while
    // nothing was allocated.
    EXPECT_GT (testsupport::peak (out.getReadPointer (0), 512) + testsupport::peak (out.getReadPointer (1), 512), 0.0f);
}
