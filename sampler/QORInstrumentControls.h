// What an instrument sets for a whole channel rather than for one region: the controller values
// it starts from (set_ccN), the key switch it starts on (sw_default), which notes act as key
// switches, and whether any region waits for a note-off.
#pragma once
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>

struct QORInstrumentControls
{
    QORInstrumentControls() { initialControllers.fill (-1); }

    /** Value each controller takes when the instrument arrives on a channel; -1 leaves it. */
    std::array<std::int8_t, 128> initialControllers {};
    int defaultSwitch = -1;
    std::bitset<128> switchKeys;
    bool hasReleaseTriggers = false;
    /** Tells one load from another, so a synthesiser applies the initial values once per load. */
    std::uint64_t generation = nextGeneration();

    static std::uint64_t nextGeneration() noexcept
    {
        static std::atomic<std::uint64_t> counter { 0 };
        return ++counter;
    }
};
