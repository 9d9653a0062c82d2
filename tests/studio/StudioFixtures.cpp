// Helpers shared by the studio engine tests.
#include "StudioFixtures.h"

#include "support/SignalAnalysis.h"

#include <cmath>

namespace studiotest
{
TempFolder::TempFolder()
{
    // getNonexistentChildFile picks a name no existing entry has, so each fixture gets its own
    // empty folder even when an earlier run left one behind.
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("halvorin-studio-test", "", false);
    folder.createDirectory();
}

// deleteRecursively removes every generated WAV and SFZ along with the folder.
TempFolder::~TempFolder() { folder.deleteRecursively(); }

void writeSine (const juce::File& file, double frequencyHz, double seconds, double sampleRate)
{
    file.getParentDirectory().createDirectory();
    // JUCE's FileOutputStream appends to an existing file, so the old file is removed first to
    // keep a rewrite from stacking a second WAV onto the first.
    file.deleteFile();
    // Truncates toward zero, e.g. 0.5 s at 48000 Hz gives 24000 samples.
    const int length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (1, length);
    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * i / sampleRate));

    juce::WavAudioFormat wav;
    // The writer owns the stream it is given and flushes and closes the file when the unique_ptr
    // goes out of scope at the end of the function.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
}

juce::File writeToneInstrument (const juce::File& folder, const juce::String& name, double frequencyHz)
{
    writeSine (folder.getChildFile ("samples").getChildFile (name + ".wav"), frequencyHz, 0.5);
    auto sfz = folder.getChildFile (name + ".sfz");
    // pitch_keycenter=60 makes key 60 play the sample at its recorded frequency; other keys are
    // transposed from it.
    sfz.replaceWithText ("<region> sample=samples/" + name + ".wav lokey=0 hikey=127 pitch_keycenter=60\n");
    return sfz;
}

// Ids sit 10 Hz apart, e.g. id 0 gives 200 Hz and id 128 gives 1480 Hz, so a 4 Hz tolerance never
// confuses neighbouring ids.
double toneForCatalogId (int id) { return 200.0 + 10.0 * id; }

void writeCatalogInstruments (const juce::File& folder, const std::map<int, juce::String>& catalog)
{
    for (const auto& [id, name] : catalog)
        writeToneInstrument (folder, name, toneForCatalogId (id));
}

std::vector<float> renderNote (StudioEngine& engine, int channel, int note, int numSamples)
{
    auto& synth = engine.getChannelSynth (channel);
    synth.setCurrentPlaybackSampleRate (48000.0);
    // Channel 0 stops notes on every MIDI channel. The call here and the one after rendering keep
    // earlier or later renders from mixing into this one.
    synth.allNotesOff (0, false);
    // Synth MIDI channels are 1-based, so engine channel 0 plays on MIDI channel 1.
    synth.noteOn (channel + 1, note, 1.0f);

    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    synth.renderNextBlock (buffer, juce::MidiBuffer(), 0, numSamples);
    synth.allNotesOff (0, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
}

double channelTone (StudioEngine& engine, int channel)
{
    const auto samples = renderNote (engine, channel);
    // A render quieter than 1e-4 counts as no instrument and yields 0 rather than a meaningless
    // peak frequency.
    if (testsupport::isSilent (samples.data(), (int) samples.size(), 1.0e-4f))
        return 0.0;
    return testsupport::dominantFrequencyHz (samples.data(), (int) samples.size(), 48000.0);
}

bool jackServerReachable()
{
    juce::ChildProcess lsp;
    if (! lsp.start ("jack_lsp", 0))
        return false;
    // A jack_lsp still running after 5 s is killed and the server counts as unreachable.
    if (! lsp.waitForProcessToFinish (5000))
    {
        lsp.kill();
        return false;
    }
    return lsp.getExitCode() == 0;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        // Once the deadline passes, the condition is checked one last time, so a condition that
        // turned true during the last sleep still counts as success.
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        juce::Thread::sleep (10);
    }
    return true;
}
} // namespace studiotest
