// The studio engine's side of the audio device: opening it for an input/output pair with a
// fallback chain that tries hard to leave a working output (held back while a live-pads export
// has the engine), the device queries behind the page's menus, what the engine does when the
// device is lost and comes back, and the preparation the engine does when a device starts.
#include "studio/StudioEngine.h"

#include <optional>
#include <utility>

namespace
{
// Every routing attempt asks for 48 kHz and 128-sample blocks. The device may open with another
// format, which audioDeviceAboutToStart reads back from it.
constexpr double routingSampleRate = 48000.0;
constexpr int routingBufferSize = 128;

juce::String deviceNameFor (const juce::String& requested)
{
    // A name containing "System Default" becomes the empty string, which the device manager treats
    // as its default device. getCurrentInputName and getCurrentOutputName map the empty name back
    // to the same label.
    return requested.containsIgnoreCase ("System Default") ? juce::String() : requested;
}

/** The session hints a mobile device manager reads; the desktop manager ignores this element. */
std::unique_ptr<juce::XmlElement> sessionState (bool wantInputs)
{
    auto state = std::make_unique<juce::XmlElement> ("AUDIO_SETUP");
    state->setAttribute ("iosAudioSessionCategory", wantInputs ? "PlayAndRecord" : "Playback");
    if (wantInputs)
        state->setAttribute ("iosAudioSessionMode", "Measurement");
    state->setAttribute ("iosAllowBluetoothA2DP", "1");
    return state;
}

// This sets bits 0 to count-1: firstChannels (2) selects channels 0 and 1, while zero or a
// negative count gives an empty set.
juce::BigInteger firstChannels (int count)
{
    juce::BigInteger channels;
    if (count > 0)
        channels.setRange (0, count, true);
    return channels;
}

/** A device is usable only when one is actually open: with no card at all the manager reports
    success (an empty error) and opens nothing. */
bool opened (const juce::String& error, juce::AudioDeviceManager& manager)
{
    return error.isEmpty() && manager.getCurrentAudioDevice() != nullptr;
}

// It counts the channels the open device actually enabled, which may be fewer than requested, and
// returns zero when nothing is open.
int activeInputs (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 0;
}

/** The last resort of a routing call that opened nothing (unknown names, a device gone): the
    device the engine had before the call, else the default output, so that a bad request never
    leaves the program silent. Returns the text appended to the engine log. */
juce::String reopenAfterFailedRouting (juce::AudioDeviceManager& manager,
                                       const std::optional<juce::AudioDeviceManager::AudioDeviceSetup>& previous)
{
    if (previous.has_value())
    {
        // The previous setup is retried with as many inputs as it had enabled, plus stereo output.
        auto setup = *previous;
        if (opened (manager.initialise (setup.inputChannels.countNumberOfSetBits(), 2, nullptr, true, {}, &setup), manager))
            return juce::String::fromUTF8 (" | dispositivo anterior reaberto: ") + manager.getAudioDeviceSetup().outputDeviceName;
    }

    // The final attempt asks for no inputs and the default output channels on the default device,
    // at the routing rate and block size. If that fails too, the returned text carries the
    // manager's error.
    juce::AudioDeviceManager::AudioDeviceSetup defaultOutput;
    defaultOutput.useDefaultInputChannels = false;
    defaultOutput.useDefaultOutputChannels = true;
    defaultOutput.sampleRate = routingSampleRate;
    defaultOutput.bufferSize = routingBufferSize;
    const auto error = manager.initialise (0, 2, nullptr, true, {}, &defaultOutput);
    if (opened (error, manager))
        return juce::String::fromUTF8 (" | saída padrão reaberta: ") + manager.getAudioDeviceSetup().outputDeviceName;
    return juce::String::fromUTF8 (" | nenhuma saída pôde ser reaberta: ") + error;
}
} // namespace

void StudioEngine::setAudioRouting (const juce::String& inputName, const juce::String& outputName)
{
    // deviceChangeLock serializes routing changes with applyDeferredRouting, and openRouting runs
    // while it is held.
    const std::lock_guard<std::mutex> guard (deviceChangeLock);
    if (exportRunning.load())
    {
        // Only the latest request survives: a second change during the same export replaces the
        // first.
        deferredRouting = studio::RoutingRequest { inputName, outputName };
        setEngineLog (juce::String::fromUTF8 ("⏳ Export Live Pads em curso: a mudança de dispositivo fica para o fim do export."));
        return;
    }
    openRouting (inputName, outputName);
}

void StudioEngine::applyDeferredRouting()
{
    std::optional<studio::RoutingRequest> request;
    {
        const std::lock_guard<std::mutex> guard (deviceChangeLock);
        // The request is taken and cleared under the lock, then applied after the lock is
        // released, because setAudioRouting locks the same mutex. If an export is running again by
        // then, the request is deferred once more.
        request = std::exchange (deferredRouting, std::nullopt);
    }
    if (request.has_value())
        setAudioRouting (request->input, request->output);
}

void StudioEngine::openRouting (const juce::String& inputName, const juce::String& outputName)
{
    // The setup is captured before closing so reopenAfterFailedRouting can fall back to the device
    // that was open when the call began.
    std::optional<juce::AudioDeviceManager::AudioDeviceSetup> previous;
    if (deviceHost.manager.getCurrentAudioDevice() != nullptr)
        previous = deviceHost.manager.getAudioDeviceSetup();

    deviceHost.manager.closeAudioDevice();

    // An empty name, or one containing "None" in any case, means output only.
    const bool wantInputs = inputName.isNotEmpty() && ! inputName.containsIgnoreCase ("None");
    const auto state = sessionState (wantInputs);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = deviceNameFor (outputName);
    // "None" (or nothing) asks for no inputs: naming it as a device would make every attempt,
    // the output-only ones included, fail with "No such device".
    setup.inputDeviceName = wantInputs ? deviceNameFor (inputName) : juce::String();
    setup.sampleRate = routingSampleRate;
    setup.bufferSize = routingBufferSize;
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.outputChannels = firstChannels (2);

    if (wantInputs)
    {
        juce::String error;
        int confirmedInputs = 0;
        // This tries 4, then 3, 2 and 1 input channels, and accepts the first attempt that opens a
        // device and confirms at least one active input. Each failure closes the device and waits
        // 30 ms before the next try.
        for (int count = 4; count >= 1; --count)
        {
            setup.inputChannels = firstChannels (count);
            error = deviceHost.manager.initialise (count, 2, state.get(), true, {}, &setup);
            confirmedInputs = activeInputs (deviceHost.manager);
            if (opened (error, deviceHost.manager) && confirmedInputs > 0)
                break;

            // The count is reset so that a device which opened with no active inputs does not
            // count as success once the loop ends.
            confirmedInputs = 0;
            deviceHost.manager.closeAudioDevice();
            juce::Thread::sleep (30);
        }

        if (confirmedInputs > 0)
        {
            setEngineLog (juce::String::fromUTF8 ("✅ Audio Discrete Mode Active — ") + juce::String (confirmedInputs)
                          + juce::String::fromUTF8 (" entrada(s) real(is) detectada(s)."));
        }
        else
        {
            // error holds the message from the last attempt, the one-channel try. An empty error
            // with no active inputs gets its own text.
            setEngineLog (juce::String::fromUTF8 ("❌ Erro ao abrir entradas: ")
                          + (error.isNotEmpty() ? error : juce::String::fromUTF8 ("hardware não confirmou canais ativos")));

            // The loop closed every failed attempt, so no device is open here. This first fallback
            // lets the driver pick its default input channels.
            if (deviceHost.manager.getCurrentAudioDevice() == nullptr)
            {
                auto withDefaultInput = setup;
                withDefaultInput.useDefaultInputChannels = true;
                if (opened (deviceHost.manager.initialise (1, 2, state.get(), true, {}, &withDefaultInput), deviceHost.manager))
                    appendEngineLog (juce::String::fromUTF8 (" | recuperado com entrada default do driver."));
            }

            // This is the last fallback in this branch: the requested output alone, with a session
            // state that asks for no inputs.
            if (deviceHost.manager.getCurrentAudioDevice() == nullptr)
            {
                const auto outputState = sessionState (false);
                juce::AudioDeviceManager::AudioDeviceSetup outputOnly;
                outputOnly.outputDeviceName = setup.outputDeviceName;
                outputOnly.outputChannels = firstChannels (2);
                outputOnly.useDefaultInputChannels = false;
                outputOnly.useDefaultOutputChannels = false;
                outputOnly.sampleRate = routingSampleRate;
                outputOnly.bufferSize = routingBufferSize;

                const auto outputError = deviceHost.manager.initialise (0, 2, outputState.get(), true, {}, &outputOnly);
                if (opened (outputError, deviceHost.manager))
                    appendEngineLog (juce::String::fromUTF8 (" | saída-only reativada (entradas exigem permissão de microfone)."));
                else
                    appendEngineLog (juce::String::fromUTF8 (" | FALHA ao reabrir saída-only: ") + outputError);
            }
        }
    }
    else
    {
        setup.inputChannels.clear();
        // Output only means no input channels and stereo output. If the named output fails, the
        // same setup is retried on the default output device.
        auto error = deviceHost.manager.initialise (0, 2, state.get(), true, {}, &setup);
        if (! opened (error, deviceHost.manager))
        {
            auto systemDefault = setup;
            systemDefault.outputDeviceName = {};
            systemDefault.useDefaultOutputChannels = true;
            error = deviceHost.manager.initialise (0, 2, state.get(), true, {}, &systemDefault);
        }

        if (opened (error, deviceHost.manager))
            setEngineLog (juce::String::fromUTF8 ("✅ Saída-only ativa (playback)."));
        else
            setEngineLog (juce::String::fromUTF8 ("❌ Falha ao abrir saída: ")
                          + (error.isNotEmpty() ? error : juce::String::fromUTF8 ("nenhum dispositivo de saida disponivel")));
    }

    // Whichever branch ran, if nothing is open here the previous device or the default output is
    // tried before giving up.
    if (deviceHost.manager.getCurrentAudioDevice() == nullptr)
        appendEngineLog (reopenAfterFailedRouting (deviceHost.manager, previous));

    // The engine registers as the callback only when a device is open, after every attempt has
    // settled.
    if (deviceHost.manager.getCurrentAudioDevice() != nullptr)
        deviceHost.manager.addAudioCallback (this);
}

juce::StringArray StudioEngine::getAvailableDevices (bool isInput)
{
    // Names are listed from the device type currently in use, otherwise from the first available
    // type.
    const auto& types = deviceHost.manager.getAvailableDeviceTypes();
    if (types.isEmpty())
        return {};

    auto* type = types.getFirst();
    for (auto* candidate : types)
        if (candidate->getTypeName() == deviceHost.manager.getCurrentAudioDeviceType())
            type = candidate;

    juce::StringArray names;
    for (const auto& name : type->getDeviceNames (isInput))
        if (! name.containsIgnoreCase ("telephony") && ! name.containsIgnoreCase ("FM")
            && ! name.containsIgnoreCase ("System Default"))
            names.add (name);
    return names;
}

juce::String StudioEngine::getCurrentInputName() const
{
    const auto name = deviceHost.manager.getAudioDeviceSetup().inputDeviceName;
    return name.isEmpty() ? juce::String ("System Default") : name;
}

juce::String StudioEngine::getCurrentOutputName() const
{
    const auto name = deviceHost.manager.getAudioDeviceSetup().outputDeviceName;
    return name.isEmpty() ? juce::String ("System Default") : name;
}

juce::String StudioEngine::getOpenDeviceDescription() const
{
    return deviceHost.describeOpenDevice();
}

int StudioEngine::getNumInputChannels() const
{
    auto* device = deviceHost.manager.getCurrentAudioDevice();
    return device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 0;
}

int StudioEngine::getNumOutputChannels() const
{
    auto* device = deviceHost.manager.getCurrentAudioDevice();
    if (device == nullptr)
        return 0;
    // Outputs are reported as stereo pairs, at least one. Two active outputs give 1 and six give
    // 3, while a single output still gives 1.
    return juce::jmax (1, device->getActiveOutputChannels().countNumberOfSetBits() / 2);
}

void StudioEngine::setActiveInputChannel (int channel)
{
    activeInputChannel = channel;
    // Shown counting from one; widened first so the largest int does not overflow.
    setEngineLog (juce::String::fromUTF8 ("🎛️ Canal de Entrada alterado para: ") + juce::String (static_cast<juce::int64> (channel) + 1));
}

void StudioEngine::setInputGain (int input, float gain)
{
    if (input < 0 || input >= numInputs)
        return;
    const std::lock_guard<std::mutex> guard (fxLock);
    // The gain is clamped to 0..2 and written under fxLock, the lock the audio thread try-locks
    // around the chains.
    inputGain[(size_t) input] = juce::jlimit (0.0f, 2.0f, gain);
}

juce::var StudioEngine::getHardwareInfo() const
{
    auto* device = deviceHost.manager.getCurrentAudioDevice();
    const int inputs = getNumInputChannels();
    const int outputs = getNumOutputChannels();

    // juce::var holds the object by reference count, so the object is released with the last var
    // that refers to it.
    auto* info = new juce::DynamicObject();
    info->setProperty ("inputName", getCurrentInputName());
    info->setProperty ("outputName", getCurrentOutputName());
    info->setProperty ("sampleRate", reportedSampleRate.load());
    info->setProperty ("bufferSize", reportedBlockSize.load());
    info->setProperty ("bitDepth", device != nullptr ? device->getCurrentBitDepth() : 0);
    info->setProperty ("numInputs", inputs);
    info->setProperty ("numOutputs", outputs);
    // numInputs and inputs carry the same value, as do numOutputs and outputs.
    info->setProperty ("inputs", inputs);
    info->setProperty ("outputs", outputs);
    return juce::var (info);
}

// Stop and error notices are only passed to the device watch, which the constructor registers this
// engine with as a listener.
void StudioEngine::audioDeviceStopped() { deviceHost.watch.noteDeviceStopped(); }

void StudioEngine::audioDeviceError (const juce::String&) { deviceHost.watch.noteDeviceError(); }

void StudioEngine::audioDeviceLost (const juce::String& description)
{
    // A live-pads export does not play through the device: it renders on.
    if (! exportRunning.load())
    {
        stopAllChannels();
        stopMidi();
    }
    setEngineLog (juce::String::fromUTF8 ("🔇 Dispositivo de áudio perdido: ") + description
                  + juce::String::fromUTF8 (". O som parou; a tentar reconectar..."));
}

void StudioEngine::audioDeviceRestored (const juce::String& description)
{
    setEngineLog (juce::String::fromUTF8 ("🔊 Dispositivo de áudio reconectado: ") + description + ".");
}

void StudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // The rate and block size come from the device as opened, which may differ from the 48 kHz and
    // 128 samples requested.
    prepareForFormat (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(), deviceWork);
}

void StudioEngine::prepareForFormat (double rate, int blockSize, WorkBuffers& buffers)
{
    // renderChannelPads reads sampleRate for pad playback and for the tail length.
    sampleRate = rate;

    pitchDetector.prepare (rate);
    deviceHost.midiCollector.reset (rate);
    reportedSampleRate = rate;
    reportedBlockSize = blockSize;

    for (auto& buffer : channelMidi)
        buffer.ensureSize (4096);

    // The work buffers hold at least 8192 frames, or twice the block size when that is larger:
    // 128-sample blocks give 8192, and 8192-sample blocks give 16384.
    const int workSize = juce::jmax (8192, 2 * blockSize);
    buffers.mix.setSize (2, workSize, false, true, true);
    buffers.channel.setSize (2, workSize, false, true, true);
    buffers.input.setSize (2, workSize, false, true, true);

    for (auto& synth : channelSynths)
        synth.setCurrentPlaybackSampleRate (rate);

    // A negative block size is clamped to 0, and both the master bus and every chain are prepared
    // for stereo.
    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) juce::jmax (0, blockSize), 2 };
    masterBus.prepareForDevice (spec);
    prepareEffectChains (spec);
}
