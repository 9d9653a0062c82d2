// The gentle tanh clippers that end the chorus, phaser and flanger.
#pragma once

#include <cmath>

namespace effects::softclip
{
inline float chorus (float x) noexcept { return std::tanh (1.15f * x) / 1.15f; }
inline float sweep (float x) noexcept { return std::tanh (1.2f * x) / 1.2f; }
} // namespace effects::softclip
