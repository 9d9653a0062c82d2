// Watching the one audio device for a loss nobody asked for (an audio server that quits or dies,
// a card that fails) and bringing the sound back without a restart. The engines pass on the
// device's stop and error notifications, which make the watch look at once; otherwise it looks
// once a second, on the message thread. A device that stopped playing is reported to the
// listeners and the log; then, at every look, the same device is reopened as soon as its server
// answers again, else the output start-up would choose, until one plays.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

/** Told on the message thread when the device is lost and when sound is back. */
class AudioDeviceLossListener
{
public:
    virtual ~AudioDeviceLossListener() = default;
    /** `description` names the lost device, as "system (JACK)". */
    virtual void audioDeviceLost (const juce::String& description) = 0;
    /** `description` names the device that plays now. */
    virtual void audioDeviceRestored (const juce::String& description) = 0;
};

class AudioDeviceWatch : private juce::Timer, private juce::AsyncUpdater
{
public:
    /** Opens the output start-up would choose; empty on success. */
    using OpenStartUpOutput = std::function<juce::String()>;

    AudioDeviceWatch (juce::AudioDeviceManager& manager, OpenStartUpOutput openStartUpOutput);
    ~AudioDeviceWatch() override;

    /** Message thread: starts (or stops) the looks once a second. */
    void start();
    void stop();

    /** Any thread but the audio callback: the device stopped, maybe on purpose; look soon. */
    void noteDeviceStopped();
    /** Any thread but the audio callback: the device reported an error; it counts as lost. */
    void noteDeviceError();

    /** Message thread. */
    void addListener (AudioDeviceLossListener* listener) { listeners.add (listener); }
    void removeListener (AudioDeviceLossListener* listener) { listeners.remove (listener); }

    /** The device was lost and no device plays yet. */
    bool isLost() const noexcept { return lost.load(); }
    /** The lost device's name and type (empty while nothing is lost). Message thread. */
    const juce::String& getLostDescription() const noexcept { return lostDescription; }

    /** Message thread: one look at the device, as the timer takes it. */
    void check();

private:
    void timerCallback() override { check(); }
    void handleAsyncUpdate() override { check(); }

    bool devicePlays() const;
    juce::String describe() const;
    /** Reopens the lost device, else the start-up output; true when one plays. */
    bool reopen();

    juce::AudioDeviceManager& manager;
    OpenStartUpOutput openStartUpOutput;
    juce::ListenerList<AudioDeviceLossListener> listeners;

    std::atomic<bool> errorNoticed { false };
    std::atomic<bool> lost { false };

    // The last device seen playing, which a loss reopens (message thread).
    bool sawDevicePlay = false;
    juce::String playingType;
    juce::AudioDeviceManager::AudioDeviceSetup playingSetup;
    juce::String playingDescription;
    juce::String lostDescription;

    JUCE_DECLARE_NON_COPYABLE (AudioDeviceWatch)
};
