// The pad project as a standard MIDI file: a tempo track, then one track per channel with its pads'
// loops laid out scene after scene (each row as long as its longest pad, in whole bars), on the
// channel's MIDI channel (10 for drums) with its instrument's program. The pads are copied under
// renderLock and the file is built and written outside it, replacing any earlier file whole.
#include "audio/AtomicFileWriter.h"
#include "audio/JsonGuard.h"
#include "audio/PagePaths.h"
#include "studio/MidiTempo.h"
#include "studio/StudioEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// Exports the whole pad project as one MIDI file. Pads are copied under renderLock into rows, one
// per scene. Each non-empty row then gets a length in whole bars and starts where the previous row
// ended. Each channel with any pad gets one track, on which each of its pads repeats its loop
// across the rows it belongs to. Times are in reference seconds at 960 ticks each over 480 ticks
// per quarter, so a reference second is two quarters.
constexpr double ticksPerReferenceSecond = 960.0;
constexpr int ticksPerQuarter = 480;
constexpr int drumChannel = 10;

struct TimeSignature
{
    int numerator = 4;
    int denominator = 4;
    double barSeconds = 2.0; // reference seconds
};

// Only "3/4" and "6/8" are recognised; any other text exports as 4/4 with a 2.0-second bar.
TimeSignature timeSignatureFor (const juce::String& text)
{
    if (text == "3/4")
        return { 3, 4, 1.5 };
    if (text == "6/8")
        return { 6, 8, 3.0 };
    return {};
}

/** One pad's part of the export, copied under renderLock. */
struct PadCopy
{
    juce::MidiMessageSequence sequence;
    double lastEventTime = 0.0;
    int repeats = 1;
    int semitones = 0;
    float volume = 1.0f;
};

struct ChannelInfo
{
    int program = 0;
    juce::String name;
};

// Takes the first entry of the channels array whose "channel" matches. Its instrumentId is masked
// to 0..127 (130 gives 2), and a present instrumentName replaces the default "Canal <channel +
// 1>". A non-array input keeps the defaults.
ChannelInfo channelInfoFor (int channel, const juce::var& channels)
{
    ChannelInfo info { 0, "Canal " + juce::String (channel + 1) };
    if (const auto* list = channels.getArray())
        for (const auto& element : *list)
            if ((int) element.getProperty ("channel", -1) == channel)
            {
                info.program = (int) element.getProperty ("instrumentId", 0) & 0x7F;
                if (element.hasProperty ("instrumentName"))
                    info.name = element.getProperty ("instrumentName", {}).toString();
                break;
            }
    return info;
}

// Engine channel 9, or a name containing one of these words in any case, goes to MIDI channel 10.
bool isDrumChannel (int channel, const juce::String& name)
{
    return channel == 9 || name.containsIgnoreCase ("tr-") || name.containsIgnoreCase ("bateria")
           || name.containsIgnoreCase ("percuss");
}

double nearestWhole (double x) { return std::round (x); }

/** The loop in whole bars, at least one. */
double barsOf (double seconds, double bar) { return bar * juce::jmax (nearestWhole (seconds / bar), 1.0); }

// Lays the loop end to end across its row, with at least one pass. An 8.0 s row over a 2.0 s loop
// gives 4 passes, each shifted by the loop length from rowStart.
void addPadPasses (juce::MidiMessageSequence& track, const PadCopy& pad, int midiChannel, double rowStart,
                   double rowLength, double bar)
{
    const double loop = barsOf (pad.lastEventTime, bar);
    const int passes = (int) juce::jmax (nearestWhole (rowLength / loop), 1.0);
    const bool drums = midiChannel == drumChannel;

    for (int k = 0; k < passes; ++k)
        for (const auto* event : pad.sequence)
        {
            auto message = event->message;
            if (message.isMetaEvent() || message.getRawDataSize() < 1)
                continue;

            const auto* raw = message.getRawData();
            const int kind = raw[0] & 0xF0;
            if ((kind == 0x80 || kind == 0x90) && message.getRawDataSize() >= 3)
            {
                // Drum notes keep their pitch; other notes are shifted by semitones and clamped to
                // 0..127.
                const int note = drums ? raw[1] : juce::jlimit (0, 127, raw[1] + pad.semitones);
                int velocity = raw[2];
                // Halves go to the even neighbour (the default rounding mode).
                if (kind == 0x90 && velocity > 0 && pad.volume != 1.0f)
                    velocity = juce::jlimit (0, 127, (int) std::nearbyint (velocity * (double) pad.volume));
                // Rebuilt so the status byte carries midiChannel - 1. Note-ons with velocity 0
                // keep it and still end notes.
                message = juce::MidiMessage (kind | (midiChannel - 1), note, velocity);
            }
            else if (raw[0] < 0xF0)
            {
                // Other channel messages get the channel through setChannel, which counts from 1;
                // system messages pass unchanged.
                message.setChannel (midiChannel);
            }
            const double tick = std::round ((rowStart + k * loop + event->message.getTimeStamp()) * ticksPerReferenceSecond);
            track.addEvent (message.withTimeStamp (tick));
        }
}
} // namespace

juce::String StudioEngine::exportProjectMidi (const juce::String& path, double bpm, const juce::String& timeSignature,
                                              const juce::String& channelsJson)
{
    const auto signature = timeSignatureFor (timeSignature);
    const double bar = signature.barSeconds;

    // The pads as they are now; nothing below waits on the audio thread's lock.
    std::vector<std::vector<std::pair<int, PadCopy>>> rows ((size_t) numScenes); // per row: (channel, pad)
    {
        const std::lock_guard<std::mutex> guard (renderLock);
        for (int row = 0; row < numScenes; ++row)
            for (int c = 0; c < numChannels; ++c)
            {
                const auto ci = (size_t) c, ri = (size_t) row;
                if (padSequence[ci][ri].getNumEvents() == 0)
                    continue;
                PadCopy copy;
                copy.sequence = padSequence[ci][ri];
                copy.lastEventTime = sequenceLength (c, row);
                copy.repeats = juce::jmax (1, padRepeatCount[ci][ri].load());
                // Octave and semitone combine into one shift, so octave -1 with semitone 2 gives
                // -10.
                copy.semitones = padSemitone[ci][ri].load() + 12 * padOctave[ci][ri].load();
                copy.volume = padVolume[ci][ri].load();
                rows[ri].emplace_back (c, std::move (copy));
            }
    }

    // Row lengths in whole bars and their starts; empty rows take no time.
    std::vector<double> rowLength ((size_t) numScenes, 0.0), rowStart ((size_t) numScenes, 0.0);
    double start = 0.0;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        double longest = 0.0;
        for (const auto& [channel, pad] : rows[r])
            longest = juce::jmax (longest, barsOf (pad.lastEventTime, bar) * pad.repeats);
        rowLength[r] = rows[r].empty() ? 0.0 : barsOf (longest, bar);
        rowStart[r] = start;
        start += rowLength[r];
    }

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    {
        juce::MidiMessageSequence tempoTrack;
        tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (studiomidi::tempoMicrosFor (bpm)).withTimeStamp (0.0));
        tempoTrack.addEvent (juce::MidiMessage::timeSignatureMetaEvent (signature.numerator, signature.denominator).withTimeStamp (0.0));
        file.addTrack (tempoTrack);
    }

    const auto channels = qoraudio::parseJsonWithinLimits (channelsJson);
    int channelTracks = 0;
    for (int c = 0; c < numChannels; ++c)
    {
        const bool hasNotes = std::any_of (rows.begin(), rows.end(), [c] (const auto& row) {
            return std::any_of (row.begin(), row.end(), [c] (const auto& entry) { return entry.first == c; });
        });
        if (! hasNotes)
            continue;

        const auto info = channelInfoFor (c, channels);
        // Drum channels use MIDI channel 10 and get no program change; others use c + 1.
        const int midiChannel = isDrumChannel (c, info.name) ? drumChannel : c + 1;

        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, info.name).withTimeStamp (0.0));
        if (midiChannel != drumChannel)
            track.addEvent (juce::MidiMessage::programChange (midiChannel, info.program).withTimeStamp (0.0));

        for (size_t r = 0; r < rows.size(); ++r)
            for (const auto& [channel, pad] : rows[r])
                if (channel == c && rowLength[r] > 0.0)
                    addPadPasses (track, pad, midiChannel, rowStart[r], rowLength[r], bar);

        track.updateMatchedPairs();
        file.addTrack (track);
        ++channelTracks;
    }
    // Nothing is written when no channel has a pad.
    if (channelTracks == 0)
        return {};

    const auto cleaned = audio::cleanPagePath (path);
    if (! juce::File::isAbsolutePath (cleaned))
        return {};
    const bool written = audio::writeFileAtomically (juce::File (cleaned), [&file] (juce::OutputStream& out) {
        return file.writeTo (out, 1);
    });
    // Returns the path as given on success, and an empty string when the cleaned path is not
    // absolute or the write fails.
    return written ? path : juce::String();
}
