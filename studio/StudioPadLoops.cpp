// Loading MIDI loops into pads: any standard MIDI file becomes a tempo-free loop of whole 4/4 bars
// in reference seconds (its own tempo map is dropped, so it keeps its length in beats), with only
// its notes kept and moved to the pad's channel (or to the drum channel for percussion). Each load
// runs on its own thread and swaps the pad's sequence under the render lock.
#include "studio/StudioEngine.h"
#include "audio/LooseFileResolver.h"
#include "sampler/WholeFileReads.h"

#include <cmath>
#include <thread>

namespace
{
constexpr int drumChannelNibble = 9;
constexpr double referenceBarSeconds = 2.0; // one 4-beat bar at 120 BPM
constexpr int referenceTempoMicroseconds = 500000;
constexpr short defaultTicksPerQuarter = 960;

struct LoadedLoop
{
    juce::MidiMessageSequence sequence;
    juce::String error;
};

bool isPercussionName (const juce::String& name)
{
    return name.containsIgnoreCase ("bateria") || name.containsIgnoreCase ("percussion")
           || name.containsIgnoreCase ("timpani");
}

/** Only the notes, on the target channel, under one fixed 120 BPM tempo. */
juce::MidiFile notesAtReferenceTempo (const juce::MidiFile& source, int channelNibble)
{
    juce::MidiFile result;
    const short format = source.getTimeFormat();
    result.setTicksPerQuarterNote (format > 0 ? format : defaultTicksPerQuarter);

    for (int t = 0; t < source.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track;
        if (t == 0)
            track.addEvent (juce::MidiMessage::tempoMetaEvent (referenceTempoMicroseconds), 0.0);

        for (const auto* holder : *source.getTrack (t))
        {
            auto message = holder->message;
            if (! message.isNoteOnOrOff())
                continue;
            message.setChannel (channelNibble + 1);
            track.addEvent (message);
        }
        result.addTrack (track);
    }

    result.convertTimestampTicksToSeconds();
    return result;
}

/** Merges the tracks and closes the loop at a whole number of bars after the last note. */
juce::MidiMessageSequence barRoundedLoop (const juce::MidiFile& file)
{
    juce::MidiMessageSequence merged;
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* holder : *file.getTrack (t))
            if (holder->message.isNoteOnOrOff())
                merged.addEvent (holder->message);
    merged.sort();

    const double last = merged.getNumEvents() > 0 ? merged.getEndTime() : 0.0;
    const double bars = juce::jmax (1.0, std::round (last / referenceBarSeconds));
    double loop = bars * referenceBarSeconds;
    if (last > loop)
        loop += referenceBarSeconds;

    merged.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (loop));
    merged.updateMatchedPairs();
    return merged;
}

LoadedLoop readLoop (const juce::String& path, const juce::String& name, int channel)
{
    const auto file = findFileLoosely (path);
    if (! wholefile::isReadableWhole (file))
    {
        const auto shown = file.getFullPathName().isNotEmpty() ? file.getFileName()
                                                                : path.fromLastOccurrenceOf ("/", false, false);
        return { {}, juce::String::fromUTF8 ("❌ ERRO DE CAMINHO: Arquivo nao encontrado: ") + shown };
    }

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return { {}, juce::String::fromUTF8 ("❌ ERRO DE LEITURA: Sem permissao ou arquivo trancado.") };

    juce::MidiFile source;
    if (! source.readFrom (stream))
        return { {}, juce::String::fromUTF8 ("❌ ERRO DE PARSE: Estrutura binaria do MIDI invalida.") };

    const int nibble = isPercussionName (name) ? drumChannelNibble : channel;
    return { barRoundedLoop (notesAtReferenceTempo (source, nibble)), {} };
}
} // namespace

void StudioEngine::loadPadLoop (int channel, int pad, const juce::String& path, const juce::String& name)
{
    if (channel < 0 || channel >= numChannels || pad < 0 || pad >= numPads)
        return;

    const auto c = (size_t) channel;
    const auto p = (size_t) pad;
    padLoopLoadsRunning.fetch_add (1);

    if (path.isEmpty())
    {
        padPlaying[c][p] = false;
        padQueued[c][p] = false;
        padEventIndex[c][p] = 0;
        padRepeatsDone[c][p] = 0;
        std::thread ([this, c, p] {
            {
                const std::lock_guard<std::mutex> guard (renderLock);
                padSequence[c][p].clear();
                padPosition[c][p] = 0.0;
            }
            padLoopLoadsRunning.fetch_sub (1);
        }).detach();
        return;
    }

    std::thread ([this, channel, pad, c, p, path, name] {
        auto loaded = readLoop (path, name, channel);
        {
            const std::lock_guard<std::mutex> guard (renderLock);
            padSequence[c][p].swapWith (loaded.sequence);
            if (pad != 99)
            {
                int limit = sceneScanLimit.load();
                while (pad >= limit && ! sceneScanLimit.compare_exchange_weak (limit, pad + 1))
                {
                }
            }
            padPlaying[c][p] = false;
            padQueued[c][p] = false;
            padPosition[c][p] = 0.0;
            padEventIndex[c][p] = 0;
            padLoopLength[c][p] = sequenceLength (channel, pad);
            padRepeatsDone[c][p] = 0;
        }

        setEngineLog (loaded.error.isNotEmpty() ? loaded.error
                                                : "Pad " + juce::String (pad) + " sanitizado e carregado com sucesso!");
        // Last touch of the engine: after this the destructor may proceed.
        padLoopLoadsRunning.fetch_sub (1);
    }).detach();
}

void StudioEngine::waitForPadLoopLoads() const
{
    while (padLoopLoadsRunning.load() > 0)
        std::this_thread::yield();
}
