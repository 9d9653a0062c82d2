// The studio engine's backing band: loading a standard MIDI file on the loader slot (the catalog
// instrument of each channel's program, one merged time-ordered event list) and starting and
// stopping its playback. The audio callback plays the list block by block at the engine tempo.
#include "studio/StudioEngine.h"

#include "sampler/SFZLoader.h"
#include "audio/LooseFileResolver.h"
#include "sampler/WholeFileReads.h"

#include <optional>

namespace
{
constexpr int drumChannel = 9;
constexpr int drumKitId = 128;

/** The first program change of each channel the file uses; a channel that only has notes has
    no program of its own. */
struct ChannelUse
{
    std::array<bool, 16> used {};
    std::array<std::optional<int>, 16> program {};
};

ChannelUse findChannels (const juce::MidiFile& file)
{
    ChannelUse use;
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* event : *file.getTrack (t))
        {
            const auto& message = event->message;
            const int channel = message.getChannel() - 1;
            if (channel < 0 || channel >= 16)
                continue;
            if (message.isNoteOn())
                use.used[(size_t) channel] = true;
            else if (message.isProgramChange())
            {
                use.used[(size_t) channel] = true;
                if (! use.program[(size_t) channel].has_value())
                    use.program[(size_t) channel] = message.getProgramChangeNumber();
            }
        }
    return use;
}

juce::File rootFolder (const juce::String& rootPath)
{
    return juce::File::isAbsolutePath (rootPath) ? juce::File (rootPath) : juce::File();
}

/** The instrument file of a catalog name: in the instruments folder, else found loosely. */
juce::File findInstrumentFile (const juce::String& rootPath, const juce::String& name)
{
    const auto fileName = name + ".sfz";
    const auto root = rootFolder (rootPath);
    if (root != juce::File())
    {
        const auto direct = root.getChildFile (fileName);
        if (direct.existsAsFile())
            return direct;
        // Instrument libraries copied between machines often differ in letter case.
        return findFileLoosely (direct.getFullPathName());
    }
    return findFileLoosely (fileName);
}
} // namespace

void StudioEngine::loadMidi (const juce::String& path)
{
    const auto file = findFileLoosely (path);
    if (! wholefile::isReadableWhole (file))
    {
        setEngineLog (juce::String::fromUTF8 ("❌ Erro: Ficheiro MIDI não encontrado!"));
        return;
    }

    // Taking the flag in one step keeps two callers from both starting a load.
    if (loaderBusy.exchange (true))
    {
        setEngineLog (juce::String::fromUTF8 ("❌ ERRO: Motor ocupado com outro carregamento. Tenta de novo."));
        return;
    }

    setEngineLog (juce::String::fromUTF8 ("🎼 A analisar partitura MIDI..."));
    if (loaderThread.joinable())
        loaderThread.join();
    loaderThread = std::thread ([this, file] { runMidiFileLoader (file); });
}

void StudioEngine::runMidiFileLoader (const juce::File& file)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        setEngineLog (juce::String::fromUTF8 ("❌ ERRO: Nao foi possivel abrir o ficheiro MIDI: ") + file.getFileName());
        loaderBusy = false;
        return;
    }

    juce::MidiFile midi;
    if (! midi.readFrom (stream))
    {
        setEngineLog (juce::String::fromUTF8 ("❌ ERRO: Ficheiro MIDI invalido ou corrompido."));
        loaderBusy = false;
        return;
    }

    const auto use = findChannels (midi);
    for (auto& flag : midiFileChannel)
        flag = false;

    const auto root = getRootPath();
    std::vector<std::string> instruments;
    for (int c = 0; c < numChannels; ++c)
    {
        if (! use.used[(size_t) c])
            continue;

        midiFileChannel[(size_t) c] = true;
        const int id = c == drumChannel ? drumKitId : mapGmToSfzId (use.program[(size_t) c].value_or (0));
        const auto found = instrumentMap.find (id);
        const auto name = found != instrumentMap.end() ? found->second : juce::String();
        instruments.push_back (("CH " + juce::String (c + 1) + " -> " + name).toStdString());

        const auto sfz = findInstrumentFile (root, name);
        if (! wholefile::isRegularFile (sfz))
            continue;

        auto loaded = SFZLoader::load (sfz, rootFolder (root), formatManager,
                                       [this] { return instrumentLoadsStopped.load(); });
        if (loaded.cancelled)
        {
            // Shutdown: the rest of the band is not prepared.
            setEngineLog (juce::String::fromUTF8 ("⏹️ Carregamento interrompido: ") + file.getFileName());
            loaderBusy = false;
            return;
        }
        if (loaded.sounds.isEmpty())
            continue;

        // The old instrument's notes end with the swap, and its sounds are freed here, after
        // the lock is released, never by the audio thread's last voice.
        juce::ReferenceCountedArray<juce::SynthesiserSound> retired;
        const std::lock_guard<std::mutex> guard (renderLock);
        auto& synth = channelSynths[(size_t) c];
        synth.retireSounds (retired);
        deferredMidi[(size_t) c].count = 0;
        for (auto* sound : loaded.sounds)
            synth.addSound (sound);
    }
    setLoadedMidiInstruments (std::move (instruments));

    midi.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence merged;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        merged.addSequence (*midi.getTrack (t), 0.0); // keeps equal time stamps in file order
        merged.updateMatchedPairs();
    }

    {
        // The list is built beforehand so the audio thread is kept out only for the swap.
        const std::lock_guard<std::mutex> guard (renderLock);
        midiFileEvents.swapWith (merged);
        midiFilePosition = 0.0;
        midiFileNextEvent = 0;
        midiFilePlaying = false;
    }

    setEngineLog (juce::String::fromUTF8 ("🚀 SUCESSO: Banda preparada para tocar!"));
    loaderBusy = false;
}

void StudioEngine::playMidi() { midiFilePlaying = true; }

void StudioEngine::stopMidi()
{
    midiFilePlaying = false;
    {
        // The audio thread advances the position while it holds renderLock, so the rewind waits
        // for the block in progress instead of being overwritten by it.
        const std::lock_guard<std::mutex> guard (renderLock);
        midiFilePosition = 0.0;
        midiFileNextEvent = 0;
    }
    releaseEveryChannel (true);
}

int StudioEngine::getMidiFileEventCount()
{
    const std::lock_guard<std::mutex> guard (renderLock);
    return midiFileEvents.getNumEvents();
}
