// The SFZ filter of a voice: trapezoidal (zero-delay feedback) one-pole and state-variable forms.
#include "sampler/SFZVoiceFilter.h"
#include <cmath>

void SFZVoiceFilter::prepare (SFZFilterType type, float resonanceDb) noexcept
{
    switch (type)
    {
        case SFZFilterType::lpf1p: mode = Mode::low; stages = 0; break;
        case SFZFilterType::hpf1p: mode = Mode::high; stages = 0; break;
        case SFZFilterType::bpf1p: mode = Mode::band; stages = 0; break;
        case SFZFilterType::brf1p: mode = Mode::notch; stages = 0; break;
        case SFZFilterType::lpf2p: mode = Mode::low; stages = 1; break;
        case SFZFilterType::hpf2p: mode = Mode::high; stages = 1; break;
        case SFZFilterType::bpf2p: mode = Mode::band; stages = 1; break;
        case SFZFilterType::brf2p: mode = Mode::notch; stages = 1; break;
        case SFZFilterType::lpf4p: mode = Mode::low; stages = 2; break;
        case SFZFilterType::hpf4p: mode = Mode::high; stages = 2; break;
        case SFZFilterType::lpf6p: mode = Mode::low; stages = 3; break;
        case SFZFilterType::hpf6p: mode = Mode::high; stages = 3; break;
    }
    const double q = 0.70710678118654752 * std::pow (10.0, resonanceDb / (20.0 * (stages > 0 ? stages : 1)));
    k = (float) (1.0 / q);
    reset();
}

void SFZVoiceFilter::reset() noexcept
{
    for (auto& s : state)
        s = {};
}

void SFZVoiceFilter::setCutoff (float hz, double sampleRate) noexcept
{
    const double fc = std::fmin (std::fmax ((double) hz, 10.0), 0.45 * sampleRate);
    const double g = std::tan (3.14159265358979323846 * fc / sampleRate);
    onePole = (float) (g / (1.0 + g));
    const double first = 1.0 / (1.0 + g * (g + (double) k));
    a1 = (float) first;
    a2 = (float) (g * first);
    a3 = (float) (g * g * first);
}

template <SFZVoiceFilter::Mode m>
void SFZVoiceFilter::runStage (float* x, int count, State& st) const noexcept
{
    float ic1 = st.s1, ic2 = st.s2;
    for (int n = 0; n < count; ++n)
    {
        const float in = x[n];
        const float v3 = in - ic2;
        const float v1 = a1 * ic1 + a2 * v3;
        const float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0f * v1 - ic1;
        ic2 = 2.0f * v2 - ic2;
        if constexpr (m == Mode::low)
            x[n] = v2;
        else if constexpr (m == Mode::high)
            x[n] = in - k * v1 - v2;
        else if constexpr (m == Mode::band)
            x[n] = k * v1;
        else
            x[n] = in - k * v1;
    }
    st.s1 = ic1;
    st.s2 = ic2;
}

template <SFZVoiceFilter::Mode m>
void SFZVoiceFilter::runOnePole (float* x, int count, State& st) const noexcept
{
    // Low and high from one integrator; the band pass is the high part through a second one.
    float s1 = st.s1, s2 = st.s2;
    for (int n = 0; n < count; ++n)
    {
        const float in = x[n];
        const float v = (in - s1) * onePole;
        const float low = v + s1;
        s1 = low + v;
        if constexpr (m == Mode::low)
            x[n] = low;
        else if constexpr (m == Mode::high)
            x[n] = in - low;
        else
        {
            const float w = (in - low - s2) * onePole;
            const float band = w + s2;
            s2 = band + w;
            x[n] = m == Mode::band ? band : in - band;
        }
    }
    st.s1 = s1;
    st.s2 = s2;
}

void SFZVoiceFilter::process (float* x, int count, int channel) noexcept
{
    State* s = state + channel * maxStages;
    if (stages == 0)
    {
        switch (mode)
        {
            case Mode::low: runOnePole<Mode::low> (x, count, s[0]); break;
            case Mode::high: runOnePole<Mode::high> (x, count, s[0]); break;
            case Mode::band: runOnePole<Mode::band> (x, count, s[0]); break;
            case Mode::notch: runOnePole<Mode::notch> (x, count, s[0]); break;
        }
        return;
    }
    for (int i = 0; i < stages; ++i)
    {
        switch (mode)
        {
            case Mode::low: runStage<Mode::low> (x, count, s[i]); break;
            case Mode::high: runStage<Mode::high> (x, count, s[i]); break;
            case Mode::band: runStage<Mode::band> (x, count, s[i]); break;
            case Mode::notch: runStage<Mode::notch> (x, count, s[i]); break;
        }
    }
}
