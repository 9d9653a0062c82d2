// FFmpeg demuxing and decoding behind juce::AudioFormatReader: stream I/O through an AVIOContext,
// exact length, frame-accurate positioning after seeks, conversion to float.
#include "audio/FFmpegAudioReader.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace
{
constexpr int ioBufferSize = 32768;
// AAC and MP3 frames overlap their neighbours; decoding this much before a seek target makes the
// target frames come out exactly as in a straight decode.
constexpr juce::int64 seekPreRoll = 2048;

int readPacket (void* opaque, uint8_t* buffer, int size)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const int got = stream->read (buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekStream (void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto total = stream->getTotalLength();
    if (whence & AVSEEK_SIZE)
        return total >= 0 ? total : -1;

    juce::int64 target = offset;
    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET: break;
        case SEEK_CUR: target += stream->getPosition(); break;
        case SEEK_END: if (total < 0) return -1; target += total; break;
        default: return -1;
    }
    return stream->setPosition (target) ? target : -1;
}

float sampleAsFloat (const AVFrame& f, AVSampleFormat fmt, int channel, int index, int channels) noexcept
{
    const bool planar = av_sample_fmt_is_planar (fmt) != 0;
    const uint8_t* plane = f.extended_data[planar ? channel : 0];
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt (fmt))
    {
        case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*> (plane)[at];
        case AV_SAMPLE_FMT_DBL: return (float) reinterpret_cast<const double*> (plane)[at];
        case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*> (plane)[at] / 32768.0f;
        case AV_SAMPLE_FMT_S32: return (float) (reinterpret_cast<const int32_t*> (plane)[at] / 2147483648.0);
        case AV_SAMPLE_FMT_U8:  return (plane[at] - 128) / 128.0f;
        default: return 0.0f;
    }
}
} // namespace

struct FFmpegAudioReader::Decoder
{
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    AVRational timeBase { 1, 1 };
    juce::int64 startTime = 0;
    int rate = 0;
    int channels = 0;

    juce::AudioBuffer<float> pending;  // the most recently decoded frame, converted
    juce::int64 pendingStart = 0;
    int pendingCount = 0;
    juce::int64 nextPosition = 0;      // file position of the frame the decoder gives next
    bool syncToTimestamp = false;      // true after a seek: the next frame's timestamp says where we are
    bool flushed = false;
    bool finished = false;

    ~Decoder()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
        if (io != nullptr)
            av_freep (&io->buffer);
        avio_context_free (&io);
    }

    bool open (juce::InputStream& stream)
    {
        auto* buffer = static_cast<uint8_t*> (av_malloc (ioBufferSize));
        if (buffer == nullptr)
            return false;
        io = avio_alloc_context (buffer, ioBufferSize, 0, &stream, readPacket, nullptr, seekStream);
        if (io == nullptr)
        {
            av_free (buffer);
            return false;
        }

        format = avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input (&format, nullptr, nullptr, nullptr) < 0)
            return false; // avformat_open_input frees the context on failure
        if (avformat_find_stream_info (format, nullptr) < 0)
            return false;

        const AVCodec* decoderCodec = nullptr;
        streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoderCodec, 0);
        if (streamIndex < 0 || decoderCodec == nullptr)
            return false;

        auto* st = format->streams[streamIndex];
        if (! openCodec())
            return false;

        packet = av_packet_alloc();
        frame = av_frame_alloc();
        timeBase = st->time_base;
        startTime = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        rate = codec->sample_rate;
        channels = codec->ch_layout.nb_channels;
        return packet != nullptr && frame != nullptr && rate > 0 && channels > 0;
    }

    /** A fresh decoder: after a seek it must start from the same state as at the top of the file,
        which flushing alone does not give (the AAC decoder keeps window state). */
    bool openCodec()
    {
        avcodec_free_context (&codec);
        const auto* st = format->streams[streamIndex];
        const AVCodec* decoderCodec = avcodec_find_decoder (st->codecpar->codec_id);
        codec = decoderCodec != nullptr ? avcodec_alloc_context3 (decoderCodec) : nullptr;
        if (codec == nullptr || avcodec_parameters_to_context (codec, st->codecpar) < 0)
            return false;
        codec->pkt_timebase = st->time_base;
        return avcodec_open2 (codec, decoderCodec, nullptr) >= 0;
    }

    /** Exact length in frames. MP4-family containers state it in their edit list, while their
        decoders leave the tail padding in; other containers (MP3 with its encoder-delay header,
        Ogg, ...) are trimmed by the decoder itself, so counting decoded frames is exact. */
    juce::int64 measureLength()
    {
        const auto* st = format->streams[streamIndex];
        const bool editListContainer = juce::String (format->iformat->name).contains ("mp4");
        if (editListContainer && st->duration != AV_NOPTS_VALUE && st->duration > 0)
            return av_rescale_q (st->duration, timeBase, AVRational { 1, rate });

        juce::int64 total = 0;
        while (decodeNext())
            total = pendingStart + pendingCount;
        rewind();
        return total;
    }

    void rewind()
    {
        seekNear (0);
        nextPosition = 0;
    }

    void seekNear (juce::int64 target)
    {
        // The pre-roll may reach before 0: near the start this lands on the encoder-priming packet,
        // so the first frames decode exactly as they do when reading from the top.
        const auto from = target - seekPreRoll;
        const auto ts = av_rescale_q (from, AVRational { 1, rate }, timeBase) + startTime;
        if (av_seek_frame (format, streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
            avformat_seek_file (format, streamIndex, INT64_MIN, ts, INT64_MAX, 0);
        pendingCount = 0;
        flushed = false;
        finished = ! openCodec(); // without a decoder the rest reads as silence
        syncToTimestamp = true;
    }

    /** Decodes the next frame into `pending`; false at the end of the stream or on an error. */
    bool decodeNext()
    {
        while (! finished)
        {
            const int got = avcodec_receive_frame (codec, frame);
            if (got == 0)
            {
                storeFrame();
                av_frame_unref (frame);
                return true;
            }
            if (got != AVERROR (EAGAIN))
            {
                finished = true;
                break;
            }
            if (flushed)
            {
                finished = true;
                break;
            }

            const int read = av_read_frame (format, packet);
            if (read < 0)
            {
                avcodec_send_packet (codec, nullptr);
                flushed = true;
                continue;
            }
            if (packet->stream_index == streamIndex)
                avcodec_send_packet (codec, packet); // a corrupt packet is skipped
            av_packet_unref (packet);
        }
        return false;
    }

    void storeFrame()
    {
        juce::int64 position = nextPosition;
        const auto ts = frame->best_effort_timestamp;
        if (syncToTimestamp && ts != AV_NOPTS_VALUE)
            position = av_rescale_q (ts - startTime, timeBase, AVRational { 1, rate });
        syncToTimestamp = false;

        const int count = frame->nb_samples;
        const auto fmt = (AVSampleFormat) frame->format;
        const int frameChannels = frame->ch_layout.nb_channels;
        if (pending.getNumSamples() < count)
            pending.setSize (channels, count, false, false, true);

        for (int ch = 0; ch < channels; ++ch)
        {
            float* out = pending.getWritePointer (ch);
            const int sourceChannel = juce::jmin (ch, frameChannels - 1);
            for (int i = 0; i < count; ++i)
                out[i] = sampleAsFloat (*frame, fmt, sourceChannel, i, frameChannels);
        }

        pendingStart = position;
        pendingCount = count;
        nextPosition = position + count;
    }
};

FFmpegAudioReader::FFmpegAudioReader (juce::InputStream* source)
    : juce::AudioFormatReader (source, "FFmpeg audio")
{
    auto d = std::make_unique<Decoder>();
    if (source == nullptr || ! d->open (*source))
        return;

    sampleRate = d->rate;
    numChannels = (unsigned int) d->channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = d->measureLength();
    decoder = std::move (d);
}

FFmpegAudioReader::~FFmpegAudioReader() = default;

bool FFmpegAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
{
    auto& d = *decoder;
    auto position = startSampleInFile;
    int written = 0;
    int seeks = 0;

    while (written < numSamples && position < lengthInSamples)
    {
        if (d.pendingCount > 0 && position >= d.pendingStart && position < d.pendingStart + d.pendingCount)
        {
            const int offset = (int) (position - d.pendingStart);
            const int n = (int) juce::jmin ((juce::int64) (d.pendingCount - offset), (juce::int64) (numSamples - written),
                                            lengthInSamples - position);
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destChannels[ch] != nullptr)
                    juce::FloatVectorOperations::copy (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + written,
                                                       d.pending.getReadPointer (juce::jmin (ch, d.channels - 1), offset), n);
            written += n;
            position += n;
            continue;
        }

        // Behind what was decoded, or far ahead of it: seek near the target. A seek that landed
        // past the target (coarse seek points) falls back to decoding from the start once.
        const bool behind = position < d.nextPosition;
        const bool farAhead = position > d.nextPosition + d.rate;
        if (behind || (farAhead && seeks == 0))
        {
            if (seeks == 0)
                d.seekNear (position);
            else if (seeks == 1)
                d.rewind();
            else
                break;
            ++seeks;
        }

        if (! d.decodeNext())
            break;
    }

    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destChannels[ch] != nullptr && written < numSamples)
            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + written,
                                                numSamples - written);
    return true;
}
