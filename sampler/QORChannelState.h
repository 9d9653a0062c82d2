// Per-MIDI-channel performance state that regions are chosen by and voices read while they play:
// controller values, the program and the last key switch. MIDI paths write it while the audio
// thread reads it, so every value is an atomic.
#pragma once
#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <cstdint>

class QORChannelState
{
public:
    QORChannelState() noexcept
    {
        for (auto& s : switches)
            s.store (-1, std::memory_order_relaxed);
    }

    /** Index 0..15 of a 1-based MIDI channel; out-of-range channels share the nearest one. */
    static size_t indexOf (int midiChannel) noexcept { return (size_t) (juce::jlimit (1, 16, midiChannel) - 1); }

    int controller (int midiChannel, int number) const noexcept
    {
        return number >= 0 && number < 128 ? controllers[indexOf (midiChannel)][(size_t) number].load (std::memory_order_relaxed) : 0;
    }

    void setController (int midiChannel, int number, int value) noexcept
    {
        if (number >= 0 && number < 128)
            controllers[indexOf (midiChannel)][(size_t) number].store ((std::uint8_t) juce::jlimit (0, 127, value), std::memory_order_relaxed);
    }

    int program (int midiChannel) const noexcept { return programs[indexOf (midiChannel)].load (std::memory_order_relaxed); }
    void setProgram (int midiChannel, int value) noexcept
    {
        programs[indexOf (midiChannel)].store ((std::uint8_t) juce::jlimit (0, 127, value), std::memory_order_relaxed);
    }

    /** The last key switch pressed on the channel, -1 for none. */
    int lastSwitch (int midiChannel) const noexcept { return switches[indexOf (midiChannel)].load (std::memory_order_relaxed); }
    void setLastSwitch (int midiChannel, int note) noexcept { switches[indexOf (midiChannel)].store ((std::int16_t) note, std::memory_order_relaxed); }

    /** Takes over every value of other (a copy of a synthesiser for an offline render). */
    void copyFrom (const QORChannelState& other) noexcept
    {
        for (size_t ch = 0; ch < controllers.size(); ++ch)
        {
            for (size_t cc = 0; cc < controllers[ch].size(); ++cc)
                controllers[ch][cc].store (other.controllers[ch][cc].load (std::memory_order_relaxed), std::memory_order_relaxed);
            programs[ch].store (other.programs[ch].load (std::memory_order_relaxed), std::memory_order_relaxed);
            switches[ch].store (other.switches[ch].load (std::memory_order_relaxed), std::memory_order_relaxed);
        }
    }

private:
    std::array<std::array<std::atomic<std::uint8_t>, 128>, 16> controllers {};
    std::array<std::atomic<std::uint8_t>, 16> programs {};
    std::array<std::atomic<std::int16_t>, 16> switches {};
};
