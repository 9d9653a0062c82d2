// Timeline test helpers: files written for the tests and the external JSON check.
#include "DawFixtures.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>

namespace dawtest
{
// Converts from UTF-8 so that literals holding accents or emoji compare equal to the engine's log
// strings.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// getNonexistentChildFile picks a name not yet taken, so each TempFolder gets its own folder even
// when several exist at once.
TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("halvorin-daw-test", "", false))
{
    folder.createDirectory();
}

// Removes the folder and everything the test wrote into it, exports included.
TempFolder::~TempFolder() { folder.deleteRecursively(); }

void writeSineWav (const juce::File& file, double seconds, double sampleRate)
{
    // Rounded to whole frames: 3.0 s at 48000 Hz gives 144000 frames.
    const int frames = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    // FileOutputStream appends to an existing file, so the old file is removed first to avoid
    // leftover bytes after the new data.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

void writeMidiFile (const juce::File& file, const std::vector<juce::MidiMessageSequence>& tracks, int timeFormat)
{
    juce::MidiFile midi;
    // A positive value is ticks per quarter note; otherwise its negation is the SMPTE frame rate,
    // with 40 ticks per frame.
    if (timeFormat > 0)
        midi.setTicksPerQuarterNote (timeFormat);
    else
        midi.setSmpteTimeFormat (-timeFormat, 40);
    for (const auto& t : tracks)
        midi.addTrack (t);
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
}

juce::MidiMessage metaEvent (int type, std::initializer_list<juce::uint8> data, double ticks)
{
    // Laid out as 0xFF, type, a one-byte length, then the data bytes.
    std::vector<juce::uint8> bytes { 0xFF, (juce::uint8) type, (juce::uint8) data.size() };
    bytes.insert (bytes.end(), data.begin(), data.end());
    return juce::MidiMessage (bytes.data(), (int) bytes.size(), ticks);
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    // Deadline on the millisecond counter; the condition is polled every 5 ms until it holds or
    // the deadline passes.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        // One last check after the deadline, so a result that arrived during the final sleep still
        // counts.
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        juce::Thread::sleep (5);
    }
    return true;
}

juce::String runTestScript (const juce::String& script, const juce::StringArray& arguments)
{
    juce::StringArray command { HALVORIN_SYSTEM_PYTHON,
                                juce::File (HALVORIN_DAW_TEST_SCRIPTS).getChildFile (script).getFullPathName() };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};
    const auto output = process.readAllProcessOutput();
    // Output counts only if the script exits with code 0 within 30 s; otherwise the result is
    // empty.
    return process.waitForProcessToFinish (30000) && process.getExitCode() == 0 ? output : juce::String();
}

std::vector<juce::String> strictJsonFailures (const std::vector<juce::String>& texts)
{
    TempFolder temp;
    juce::StringArray files;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const auto file = temp.folder.getChildFile ("text" + juce::String ((int) i) + ".json");
        file.replaceWithText (texts[i], false, false, nullptr);
        files.add (file.getFullPathName());
    }
    const auto report = runTestScript ("strict_json_check.py", files);
    // The checker prints "ok" when every file parses.
    if (report.trim() == "ok")
        return {};
    std::vector<juce::String> failures;
    // An empty report means the script failed or timed out, which becomes one failure line.
    for (const auto& line : juce::StringArray::fromLines (report.isEmpty() ? "the JSON checker did not run" : report))
        if (line.isNotEmpty() && line != "ok")
        {
            // Lines start with the text's index and a colon; jlimit keeps a bad or missing index
            // inside texts, so the checker-did-not-run line maps to index 0.
            const int index = line.upToFirstOccurrenceOf (":", false, false).getIntValue();
            failures.push_back (line + " <- " + texts[(size_t) juce::jlimit (0, (int) texts.size() - 1, index)]);
        }
    return failures;
}
} // namespace dawtest
