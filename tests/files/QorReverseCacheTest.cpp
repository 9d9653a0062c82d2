// Reversed-file cache: naming from path, size and time; reversed content; reuse; failures.
#include "audio/QorReverseCache.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
// Sample rate of the sources. The reversed copy is expected to keep it.
constexpr double kRate = 44100.0;
// Writing scales by 2^23 - 1 and reading by 2^23, so a copied sample may differ by one 24-bit step;
// neighbouring source samples differ by 7 16-bit steps, so a misplaced sample still shows.
constexpr float kTwentyFourBitStep = 1.0f / 8388608.0f;

/** Deterministic values, distinct per channel. */
float sourceValue (int channel, int index)
{
    // Every value is an integer over 32768, so the 16-bit source stores it exactly. The range runs
    // from -30000/32768 to 29999/32768. Channel 0 at index 1 gives (7 - 30000)/32768. Channel 1 at
    // index 0 gives (3001 - 30000)/32768, which is why the channels differ.
    return (float) ((index * 7 + channel * 3001) % 60000 - 30000) / 32768.0f;
}

// Fixture with a private temporary folder that holds both the sources and the cache.
class ReverseCache : public ::testing::Test
{
protected:
    juce::File tempRoot, work;
    juce::AudioFormatManager formats;
    // The earlier TMPDIR, restored in TearDown. hadTmpDir separates "unset" from "set", so
    // TearDown can unset the variable rather than leave it empty.
    juce::String previousTmpDir;
    bool hadTmpDir = false;

    void SetUp() override
    {
        // Point the system temporary folder at a private one so the cache folder is ours alone.
        tempRoot = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getNonexistentChildFile ("halvorin_revcache_", "", false);
        ASSERT_TRUE (tempRoot.createDirectory());
        // This is read before TMPDIR is changed below.
        if (auto* old = std::getenv ("TMPDIR"))
        {
            hadTmpDir = true;
            previousTmpDir = old;
        }
        // tempRoot was computed before this change, so it lies under the real temporary folder.
        // The tests expect the cache at tempRoot/QOR_RevCache, which cacheFolder mirrors.
        setenv ("TMPDIR", tempRoot.getFullPathName().toRawUTF8(), 1);

        work = tempRoot.getChildFile ("sources");
        ASSERT_TRUE (work.createDirectory());
        // Readers for WAV and the other basic formats, used by readAll and passed to the cache.
        formats.registerBasicFormats();
    }

    void TearDown() override
    {
        if (hadTmpDir)
            setenv ("TMPDIR", previousTmpDir.toRawUTF8(), 1);
        else
            unsetenv ("TMPDIR");
        tempRoot.deleteRecursively();
    }

    juce::File cacheFolder() const { return tempRoot.getChildFile ("QOR_RevCache"); }

    // Writes a 16-bit WAV at kRate that holds sourceValue for every channel and index.
    juce::File writeSource (const juce::String& name, int numChannels, int numSamples) const
    {
        const auto file = work.getChildFile (name);
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, sourceValue (c, i));

        // createWriterFor takes the stream over when it succeeds, so the unique_ptr is released
        // rather than deleting it a second time. The writer is destroyed when the function
        // returns, which finishes the WAV, so the file is complete only after the return.
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), kRate, (unsigned) numChannels, 16, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
        return file;
    }

    // Fills rate and bits from the reader. If the file cannot be read, it returns an empty buffer
    // and leaves both untouched.
    juce::AudioBuffer<float> readAll (const juce::File& file, double& rate, int& bits)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return {};
        rate = reader->sampleRate;
        bits = (int) reader->bitsPerSample;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        // Both flags are set so that the first two channels of a stereo file land in the two
        // buffer channels.
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    /** Cache folder holds no half-written copy. */
    bool noWorkFilesLeft() const
    {
        // "_part.wav" names mark copies still being written. Neither the cache folder nor the
        // source folder may keep one after a call finishes.
        return cacheFolder().findChildFiles (juce::File::findFiles, false, "*_part.wav").isEmpty()
            && work.findChildFiles (juce::File::findFiles, false, "*_part.wav").isEmpty();
    }
};

/** The key computed from first principles: h = h * 101 + code point over the identity text. */
juce::String expectedName (const juce::String& identity)
{
    // The unsigned 64-bit arithmetic wraps modulo 2^64, so long identities still give a defined
    // key.
    juce::uint64 h = 0;
    // getAndAdvance yields whole code points, not UTF-8 bytes, so a non-ASCII path hashes each
    // character once.
    for (auto p = identity.getCharPointer(); ! p.isEmpty();)
        h = h * 101 + (juce::uint64) p.getAndAdvance();

    juce::String hex;
    // The do-while loop makes a zero hash give "0". The digits are lower-case with no leading
    // zeros. For example, the identity "A" gives 65, which is "41", so the name is "rev_41.wav".
    do
    {
        hex = juce::String::charToString ("0123456789abcdef"[h & 15]) + hex;
        h >>= 4;
    } while (h != 0);
    return "rev_" + hex + ".wav";
}

TEST_F (ReverseCache, NameComesFromPathSizeAndModificationTime)
{
    const auto source = writeSource ("Take 1.wav", 1, 1000);
    // The identity is the full path, the size in bytes and the modification time in milliseconds,
    // joined with "|".
    const auto identity = source.getFullPathName() + "|" + juce::String (source.getSize()) + "|"
                        + juce::String (source.getLastModificationTime().toMilliseconds());

    const auto cached = QorReverseCache::fileFor (source);
    EXPECT_EQ (cached.getParentDirectory(), cacheFolder());
    // fileFor makes the cache folder but does not create the copy itself.
    EXPECT_TRUE (cacheFolder().isDirectory());
    EXPECT_EQ (cached.getFileName(), expectedName (identity));
    EXPECT_FALSE (cached.exists()); // naming never writes

    EXPECT_EQ (QorReverseCache::fileFor (source), cached);

    // Moving the modification time by five seconds changes the identity and so the name. An edited
    // source therefore never reuses a stale copy.
    ASSERT_TRUE (source.setLastModificationTime (source.getLastModificationTime() + juce::RelativeTime::seconds (5)));
    EXPECT_NE (QorReverseCache::fileFor (source), cached);
}

TEST_F (ReverseCache, UnexaminableSourcesUseZeroSizeAndTime)
{
    // A missing file, or an empty File whose path is empty, contributes 0 for size and time. That
    // gives "path|0|0" and "|0|0".
    const auto missing = work.getChildFile ("gone.wav");
    EXPECT_EQ (QorReverseCache::fileFor (missing).getFileName(), expectedName (missing.getFullPathName() + "|0|0"));
    EXPECT_EQ (QorReverseCache::fileFor (juce::File()).getFileName(), expectedName ("|0|0"));
}

TEST_F (ReverseCache, CopyHoldsTheSourceBackwards)
{
    // With length 1500 over a 1000-sample source, copy index i comes from source index 1499 - i.
    // Indices 0 to 499 therefore read past the end and must be silent, and index 500 holds source
    // sample 999.
    const struct { int channels, sourceLength, length; } cases[] = {
        { 1, 100000, 100000 }, // crosses the chunk boundary: 65536 then 34464
        { 2, 70000, 70000 },   // channels stay apart
        { 2, 1, 1 },
        { 1, 1000, 1500 },     // source shorter than the length given: missing part is silence
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " ch, " + juce::String (c.sourceLength) + " samples, length "
                      + juce::String (c.length));
        const auto source = writeSource ("src_" + juce::String (c.channels) + "_" + juce::String (c.length) + ".wav",
                                         c.channels, c.sourceLength);
        const auto destination = QorReverseCache::fileFor (source);
        ASSERT_TRUE (QorReverseCache::writeReversed (formats, source, destination, c.length));

        double rate = 0;
        int bits = 0;
        const auto copy = readAll (destination, rate, bits);
        EXPECT_EQ (rate, kRate);
        // The copy is written at 24 bits even though the source is 16-bit.
        EXPECT_EQ (bits, 24);
        ASSERT_EQ (copy.getNumChannels(), c.channels);
        ASSERT_EQ (copy.getNumSamples(), c.length);

        double sourceRate = 0;
        int sourceBits = 0;
        const auto original = readAll (source, sourceRate, sourceBits);
        ASSERT_EQ (original.getNumSamples(), c.sourceLength);

        int mismatches = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.length; ++i)
            {
                const int from = c.length - 1 - i;
                const float expected = from < c.sourceLength ? original.getSample (ch, from) : 0.0f;
                // A sample counts as a mismatch only if it is more than one 24-bit step away from
                // the expected value.
                mismatches += std::abs (copy.getSample (ch, i) - expected) > kTwentyFourBitStep ? 1 : 0;
            }
        EXPECT_EQ (mismatches, 0);
        EXPECT_TRUE (noWorkFilesLeft());
    }
}

TEST_F (ReverseCache, CompleteCopyIsReusedWithoutRewriting)
{
    const auto source = writeSource ("loop.wav", 2, 5000);
    // The copy lands at the fileFor name, so naming and writing agree.
    const auto first = QorReverseCache::reversedCopyOf (formats, source, 5000);
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_EQ (first, QorReverseCache::fileFor (source));

    // An arbitrary past time acts as a marker. A rewrite would replace it and could change the
    // size.
    const auto marker = juce::Time (2001, 0, 1, 12, 0);
    ASSERT_TRUE (first.setLastModificationTime (marker));
    const auto sizeBefore = first.getSize();

    EXPECT_EQ (QorReverseCache::reversedCopyOf (formats, source, 5000), first);
    EXPECT_EQ (first.getLastModificationTime().toMilliseconds(), marker.toMilliseconds());
    EXPECT_EQ (first.getSize(), sizeBefore);
}

TEST_F (ReverseCache, BareHeaderOrEditedSourceIsWrittenAgain)
{
    const auto source = writeSource ("loop.wav", 1, 3000);
    const auto cached = QorReverseCache::fileFor (source);
    // Forty-four zero bytes stand in for a header with no audio. reversedCopyOf must treat this as
    // incomplete and write the copy over it.
    juce::MemoryBlock header (44, true);
    ASSERT_TRUE (cached.replaceWithData (header.getData(), header.getSize()));

    EXPECT_EQ (QorReverseCache::reversedCopyOf (formats, source, 3000), cached);
    EXPECT_GT (cached.getSize(), 44);

    // Edited source: a new name, a fresh copy; the old copy stays.
    const auto edited = writeSource ("loop.wav", 1, 4000);
    const auto newCopy = QorReverseCache::reversedCopyOf (formats, edited, 4000);
    EXPECT_NE (newCopy, cached);
    EXPECT_TRUE (newCopy.existsAsFile());
    EXPECT_TRUE (cached.existsAsFile());
}

TEST_F (ReverseCache, FailuresLeaveNoFileBehind)
{
    const auto good = writeSource ("good.wav", 1, 1000);
    const auto notAudio = work.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not a wave file"));
    const auto blocker = work.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder is needed"));

    // Each case must make writeReversed return false, leave no destination file and leave no
    // "_part.wav" file. The last case puts a plain file where the destination's folder would be.
    const struct { const char* what; juce::File source, destination; juce::int64 length; } cases[] = {
        { "missing source", work.getChildFile ("missing.wav"), cacheFolder().getChildFile ("rev_a.wav"), 1000 },
        { "unreadable source", notAudio, cacheFolder().getChildFile ("rev_b.wav"), 1000 },
        { "zero length", good, cacheFolder().getChildFile ("rev_c.wav"), 0 },
        { "negative length", good, cacheFolder().getChildFile ("rev_d.wav"), -5 },
        { "destination cannot be created", good, blocker.getChildFile ("rev_e.wav"), 1000 },
    };
    // The cache folder is created first, so each case fails only for its own reason.
    cacheFolder().createDirectory();
    for (const auto& c : cases)
    {
        EXPECT_FALSE (QorReverseCache::writeReversed (formats, c.source, c.destination, c.length)) << c.what;
        EXPECT_FALSE (c.destination.exists()) << c.what;
        EXPECT_TRUE (noWorkFilesLeft()) << c.what;
    }
    // When the copy cannot be made, reversedCopyOf returns an empty File instead of a path.
    EXPECT_EQ (QorReverseCache::reversedCopyOf (formats, notAudio, 1000), juce::File());
}
// Both engines ask for copies from their own worker threads, so several askers of one source
// meet; each must get the whole reversed file, never a half-written or removed one.
TEST_F (ReverseCache, AskersOfOneSourceAtOnceAllGetTheWholeCopy)
{
    // 150000 samples span several chunks, which keeps each write long enough for the four askers
    // to overlap. Twelve rounds give the race more chances to show.
    constexpr int length = 150000;
    constexpr int askers = 4;
    const auto source = writeSource ("shared.wav", 1, length);
    double rate = 0;
    int bits = 0;
    const auto original = readAll (source, rate, bits);
    ASSERT_EQ (original.getNumSamples(), length);

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        // Deleting the copy each round means every round starts with all askers finding nothing
        // and writing at once.
        QorReverseCache::fileFor (source).deleteFile();
        std::vector<juce::File> copies (askers);
        std::vector<std::thread> threads;
        for (int t = 0; t < askers; ++t)
            threads.emplace_back ([&, t] {
                // Each thread uses its own format manager and writes only its own slot in copies.
                // The joins below come before any slot is read.
                juce::AudioFormatManager own;
                own.registerBasicFormats();
                copies[(size_t) t] = QorReverseCache::reversedCopyOf (own, source, length);
            });
        for (auto& thread : threads)
            thread.join();

        for (int t = 0; t < askers; ++t)
        {
            ASSERT_NE (copies[(size_t) t], juce::File()) << "asker " << t << " got no copy";
            const auto copy = readAll (copies[(size_t) t], rate, bits);
            ASSERT_EQ (copy.getNumSamples(), length) << "asker " << t;
            int mismatches = 0;
            // Every seventh sample is compared against the source read backwards.
            for (int i = 0; i < length; i += 7)
                mismatches += std::abs (copy.getSample (0, i) - original.getSample (0, length - 1 - i)) > kTwentyFourBitStep ? 1 : 0;
            EXPECT_EQ (mismatches, 0) << "asker " << t;
        }
        EXPECT_TRUE (noWorkFilesLeft());
    }
}

TEST_F (ReverseCache, ACopyCutShortIsWrittenAgain)
{
    const auto source = writeSource ("cut.wav", 1, 6000);
    const auto cached = QorReverseCache::fileFor (source);
    // A complete WAV of the right kind, but shorter than the source: what an interrupted writer left.
    ASSERT_TRUE (QorReverseCache::writeReversed (formats, source, cached, 2000));

    EXPECT_EQ (QorReverseCache::reversedCopyOf (formats, source, 6000), cached);
    double rate = 0;
    int bits = 0;
    EXPECT_EQ (readAll (cached, rate, bits).getNumSamples(), 6000);
}
} // namespace
