// Fixture helpers for the sampler tests.
#include "SamplerTestUtil.h"
#include "audio/AudioFormats.h"
#include "sampler/QORVoice.h"
#include <cmath>

namespace samplertest
{
TempFolder::TempFolder()
    // CTest runs the cases as parallel processes: a random suffix keeps their folders apart.
    : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("halvorin-sampler-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
{
    // The folder exists from construction on, so file() paths can be used at once and write() only
    // has to create nested parents.
    dir.createDirectory();
}

// Everything placed under dir, including files from writeSine, is removed along with the folder.
TempFolder::~TempFolder() { dir.deleteRecursively(); }

juce::File TempFolder::write (const juce::String& relative, const juce::String& text) const
{
    auto f = file (relative);
    // Creating the parent first lets a relative path such as "sub/a.txt" name a folder that does
    // not exist yet. replaceWithText then overwrites any earlier content.
    f.getParentDirectory().createDirectory();
    f.replaceWithText (text);
    return f;
}

void writeSine (const juce::File& file, double frequency, double seconds, double sampleRate, int channels,
                double rightFrequency)
{
    // The frame count is rounded, not truncated: 0.0503 s at 48000 Hz is 2414.4 frames, which
    // gives 2414.
    const int frames = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
    {
        // Only channel 1 can take rightFrequency. Channel 0 and any channel past 1 use frequency.
        // The 0.5 amplitude stays below full scale for the 16-bit writer.
        const double f = (ch == 1 && rightFrequency > 0.0) ? rightFrequency : frequency;
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * f * i / sampleRate)));
    }

    file.getParentDirectory().createDirectory();
    // JUCE's FileOutputStream appends to an existing file, so the old file is deleted first to
    // keep leftover bytes out of the new one.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;
    // Any other extension, including none, is written as WAV.
    if (file.hasFileExtension ("ogg"))
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else if (file.hasFileExtension ("aif;aiff"))
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 16, {}, 5));
    // If no writer can be made, the stream stays owned here and is closed, and the function
    // returns without writing samples.
    if (writer == nullptr)
        return;
    // The stream is released only after createWriterFor succeeds, because the writer then owns it.
    // The writer's destruction at the end of the function closes the file.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

bool encodeWithFfmpeg (const juce::File& source, const juce::File& destination, const juce::String& codecArgs)
{
    destination.getParentDirectory().createDirectory();
    juce::ChildProcess p;
    // The -nostdin flag keeps ffmpeg from reading the terminal, and -y overwrites an existing
    // destination.
    juce::StringArray args { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.getFullPathName() };
    // The codec arguments are split on spaces with no quote characters, so a single argument
    // cannot contain a space.
    args.addTokens (codecArgs, " ", "");
    args.add (destination.getFullPathName());
    if (! p.start (args))
        return false;
    p.waitForProcessToFinish (60000);
    return p.getExitCode() == 0 && destination.existsAsFile();
}

std::shared_ptr<const QORSampleData> makeData (int frames, const std::function<float (int)>& left,
                                               const std::function<float (int)>& right)
{
    // The float is scaled by 32767 and clamped to 16 bits: 0.5 becomes 16384, and 1.5 clamps to
    // 32767.
    auto toInt = [] (float v) { return (std::int16_t) juce::jlimit (-32768, 32767, (int) std::lround (v * 32767.0f)); };
    std::vector<std::int16_t> l ((size_t) frames), r;
    for (int i = 0; i < frames; ++i)
        l[(size_t) i] = toInt (left (i));
    // An empty right generator leaves r empty, so the data has one channel.
    if (right)
    {
        r.resize ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            r[(size_t) i] = toInt (right (i));
    }
    return std::make_shared<QORSampleData> (std::move (l), std::move (r));
}

QORSound::Ptr makeSineSound (double frequency, int lo, int hi, double seconds, double sourceRate)
{
    QORSound::Ptr s = new QORSound();
    // Unlike writeSine, the frame count here is truncated by the int cast.
    s->data = makeData ((int) (seconds * sourceRate), [=] (int i)
                        { return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sourceRate)); });
    // The range is lo..hi inclusive: lo 60 and hi 72 cover 13 keys.
    s->keys.setRange (lo, hi - lo + 1, true);
    s->sourceSampleRate = sourceRate;
    s->rootNote = 60;
    s->attack = 0.0;
    s->release = 0.0;
    return s;
}

QORSound::Ptr makeConstantSound (float value, int frames)
{
    QORSound::Ptr s = new QORSound();
    s->data = makeData (frames, [=] (int) { return value; });
    // The sound covers all 128 notes, 0..127.
    s->keys.setRange (0, 128, true);
    s->sourceSampleRate = 48000.0;
    s->rootNote = 60;
    s->attack = 0.0;
    s->release = 0.0;
    s->ampVeltrack = 0.0f;
    return s;
}

std::unique_ptr<QORSynthesiser> makeSynth (int voices)
{
    auto synth = std::make_unique<QORSynthesiser>();
    for (int i = 0; i < voices; ++i)
        synth->addVoice (new QORVoice (synth.get()));
    synth->setCurrentPlaybackSampleRate (48000.0);
    return synth;
}

juce::AudioBuffer<float> render (QORSynthesiser& synth, int frames, int channels)
{
    juce::AudioBuffer<float> out (channels, frames);
    // A new AudioBuffer's samples are not initialised, and the render starts from this cleared
    // buffer.
    out.clear();
    juce::MidiBuffer none;
    // The MIDI buffer is empty, so notes must already be started on synth. The last block is
    // shorter, so 300 frames render as 128, 128 and 44.
    for (int start = 0; start < frames; start += 128)
        synth.renderNextBlock (out, none, start, juce::jmin (128, frames - start));
    return out;
}

juce::AudioFormatManager& basicFormats()
{
    static juce::AudioFormatManager m;
    // The manager is a function-local static, so formats are registered only on the first call and
    // later calls reuse it.
    if (m.getNumKnownFormats() == 0)
        m.registerBasicFormats();
    return m;
}

juce::AudioFormatManager& allFormats()
{
    static juce::AudioFormatManager m;
    // This manager is separate from basicFormats(), and registerQorAudioFormats fills it instead
    // of JUCE's basic set.
    if (m.getNumKnownFormats() == 0)
        registerQorAudioFormats (m);
    return m;
}
} // namespace samplertest
