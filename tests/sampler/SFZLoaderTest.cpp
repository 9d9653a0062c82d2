// Loading instruments: header rules, region merging, sample file search, decoding, the pool.
#include "SamplerTestUtil.h"
#include "sampler/SFZLoader.h"
#include "support/SlowAudioFormat.h"
#include <gtest/gtest.h>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <thread>

using samplertest::TempFolder;

namespace
{
// Runs SFZLoader::load on SFZ text written into temporary folders and checks the LoadResult: the
// sounds built, their fields and shared sample data, and the exact status message. Loads also fill
// the process-wide QORSamplePool and the gQorSampleBytes counter. Several tests read both before
// and after a load to prove data is decoded once, shared between instruments and freed with its
// last user. Sine files come from samplertest helpers, with lengths chosen so a frame count
// reveals which file was used. Slow and huge formats exercise the stop and out-of-memory paths.
// loadText writes inst.sfz and loads it with all formats and an optional fallback root.
SFZLoader::LoadResult loadText (const TempFolder& t, const juce::String& sfz, const juce::File& fallback = {})
{
    return SFZLoader::load (t.write ("inst.sfz", sfz), fallback, samplertest::allFormats());
}

// Lists the set keys from 0 to 127 in ascending order, so key sets compare as plain vectors.
std::vector<int> keysOf (const QORSound& s)
{
    std::vector<int> keys;
    for (int n = 0; n < 128; ++n)
        if (s.keys[n])
            keys.push_back (n);
    return keys;
}

// The messages contain non-ASCII text. juce::String's char* constructor expects ASCII, so expected
// strings are built from UTF-8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

// The exact error string is compared, so any change in the loader's wording breaks this test.
TEST (SFZLoader, MissingInstrumentIsReported)
{
    TempFolder t;
    const auto r = SFZLoader::load (t.file ("nope.sfz"), t.dir, samplertest::basicFormats());
    EXPECT_TRUE (r.sounds.isEmpty());
    EXPECT_EQ (r.message, utf8 ("❌ Erro: Ficheiro não existe!"));
}

// Opcodes before any header create no region. The load still counts as a success and reports zero
// regions, files and MB.
TEST (SFZLoader, OpcodesWithoutHeadersStayGlobalAndLoadNothing)
{
    TempFolder t;
    samplertest::writeSine (t.file ("a.wav"), 440.0, 0.1);
    const auto r = loadText (t, "sample=a.wav key=60\n");
    EXPECT_TRUE (r.sounds.isEmpty());
    EXPECT_TRUE (r.message.startsWith (utf8 ("✅ SUCESSO: 0 regiões, 0 ficheiros, 0.0 MB de samples (total vivo: "))) << r.message;
}

// A global volume of −6 dB reaches a region only through a group. Applied directly, the gain stays
// 1; through a group it becomes 10^(−6/20) ≈ 0.501.
TEST (SFZLoader, GlobalOpcodesReachRegionsOnlyThroughAGroup)
{
    TempFolder t;
    samplertest::writeSine (t.file ("a.wav"), 440.0, 0.1);
    const auto direct = loadText (t, "<global> volume=-6\n<region> sample=a.wav\n");
    ASSERT_EQ (direct.sounds.size(), 1);
    EXPECT_FLOAT_EQ (direct.sounds[0]->gain, 1.0f);

    const auto viaGroup = loadText (t, "<global> volume=-6\n<group>\n<region> sample=a.wav\n");
    ASSERT_EQ (viaGroup.sounds.size(), 1);
    EXPECT_NEAR (viaGroup.sounds[0]->gain, 0.501f, 0.001f);
}

TEST (SFZLoader, SoundFieldsFollowTheOpcodes)
{
    TempFolder t;
    samplertest::writeSine (t.file ("a.wav"), 440.0, 0.1, 44100.0);
    const struct { const char* opcodes; std::function<void (const QORSound&)> check; } cases[] = {
        { "", [] (const QORSound& s) { EXPECT_EQ (s.rootNote, 60); EXPECT_DOUBLE_EQ (s.sourceSampleRate, 44100.0);
                                       EXPECT_DOUBLE_EQ (s.attack, 0.001); EXPECT_DOUBLE_EQ (s.release, 0.4); } },
        { "tune=1200", [] (const QORSound& s) { EXPECT_NEAR (s.sourceSampleRate, 88200.0, 1e-6); } },
        { "transpose=12 pitch_keycenter=c5", [] (const QORSound& s) { EXPECT_EQ (s.rootNote, 60); } },
        { "key=64 lokey=62", [] (const QORSound& s) { EXPECT_EQ (s.rootNote, 64); EXPECT_EQ (keysOf (s), (std::vector<int> { 62, 63, 64 })); } },
        { "volume=-6 pan=-100 amp_veltrack=50", [] (const QORSound& s) { EXPECT_NEAR (s.gain, 0.501f, 0.001f);
                                                                        EXPECT_FLOAT_EQ (s.pan, -100.0f); EXPECT_FLOAT_EQ (s.ampVeltrack, 50.0f); } },
        { "loop_mode=one_shot", [] (const QORSound& s) { EXPECT_TRUE (s.oneShot); } },
        { "loop_mode=One_Shot", [] (const QORSound& s) { EXPECT_FALSE (s.oneShot); EXPECT_EQ (s.loopMode, "One_Shot"); } },
        { "group=3 off_by=4 seq_length=3 seq_position=2 lorand=0.25 hirand=0.5 cutoff=800.5",
          [] (const QORSound& s) { EXPECT_EQ (s.group, 3); EXPECT_EQ (s.offBy, 4); EXPECT_EQ (s.seqLength, 3);
                                   EXPECT_EQ (s.seqPosition, 2); EXPECT_FLOAT_EQ (s.loRand, 0.25f);
                                   EXPECT_FLOAT_EQ (s.hiRand, 0.5f); EXPECT_FLOAT_EQ (s.cutoff, 800.5f); } },
        { "ampeg_hold=0.5 ampeg_decay=0.2 ampeg_sustain=40 loop_start=10 loop_end=100.9",
          [] (const QORSound& s) { EXPECT_DOUBLE_EQ (s.hold, 0.5); EXPECT_DOUBLE_EQ (s.decay, 0.2);
                                   EXPECT_DOUBLE_EQ (s.sustain, 40.0); EXPECT_EQ (s.loopStart, 10); EXPECT_EQ (s.loopEnd, 100); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opcodes);
        const auto r = loadText (t, juce::String ("<region> sample=a.wav ") + c.opcodes + "\n");
        ASSERT_EQ (r.sounds.size(), 1);
        c.check (*r.sounds[0]);
    }
}

// Regions with the same sample and settings that differ only in keys merge into one sound. lokey
// 70 with hikey 65 adds only key 70, and a differing lorand does not block the merge. lovel 64
// keeps the last region apart. Both resulting sounds share one decoded buffer.
TEST (SFZLoader, RegionsDifferingOnlyInKeysAreMerged)
{
    TempFolder t;
    samplertest::writeSine (t.file ("a.wav"), 440.0, 0.1);
    const auto r = loadText (t, "<region> sample=a.wav key=60\n"
                                "<region> sample=a.wav lokey=62 hikey=64 pitch_keycenter=60\n"
                                "<region> sample=a.wav key=66 pitch_keycenter=60 lorand=0.5\n"
                                "<region> sample=a.wav lokey=70 hikey=65 pitch_keycenter=60\n"
                                "<region> sample=a.wav key=80 pitch_keycenter=60 lovel=64\n");
    ASSERT_EQ (r.sounds.size(), 2);
    const auto& merged = r.sounds[0]->loVel == 0 ? *r.sounds[0] : *r.sounds[1];
    const auto& upper = r.sounds[0]->loVel == 0 ? *r.sounds[1] : *r.sounds[0];
    EXPECT_EQ (keysOf (merged), (std::vector<int> { 60, 62, 63, 64, 66, 70 }));
    EXPECT_FLOAT_EQ (merged.loRand, 0.0f); // the later region's lorand is ignored
    EXPECT_EQ (keysOf (upper), (std::vector<int> { 80 }));
    EXPECT_EQ (merged.data, upper.data); // one file, decoded once
    EXPECT_TRUE (r.message.startsWith (utf8 ("✅ SUCESSO: 2 regiões, 1 ficheiros, "))) << r.message;
}

// Keys are limited to 0 to 127, so a huge hikey cannot size the key set past 127. b.wav does not
// exist, so only one sound is required.
TEST (SFZLoader, AbsurdKeyNumbersDoNotBlowUpTheKeySet)
{
    TempFolder t;
    samplertest::writeSine (t.file ("a.wav"), 440.0, 0.1);
    const auto r = loadText (t, "<region> sample=a.wav lokey=100 hikey=2000000000\n<region> sample=b.wav key=2000000000\n");
    ASSERT_GE (r.sounds.size(), 1);
    EXPECT_EQ (r.sounds[0]->keys.getHighestBit(), 127);
}

// Each case states where files sit and which frame count must win. The extension order (ogg, then
// wav, then flac) counts before location, so a .ogg in the fallback root beats a local .wav.
// Backslashes act as path separators, and a ../samples prefix is found in the instrument's own
// folder.
TEST (SFZLoader, ExtensionOrderBeatsTheWrittenExtensionAndLocationWithinAnExtension)
{
    // Distinct lengths tell which file was used.
    const struct { const char* sample; const char* local; const char* inFallback; int expectedFrames; } cases[] = {
        { "tone.wav", "tone.wav", "", 4800 },
        { "tone.wav", "tone.wav tone.ogg", "", 2400 },       // same name as .ogg is preferred
        { "tone", "tone.flac tone.wav", "", 4800 },          // wav before flac
        { "tone.wav", "tone.wav", "tone.ogg", 2400 },        // fallback .ogg before local .wav
        { "tone.wav", "", "tone.wav", 4800 },                // found only under the fallback root
        { "tone.flac.wav", "tone.flac tone.wav", "", 4800 }, // ".flac" ends the value: stored as "tone"
        { "tone.aif.wav", "tone.aif tone.wav", "", 600 },    // a second extension heads the list
        { "sub\\tone.wav", "sub/tone.wav", "", 4800 },
        { "../samples/tone.wav", "samples/tone.wav", "", 4800 },
    };
    // At the helper's 48 kHz these lengths give 4800 frames for wav, 2400 for ogg, 1200 for flac
    // and 600 for aif.
    const std::map<juce::String, double> lengths { { "wav", 0.1 }, { "ogg", 0.05 }, { "flac", 0.025 }, { "aif", 0.0125 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sample);
        TempFolder dir;
        // Writes one sine file per space-separated name under base, with the length chosen by its
        // extension. An empty names string writes nothing.
        auto place = [&] (const juce::File& base, const char* names)
        {
            for (const auto& n : juce::StringArray::fromTokens (names, " ", ""))
            {
                const auto ext = n.fromLastOccurrenceOf (".", false, false);
                samplertest::writeSine (base.getChildFile (n), 440.0, lengths.at (ext));
            }
        };
        place (dir.dir, c.local);
        place (dir.file ("root"), c.inFallback);
        const auto r = SFZLoader::load (dir.write ("inst.sfz", juce::String ("<region> sample=") + c.sample + "\n"),
                                        dir.file ("root"), samplertest::allFormats());
        ASSERT_EQ (r.sounds.size(), 1) << r.message;
        EXPECT_EQ (r.sounds[0]->data->numSamples, c.expectedFrames);
    }
}

// When no sample is found anywhere, the message names the last sample sought (Piano_C4), without
// its extension. It gives that name under both the instrument folder and the fallback root,
// followed by the extension list in search order.
TEST (SFZLoader, FailureMessageNamesBothCandidatePaths)
{
    TempFolder t;
    const auto root = t.file ("root");
    const auto r = loadText (t, "<region> sample=Organ.wav\n<region> sample=Piano_C4.wav\n", root);
    EXPECT_TRUE (r.sounds.isEmpty());
    const auto list = juce::String (".[ogg|wav|flac|m4a|aif|aiff|mp3]");
    EXPECT_EQ (r.message, utf8 ("❌ FALHA GERAL! Ficheiro procurado:\n") + t.dir.getFullPathName() + "/Piano_C4" + list
                              + "\nou\n" + root.getFullPathName() + "/Piano_C4" + list);
}

// A missing sample drops only its own region. The load still reports success with one region and
// one file.
TEST (SFZLoader, OneMissingSampleDoesNotFailTheInstrument)
{
    TempFolder t;
    samplertest::writeSine (t.file ("a.wav"), 440.0, 0.1);
    const auto r = loadText (t, "<region> sample=a.wav\n<region> sample=missing.wav\n");
    EXPECT_EQ (r.sounds.size(), 1);
    EXPECT_TRUE (r.message.startsWith (utf8 ("✅ SUCESSO: 1 regiões, 1 ficheiros, 0.0 MB"))) << r.message;
}

// A stereo file whose two channels are equal is stored as mono at 2 bytes per frame: 24000 frames
// take 48000 bytes. A stereo file with differing channels takes 4 bytes per frame. The global
// counter grows by the sum of both, 6 × 24000.
TEST (SFZLoader, IdenticalStereoChannelsAreStoredOnce)
{
    TempFolder t;
    samplertest::writeSine (t.file ("same.wav"), 440.0, 0.5, 48000.0, 2);
    samplertest::writeSine (t.file ("diff.wav"), 440.0, 0.5, 48000.0, 2, 660.0);
    const auto before = gQorSampleBytes.load();
    const auto r = loadText (t, "<region> sample=same.wav key=60\n<region> sample=diff.wav key=61\n");
    ASSERT_EQ (r.sounds.size(), 2);
    const auto& same = r.sounds[0]->keys[60] ? *r.sounds[0] : *r.sounds[1];
    const auto& diff = r.sounds[0]->keys[60] ? *r.sounds[1] : *r.sounds[0];
    EXPECT_EQ (same.data->numChannels, 1);
    EXPECT_TRUE (same.data->rightSamples.empty());
    EXPECT_EQ (diff.data->numChannels, 2);
    EXPECT_EQ (same.data->byteSize(), 2 * 24000);
    EXPECT_EQ (diff.data->byteSize(), 4 * 24000);
    EXPECT_EQ (gQorSampleBytes.load() - before, 6 * 24000);
}

// shared.wav is 48000 frames of 16-bit mono, 96000 bytes. Two instruments with different group
// settings get the same data object, and the counter grows only once. The second message still
// counts the file, at 0.1 MB. When the scope ends, both results release the data and the pool no
// longer finds the path.
TEST (SFZLoader, PoolSharesDataAcrossInstrumentsAndForgetsItWhenUnused)
{
    TempFolder t;
    samplertest::writeSine (t.file ("shared.wav"), 440.0, 1.0);
    const auto first = t.write ("one.sfz", "<region> sample=shared.wav\n");
    const auto second = t.write ("two.sfz", "<group> volume=-3\n<region> sample=shared.wav\n");
    const std::int64_t bytes = 2 * 48000;

    const auto base = gQorSampleBytes.load();
    {
        auto a = SFZLoader::load (first, {}, samplertest::basicFormats());
        EXPECT_EQ (gQorSampleBytes.load() - base, bytes);
        auto b = SFZLoader::load (second, {}, samplertest::basicFormats());
        ASSERT_EQ (a.sounds.size(), 1);
        ASSERT_EQ (b.sounds.size(), 1);
        EXPECT_EQ (a.sounds[0]->data, b.sounds[0]->data);
        EXPECT_EQ (gQorSampleBytes.load() - base, bytes); // the second load decoded nothing
        EXPECT_TRUE (b.message.startsWith (utf8 ("✅ SUCESSO: 1 regiões, 1 ficheiros, 0.1 MB"))) << b.message;
    }
    EXPECT_EQ (gQorSampleBytes.load(), base); // last user gone: data freed
    EXPECT_EQ (QORSamplePool::instance().find (t.file ("shared.wav").getFullPathName()), nullptr);
}

// The files of one load decode at the same time; each sound must still get its own file's data,
// in region order, with a file used twice decoded once.
TEST (SFZLoader, FilesDecodedTogetherStayWithTheirRegions)
{
    // Twelve files last 10·(k+1) ms, which is 480·(k+1) frames, on keys 40 to 51. A thirteenth
    // region reuses f3 at −6 dB on key 90, and its different volume keeps it a separate sound.
    TempFolder t;
    juce::String sfz;
    for (int k = 0; k < 12; ++k)
    {
        samplertest::writeSine (t.file ("f" + juce::String (k) + ".wav"), 440.0, 0.01 * (k + 1));
        sfz << "<region> sample=f" << k << ".wav key=" << (40 + k) << "\n";
    }
    sfz << "<region> sample=f3.wav key=90 volume=-6\n";
    const auto r = loadText (t, sfz);

    ASSERT_EQ (r.sounds.size(), 13);
    std::vector<int> order;
    std::map<int, const QORSound*> byKey;
    for (auto* s : r.sounds)
    {
        const auto keys = keysOf (*s);
        ASSERT_EQ (keys.size(), 1u);
        order.push_back (keys[0]);
        byKey[keys[0]] = s;
    }
    // Merge-key order: the merge texts compared as they stand ("f10|" sorts before "f1|"), so the
    // key centre parts f3 and its louder copy.
    EXPECT_EQ (order, (std::vector<int> { 40, 50, 51, 41, 42, 43, 90, 44, 45, 46, 47, 48, 49 }));
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ (byKey[40 + k]->data->numSamples, 480 * (k + 1)) << "f" << k;
    // The louder copy shares f3's decoded data, and the message counts 12 files for 13 regions.
    EXPECT_EQ (byKey[90]->data, byKey[43]->data);
    EXPECT_TRUE (r.message.startsWith (utf8 ("✅ SUCESSO: 13 regiões, 12 ficheiros, "))) << r.message;
}

TEST (SFZLoader, SamplesBecomeSixteenBitsRoundedHalfAwayFromZeroAndClamped)
{
    // A float WAV delivers its values untouched, so every stored sample can be checked against
    // round(s × 32767) clamped to 16 bits. The length crosses a decoding block and ends in a
    // remainder shorter than the vector width; the values include exact halves on both sides of
    // zero and values beyond full scale.
    TempFolder t;
    const int frames = 32768 + 37;
    juce::AudioBuffer<float> source (2, frames);
    juce::Random random (7);
    for (int i = 0; i < frames; ++i)
    {
        // i % 2001 sweeps the numerator from −999.5 to 1000.5 in whole steps. It is used on every
        // third left frame and, negated, on every fifth right frame.
        const float half = ((float) (i % 2001) - 1000.0f + 0.5f) / 32767.0f;
        // wide spans ±1.5, beyond full scale, to exercise the clamp. Random seed 7 makes the
        // values repeatable.
        const float wide = (random.nextFloat() - 0.5f) * 3.0f;
        source.setSample (0, i, i % 3 == 0 ? half : wide);
        source.setSample (1, i, i % 5 == 0 ? -half : random.nextFloat() * 2.0f - 1.0f);
    }
    {
        auto stream = std::make_unique<juce::FileOutputStream> (t.file ("f.wav"));
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        // Once a writer has been created it owns the stream, so the stream is released only after
        // the writer is confirmed non-null.
        stream.release();
        writer->writeFromAudioSampleBuffer (source, 0, frames);
    }

    const auto r = loadText (t, "<region> sample=f.wav\n");
    ASSERT_EQ (r.sounds.size(), 1) << r.message;
    const auto& data = *r.sounds[0]->data;
    ASSERT_EQ (data.numSamples, frames);
    ASSERT_EQ (data.numChannels, 2);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& stored = ch == 0 ? data.leftSamples : data.rightSamples;
        for (int i = 0; i < frames; ++i)
        {
            // The expected value multiplies in float first, then rounds half away from zero with
            // std::round and clamps to the int16 range.
            const double scaled = (double) (source.getSample (ch, i) * 32767.0f);
            const auto expected = (std::int16_t) juce::jlimit (-32768.0, 32767.0, std::round (scaled));
            ASSERT_EQ (stored[(size_t) i], expected) << "channel " << ch << " frame " << i << " value " << scaled;
        }
    }
}

// bogus.wav cannot be decoded, so its region is dropped. The two remaining regions share a.wav,
// which counts as one file. tune=1200 doubles the rate to 88200 while the volume-only region keeps
// 44100, on both the decoding load and the pooled one.
TEST (SFZLoader, UnreadableFilesGiveNoSoundAndTunedRatesHoldFromThePool)
{
    TempFolder t;
    samplertest::writeSine (t.file ("a.wav"), 440.0, 0.05, 44100.0);
    t.write ("bogus.wav", "not audio at all");
    const juce::String sfz ("<region> sample=bogus.wav key=50\n<region> sample=a.wav key=60 tune=1200\n"
                            "<region> sample=a.wav key=62 volume=-3\n");

    const auto first = loadText (t, sfz);
    ASSERT_EQ (first.sounds.size(), 2) << first.message;
    EXPECT_TRUE (first.message.startsWith (utf8 ("✅ SUCESSO: 2 regiões, 1 ficheiros, "))) << first.message;

    // The second load takes the data from the pool without opening the file; the rates must be
    // what a decode gives.
    const auto second = loadText (t, sfz);
    ASSERT_EQ (second.sounds.size(), 2) << second.message;
    for (const auto* r : { &first, &second })
    {
        EXPECT_DOUBLE_EQ (r->sounds[0]->sourceSampleRate, 88200.0);
        EXPECT_DOUBLE_EQ (r->sounds[1]->sourceSampleRate, 44100.0);
    }
    // While first is still alive, the second load gets first's pooled data object.
    EXPECT_EQ (second.sounds[0]->data, first.sounds[0]->data);
}

// Four threads load the same 2 s file at once, each with its own format manager. All must end with
// the same data object, and the counter grows by a single copy: 2 × 96000 bytes.
TEST (SFZLoader, ConcurrentLoadsOfOneFileKeepOneCopy)
{
    TempFolder t;
    samplertest::writeSine (t.file ("shared.wav"), 440.0, 2.0);
    const auto sfz = t.write ("one.sfz", "<region> sample=shared.wav\n");
    const auto base = gQorSampleBytes.load();
    std::vector<SFZLoader::LoadResult> results (4);
    {
        std::vector<std::thread> threads;
        for (auto& r : results)
            threads.emplace_back ([&r, sfz]
            {
                juce::AudioFormatManager m;
                m.registerBasicFormats();
                r = SFZLoader::load (sfz, {}, m);
            });
        for (auto& th : threads)
            th.join();
    }
    for (auto& r : results)
    {
        ASSERT_EQ (r.sounds.size(), 1);
        EXPECT_EQ (r.sounds[0]->data, results[0].sounds[0]->data);
    }
    EXPECT_EQ (gQorSampleBytes.load() - base, 2 * 96000);
}

// A format whose reader claims a long file, so decoding runs out of memory under an address-space
// limit in a child process.
namespace
{
// This reader claims 400 million stereo frames but fills nothing, so only the size of the loader's
// allocation matters.
struct HugeReader : juce::AudioFormatReader
{
    HugeReader() : juce::AudioFormatReader (nullptr, "huge")
    {
        sampleRate = 48000;
        numChannels = 2;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = 400'000'000; // 1.6 GB as 16-bit stereo
    }
    bool readSamples (int* const*, int, int, juce::int64, int) override { return true; }
};

// Registered for .wav, so every .wav the loader opens through this manager is read by HugeReader.
// It can produce no writer.
struct HugeFormat : juce::AudioFormat
{
    HugeFormat() : juce::AudioFormat ("huge", ".wav") {}
    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    // The format owns the stream it is given, so it deletes it before returning a reader that
    // needs no stream.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool) override { delete in; return new HugeReader(); }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override { return nullptr; }
};
} // namespace

// Each open takes 20 ms and reports the running count of opens. stop becomes true when that count
// reaches stopAfterOpens, and the load polls the callback. A stopped load must return cancelled =
// true, no sounds and an empty message, and leave none of its files in the pool.
TEST (SFZLoader, AStopEndsTheLoadBetweenSampleFilesWithNothingKept)
{
    // Forty files opened slowly: a load that stops between files opens only a few of them.
    constexpr int numFiles = 40;
    TempFolder t;
    juce::String text;
    for (int i = 0; i < numFiles; ++i)
    {
        samplertest::writeSine (t.file ("s" + juce::String (i) + ".wav"), 220.0 + i, 0.05);
        text << "<region> sample=s" << i << ".wav key=" << (40 + i) << "\n";
    }
    const auto sfz = t.write ("inst.sfz", text);
    // A stopped load may open at most one extra file per CPU beyond the stopping open, and that
    // number sets the upper bound.
    const int threads = juce::SystemStats::getNumCpus();

    struct Case
    {
        const char* what;
        int stopAfterOpens; // -1: never
        int fewestOpened, mostOpened;
    };
    const Case cases[] = {
        { "stopped before the first file", 0, 0, 0 },
        // The file that asked opens whole; each other thread may have one file under way.
        { "stopped after the third file", 3, 3, 3 + threads },
        { "never stopped", -1, numFiles, numFiles },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto settings = std::make_shared<testsupport::SlowWavFormat::Settings>();
        settings->openDelayMs = 20;
        // The first case starts already stopped, so no file may be opened.
        std::atomic<bool> stop { c.stopAfterOpens == 0 };
        settings->onOpened = [&stop, c] (int opened) {
            if (opened == c.stopAfterOpens)
                stop = true;
        };
        juce::AudioFormatManager formats;
        testsupport::SlowWavFormat::putInFront (formats, settings);

        const auto r = SFZLoader::load (sfz, {}, formats, [&stop] { return stop.load(); });
        EXPECT_GE (settings->opened.load(), c.fewestOpened);
        EXPECT_LE (settings->opened.load(), c.mostOpened);
        if (c.stopAfterOpens < 0)
        {
            EXPECT_FALSE (r.cancelled);
            EXPECT_EQ (r.sounds.size(), numFiles);
            continue;
        }
        EXPECT_TRUE (r.cancelled);
        EXPECT_TRUE (r.sounds.isEmpty());
        EXPECT_TRUE (r.message.isEmpty()) << r.message;
        for (int i = 0; i < numFiles; ++i)
            EXPECT_EQ (QORSamplePool::instance().find (t.file ("s" + juce::String (i) + ".wav").getFullPathName()), nullptr)
                << "a stopped load publishes none of its decoded files";
    }
}

// This runs in a child process because it lowers the address-space limit to the current virtual
// size (statm pages × 4096) plus 512 MB. The child exits with 0 only if the load returns no
// sounds, the exact out-of-memory message naming big.wav, an unchanged byte counter and neither
// file in the pool.
TEST (SFZLoaderDeathTest, RunningOutOfMemoryPublishesNothingAndEndsWithAMessage)
{
    // The threadsafe style re-runs the test binary for the child instead of forking, which suits a
    // process that has already started threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    TempFolder t;
    samplertest::writeSine (t.file ("small.wav"), 440.0, 0.1);
    samplertest::writeSine (t.file ("big.wav"), 440.0, 0.1);
    const auto sfz = t.write ("inst.sfz", "<region> sample=small.wav key=60\n<region> sample=big.wav key=61\n");

    EXPECT_EXIT (
        {
            juce::AudioFormatManager m;
            m.registerFormat (new HugeFormat(), true);
            // Room for the process as it is plus 512 MB: far less than the 1.6 GB the reader asks for.
            std::ifstream statm ("/proc/self/statm");
            unsigned long pages = 0;
            statm >> pages;
            rlimit limit {};
            limit.rlim_cur = limit.rlim_max = pages * 4096ul + (512ul << 20);
            setrlimit (RLIMIT_AS, &limit);

            const auto before = gQorSampleBytes.load();
            const auto r = SFZLoader::load (sfz, {}, m);
            const bool ok = r.sounds.isEmpty()
                            && r.message == juce::String::fromUTF8 ("❌ Erro: memória insuficiente para descodificar big.wav")
                            && gQorSampleBytes.load() == before
                            && QORSamplePool::instance().find (t.file ("big.wav").getFullPathName()) == nullptr
                            && QORSamplePool::instance().find (t.file ("small.wav").getFullPathName()) == nullptr;
            std::exit (ok ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}
