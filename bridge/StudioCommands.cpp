// The studio command table: every command name the page sends to the live studio engine, in the
// one order they are compared, with the thread it runs on, its argument decoding and the kind of
// value it answers.
#include "bridge/StudioCommands.h"

#include "audio/PagePaths.h"
#include "audio/WriteTargets.h"
#include "bridge/ArgCoercion.h"
#include "bridge/CommandTables.h"
#include "studio/StudioEngine.h"

#include <atomic>
#include <functional>
#include <optional>

namespace qorbridge
{
namespace
{
using Args = CommandArgs;
using enum CallThread;

// --- Reading the studio back ---------------------------------------------------------------------

/** What a saved project keeps of the live studio, as the engine holds it: tempo, master volume,
    metronome, and each channel's volume and mute. */
juce::String studioStateJson (const StudioEngine& e)
{
    // The metronome object is built before the state that holds it; wrapping it in juce::var at
    // "metro" makes the state share ownership, so none of the DynamicObjects built here need
    // deleting by hand.
    auto* metronome = new juce::DynamicObject();
    metronome->setProperty ("on", e.isMetronomeEnabled());
    metronome->setProperty ("gain", e.getMetronomeGain());
    metronome->setProperty ("beats", e.getMetronomeBeatsPerBar());
    metronome->setProperty ("subdivision", e.getMetronomeSubdivision());

    // One entry per channel, from 0 to numChannels - 1, each carrying its own index in "c" as well
    // as its position in the array.
    juce::Array<juce::var> channels;
    for (int c = 0; c < StudioEngine::numChannels; ++c)
    {
        auto* channel = new juce::DynamicObject();
        channel->setProperty ("c", c);
        channel->setProperty ("vol", e.getChannelVolume (c));
        // Mute goes out as the number 1 or 0 rather than a boolean, so a muted channel reads
        // {"c":3,"vol":0.5,"mu":1}.
        channel->setProperty ("mu", e.isChannelMuted (c) ? 1 : 0);
        channels.add (juce::var (channel));
    }

    auto* state = new juce::DynamicObject();
    // The "master" field is filled from the engine's MIDI volume, the same value setMidiVolume
    // writes, not from the master bus.
    state->setProperty ("bpm", e.getGlobalBPM());
    state->setProperty ("master", e.getMidiVolume());
    state->setProperty ("metro", juce::var (metronome));
    state->setProperty ("ch", channels);
    // The second argument asks JSON::toString for the whole object on one line, so the answer is a
    // single compact string.
    return juce::JSON::toString (juce::var (state), true);
}

// --- Opening links ------------------------------------------------------------------------------

void launchInDefaultHandler (const juce::URL& address) { address.launchInDefaultBrowser(); }

// The launcher "qor_open_external" calls, starting as the default browser hand-off;
// setExternalLauncher swaps it and openExternal loads it on each call, so a replacement takes
// effect from the next call. Being atomic makes that exchange and load each one indivisible step.
std::atomic<ExternalLauncher> gExternalLauncher { &launchInDefaultHandler };

bool hasAllowedScheme (const juce::String& text)
{
    return text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://")
        || text.startsWithIgnoreCase ("mailto:");
}

bool hasControlCharacter (const juce::String& text)
{
    // Walks every character, stopping at the first one below 0x20 (tab, newline, carriage return
    // and the rest) or at DEL (0x7f); characters above 0x7f are left alone.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return true;
    // Reached for empty text too, but empty text has already failed the scheme check.
    return false;
}

// The default handler is reached through a shell command that puts the address between double
// quotes, where these characters still act; escaped, they mean the same to a browser.
juce::String escapeShellActiveCharacters (const juce::String& text)
{
    return text.replace ("\"", "%22")
        .replace ("$", "%24")
        .replace ("`", "%60")
        .replace ("\\", "%5C")
        .replace (" ", "%20");
}

// The engine is not used. An address that fails the check is dropped without a log entry, and the
// answer is void either way, so the page cannot tell whether a link was opened.
juce::var openExternal (StudioEngine&, const Args& a)
{
    // Only argument 0 is read; any further arguments are ignored.
    if (const auto address = safeExternalAddress (argStr (a, 0)))
        gExternalLauncher.load() (*address);
    return {};
}

// --- Paths from the page -------------------------------------------------------------------------

// The export commands run on workers with their paths decoded here, once; the engine takes them as
// they are, so a file name that really holds "%20" keeps it.
juce::String pagePath (const Args& a, int index) { return audio::cleanPagePath (argStr (a, index)); }

/** The file a writer may fill for the page path in argument `index`, judged once; nothing, with
    the refusal in the engine log, for a place the program does not write to. */
std::optional<juce::File> outputFor (StudioEngine& e, const Args& a, int index, audio::WrittenKind kind)
{
    // writableTarget judges the cleaned path for the given kind of file and answers nothing when
    // the program does not write there.
    auto target = audio::writableTarget (pagePath (a, index), kind);
    if (! target)
        e.setEngineLog (juce::String::fromUTF8 ("❌ ERRO: destino não permitido: ") + argStr (a, index).substring (0, 300));
    return target;
}

/** Runs a MIDI-file writer, which cleans page paths itself, on the judged file; answers the
    page's own path text when the file was written, as the writer does. */
juce::var writeMidiFile (StudioEngine& e, const Args& a, int index, const std::function<juce::String (const juce::String&)>& write)
{
    // The destination is judged as a MIDI file before the writer runs; a refused place answers an
    // empty string and the writer is never called.
    const auto target = outputFor (e, a, index, audio::WrittenKind::midi);
    if (! target)
        return juce::String();
    // pageTextFor turns the judged file back into page text, the form the MIDI writers clean for
    // themselves. An empty answer from the writer means failure and gives an empty string;
    // otherwise the page gets its own argument text back, not the judged file's full path.
    return write (audio::pageTextFor (*target)).isEmpty() ? juce::String() : argStr (a, index);
}

// --- The table, in the order of comparison ------------------------------------------------------

constexpr StudioCommandRow rows[] = {
    // Transport and the page's notes.
    { "play", message, [] (StudioEngine& e, const Args&) -> juce::var { e.play(); return {}; } },
    { "stop", message, [] (StudioEngine& e, const Args&) -> juce::var { e.stop(); return {}; } },
    { "resetTransport", message, [] (StudioEngine& e, const Args&) -> juce::var { e.resetTransport(); return {}; } },
    { "setGlobalBPM", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setGlobalBPM (argDouble (a, 0, 120.0)); return {}; } },
    { "setRootPath", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setRootPath (argStr (a, 0)); return {}; } },
    { "noteOn", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // Arguments are channel, note and velocity; a missing channel or note becomes 0 and a
          // missing velocity becomes 100.
          e.noteOn (argInt (a, 0, 0), argInt (a, 1, 0), argFloat (a, 2, 100.0f));
          return {};
      } },
    { "noteOff", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.noteOff (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; } },
    { "pitchBend", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.pitchBend (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; } },
    { "sendCC", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.sendCC (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0)); return {}; } },

    // MIDI input: settings, devices and learning.
    { "setMidiVolume", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setMidiVolume (argFloat (a, 0, 1.0f)); return {}; } },
    { "setLiveMidiToSynths", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setLiveMidiToSynths (argBool (a, 0, true)); return {}; } },
    { "setActiveMidiChannel", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.storeActiveMidiChannel (argInt (a, 0, 0)); return {}; } },
    { "scanMidi", message, [] (StudioEngine& e, const Args&) -> juce::var { e.scanMidi(); return {}; } },
    { "connectMidiDevice", message, [] (StudioEngine& e, const Args&) -> juce::var { e.connectMidiDevice(); return {}; } },
    { "forceDisconnectMidi", message, [] (StudioEngine& e, const Args&) -> juce::var { e.forceDisconnectMidi(); return {}; } },
    { "openBluetoothMidi", message, [] (StudioEngine& e, const Args&) -> juce::var { e.openBluetoothMidi(); return {}; } },
    { "mapMidiCC", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // Five arguments in the order int, string, int, int, string; each missing integer
          // becomes 0.
          e.mapMidiCC (argInt (a, 0, 0), argStr (a, 1), argInt (a, 2, 0), argInt (a, 3, 0), argStr (a, 4));
          return {};
      } },
    { "getCCValue", message, [] (StudioEngine& e, const Args& a) -> juce::var { return (double) e.getCCValue (argInt (a, 0, 0)); } },
    { "getLastReceivedCC", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.getLastReceivedCC(); } },

    // Instruments.
    { "loadInstrument", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.loadInstrument (argInt (a, 0, 0), argStr (a, 1)); return {}; } },
    { "loadInstrumentByProgram", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // Unlike the SFZ loads below, this load runs on the message thread.
          e.loadInstrumentByProgram (argInt (a, 0, 0), argInt (a, 1, 0));
          return {};
      } },
    // Loads run one at a time on the loading pool, so the pool's job loads synchronously; an empty
    // path unloads the channel.
    { "loadSFZ", loadingPool, [] (StudioEngine& e, const Args& a) -> juce::var {
          // runStudioChannelLoad drops a channel outside 0..numChannels-1, clears its MIDI-file
          // flag, then loads synchronously, or, for an empty path, waits while loaderBusy is set,
          // at most 200 rounds of 50 ms (10 seconds), before clearing the channel's instrument.
          runStudioChannelLoad (e, argInt (a, 0, 0), argStr (a, 1));
          return {};
      } },
    { "loadSFZSync", loadingPool, [] (StudioEngine& e, const Args& a) -> juce::var {
          // An empty path takes the same unload route as "loadSFZ". A non-empty path goes straight
          // to the engine, so this row does not do the range check or the midiFileChannel reset
          // that runStudioChannelLoad does.
          if (argStr (a, 1).isEmpty())
              runStudioChannelLoad (e, argInt (a, 0, 0), {});
          else
              e.loadSFZSync (argInt (a, 0, 0), argStr (a, 1));
          return {};
      } },

    // MIDI-file playback.
    { "loadMidi", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.loadMidi (argStr (a, 0)); return {}; } },
    { "playMidi", message, [] (StudioEngine& e, const Args&) -> juce::var { e.playMidi(); return {}; } },
    { "stopMidi", message, [] (StudioEngine& e, const Args&) -> juce::var { e.stopMidi(); return {}; } },
    { "pauseMidi", message, [] (StudioEngine& e, const Args&) -> juce::var { e.pauseMidi(); return {}; } },
    { "resumeMidi", message, [] (StudioEngine& e, const Args&) -> juce::var { e.resumeMidi(); return {}; } },

    // Master recording and MP3 conversion.
    { "startRecording", message, [] (StudioEngine& e, const Args&) -> juce::var { e.startRecording(); return {}; } },
    { "stopRecording", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.stopRecording(); } },
    { "encodeWavToMp3", worker, [] (StudioEngine& e, const Args& a) -> juce::var {
          // Only the MP3 destination in argument 1 is judged as a writable target; the WAV source
          // in argument 0 is only cleaned. A refused destination answers an empty string without
          // starting the encoder.
          const auto target = outputFor (e, a, 1, audio::WrittenKind::mp3);
          // The bitrate defaults to 192 when argument 2 is missing; otherwise the answer is
          // whatever string the engine's encoder returns.
          return target ? e.encodeWavToMp3 (pagePath (a, 0), target->getFullPathName(), argInt (a, 2, 192)) : juce::String();
      } },

    // Channels, inputs and the audio device.
    { "setChannelMute", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setChannelMute (argInt (a, 0, 0), argBool (a, 1, false)); return {}; } },
    { "setChannelVolume", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setChannelVolume (argInt (a, 0, 0), argFloat (a, 1, 1.0f)); return {}; } },
    { "setInputGain", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setInputGain (argInt (a, 0, 0), argFloat (a, 1, 1.0f)); return {}; } },
    { "getChannelLevel", message, [] (StudioEngine& e, const Args& a) -> juce::var { return (double) e.getChannelLevel (argInt (a, 0, 0)); } },
    { "setInputPassthroughEnabled", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setInputPassthroughEnabled (argBool (a, 0, false)); return {}; } },
    { "setActiveInputChannel", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setActiveInputChannel (argInt (a, 0, 0)); return {}; } },
    { "setAudioRouting", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setAudioRouting (argStr (a, 0), argStr (a, 1)); return {}; } },
    { "getNumInputChannels", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.getNumInputChannels(); } },
    { "getNumOutputChannels", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.getNumOutputChannels(); } },
    { "getAvailableDevices", message, [] (StudioEngine& e, const Args& a) -> juce::var { return e.getAvailableDevices (argBool (a, 0, false)); } },
    { "getAvailableInputDevices", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.getAvailableDevices (true); } },
    { "getHardwareInfo", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.getHardwareInfo(); } },

    // Effect chains of the inputs and the channels.
    { "addEffect", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.addEffect (argInt (a, 0, 0), argStr (a, 1)); return {}; } },
    { "clearEffects", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.clearEffects (argInt (a, 0, 0)); return {}; } },
    { "setEffectParameter", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // The arguments are two integers, a parameter name and a value; a missing value sets the
          // parameter to 0.0 rather than leaving it as it was.
          e.setEffectParameter (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2), argFloat (a, 3, 0.0f));
          return {};
      } },
    { "setEffectBypass", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setEffectBypass (argInt (a, 0, 0), argInt (a, 1, 0), argBool (a, 2, false));
          return {};
      } },
    { "applyChain", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.applyChain (argInt (a, 0, 0), argStr (a, 1)); return {}; } },
    { "addSynthEffect", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.addSynthEffect (argInt (a, 0, 0), argStr (a, 1)); return {}; } },
    { "clearSynthEffects", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.clearSynthEffects (argInt (a, 0, 0)); return {}; } },
    { "setSynthEffectParameter", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // Takes the same argument order and defaults as "setEffectParameter", applied to the
          // synth chains instead.
          e.setSynthEffectParameter (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2), argFloat (a, 3, 0.0f));
          return {};
      } },
    { "setSynthEffectBypass", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setSynthEffectBypass (argInt (a, 0, 0), argInt (a, 1, 0), argBool (a, 2, false));
          return {};
      } },
    { "applySynthChain", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.applySynthChain (argInt (a, 0, 0), argStr (a, 1)); return {}; } },

    // Master bus and its chain; pad chains.
    { "setMasterBusEnabled", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setMasterBusEnabled (argBool (a, 0, false)); return {}; } },
    { "setMasterFades", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setMasterFades (argFloat (a, 0, 0.0f), argFloat (a, 1, 0.0f)); return {}; } },
    { "addMasterEffect", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.addMasterEffect (argStr (a, 0)); return {}; } },
    { "removeMasterEffect", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.removeMasterEffect (argInt (a, 0, 0)); return {}; } },
    { "clearMasterEffects", message, [] (StudioEngine& e, const Args&) -> juce::var { e.clearMasterEffects(); return {}; } },
    { "setMasterEffectParameter", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // The single master chain needs one leading integer fewer than the channel chains: an
          // integer, the parameter name, then the value.
          e.setMasterEffectParameter (argInt (a, 0, 0), argStr (a, 1), argFloat (a, 2, 0.0f));
          return {};
      } },
    { "setMasterEffectBypass", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setMasterEffectBypass (argInt (a, 0, 0), argBool (a, 1, false)); return {}; } },
    { "addPadEffect", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.addPadEffect (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2)); return {}; } },
    { "removePadEffect", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          e.removePadEffect (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0));
          return {};
      } },
    { "clearPadEffects", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.clearPadEffects (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; } },
    { "setPadEffectParameter", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // The pad chains take one more leading integer than the channel chains, so the parameter
          // name is argument 3 and the value argument 4.
          e.setPadEffectParameter (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0), argStr (a, 3), argFloat (a, 4, 0.0f));
          return {};
      } },
    { "setPadEffectBypass", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadEffectBypass (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0), argBool (a, 3, false));
          return {};
      } },

    // Live-pads exports (the page polls the progress while a worker renders).
    { "exportLivePadsWav", worker, [] (StudioEngine& e, const Args& a) -> juce::var {
          // Runs on a worker, which leaves the message thread free to answer
          // "getLivePadsExportProgress" while rendering. The destination is argument 0, judged as
          // a WAV target, and a refusal answers an empty string.
          const auto target = outputFor (e, a, 0, audio::WrittenKind::wav);
          return target ? e.exportLivePadsProjectToWav (target->getFullPathName()) : juce::String();
      } },
    { "exportLivePadsMp3", worker, [] (StudioEngine& e, const Args& a) -> juce::var {
          const auto target = outputFor (e, a, 0, audio::WrittenKind::mp3);
          // The bitrate in argument 1 defaults to 192, the same default as "encodeWavToMp3".
          return target ? e.exportLivePadsProjectToMp3 (target->getFullPathName(), argInt (a, 1, 192)) : juce::String();
      } },
    { "getLivePadsExportProgress", message, [] (StudioEngine& e, const Args&) -> juce::var { return (double) e.getLivePadsExportProgress(); } },

    // Tuner and metronome.
    { "setTunerActive", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setTunerActive (argBool (a, 0, false), argInt (a, 1, 0)); return {}; } },
    { "getTunerFrequency", message, [] (StudioEngine& e, const Args&) -> juce::var { return (double) e.getTunerFrequency(); } },
    { "setMetronomeEnabled", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setMetronomeEnabled (argBool (a, 0, false)); return {}; } },
    { "setMetronomeGain", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setMetronomeGain (argFloat (a, 0, 1.0f)); return {}; } },
    { "setMetronomeGrid", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // Beats per bar default to 4. The second value is read as a double, defaulting to 1.0,
          // and narrowed to float for the engine.
          e.setMetronomeGrid (argInt (a, 0, 4), (float) argDouble (a, 1, 1.0));
          return {};
      } },
    { "getMetroBeat", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.getMetroBeat(); } },

    // Pads and scenes.
    { "loadPadLoop", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // The two string arguments reach the engine exactly as the page sent them; unlike the
          // export destinations, they are neither cleaned by pagePath nor judged here.
          e.loadPadLoop (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2), argStr (a, 3));
          return {};
      } },
    { "playPad", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.playPad (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2)); return {}; } },
    { "stopPadChannel", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.stopPadChannel (argInt (a, 0, 0)); return {}; } },
    { "clearPadMidi", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.clearPadMidi (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; } },
    { "copyPadMidi", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          e.copyPadMidi (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0), argInt (a, 3, 0));
          return {};
      } },
    { "playAllChannels", message, [] (StudioEngine& e, const Args&) -> juce::var { e.playAllChannels(); return {}; } },
    { "stopAllChannels", message, [] (StudioEngine& e, const Args&) -> juce::var { e.stopAllChannels(); return {}; } },
    { "setPadVolume", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setPadVolume (argInt (a, 0, 0), argInt (a, 1, 0), argFloat (a, 2, 1.0f)); return {}; } },
    { "setPadFades", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadFades (argInt (a, 0, 0), argInt (a, 1, 0), argFloat (a, 2, 0.0f), argFloat (a, 3, 0.0f));
          return {};
      } },
    { "setPadFadeMode", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setPadFadeMode (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0)); return {}; } },
    { "setPadOctave", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setPadOctave (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0)); return {}; } },
    { "setPadSemitone", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setPadSemitone (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0)); return {}; } },
    { "setPadRepeatCount", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // The repeat count is read as a double, defaulting to 1.0, so the page can send a
          // fractional count.
          e.setPadRepeatCount (argInt (a, 0, 0), argInt (a, 1, 0), argDouble (a, 2, 1.0));
          return {};
      } },

    // Pad MIDI editing.
    { "injectDrumGrid", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // The grid arrives as a single string in argument 2 and is passed through without
          // decoding here.
          e.injectDrumGrid (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2));
          return {};
      } },
    { "reversePadMidi", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.reversePadMidi (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; } },
    { "scalePadMidiTime", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // A missing time factor becomes 1.0.
          e.scalePadMidiTime (argInt (a, 0, 0), argInt (a, 1, 0), argDouble (a, 2, 1.0));
          return {};
      } },
    { "getStudioState", message, [] (StudioEngine& e, const Args&) -> juce::var { return studioStateJson (e); } },
    { "getPadGridJson", message, [] (StudioEngine& e, const Args& a) -> juce::var { return e.getPadGridJson (argInt (a, 0, 0), argInt (a, 1, 0)); } },

    { "getPadIsPlaying", message, [] (StudioEngine& e, const Args& a) -> juce::var { return e.getPadIsPlaying (argInt (a, 0, 0), argInt (a, 1, 0)); } },
    { "getPadIsQueued", message, [] (StudioEngine& e, const Args& a) -> juce::var { return e.getPadIsQueued (argInt (a, 0, 0), argInt (a, 1, 0)); } },
    { "getPadProgress", message, [] (StudioEngine& e, const Args& a) -> juce::var { return (double) e.getPadProgress (argInt (a, 0, 0), argInt (a, 1, 0)); } },

    // Audio pads.
    { "loadPadAudioFile", loadingPool, [] (StudioEngine& e, const Args& a) -> juce::var {
          // Runs on the loading pool with the path passed raw; "getPadAudioWaveform" below runs on
          // the same pool.
          e.loadPadAudioFile (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2));
          return {};
      } },
    { "getPadAudioWaveform", loadingPool, [] (StudioEngine& e, const Args& a) -> juce::var { return e.getPadAudioWaveform (argInt (a, 0, 0), argInt (a, 1, 0)); } },
    { "getPadAudioFileSeconds", message, [] (StudioEngine& e, const Args& a) -> juce::var { return e.getPadAudioFileSeconds (argInt (a, 0, 0), argInt (a, 1, 0)); } },
    { "setPadAudioMode", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setPadAudioMode (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0)); return {}; } },
    { "setPadAudioTrim", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // Both trim values are doubles that default to 0.0.
          e.setPadAudioTrim (argInt (a, 0, 0), argInt (a, 1, 0), argDouble (a, 2, 0.0), argDouble (a, 3, 0.0));
          return {};
      } },
    { "setPadAudioStretch", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadAudioStretch (argInt (a, 0, 0), argInt (a, 1, 0), argDouble (a, 2, 1.0));
          return {};
      } },
    { "setPadAudioGain", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadAudioGain (argInt (a, 0, 0), argInt (a, 1, 0), argFloat (a, 2, 1.0f));
          return {};
      } },
    { "getBatchPadStatus", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.getBatchPadStatus(); } },
    // MIDI files of a pad and of the whole project (the engine cleans these page paths itself).
    { "exportPadMidi", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // The destination is argument 2, after the two pad integers. The lambda captures e and a
          // by reference; writeMidiFile calls it before this row returns, while both are still
          // alive.
          return writeMidiFile (e, a, 2, [&] (const juce::String& path) { return e.exportPadMidi (argInt (a, 0, 0), argInt (a, 1, 0), path); });
      } },
    { "exportProjectMidi", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // The destination is argument 0; the tempo in argument 1 defaults to 120.0 and is
          // followed by two strings that are passed through unchanged.
          return writeMidiFile (e, a, 0, [&] (const juce::String& path) {
              return e.exportProjectMidi (path, argDouble (a, 1, 120.0), argStr (a, 2), argStr (a, 3));
          });
      } },
    { "setPadAudioPan", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // The pan defaults to 0.0 when argument 2 is missing.
          e.setPadAudioPan (argInt (a, 0, 0), argInt (a, 1, 0), argFloat (a, 2, 0.0f));
          return {};
      } },
    { "setPadAudioFades", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadAudioFades (argInt (a, 0, 0), argInt (a, 1, 0), argDouble (a, 2, 0.0), argDouble (a, 3, 0.0));
          return {};
      } },
    { "previewPadAudio", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.previewPadAudio (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; } },
    { "setPadAudioReverse", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadAudioReverse (argInt (a, 0, 0), argInt (a, 1, 0), argBool (a, 2, false));
          return {};
      } },

    // Scene run.
    { "setGlobalScenePad", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setGlobalScenePad (argInt (a, 0, 0)); return {}; } },
    { "getGlobalScenePad", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.getGlobalScenePad(); } },
    { "setLoopPads", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setLoopPads (argStr (a, 0)); return {}; } },
    { "clearLoopPads", message, [] (StudioEngine& e, const Args&) -> juce::var { e.clearLoopPads(); return {}; } },
    { "setProjectLoopEnabled", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.setProjectLoopEnabled (argBool (a, 0, false)); return {}; } },

    // Note recording into pads.
    { "startNoteRecording", message, [] (StudioEngine& e, const Args& a) -> juce::var {
          // Two integers, both defaulting to 0; stopping and cancelling take only the first.
          e.startNoteRecording (argInt (a, 0, 0), argInt (a, 1, 0));
          return {};
      } },
    { "stopNoteRecording", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.stopNoteRecording (argInt (a, 0, 0)); return {}; } },
    { "cancelNoteRecording", message, [] (StudioEngine& e, const Args& a) -> juce::var { e.cancelNoteRecording (argInt (a, 0, 0)); return {}; } },

    // Links and logs.
    { "qor_open_external", message, openExternal },
    { "getEngineLog", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.getEngineLog(); } },
    { "getMidiLog", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.getMidiLog(); } },
    { "getLoadedMidiInstruments", message, [] (StudioEngine& e, const Args&) -> juce::var { return e.getLoadedMidiInstruments(); } },
};
} // namespace

// Answers the launcher in place before the call, so a test can install a recorder and later
// restore the previous launcher by passing that answer back.
ExternalLauncher setExternalLauncher (ExternalLauncher launcher) { return gExternalLauncher.exchange (launcher); }

std::optional<juce::URL> safeExternalAddress (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (! hasAllowedScheme (trimmed) || hasControlCharacter (trimmed))
        return std::nullopt;
    return juce::URL (escapeShellActiveCharacters (trimmed));
}

juce::StringArray studioCommandNames()
{
    // Names are added in table order, the same order findStudioCommand compares them in.
    juce::StringArray names;
    for (const auto& row : rows)
        names.add (row.name);
    return names;
}

const StudioCommandRow* findStudioCommand (const juce::String& name)
{
    // A linear scan with an exact, case-sensitive comparison; the first matching row wins, so a
    // repeated name would never reach its later row.
    for (const auto& row : rows)
        if (name == row.name)
            return &row;
    // An unknown name, including an empty one, finds no row.
    return nullptr;
}

juce::var dispatchQorCall (StudioEngine& studio, const juce::String& name, const CommandArgs& args, bool& handled)
{
    // The row's thread field is not read here: the command runs on whichever thread calls this
    // function.
    const auto* row = findStudioCommand (name);
    // handled is always written, and is false for an unknown name.
    handled = row != nullptr;
    // An unknown name answers a void var, the same value many commands answer, so only handled
    // tells the two cases apart.
    return handled ? row->run (studio, args) : juce::var();
}
} // namespace qorbridge
