// The studio command table: every command name the page sends to the live studio engine, in the
// one order they are compared, with its argument decoding and the kind of value it answers.
#include "bridge/StudioCommands.h"

#include "bridge/ArgCoercion.h"
#include "bridge/CommandTables.h"
#include "studio/StudioEngine.h"

#include <atomic>

namespace qorbridge
{
namespace
{
using Args = juce::Array<juce::var>;
using Handler = juce::var (*) (StudioEngine&, const Args&);

struct Row
{
    const char* name;
    Handler run;
};

// --- Opening links ------------------------------------------------------------------------------

void launchInDefaultHandler (const juce::URL& address) { address.launchInDefaultBrowser(); }

std::atomic<ExternalLauncher> gExternalLauncher { &launchInDefaultHandler };

bool hasAllowedScheme (const juce::String& text)
{
    return text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://")
        || text.startsWithIgnoreCase ("mailto:");
}

bool hasControlCharacter (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return true;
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

juce::var openExternal (StudioEngine&, const Args& a)
{
    if (const auto address = safeExternalAddress (argStr (a, 0)))
        gExternalLauncher.load() (*address);
    return {};
}

// --- The table, in the order of comparison ------------------------------------------------------

constexpr Row rows[] = {
    // Transport and the page's notes.
    { "play", [] (StudioEngine& e, const Args&) -> juce::var { e.play(); return {}; } },
    { "stop", [] (StudioEngine& e, const Args&) -> juce::var { e.stop(); return {}; } },
    { "resetTransport", [] (StudioEngine& e, const Args&) -> juce::var { e.resetTransport(); return {}; } },
    { "setGlobalBPM", [] (StudioEngine& e, const Args& a) -> juce::var { e.setGlobalBPM (argDouble (a, 0, 120.0)); return {}; } },
    { "setRootPath", [] (StudioEngine& e, const Args& a) -> juce::var { e.setRootPath (argStr (a, 0)); return {}; } },
    { "noteOn", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.noteOn (argInt (a, 0, 0), argInt (a, 1, 0), argFloat (a, 2, 100.0f));
          return {};
      } },
    { "noteOff", [] (StudioEngine& e, const Args& a) -> juce::var { e.noteOff (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; } },
    { "pitchBend", [] (StudioEngine& e, const Args& a) -> juce::var { e.pitchBend (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; } },
    { "sendCC", [] (StudioEngine& e, const Args& a) -> juce::var { e.sendCC (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0)); return {}; } },

    // MIDI input: settings, devices and learning.
    { "setMidiVolume", [] (StudioEngine& e, const Args& a) -> juce::var { e.setMidiVolume (argFloat (a, 0, 1.0f)); return {}; } },
    { "setLiveMidiToSynths", [] (StudioEngine& e, const Args& a) -> juce::var { e.setLiveMidiToSynths (argBool (a, 0, true)); return {}; } },
    { "setActiveMidiChannel", [] (StudioEngine& e, const Args& a) -> juce::var { e.activeMidiChannel = argInt (a, 0, 0); return {}; } },
    { "scanMidi", [] (StudioEngine& e, const Args&) -> juce::var { e.scanMidi(); return {}; } },
    { "connectMidiDevice", [] (StudioEngine& e, const Args&) -> juce::var { e.connectMidiDevice(); return {}; } },
    { "forceDisconnectMidi", [] (StudioEngine& e, const Args&) -> juce::var { e.forceDisconnectMidi(); return {}; } },
    { "openBluetoothMidi", [] (StudioEngine& e, const Args&) -> juce::var { e.openBluetoothMidi(); return {}; } },
    { "mapMidiCC", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.mapMidiCC (argInt (a, 0, 0), argStr (a, 1), argInt (a, 2, 0), argInt (a, 3, 0), argStr (a, 4));
          return {};
      } },
    { "getCCValue", [] (StudioEngine& e, const Args& a) -> juce::var { return (double) e.getCCValue (argInt (a, 0, 0)); } },
    { "getLastReceivedCC", [] (StudioEngine& e, const Args&) -> juce::var { return e.getLastReceivedCC(); } },

    // Instruments.
    { "loadInstrument", [] (StudioEngine& e, const Args& a) -> juce::var { e.loadInstrument (argInt (a, 0, 0), argStr (a, 1)); return {}; } },
    { "loadInstrumentByProgram", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.loadInstrumentByProgram (argInt (a, 0, 0), argInt (a, 1, 0));
          return {};
      } },
    { "loadSFZ", [] (StudioEngine& e, const Args& a) -> juce::var { e.loadSFZ (argInt (a, 0, 0), argStr (a, 1)); return {}; } },
    { "loadSFZSync", [] (StudioEngine& e, const Args& a) -> juce::var { e.loadSFZSync (argInt (a, 0, 0), argStr (a, 1)); return {}; } },

    // MIDI-file playback.
    { "loadMidi", [] (StudioEngine& e, const Args& a) -> juce::var { e.loadMidi (argStr (a, 0)); return {}; } },
    { "playMidi", [] (StudioEngine& e, const Args&) -> juce::var { e.playMidi(); return {}; } },
    { "stopMidi", [] (StudioEngine& e, const Args&) -> juce::var { e.stopMidi(); return {}; } },
    { "pauseMidi", [] (StudioEngine& e, const Args&) -> juce::var { e.pauseMidi(); return {}; } },
    { "resumeMidi", [] (StudioEngine& e, const Args&) -> juce::var { e.resumeMidi(); return {}; } },

    // Channels, inputs and the audio device.
    { "setChannelMute", [] (StudioEngine& e, const Args& a) -> juce::var { e.setChannelMute (argInt (a, 0, 0), argBool (a, 1, false)); return {}; } },
    { "setChannelVolume", [] (StudioEngine& e, const Args& a) -> juce::var { e.setChannelVolume (argInt (a, 0, 0), argFloat (a, 1, 1.0f)); return {}; } },
    { "setInputGain", [] (StudioEngine& e, const Args& a) -> juce::var { e.setInputGain (argInt (a, 0, 0), argFloat (a, 1, 1.0f)); return {}; } },
    { "getChannelLevel", [] (StudioEngine& e, const Args& a) -> juce::var { return (double) e.getChannelLevel (argInt (a, 0, 0)); } },
    { "setInputPassthroughEnabled", [] (StudioEngine& e, const Args& a) -> juce::var { e.setInputPassthroughEnabled (argBool (a, 0, false)); return {}; } },
    { "setActiveInputChannel", [] (StudioEngine& e, const Args& a) -> juce::var { e.setActiveInputChannel (argInt (a, 0, 0)); return {}; } },
    { "setAudioRouting", [] (StudioEngine& e, const Args& a) -> juce::var { e.setAudioRouting (argStr (a, 0), argStr (a, 1)); return {}; } },
    { "getNumInputChannels", [] (StudioEngine& e, const Args&) -> juce::var { return e.getNumInputChannels(); } },
    { "getNumOutputChannels", [] (StudioEngine& e, const Args&) -> juce::var { return e.getNumOutputChannels(); } },
    { "getAvailableDevices", [] (StudioEngine& e, const Args& a) -> juce::var { return e.getAvailableDevices (argBool (a, 0, false)); } },
    { "getAvailableInputDevices", [] (StudioEngine& e, const Args&) -> juce::var { return e.getAvailableDevices (true); } },
    { "getHardwareInfo", [] (StudioEngine& e, const Args&) -> juce::var { return e.getHardwareInfo(); } },

    // Effect chains of the inputs and the channels.
    { "addEffect", [] (StudioEngine& e, const Args& a) -> juce::var { e.addEffect (argInt (a, 0, 0), argStr (a, 1)); return {}; } },
    { "clearEffects", [] (StudioEngine& e, const Args& a) -> juce::var { e.clearEffects (argInt (a, 0, 0)); return {}; } },
    { "setEffectParameter", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setEffectParameter (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2), argFloat (a, 3, 0.0f));
          return {};
      } },
    { "setEffectBypass", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setEffectBypass (argInt (a, 0, 0), argInt (a, 1, 0), argBool (a, 2, false));
          return {};
      } },
    { "applyChain", [] (StudioEngine& e, const Args& a) -> juce::var { e.applyChain (argInt (a, 0, 0), argStr (a, 1)); return {}; } },
    { "addSynthEffect", [] (StudioEngine& e, const Args& a) -> juce::var { e.addSynthEffect (argInt (a, 0, 0), argStr (a, 1)); return {}; } },
    { "clearSynthEffects", [] (StudioEngine& e, const Args& a) -> juce::var { e.clearSynthEffects (argInt (a, 0, 0)); return {}; } },
    { "setSynthEffectParameter", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setSynthEffectParameter (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2), argFloat (a, 3, 0.0f));
          return {};
      } },
    { "setSynthEffectBypass", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setSynthEffectBypass (argInt (a, 0, 0), argInt (a, 1, 0), argBool (a, 2, false));
          return {};
      } },
    { "applySynthChain", [] (StudioEngine& e, const Args& a) -> juce::var { e.applySynthChain (argInt (a, 0, 0), argStr (a, 1)); return {}; } },

    // Master bus and its chain; pad chains.
    { "setMasterBusEnabled", [] (StudioEngine& e, const Args& a) -> juce::var { e.setMasterBusEnabled (argBool (a, 0, false)); return {}; } },
    { "setMasterFades", [] (StudioEngine& e, const Args& a) -> juce::var { e.setMasterFades (argFloat (a, 0, 0.0f), argFloat (a, 1, 0.0f)); return {}; } },
    { "addMasterEffect", [] (StudioEngine& e, const Args& a) -> juce::var { e.addMasterEffect (argStr (a, 0)); return {}; } },
    { "removeMasterEffect", [] (StudioEngine& e, const Args& a) -> juce::var { e.removeMasterEffect (argInt (a, 0, 0)); return {}; } },
    { "clearMasterEffects", [] (StudioEngine& e, const Args&) -> juce::var { e.clearMasterEffects(); return {}; } },
    { "setMasterEffectParameter", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setMasterEffectParameter (argInt (a, 0, 0), argStr (a, 1), argFloat (a, 2, 0.0f));
          return {};
      } },
    { "setMasterEffectBypass", [] (StudioEngine& e, const Args& a) -> juce::var { e.setMasterEffectBypass (argInt (a, 0, 0), argBool (a, 1, false)); return {}; } },
    { "addPadEffect", [] (StudioEngine& e, const Args& a) -> juce::var { e.addPadEffect (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2)); return {}; } },
    { "removePadEffect", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.removePadEffect (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0));
          return {};
      } },
    { "clearPadEffects", [] (StudioEngine& e, const Args& a) -> juce::var { e.clearPadEffects (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; } },
    { "setPadEffectParameter", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadEffectParameter (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0), argStr (a, 3), argFloat (a, 4, 0.0f));
          return {};
      } },
    { "setPadEffectBypass", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadEffectBypass (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0), argBool (a, 3, false));
          return {};
      } },

    // Tuner and metronome.
    { "setTunerActive", [] (StudioEngine& e, const Args& a) -> juce::var { e.setTunerActive (argBool (a, 0, false), argInt (a, 1, 0)); return {}; } },
    { "getTunerFrequency", [] (StudioEngine& e, const Args&) -> juce::var { return (double) e.getTunerFrequency(); } },
    { "setMetronomeEnabled", [] (StudioEngine& e, const Args& a) -> juce::var { e.setMetronomeEnabled (argBool (a, 0, false)); return {}; } },
    { "setMetronomeGain", [] (StudioEngine& e, const Args& a) -> juce::var { e.setMetronomeGain (argFloat (a, 0, 1.0f)); return {}; } },
    { "setMetronomeGrid", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setMetronomeGrid (argInt (a, 0, 4), (float) argDouble (a, 1, 1.0));
          return {};
      } },
    { "getMetroBeat", [] (StudioEngine& e, const Args&) -> juce::var { return e.getMetroBeat(); } },

    // Pads and scenes.
    { "loadPadLoop", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.loadPadLoop (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2), argStr (a, 3));
          return {};
      } },
    { "playPad", [] (StudioEngine& e, const Args& a) -> juce::var { e.playPad (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2)); return {}; } },
    { "stopPadChannel", [] (StudioEngine& e, const Args& a) -> juce::var { e.stopPadChannel (argInt (a, 0, 0)); return {}; } },
    { "playAllChannels", [] (StudioEngine& e, const Args&) -> juce::var { e.playAllChannels(); return {}; } },
    { "stopAllChannels", [] (StudioEngine& e, const Args&) -> juce::var { e.stopAllChannels(); return {}; } },
    { "setPadVolume", [] (StudioEngine& e, const Args& a) -> juce::var { e.setPadVolume (argInt (a, 0, 0), argInt (a, 1, 0), argFloat (a, 2, 1.0f)); return {}; } },
    { "setPadFades", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadFades (argInt (a, 0, 0), argInt (a, 1, 0), argFloat (a, 2, 0.0f), argFloat (a, 3, 0.0f));
          return {};
      } },
    { "setPadFadeMode", [] (StudioEngine& e, const Args& a) -> juce::var { e.setPadFadeMode (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0)); return {}; } },
    { "setPadOctave", [] (StudioEngine& e, const Args& a) -> juce::var { e.setPadOctave (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0)); return {}; } },
    { "setPadSemitone", [] (StudioEngine& e, const Args& a) -> juce::var { e.setPadSemitone (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0)); return {}; } },
    { "setPadRepeatCount", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadRepeatCount (argInt (a, 0, 0), argInt (a, 1, 0), argDouble (a, 2, 1.0));
          return {};
      } },
    { "getPadIsPlaying", [] (StudioEngine& e, const Args& a) -> juce::var { return e.getPadIsPlaying (argInt (a, 0, 0), argInt (a, 1, 0)); } },
    { "getPadIsQueued", [] (StudioEngine& e, const Args& a) -> juce::var { return e.getPadIsQueued (argInt (a, 0, 0), argInt (a, 1, 0)); } },
    { "getPadProgress", [] (StudioEngine& e, const Args& a) -> juce::var { return (double) e.getPadProgress (argInt (a, 0, 0), argInt (a, 1, 0)); } },

    // Audio pads.
    { "loadPadAudioFile", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.loadPadAudioFile (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2));
          return {};
      } },
    { "getPadAudioWaveform", [] (StudioEngine& e, const Args& a) -> juce::var { return e.getPadAudioWaveform (argInt (a, 0, 0), argInt (a, 1, 0)); } },
    { "getPadAudioFileSeconds", [] (StudioEngine& e, const Args& a) -> juce::var { return e.getPadAudioFileSeconds (argInt (a, 0, 0), argInt (a, 1, 0)); } },
    { "setPadAudioMode", [] (StudioEngine& e, const Args& a) -> juce::var { e.setPadAudioMode (argInt (a, 0, 0), argInt (a, 1, 0), argInt (a, 2, 0)); return {}; } },
    { "setPadAudioTrim", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadAudioTrim (argInt (a, 0, 0), argInt (a, 1, 0), argDouble (a, 2, 0.0), argDouble (a, 3, 0.0));
          return {};
      } },
    { "setPadAudioStretch", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadAudioStretch (argInt (a, 0, 0), argInt (a, 1, 0), argDouble (a, 2, 1.0));
          return {};
      } },
    { "setPadAudioGain", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadAudioGain (argInt (a, 0, 0), argInt (a, 1, 0), argFloat (a, 2, 1.0f));
          return {};
      } },
    { "getBatchPadStatus", [] (StudioEngine& e, const Args&) -> juce::var { return e.getBatchPadStatus(); } },
    { "setPadAudioPan", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadAudioPan (argInt (a, 0, 0), argInt (a, 1, 0), argFloat (a, 2, 0.0f));
          return {};
      } },
    { "setPadAudioFades", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadAudioFades (argInt (a, 0, 0), argInt (a, 1, 0), argDouble (a, 2, 0.0), argDouble (a, 3, 0.0));
          return {};
      } },
    { "previewPadAudio", [] (StudioEngine& e, const Args& a) -> juce::var { e.previewPadAudio (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; } },
    { "setPadAudioReverse", [] (StudioEngine& e, const Args& a) -> juce::var {
          e.setPadAudioReverse (argInt (a, 0, 0), argInt (a, 1, 0), argBool (a, 2, false));
          return {};
      } },

    // Scene run.
    { "setGlobalScenePad", [] (StudioEngine& e, const Args& a) -> juce::var { e.setGlobalScenePad (argInt (a, 0, 0)); return {}; } },
    { "getGlobalScenePad", [] (StudioEngine& e, const Args&) -> juce::var { return e.getGlobalScenePad(); } },
    { "setLoopPads", [] (StudioEngine& e, const Args& a) -> juce::var { e.setLoopPads (argStr (a, 0)); return {}; } },
    { "clearLoopPads", [] (StudioEngine& e, const Args&) -> juce::var { e.clearLoopPads(); return {}; } },
    { "setProjectLoopEnabled", [] (StudioEngine& e, const Args& a) -> juce::var { e.setProjectLoopEnabled (argBool (a, 0, false)); return {}; } },

    // Links and logs.
    { "qor_open_external", openExternal },
    { "getEngineLog", [] (StudioEngine& e, const Args&) -> juce::var { return e.getEngineLog(); } },
    { "getMidiLog", [] (StudioEngine& e, const Args&) -> juce::var { return e.getMidiLog(); } },
    { "getLoadedMidiInstruments", [] (StudioEngine& e, const Args&) -> juce::var { return e.getLoadedMidiInstruments(); } },
};
} // namespace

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
    juce::StringArray names;
    for (const auto& row : rows)
        names.add (row.name);
    return names;
}

juce::var dispatchQorCall (StudioEngine& studio, const juce::String& name, const juce::Array<juce::var>& args, bool& handled)
{
    handled = true;
    for (const auto& row : rows)
        if (name == row.name)
            return row.run (studio, args);

    handled = false;
    return {};
}
} // namespace qorbridge
