// The live-pads exports as files: the render written as a 16-bit stereo WAV or encoded to MP3 while
// it runs. A second export is refused before any file is touched; the output goes to a temporary
// sibling that replaces the target only when the whole render was written.
#include "audio/AtomicFileWriter.h"
#include "audio/BorrowedOutputStream.h"
#include "audio/Mp3Encoder.h"
#include "audio/PagePaths.h"
#include "studio/StudioEngine.h"

juce::String StudioEngine::finishExport (bool rendered, bool written, const juce::File& file)
{
    if (! rendered)
    {
        dropLivePadsClaim();
        return {};
    }
    if (! written)
    {
        // The render may have gone well and the file still not reached the disk whole.
        exportProgress = 0.0f;
        setEngineLog (juce::String::fromUTF8 ("❌ Export Live Pads interrompido."));
        return {};
    }
    return file.getFullPathName();
}

juce::File StudioEngine::lpResolveOutFile (const juce::String& cleanedPath)
{
    const auto tidy = audio::tidyCleanedPath (cleanedPath);
    return juce::File::isAbsolutePath (tidy) ? juce::File (tidy) : juce::File();
}

juce::String StudioEngine::exportLivePadsProjectToWav (const juce::String& path)
{
    const auto plan = claimLivePadsRender();
    if (! plan.has_value())
        return {};

    const auto file = lpResolveOutFile (path);
    bool rendered = false;
    const bool written = file != juce::File() && audio::writeFileAtomically (file, [&] (juce::OutputStream& out) {
        std::unique_ptr<juce::AudioFormatWriter> writer;
        const auto prepare = [&] (double rate, juce::int64) {
            auto stream = std::make_unique<audio::BorrowedOutputStream> (out);
            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), rate, juce::AudioChannelSet::stereo(), 16, {}, 0));
            if (writer != nullptr)
                stream.release();
            return writer != nullptr;
        };
        const auto sink = [&] (const juce::AudioBuffer<float>& block, int numSamples) {
            return writer->writeFromAudioSampleBuffer (block, 0, numSamples);
        };

        rendered = true;
        const bool ok = runClaimedLivePadsRender (*plan, prepare, sink);
        writer.reset(); // completes the header
        return ok;
    });

    return finishExport (rendered, written, file);
}

juce::String StudioEngine::exportLivePadsProjectToMp3 (const juce::String& path, int kbps)
{
    const auto plan = claimLivePadsRender();
    if (! plan.has_value())
        return {};

    const auto file = lpResolveOutFile (path);
    bool rendered = false;
    const bool written = file != juce::File() && audio::writeFileAtomically (file, [&] (juce::OutputStream& out) {
        std::unique_ptr<audio::LameMp3Encoder> encoder;
        const auto prepare = [&] (double rate, juce::int64) {
            encoder = std::make_unique<audio::LameMp3Encoder> (2, (int) rate, kbps, 2);
            return encoder->isReady();
        };
        const auto sink = [&] (const juce::AudioBuffer<float>& block, int numSamples) {
            return encoder->encode (block.getReadPointer (0), block.getReadPointer (1), numSamples, out);
        };

        rendered = true;
        return runClaimedLivePadsRender (*plan, prepare, sink) && encoder->flush (out);
    });

    return finishExport (rendered, written, file);
}
