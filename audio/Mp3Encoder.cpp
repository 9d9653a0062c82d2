// libmp3lame behind a small RAII wrapper.
#include "audio/Mp3Encoder.h"

#include <lame/lame.h>

namespace audio
{
struct LameMp3Encoder::LameHandle
{
    lame_global_flags* flags = nullptr;
    // True only when lame_init_params accepted the settings; encode and flush both check it before
    // touching lame.
    bool ready = false;
    ~LameHandle()
    {
        if (flags != nullptr)
            lame_close (flags);
    }
};

namespace
{
// Room for what one flush returns; it is also the slack added to every encode bound.
constexpr size_t flushBytes = 7200;
}

LameMp3Encoder::LameMp3Encoder (int numChannels, int sampleRate, int kbps, int quality)
    : lame (std::make_unique<LameHandle>())
{
    lame->flags = lame_init();
    if (lame->flags == nullptr)
        return;

    // Any channel count of 2 or more is encoded as stereo, anything less as mono.
    const bool stereo = numChannels >= 2;
    lame_set_num_channels (lame->flags, stereo ? 2 : 1);
    lame_set_in_samplerate (lame->flags, sampleRate);
    lame_set_brate (lame->flags, kbps);
    lame_set_mode (lame->flags, stereo ? STEREO : MONO);
    lame_set_quality (lame->flags, quality);
    lame->ready = lame_init_params (lame->flags) >= 0;
}

LameMp3Encoder::~LameMp3Encoder() = default;

bool LameMp3Encoder::isReady() const noexcept { return lame->ready; }

void LameMp3Encoder::ensureBlock (size_t bytes)
{
    // Only grows, so the buffer settles at the largest size asked for and is reused by later
    // calls.
    if (bytes > blockSize)
    {
        block.realloc (bytes);
        blockSize = bytes;
    }
}

bool LameMp3Encoder::encode (const float* left, const float* right, int numFrames, juce::OutputStream& out)
{
    if (! isReady() || numFrames <= 0)
        return isReady();

    // lame's own bound for the worst case of one call.
    ensureBlock ((size_t) numFrames + (size_t) numFrames / 4 + flushBytes);
    // For mono, left is passed again as the right input, so lame never receives a null pointer.
    const int written = lame_encode_buffer_ieee_float (lame->flags, left, right != nullptr ? right : left, numFrames,
                                                       block.get(), (int) blockSize);
    if (written < 0)
        return false;
    // Zero bytes is normal while lame still buffers input; otherwise the result is whether the
    // stream took every byte.
    return written == 0 || out.write (block.get(), (size_t) written);
}

bool LameMp3Encoder::flush (juce::OutputStream& out)
{
    if (! isReady())
        return false;
    ensureBlock (flushBytes);
    const int written = lame_encode_flush (lame->flags, block.get(), (int) flushBytes);
    if (written < 0)
        return false;
    return written == 0 || out.write (block.get(), (size_t) written);
}
} // namespace audio
