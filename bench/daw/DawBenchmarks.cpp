// Timeline model speed: importing a 16-track, 4,000-note MIDI file (peer: JUCE reading the same
// file, nothing else) and the all-clips report of a 32-track project with 200 clips (peer:
// parsing that same text with juce::JSON, which is what reading it back costs).
#include "daw/DawEngine.h"

#include <benchmark/benchmark.h>

namespace
{
// 16 tracks of 250 notes give the 4,000 notes reported by the import benchmark's "notes" counter.
constexpr int importTracks = 16;
constexpr int notesPerTrack = 250;
constexpr int reportTracks = 32;
// 160 MIDI clips plus 40 audio clips make the 200 clips; the MIDI clips fill tracks 0 to 23 and
// the audio clips the last 8 of the 32 tracks.
constexpr int midiClipsInReport = 160;
constexpr int audioClipsInReport = 40;
constexpr int notesPerReportClip = 16;

juce::File benchFolder()
{
    // Created once per process and left in place after the run, so the files written into it are
    // reused by later runs.
    static const auto folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("halvorin-bench-daw");
        f.createDirectory();
        return f;
    }();
    return folder;
}

juce::File songFile()
{
    // An existing file is reused as it is; its name carries the track and note counts, so changing
    // those constants without changing the name would keep importing the old song.
    const auto file = benchFolder().getChildFile ("song-16x250.mid");
    if (file.existsAsFile())
        return file;
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::Random random (42);
    for (int t = 0; t < importTracks; ++t)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, "Part " + juce::String (t + 1)));
        // Track t uses channel t % 16 + 1 (channels 1 to 16) and program t * 7 % 128; track 3, for
        // example, gets program 21.
        track.addEvent (juce::MidiMessage::programChange (t % 16 + 1, t * 7 % 128));
        for (int n = 0; n < notesPerTrack; ++n)
        {
            // Notes fall every 240 ticks (half a beat at 480 ticks per quarter) plus up to 59
            // ticks of jitter and last 60 to 459 ticks, so notes on one track can overlap.
            const double start = n * 240.0 + random.nextInt (60);
            const int note = 36 + random.nextInt (48);
            track.addEvent (juce::MidiMessage::noteOn (t % 16 + 1, note, (juce::uint8) (1 + random.nextInt (126))), start);
            track.addEvent (juce::MidiMessage::noteOff (t % 16 + 1, note), start + 60 + random.nextInt (400));
        }
        track.updateMatchedPairs();
        midi.addTrack (track);
    }
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
    return file;
}

void BM_ImportMidiProject (benchmark::State& state)
{
    // The engine is built once, outside the timed loop, so each iteration measures
    // importMidiProject alone; the answer's length keeps the call from being optimized away.
    const auto path = songFile().getFullPathName();
    auto engine = DawEngine::create();
    for (auto _ : state)
        benchmark::DoNotOptimize (engine->importMidiProject (path).length());
    state.counters["notes"] = importTracks * notesPerTrack;
}
BENCHMARK (BM_ImportMidiProject)->Unit (benchmark::kMillisecond);

void BM_ReadMidiFileOnly (benchmark::State& state)
{
    const auto file = songFile();
    for (auto _ : state)
    {
        juce::FileInputStream in (file);
        juce::MidiFile midi;
        // False skips adding matching note-offs, so the peer does only the plain read.
        benchmark::DoNotOptimize (midi.readFrom (in, false));
    }
}
BENCHMARK (BM_ReadMidiFileOnly)->Unit (benchmark::kMillisecond);

/** A 32-track project: 160 MIDI clips of 16 notes and 40 decoded audio clips, some muted,
    panned and faded. */
std::shared_ptr<DawEngine> projectWith200Clips()
{
    auto engine = DawEngine::create();
    const auto wav = benchFolder().getChildFile ("clip.wav");
    if (! wav.existsAsFile())
    {
        juce::AudioBuffer<float> buffer (2, 48000);
        buffer.clear();
        juce::WavAudioFormat format;
        // One second of silent 16-bit stereo; only a file to decode is needed, not its sound.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 48000.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    juce::String notes ("[");
    for (int n = 0; n < notesPerReportClip; ++n)
        notes << (n > 0 ? "," : "") << "{\"b\":" << n * 0.25 << ",\"l\":0.25,\"n\":" << 48 + n << ",\"v\":100}";
    notes << "]";

    for (int t = 0; t < reportTracks; ++t)
        engine->addTrackOfType ({}, t < 24 ? DawTrack::midiTrack : DawTrack::audioTrack);
    for (int c = 0; c < midiClipsInReport; ++c)
    {
        const int slot = c % 24;
        // Clip c starts at beat c * 4 and lasts 4, so the clips sharing a track never overlap;
        // every third clip is panned to 0.25.
        const int id = engine->addMidiClipFromJson (slot, "{\"start\":" + juce::String (c * 4) + ",\"length\":4,\"notes\":" + notes + "}");
        if (c % 3 == 0)
            engine->setClipPan (slot, id, 0.25f);
    }
    for (int c = 0; c < audioClipsInReport; ++c)
    {
        const int slot = 24 + c % 8;
        const int id = engine->addAudioClipFromFile (slot, wav.getFullPathName(), c * 2.0);
        engine->setClipFades (slot, id, 0.1, 0.2);
        // Clips 0, 5, 10 and so on are muted, which is 8 of the 40.
        engine->setClipMute (slot, id, c % 5 == 0);
    }
    // Polls every 20 ms until no clip reports a zero duration, so the timed report covers fully
    // decoded clips.
    while (engine->getAllTrackClipsJson().contains ("\"dur\":0.000"))
        juce::Thread::sleep (20);
    return engine;
}

void BM_AllTrackClipsJson (benchmark::State& state)
{
    const auto engine = projectWith200Clips();
    for (auto _ : state)
        benchmark::DoNotOptimize (engine->getAllTrackClipsJson().length());
    // Measured once, after the timed loop, so the extra report call is not timed.
    state.counters["bytes"] = engine->getAllTrackClipsJson().getNumBytesAsUTF8();
}
BENCHMARK (BM_AllTrackClipsJson)->Unit (benchmark::kMillisecond);

void BM_ParseAllTrackClipsJson (benchmark::State& state)
{
    // The report is built once; only the parsing is timed.
    const auto text = projectWith200Clips()->getAllTrackClipsJson();
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::parse (text));
}
BENCHMARK (BM_ParseAllTrackClipsJson)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
