// Ogg pages and packets through libogg, Vorbis packets through FFmpeg's decoder, the stream's
// length and trimming from its granule positions (as libvorbisfile computes them), and JUCE's
// libvorbis reader for reads that jump.
#include "audio/VorbisAudioReader.h"
#include <ogg/ogg.h>
#include <cstring>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
}

namespace
{
constexpr int readChunk = 16384;
constexpr int idHeaderSize = 30;

std::uint32_t littleEndian32 (const unsigned char* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

bool isVorbisHeader (const ogg_packet& p, unsigned char type) noexcept
{
    return p.bytes >= 7 && p.packet[0] == type && std::memcmp (p.packet + 1, "vorbis", 6) == 0;
}

/** FFmpeg's Vorbis decoder takes the three header packets as Xiph-laced extradata. */
std::vector<std::uint8_t> xiphLaced (const std::vector<std::vector<std::uint8_t>>& headers)
{
    std::vector<std::uint8_t> out { 2 };
    for (size_t h = 0; h < 2; ++h)
    {
        auto size = headers[h].size();
        for (; size >= 255; size -= 255)
            out.push_back (255);
        out.push_back ((std::uint8_t) size);
    }
    for (const auto& h : headers)
        out.insert (out.end(), h.begin(), h.end());
    out.resize (out.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    return out;
}

/** The granule position of the stream's last complete page within the file's last bytes, or -1. */
juce::int64 lastGranule (juce::InputStream& in, long serial)
{
    const auto total = in.getTotalLength();
    if (total <= 0)
        return -1;
    for (juce::int64 window = 65536;; window *= 4)
    {
        const auto start = juce::jmax ((juce::int64) 0, total - window);
        juce::MemoryBlock bytes;
        if (! in.setPosition (start))
            return -1;
        in.readIntoMemoryBlock (bytes, total - start);
        auto* b = static_cast<unsigned char*> (bytes.getData());
        const auto size = (juce::int64) bytes.getSize();

        juce::int64 found = -1;
        for (juce::int64 i = 0; i + 27 <= size; ++i)
        {
            if (std::memcmp (b + i, "OggS", 4) != 0)
                continue;
            const int segments = b[i + 26];
            if (i + 27 + segments > size)
                break;
            long bodySize = 0;
            for (int s = 0; s < segments; ++s)
                bodySize += b[i + 27 + s];
            const long headerSize = 27 + segments;
            if (i + headerSize + bodySize > size)
                break;

            // A page only counts when its checksum holds: "OggS" may occur inside audio data.
            std::vector<unsigned char> header (b + i, b + i + headerSize);
            ogg_page page { header.data(), headerSize, b + i + headerSize, bodySize };
            ogg_page_checksum_set (&page);
            if (std::memcmp (header.data() + 22, b + i + 22, 4) != 0)
                continue;
            if (ogg_page_serialno (&page) == serial && ogg_page_granulepos (&page) != -1)
                found = ogg_page_granulepos (&page);
            i += headerSize + bodySize - 1;
        }
        if (found >= 0 || start == 0)
            return found;
    }
}
} // namespace

struct VorbisAudioReader::Decoder
{
    explicit Decoder (juce::InputStream& s) : in (s)
    {
        ogg_sync_init (&sync);
    }

    ~Decoder()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        if (streamStarted)
            ogg_stream_clear (&stream);
        ogg_sync_clear (&sync);
    }

    juce::InputStream& in;
    ogg_sync_state sync {};
    ogg_stream_state stream {};
    bool streamStarted = false;
    long serial = 0;
    std::vector<std::uint8_t> extradata;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int rate = 0;
    int channels = 0;

    juce::int64 length = 0;    // frames delivered, as libvorbis counts them
    juce::int64 skip = 0;      // decoded frames before the first delivered one
    juce::int64 decoded = 0;   // frames the decoder gave since the top of the stream
    bool ended = false;

    juce::AudioBuffer<float> pending; // the last decoded packet, in file positions
    juce::int64 pendingStart = 0;
    int pendingCount = 0;
    juce::int64 nextPosition = 0;     // file position of the next frame the decoder gives

    bool nextPage (ogg_page& page)
    {
        for (;;)
        {
            const int got = ogg_sync_pageout (&sync, &page);
            if (got == 1)
                return true;
            if (got < 0)
                continue; // skipped bytes to the next page
            char* buffer = ogg_sync_buffer (&sync, readChunk);
            const int read = buffer != nullptr ? in.read (buffer, readChunk) : 0;
            if (read <= 0)
                return false;
            ogg_sync_wrote (&sync, read);
        }
    }

    /** The stream's next packet; `lastPage` is set to the last page read for it, if any was. */
    bool nextPacket (ogg_packet& p, ogg_page* lastPage = nullptr)
    {
        for (;;)
        {
            const int got = ogg_stream_packetout (&stream, &p);
            if (got == 1)
                return true;
            if (got < 0)
                continue; // a hole in the data: go on after it
            ogg_page page;
            if (! nextPage (page))
                return false;
            if (ogg_page_serialno (&page) != serial)
                continue;
            ogg_stream_pagein (&stream, &page);
            if (lastPage != nullptr)
                *lastPage = page;
        }
    }

    bool openCodec()
    {
        avcodec_free_context (&codec);
        const AVCodec* vorbis = avcodec_find_decoder (AV_CODEC_ID_VORBIS);
        codec = vorbis != nullptr ? avcodec_alloc_context3 (vorbis) : nullptr;
        if (codec == nullptr)
            return false;
        codec->extradata = static_cast<std::uint8_t*> (av_mallocz (extradata.size()));
        if (codec->extradata == nullptr)
            return false;
        std::memcpy (codec->extradata, extradata.data(), extradata.size());
        codec->extradata_size = (int) (extradata.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        codec->sample_rate = rate;
        av_channel_layout_default (&codec->ch_layout, channels);
        return avcodec_open2 (codec, vorbis, nullptr) >= 0;
    }

    /** Back to the first audio packet, the decoder as at the top of the stream. */
    bool restart()
    {
        if (! in.setPosition (0))
            return false;
        ogg_sync_reset (&sync);
        ogg_stream_reset (&stream);
        ogg_packet p;
        for (int header = 0; header < 3; ++header)
            if (! nextPacket (p))
                return false;
        decoded = 0;
        pendingCount = 0;
        nextPosition = 0;
        ended = false;
        // A flushed Vorbis decoder takes the next packet as the first of a stream, as a fresh one
        // does, without parsing the codebooks again.
        avcodec_flush_buffers (codec);
        return true;
    }

    bool open()
    {
        ogg_page page;
        if (! nextPage (page) || ! ogg_page_bos (&page))
            return false;
        serial = ogg_page_serialno (&page);
        ogg_stream_init (&stream, (int) serial);
        streamStarted = true;
        ogg_stream_pagein (&stream, &page);

        std::vector<std::vector<std::uint8_t>> headers;
        for (const unsigned char type : { 1, 3, 5 })
        {
            ogg_packet p;
            if (! nextPacket (p) || ! isVorbisHeader (p, type))
                return false;
            headers.emplace_back (p.packet, p.packet + p.bytes);
        }
        if (headers[0].size() < idHeaderSize)
            return false;
        channels = headers[0][11];
        rate = (int) littleEndian32 (headers[0].data() + 12);
        if (channels < 1 || rate < 1)
            return false;
        extradata = xiphLaced (headers);

        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (packet == nullptr || frame == nullptr || ! openCodec() || codec->sample_fmt != AV_SAMPLE_FMT_FLTP)
            return false;

        // Where the first audio page with a granule position says its last packet ends, against
        // what the packets up to it decode to: libvorbisfile's start offset and trimming.
        juce::int64 firstGranule = -1;
        bool firstIsLast = false;
        while (firstGranule < 0)
        {
            ogg_packet p;
            ogg_page page {};
            if (! nextPacket (p, &page))
                break;
            countFrames (p);
            ogg_packet more;
            // Only the packets that end on this page count.
            while (ogg_stream_packetout (&stream, &more) == 1)
                countFrames (more);
            if (page.header != nullptr && ogg_page_granulepos (&page) != -1)
            {
                firstGranule = ogg_page_granulepos (&page);
                firstIsLast = ogg_page_eos (&page) != 0;
            }
        }
        const auto accumulated = decoded;
        const auto offset = juce::jmax ((juce::int64) 0, firstGranule - accumulated);
        // Samples cut off the start, unless that page is also the last: then the end is cut.
        skip = firstIsLast ? 0 : juce::jmax ((juce::int64) 0, accumulated - juce::jmax ((juce::int64) 0, firstGranule));

        const auto last = lastGranule (in, serial);
        if (last < 0)
            return false;
        length = juce::jmax ((juce::int64) 0, last - offset);
        return restart();
    }

    /** Decodes one packet only to count the frames it gives. */
    void countFrames (ogg_packet& p)
    {
        packet->data = p.packet;
        packet->size = (int) p.bytes;
        if (avcodec_send_packet (codec, packet) < 0)
            return; // a corrupt packet is skipped, as libvorbis does
        while (avcodec_receive_frame (codec, frame) == 0)
        {
            decoded += frame->nb_samples;
            av_frame_unref (frame);
        }
    }

    /** Decodes the next packet with output into `pending`; false at the end of the stream. */
    bool decodeNext()
    {
        while (! ended)
        {
            const int got = avcodec_receive_frame (codec, frame);
            if (got == 0)
            {
                store();
                av_frame_unref (frame);
                if (pendingCount > 0)
                    return true;
                continue;
            }
            ogg_packet p;
            if (! nextPacket (p))
            {
                ended = true;
                break;
            }
            packet->data = p.packet;
            packet->size = (int) p.bytes;
            avcodec_send_packet (codec, packet); // a corrupt packet is skipped
        }
        return false;
    }

    void store()
    {
        const int count = frame->nb_samples;
        const auto firstDecoded = decoded;
        decoded += count;

        // Decoder output [firstDecoded, decoded) is file position [firstDecoded - skip, ...).
        const auto from = juce::jmax (firstDecoded, skip);
        const auto to = juce::jmin (decoded, skip + length);
        pendingCount = (int) juce::jmax ((juce::int64) 0, to - from);
        pendingStart = from - skip;
        nextPosition = juce::jmax (nextPosition, pendingStart + pendingCount);
        if (pendingCount == 0)
            return;

        if (pending.getNumSamples() < pendingCount || pending.getNumChannels() != channels)
            pending.setSize (channels, juce::jmax (pendingCount, 8192), false, false, true);
        const auto offset = (int) (from - firstDecoded);
        const int frameChannels = frame->ch_layout.nb_channels;
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* source = reinterpret_cast<const float*> (frame->extended_data[juce::jmin (ch, frameChannels - 1)]);
            juce::FloatVectorOperations::copy (pending.getWritePointer (ch), source + offset, pendingCount);
        }
        if (decoded >= skip + length)
            ended = true;
    }
};

VorbisAudioReader::VorbisAudioReader (juce::InputStream* source)
    : juce::AudioFormatReader (source, "Ogg Vorbis (FFmpeg)")
{
    if (source == nullptr)
        return;
    auto d = std::make_unique<Decoder> (*source);
    if (! d->open())
        return;
    sampleRate = d->rate;
    numChannels = (unsigned int) d->channels;
    bitsPerSample = 16;
    usesFloatingPointData = true;
    lengthInSamples = d->length;
    decoder = std::move (d);
}

VorbisAudioReader::~VorbisAudioReader() = default;

bool VorbisAudioReader::readFromSeeker (int* const* destChannels, int numDestChannels, juce::int64 startSampleInFile,
                                        int numSamples)
{
    if (seeker == nullptr)
    {
        auto* file = dynamic_cast<juce::FileInputStream*> (input);
        if (file == nullptr)
            return false;
        seeker.reset (juce::OggVorbisAudioFormat().createReaderFor (file->getFile().createInputStream().release(), true));
        if (seeker == nullptr)
            return false;
    }
    return seeker->read (destChannels, numDestChannels, startSampleInFile, numSamples, false);
}

bool VorbisAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
{
    auto& d = *decoder;
    auto position = startSampleInFile;
    int written = 0;

    // A read that starts away from where the decoder is (behind it, or more than a second ahead)
    // goes to the seeking reader when the data comes from a file; otherwise the decoder starts
    // over or decodes up to it.
    const bool inPending = d.pendingCount > 0 && position >= d.pendingStart && position < d.pendingStart + d.pendingCount;
    const bool away = ! inPending && (position < d.nextPosition || position > d.nextPosition + d.rate);
    if (away && position < lengthInSamples)
    {
        juce::HeapBlock<int*> shifted ((size_t) numDestChannels);
        for (int ch = 0; ch < numDestChannels; ++ch)
            shifted[ch] = destChannels[ch] != nullptr ? destChannels[ch] + startOffsetInDestBuffer : nullptr;
        if (readFromSeeker (shifted.get(), numDestChannels, position, numSamples))
            return true;
        if (position < d.nextPosition && ! d.restart())
            return false;
    }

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
        if (! d.decodeNext())
            break;
    }

    // Past the end of the data (or of a damaged stream): silence.
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destChannels[ch] != nullptr && written < numSamples)
            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + written,
                                                numSamples - written);
    return true;
}
