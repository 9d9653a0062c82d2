// WAV and MP3 exports of the timeline: one export at a time, refused before any file is touched;
// the render goes to a temporary sibling that replaces the target only when it is complete, so a
// failed export leaves an existing file as it was. Runs on the calling (worker) thread.
#include "daw/DawEngine.h"
#include "audio/BorrowedOutputStream.h"

#include "audio/AtomicFileWriter.h"
#include "audio/Mp3Encoder.h"
#include "audio/WavFacts.h"

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

constexpr int mp3Kbps = 192;
constexpr int mp3Quality = 2;
constexpr int wavBits = 16;

/** Holds the engine's export flag for one export; `owns` is false when another export had it. */
class ExportSession
{
public:
    explicit ExportSession (std::atomic<bool>& flagToHold) : flag (flagToHold)
    {
        bool expected = false;
        owns = flag.compare_exchange_strong (expected, true);
    }
    ~ExportSession()
    {
        if (owns)
            flag = false;
    }
    bool owns = false;

private:
    std::atomic<bool>& flag;
    JUCE_DECLARE_NON_COPYABLE (ExportSession)
};

/** The file a stream of the atomic writer writes (its temporary sibling). */
juce::File fileOf (juce::OutputStream& stream)
{
    auto* file = dynamic_cast<juce::FileOutputStream*> (&stream);
    return file != nullptr ? file->getFile() : juce::File();
}
} // namespace

juce::String DawEngine::exportProjectToWav (const juce::String& path)
{
    return exportThroughTemporary (path, "EXPORT ERRO: não abriu WAV.", [this] (juce::OutputStream& out) {
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::int64 total = 0;
        const auto prepare = [&] (double rate, juce::int64 totalSamples) {
            total = totalSamples;
            auto borrowed = std::make_unique<audio::BorrowedOutputStream> (out);
            writer.reset (juce::WavAudioFormat().createWriterFor (borrowed.get(), rate, 2, wavBits, {}, 0));
            if (writer == nullptr)
            {
                model.setLoadLog (utf8 ("EXPORT ERRO: WavAudioFormat recusou."));
                return false;
            }
            borrowed.release();
            return true;
        };
        const auto sink = [&] (const juce::AudioBuffer<float>& block, int n) {
            return writer->writeFromFloatArrays (block.getArrayOfReadPointers(), 2, n) || failedToWrite();
        };
        if (! renderProjectOffline (prepare, sink))
            return false;
        // The writer completes the header when it goes; then the file must hold every frame.
        writer.reset();
        out.flush();
        const auto frames = audio::storedFrameCount (fileOf (out));
        return (frames.has_value() && *frames == total) || failedToWrite();
    });
}

juce::String DawEngine::exportProjectToMp3 (const juce::String& path)
{
    const auto written = exportThroughTemporary (path, "EXPORT ERRO: não abriu MP3.", [this] (juce::OutputStream& out) {
        std::unique_ptr<audio::LameMp3Encoder> encoder;
        const auto prepare = [&] (double rate, juce::int64) {
            encoder = std::make_unique<audio::LameMp3Encoder> (2, juce::roundToInt (rate), mp3Kbps, mp3Quality);
            if (encoder->isReady())
                return true;
            model.setLoadLog (utf8 ("EXPORT ERRO: LAME init."));
            return false;
        };
        const auto sink = [&] (const juce::AudioBuffer<float>& block, int n) {
            return encoder->encode (block.getReadPointer (0), block.getReadPointer (1), n, out) || failedToWrite();
        };
        return renderProjectOffline (prepare, sink) && (encoder->flush (out) || failedToWrite());
    });
    if (written.isNotEmpty())
        model.setLoadLog (utf8 ("✅ Export MP3 nativo: ") + juce::File (written).getFileName());
    return written;
}

juce::String DawEngine::exportThroughTemporary (const juce::String& path, const char* openFailure,
                                                const std::function<bool (juce::OutputStream&)>& writeContent)
{
    const ExportSession session (exporting);
    if (! session.owns)
    {
        model.setLoadLog (utf8 ("EXPORT ERRO: outra exportação em andamento."));
        return {};
    }
    exportCancelled = false;
    const auto target = dawResolveOutFile (path);
    bool opened = false;
    bool written = false;
    const bool replaced = target != juce::File()
                       && audio::writeFileAtomically (target, [&] (juce::OutputStream& out) {
                              opened = true;
                              written = writeContent (out);
                              return written;
                          });
    if (replaced)
        return target.getFullPathName();
    if (! opened)
        model.setLoadLog (utf8 (openFailure));
    else if (written)
        model.setLoadLog (utf8 ("EXPORT ERRO: não substituiu o arquivo: ") + target.getFileName());
    return {};
}

bool DawEngine::failedToWrite()
{
    model.setLoadLog (utf8 ("EXPORT ERRO: falha ao gravar (disco cheio?)."));
    return false;
}
