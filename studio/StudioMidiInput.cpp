// The studio engine as the program's MIDI input: opening the controllers, what each incoming
// message does on the MIDI thread (active channel, drum-note maps, learned mappings, the external
// receiver, note capture), the codes and log line the page polls for MIDI learn, and the page's
// controller commands.
#include "studio/StudioEngine.h"

#include <iostream>

// Drum mode of each channel, written by sendCC when controller 119 arrives and read on the MIDI
// thread for every note. It starts at zero, and any mode other than 1, 2 or 3 plays incoming notes
// unchanged.
std::array<std::atomic<int>, 16> gChannelDrumMode {};

namespace
{
// Bases of the codes left in lastReceivedCC for the page to poll. For example, note-on 60 gives
// 1060, note-off 60 gives 8060, program 5 gives 9005 and a centred pitch bend of 8192 gives 18192,
// while a plain controller leaves its own number, 0 to 127.
constexpr int noteKeyBase = 1000;
constexpr int noteOffCodeBase = 8000;
constexpr int mmcCodeBase = 2000;
constexpr int sysExCodeBase = 3000;
constexpr int programCodeBase = 9000;
constexpr int pitchBendCodeBase = 10000;
constexpr int devicesOpenedCode = 777;
constexpr int codeRealTimeStop = 2001;
constexpr int codeRealTimeStart = 2002;
constexpr int codeRealTimeContinue = 2003;
constexpr int drumModeController = 119;
// Controller values of 65 and above count as a press. A button that sends 127 and then 0 therefore
// triggers a toggle only once per push.
constexpr int pressedThreshold = 65;

struct NoteMapEntry
{
    int from, to;
};

constexpr NoteMapEntry drumMode1[] = { { 36, 27 }, { 37, 31 }, { 38, 32 }, { 39, 56 }, { 40, 30 }, { 41, 64 },
                                       { 42, 75 }, { 43, 65 }, { 44, 69 }, { 45, 63 }, { 46, 70 }, { 47, 62 },
                                       { 48, 61 }, { 49, 67 }, { 50, 60 }, { 51, 68 } };
constexpr NoteMapEntry drumMode2[] = { { 40, 64 }, { 43, 75 }, { 44, 70 }, { 47, 63 }, { 50, 62 }, { 51, 56 } };
constexpr NoteMapEntry drumMode3[] = { { 47, 45 }, { 50, 48 } };

// Linear search returning the first entry whose source matches. A note not in the table comes back
// unchanged, so with mode 3, note 47 becomes 45 but note 48 stays 48.
template <size_t N>
int mapThrough (const NoteMapEntry (&table)[N], int note) noexcept
{
    for (const auto& entry : table)
        if (entry.from == note)
            return entry.to;
    return note;
}

/** The note a drum-mode channel plays for an incoming controller note. */
int drumModeNote (int mode, int note) noexcept
{
    switch (mode)
    {
        case 1: return mapThrough (drumMode1, note);
        case 2: return mapThrough (drumMode2, note);
        case 3: return mapThrough (drumMode3, note);
        default: return note;
    }
}

bool isChannel (int channel) noexcept { return channel >= 0 && channel < StudioEngine::numChannels; }

// A learned note key of these types takes the note over completely, so the note is neither played
// nor recorded.
bool silencesNote (const StudioEngine::MidiMapping& mapping)
{
    return mapping.type == "pad" || mapping.type == "ui_macro";
}

double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

/** Log text and code of a message that only reports itself (no note, controller or bend). */
struct Report
{
    juce::String text;
    int code = -1;
};

Report describeSysEx (const juce::MidiMessage& message)
{
    const auto* data = message.getSysExData();
    const int size = message.getSysExDataSize();

    // This is the branch the log reports as MMC transport. Its code is mmcCodeBase plus the fourth
    // data byte.
    if (size > 4 && data[0] == 0x7F && data[2] == 0x06)
        return { "Transporte (MMC): Comando " + juce::String ((int) data[3]), mmcCodeBase + data[3] };

    // Reported with code -1, so lastReceivedCC keeps its previous value for these messages.
    if (size > 4 && data[4] == 0)
        return { "SysEx (Soltar Botao - Ignorado)", -1 };

    // Weighted sum of up to the first four data bytes, each multiplied by its position plus one.
    // For example, bytes 1, 2, 3, 4 give 3000 + 1 + 4 + 9 + 16 = 3030.
    int code = sysExCodeBase;
    for (int i = 0; i < juce::jmin (size, 4); ++i)
        code += (i + 1) * data[i];
    return { "SysEx Hardware -> ID: " + juce::String (code), code };
}

Report describeOther (const juce::MidiMessage& message)
{
    if (message.isProgramChange())
        return { "Program: " + juce::String (message.getProgramChangeNumber()),
                 programCodeBase + message.getProgramChangeNumber() };
    // Channel pressure has one data byte only: its pressure is that byte, not a second one.
    if (message.isAftertouch())
        return { "Aftertouch: " + juce::String (message.getAfterTouchValue()), -1 };
    if (message.isChannelPressure())
        return { "Aftertouch: " + juce::String (message.getChannelPressureValue()), -1 };
    if (message.isSysEx())
        return describeSysEx (message);
    if (message.isMidiStart())
        return { "Transporte (RT): START", codeRealTimeStart };
    if (message.isMidiContinue())
        return { "Transporte (RT): CONTINUE", codeRealTimeContinue };
    if (message.isMidiStop())
        return { "Transporte (RT): STOP", codeRealTimeStop };
    return { juce::String::fromUTF8 ("Relógio MIDI / Outros"), -1 };
}

// Clock and active sensing arrive continually. The caller uses this test to keep them out of the
// MIDI log.
bool isTimingNoise (const juce::MidiMessage& message)
{
    return message.isMidiClock() || message.isActiveSense();
}
} // namespace

// --- Devices --------------------------------------------------------------------------------

void StudioEngine::connectMidiDevice()
{
    setMidiLog (juce::String::fromUTF8 ("🔍 [BUSCA] Iniciando varredura de hardware MIDI (USB e BLE)..."));

    const auto devices = juce::MidiInput::getAvailableDevices();
    if (devices.isEmpty())
    {
        setMidiLog (juce::String::fromUTF8 ("❌ [ERRO] Nenhum controlador detetado (Ligue o cabo ou emparelhe o Bluetooth)."));
        return;
    }

    setMidiLog (juce::String::fromUTF8 ("📱 [INFO] ") + juce::String (devices.size())
                + juce::String::fromUTF8 (" dispositivo(s) visível(is). A conectar..."));
    // Closing every input first means each scan starts with nothing open and reopens every visible
    // device.
    forceDisconnectMidi();

    bool anyOpened = false;
    for (const auto& device : devices)
    {
        setMidiLog (juce::String::fromUTF8 ("⏳ [TENTATIVA] A abrir: ") + device.name);
        if (deviceHost.openMidiInput (device, *this))
        {
            setMidiLog (juce::String::fromUTF8 ("✅ [SUCESSO] Ligado: ") + device.name);
            anyOpened = true;
        }
        else
        {
            setMidiLog (juce::String::fromUTF8 ("🚫 [NEGADO] Falha ao abrir: ") + device.name
                        + " (Em uso por outra App?)");
        }
    }

    // Code 777 tells the polling page that at least one controller opened. It is left unchanged
    // when all of them fail.
    if (anyOpened)
        lastReceivedCC = devicesOpenedCode;
}

void StudioEngine::scanMidi()
{
    setMidiLog (juce::String::fromUTF8 ("📡 [BLE] A ligar scanner de Bluetooth MIDI..."));
    connectMidiDevice();
}

void StudioEngine::forceDisconnectMidi()
{
    setMidiLog (juce::String::fromUTF8 ("♻️ [RESET] A desligar todos os controladores MIDI..."));
    deviceHost.closeMidiInputs();
}

void StudioEngine::openBluetoothMidi()
{
    // Linux has no system pairing panel: Bluetooth MIDI devices are paired with the desktop's own
    // tools and then appear as ordinary inputs, so only the messages remain.
    std::cerr << "📡 [QOR_Engine] A solicitar painel nativo de Bluetooth MIDI..." << std::endl;
    std::cerr << "✅ [QOR_Engine] Janela Bluetooth MIDI desenhada com sucesso!" << std::endl;
}

// --- Incoming messages (MIDI thread) --------------------------------------------------------

void StudioEngine::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    // Clamped so that an out-of-range stored channel still indexes the per-channel arrays safely.
    const int channel = juce::jlimit (0, numChannels - 1, activeMidiChannel.load());
    juce::String text;

    if (message.isNoteOnOrOff())
    {
        playControllerNote (message, channel);
    }
    else if (message.isController())
    {
        handleControllerChange (message, channel);
        text = "CC " + juce::String (message.getControllerNumber()) + " : " + juce::String (message.getControllerValue());
    }
    else if (message.isPitchWheel())
    {
        const int value = message.getPitchWheelValue();
        lastReceivedCC = pitchBendCodeBase + value;
        if (! offerToExternalReceiver (message) && liveMidiToSynths.load())
            queueLiveMessage (channel, juce::MidiMessage::pitchWheel (channel + 1, value));
        text = "Pitch Bend: " + juce::String (value);
    }
    else
    {
        const auto report = describeOther (message);
        if (report.code >= 0)
            lastReceivedCC = report.code;
        text = report.text;
    }

    // This check comes after classification, so clock and active-sense messages still pass through
    // describeOther but never produce a log line.
    if (isTimingNoise (message))
        return;

    // A message handed in without a source device is labelled as coming from the bridge.
    const auto deviceName = source != nullptr ? source->getName() : juce::String ("Android Bridge");
    setMidiLog (juce::String::fromUTF8 ("🎛️ IN [") + deviceName + "]: " + text);
}

void StudioEngine::playControllerNote (const juce::MidiMessage& message, int channel)
{
    const int note = message.getNoteNumber();
    const bool isOn = message.isNoteOn();
    lastReceivedCC = (isOn ? noteKeyBase : noteOffCodeBase) + note;

    // The loaded shared pointer keeps this table alive for the whole lookup, even if mapMidiCC
    // publishes a new table meanwhile. Note keys are offset by noteKeyBase so they never collide
    // with controller keys 0 to 127.
    const auto mappings = ccMappings.load();
    const auto learned = mappings->find (noteKeyBase + note);
    if (learned != mappings->end() && silencesNote (learned->second))
        return;
    // The external receiver comes first. When it accepts the message, or live MIDI is off, the
    // note reaches neither the synths nor the capture.
    if (offerToExternalReceiver (message) || ! liveMidiToSynths.load())
        return;

    // Only the sound is drum-mapped. For example, with mode 2 an incoming 40 plays 64.
    const int played = drumModeNote (gChannelDrumMode[(size_t) channel].load(), note);
    queueLiveMessage (channel, isOn ? juce::MidiMessage::noteOn (channel + 1, played, message.getVelocity())
                                    : juce::MidiMessage::noteOff (channel + 1, played, (juce::uint8) 0));

    if (recActive[(size_t) channel].load())
    {
        // The capture keeps the controller's own note, not the drum-mapped one.
        const auto recorded = isOn ? juce::MidiMessage::noteOn (channel + 1, note, (juce::uint8) juce::jmin (127, (int) message.getVelocity()))
                                   : juce::MidiMessage::noteOff (channel + 1, note, (juce::uint8) 0);
        queueRecordedNote (recorded);
    }
}

void StudioEngine::handleControllerChange (const juce::MidiMessage& message, int channel)
{
    const int cc = message.getControllerNumber();
    const int value = message.getControllerValue();
    lastReceivedCC = cc;
    // Stored normalised to 0..1 for getCCValue; for example, a value of 64 becomes about 0.504.
    ccValues[(size_t) cc] = (float) value / 127.0f;

    const auto mappings = ccMappings.load();
    const auto learned = mappings->find (cc);
    // A learned controller is consumed by its action and is not forwarded to the receiver or the
    // synths.
    if (learned != mappings->end())
    {
        runMappedAction (learned->second, value);
        return;
    }

    if (! offerToExternalReceiver (message) && liveMidiToSynths.load())
        queueLiveMessage (channel, juce::MidiMessage::controllerEvent (channel + 1, cc, value));
}

void StudioEngine::runMappedAction (const MidiMapping& mapping, int value)
{
    const float v = (float) value / 127.0f;
    const bool pressed = value >= pressedThreshold;
    const int target = mapping.target;

    // Parameters follow every value continuously, with no press threshold.
    if (mapping.type == "param")
    {
        setEffectParameter (target, mapping.index, mapping.param, v);
    }
    else if (mapping.type == "bypass")
    {
        // Acts only on a press, so the release that follows does not toggle the bypass back.
        if (! pressed || target < 0 || target >= numInputs)
            return;
        auto& chain = inputChains[(size_t) target];
        if (mapping.index < 0 || mapping.index >= chain.size())
            return;
        // Toggles: an enabled effect is bypassed, a bypassed one enabled again.
        setEffectBypass (target, mapping.index, chain.isEnabled (mapping.index));
    }
    else if (mapping.type == "volume")
    {
        if (isChannel (target))
            channelVolume[(size_t) target] = v;
    }
    else if (mapping.type == "mute")
    {
        if (! pressed || ! isChannel (target))
            return;
        // Each press flips the mute. Muting also clears the channel's MIDI-file flag, and unmuting
        // does not set it again.
        const bool nowMuted = ! channelMute[(size_t) target].load();
        channelMute[(size_t) target] = nowMuted;
        if (nowMuted)
            midiFileChannel[(size_t) target] = false;
    }
    else if (mapping.type == "play")
    {
        // Only sets the playing flag, without rewinding. This differs from stop, which goes
        // through stopMidi to rewind and release notes.
        if (pressed)
            midiFilePlaying = true;
    }
    else if (mapping.type == "stop")
    {
        if (pressed)
            stopMidi();
    }
}

// A true result means the receiver took the message, and callers then skip the synths.
bool StudioEngine::offerToExternalReceiver (const juce::MidiMessage& message)
{
    return deviceHost.controllerMidi.offer (message);
}

void StudioEngine::queueRecordedNote (const juce::MidiMessage& message)
{
    // The capture is stamped with the high-resolution millisecond counter converted to seconds.
    deviceHost.midiCollector.addMessageToQueue (juce::MidiMessage (message, nowSeconds()));
}

// --- Mapping and controller commands (message thread) ---------------------------------------

void StudioEngine::mapMidiCC (int cc, const juce::String& type, int target, int index, const juce::String& param)
{
    {
        // Writers copy the table and publish the copy; the MIDI thread keeps reading whichever
        // table it took until it lets go of it.
        const std::lock_guard<std::mutex> guard (ccMappingsWriteLock);
        // The lock only serialises writers, so two learns made at the same time cannot copy the
        // same old table and lose one another's entry.
        auto table = std::make_shared<MidiMappingTable> (*ccMappings.load());
        (*table)[cc] = MidiMapping { type, target, index, param };
        ccMappings.store (std::move (table));
    }
    setEngineLog (juce::String::fromUTF8 ("🎛️ MIDI Learn: CC ") + juce::String (cc) + " -> " + type.toUpperCase());
}

float StudioEngine::getCCValue (int cc) const
{
    // Controller numbers outside 0 to 127 read as 0 instead of indexing past the array.
    return cc >= 0 && cc < 128 ? ccValues[(size_t) cc].load() : 0.0f;
}

void StudioEngine::pitchBend (int channel, int value)
{
    // Clamped to the 14-bit pitch-wheel range, in which 8192 is the centre.
    if (isChannel (channel))
        queueLiveMessage (channel, juce::MidiMessage::pitchWheel (channel + 1, juce::jlimit (0, 16383, value)));
}

void StudioEngine::sendCC (int channel, int cc, int value)
{
    // A controller number outside MIDI's range names no controller: nothing is sent.
    if (! isChannel (channel) || cc < 0 || cc > 127)
        return;
    // Controller 119 is never sent to a synth: its raw value becomes the channel's drum mode.
    if (cc == drumModeController)
        gChannelDrumMode[(size_t) channel] = value;
    else
        queueLiveMessage (channel, juce::MidiMessage::controllerEvent (channel + 1, cc, juce::jlimit (0, 127, value)));
}

void StudioEngine::setLiveMidiToSynths (bool on) { liveMidiToSynths = on; }

void StudioEngine::setActiveMidiChannel (int channel)
{
    // An invalid channel is ignored, and the previous active channel stays in use.
    if (isChannel (channel))
        activeMidiChannel = channel;
}
