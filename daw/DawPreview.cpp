// The engine's file preview operations: finding and opening the file, and the messages the page
// shows for them.
#include "daw/DawEngine.h"

#include "daw/DawPaths.h"

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** Samples the preview reads ahead of the playing position (about 2.7 s at 48 kHz). */
constexpr int previewReadAheadSamples = 131072;
} // namespace

bool DawEngine::startPreview (const juce::String& path, bool loop, double startSeconds)
{
    preview.stop();
    const auto file = dawpaths::resolveAgainstRoot (model.getRootPath(), path);
    if (! file.existsAsFile())
    {
        model.setLoadLog (utf8 ("❌ ERRO (preview): Áudio não encontrado: ") + path);
        return false;
    }
    std::unique_ptr<juce::AudioFormatReader> source (loaders.formatManager.createReaderFor (file));
    if (source == nullptr)
    {
        model.setLoadLog (utf8 ("❌ ERRO (preview): formato não suportado: ") + file.getFileName());
        return false;
    }

    // Nothing here waits for the disk: the player holds its start until the disk thread has
    // read the file's first samples there.
    auto buffered = std::make_unique<juce::BufferingAudioReader> (source.release(), loaders.diskThread,
                                                                  previewReadAheadSamples);
    buffered->setReadTimeout (0);
    // The reader it replaces is freed here, outside the lock the audio thread tries.
    preview.install (std::move (buffered), loop, startSeconds).reset();

    model.setLoadLog (utf8 ("🎧 Preview: ") + file.getFileName() + (loop ? " (loop)" : ""));
    return true;
}

void DawEngine::stopPreview() { preview.stop(); }

void DawEngine::seekPreview (double seconds) { preview.seek (seconds); }
