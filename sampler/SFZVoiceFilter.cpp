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
    const float fc = std::fmin (std::fmax (hz, 10.0f), 0.45f * (float) sampleRate);
    const float g = std::tan (3.14159265f * fc / (float) sampleRate);
    onePole = g / (1.0f + g);
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
    // The state-variable stage written as a two-state recurrence: each new state is a weighted
    // sum of the old two and the input, so a sample costs two short dependency chains.
    c11 = 2.0f * a1 - 1.0f;
    c12 = -2.0f * a2;
    c21 = 2.0f * a2;
    c22 = 1.0f - 2.0f * a3;
    d1 = 2.0f * a2;
    d2 = 2.0f * a3;
    p11 = c11 * c11 + c12 * c21;
    p12 = c11 * c12 + c12 * c22;
    p21 = c21 * c11 + c22 * c21;
    p22 = c21 * c12 + c22 * c22;
    q1 = c11 * d1 + c12 * d2;
    q2 = c21 * d1 + c22 * d2;
}

template <SFZVoiceFilter::Mode m>
float SFZVoiceFilter::output (float ic1, float ic2, float next1, float next2, float in) const noexcept
{
    // The trapezoidal integrators' outputs are the means of their states before and after.
    const float band = 0.5f * (ic1 + next1);
    const float low = 0.5f * (ic2 + next2);
    if constexpr (m == Mode::low)
        return low;
    else if constexpr (m == Mode::high)
        return in - k * band - low;
    else if constexpr (m == Mode::band)
        return k * band;
    else
        return in - k * band;
}

template <SFZVoiceFilter::Mode m>
void SFZVoiceFilter::runStage (float* x, int count, State& st) const noexcept
{
    // Two samples per step: the state two samples on comes straight from the state now (through
    // the squared transition), so the loop-carried chain is half as long; the state between them
    // only feeds the outputs.
    float ic1 = st.s1, ic2 = st.s2;
    int n = 0;
    for (; n + 1 < count; n += 2)
    {
        const float x0 = x[n], x1 = x[n + 1];
        const float mid1 = c11 * ic1 + c12 * ic2 + d1 * x0;
        const float mid2 = c21 * ic1 + c22 * ic2 + d2 * x0;
        const float next1 = p11 * ic1 + p12 * ic2 + (q1 * x0 + d1 * x1);
        const float next2 = p21 * ic1 + p22 * ic2 + (q2 * x0 + d2 * x1);
        x[n] = output<m> (ic1, ic2, mid1, mid2, x0);
        x[n + 1] = output<m> (mid1, mid2, next1, next2, x1);
        ic1 = next1;
        ic2 = next2;
    }
    if (n < count)
    {
        const float x0 = x[n];
        const float next1 = c11 * ic1 + c12 * ic2 + d1 * x0;
        const float next2 = c21 * ic1 + c22 * ic2 + d2 * x0;
        x[n] = output<m> (ic1, ic2, next1, next2, x0);
        ic1 = next1;
        ic2 = next2;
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
