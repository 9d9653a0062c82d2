// Recording the master output to "QOR_Master_Record.wav" through a threaded writer, and turning a
// WAV (or AIFF) file into an MP3 with the shared LAME encoder. The recording is written to a hidden
// sibling and renamed over the previous recording only once it is complete.
#include "audio/AtomicFileWriter.h"
#include "audio/Mp3Encoder.h"
#include "audio/PagePaths.h"
#include "audio/WavFacts.h"
#include "audio/WriteTargets.h"
#include "studio/StudioEngine.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace
{
constexpr int writerFifoSamples = 96000;
constexpr int encodeBlock = 4096;

/** The root folder when it may and can be written; otherwise the program's data folder for a root
    outside the folders the program writes in (the page makes the instruments folder the root),
    the user's documents folder for no root or an unwritable one. */
juce::File recordingFolder (const juce::String& root)
{
    const auto cleaned = audio::tidyCleanedPath (root);
    auto fallback = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (cleaned.isNotEmpty() && juce::File::isAbsolutePath (cleaned))
    {
        if (const auto folder = audio::writableFolder (cleaned))
        {
            if (folder->isDirectory() && folder->hasWriteAccess())
                return *folder;
        }
        else
        {
            fallback = audio::programDataFolder();
        }
    }
    fallback.createDirectory();
    return fallback;
}

/** 44100 rather than 44100.0 for whole numbers. */
juce::String shortestText (double value)
{
    return value == std::floor (value) && std::abs (value) < 1.0e15 ? juce::String ((juce::int64) value) : juce::String (value);
}

juce::File fileFromCleanedPath (const juce::String& path)
{
    const auto tidy = audio::tidyCleanedPath (path);
    return juce::File::isAbsolutePath (tidy) ? juce::File (tidy) : juce::File();
}
} // namespace

void StudioEngine::startRecording()
{
    if (exportRunning.load())
    {
        setEngineLog (juce::String::fromUTF8 ("❌ ERRO: Exportação em curso; gravação recusada."));
        return;
    }

    const auto target = recordingFolder (getRootPath()).getChildFile ("QOR_Master_Record.wav");
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + ".recording");
    temporary.deleteFile();

    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (auto stream = std::make_unique<juce::FileOutputStream> (temporary, 16384); stream->openedOk())
    {
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, juce::AudioChannelSet::stereo(), 16, {}, 0));
        if (writer != nullptr)
            stream.release();
    }

    if (writer == nullptr)
    {
        temporary.deleteFile();
        setEngineLog (juce::String::fromUTF8 ("❌ ERRO: Falha ao aceder à memória para gravação."));
        return;
    }

    auto threaded = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), recorderThread,
                                                                               writerFifoSamples);
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> previous;
    juce::File previousTemporary;
    {
        const std::lock_guard<std::mutex> guard (masterWriterLock);
        previous = std::move (masterWriter);
        masterWriter = std::move (threaded);
        previousTemporary = std::exchange (masterRecordTemporary, temporary);
        masterRecordFile = target;
        masterRecording = true;
    }
    // A recording replaced by a new one of the same name is abandoned.
    previous.reset();
    if (previousTemporary != temporary)
        previousTemporary.deleteFile();
    setEngineLog (juce::String::fromUTF8 ("🔴 GRAVAÇÃO INICIADA: A captar Master Out (FIFO Lock-Free)..."));
}

juce::String StudioEngine::stopRecording()
{
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> finished;
    juce::File temporary, target;
    {
        const std::lock_guard<std::mutex> guard (masterWriterLock);
        masterRecording = false;
        finished = std::move (masterWriter);
        temporary = std::exchange (masterRecordTemporary, juce::File());
        target = masterRecordFile;
    }

    juce::String result;
    const bool wasRecording = finished != nullptr;
    if (wasRecording)
    {
        finished.reset(); // writes what is left in the FIFO and completes the file
        // Renamed in one step over the previous recording, and only when it holds audio.
        const auto frames = audio::storedFrameCount (temporary);
        if (frames.has_value() && *frames >= 1 && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            result = audio::fileUrlFor (target);
        else
            temporary.deleteFile();
    }

    const bool nothingSaved = wasRecording && result.isEmpty();
    setEngineLog (juce::String::fromUTF8 (nothingSaved ? "⏹️ GRAVAÇÃO PARADA. Nada foi gravado."
                                                       : "⏹️ GRAVAÇÃO PARADA. Ficheiro guardado com sucesso."));
    return result;
}

juce::String StudioEngine::encodeWavToMp3 (const juce::String& wavPath, const juce::String& mp3Path, int kbps)
{
    const auto in = fileFromCleanedPath (wavPath);
    const auto out = fileFromCleanedPath (mp3Path);
    // Each step replaces the log with its own message, so the log names the step a failed
    // conversion stopped at.
    const auto trace = [this] (const juce::String& step) { setEngineLog (step); };
    trace ("MP3 [1] entrou. in=" + in.getFullPathName());

    if (! in.existsAsFile())
    {
        trace (juce::String::fromUTF8 ("MP3 ERRO: WAV de origem inexistente: ") + in.getFullPathName());
        return {};
    }
    if (out == juce::File() || out == in)
    {
        // Writing over the source would destroy it before it is read.
        trace (juce::String::fromUTF8 ("MP3 ERRO: origem e destino são o mesmo ficheiro."));
        return {};
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (in));
    if (reader == nullptr)
    {
        trace (juce::String::fromUTF8 ("MP3 ERRO: não abriu o WAV."));
        return {};
    }

    const double sr = reader->sampleRate;
    const bool stereo = reader->numChannels >= 2;
    juce::int64 total = reader->lengthInSamples;
    if (const auto stored = audio::storedFrameCount (in); stored.has_value() && (total < 0 || total > *stored))
    {
        trace ("MP3 [2] AJUSTE total: header=" + juce::String (total) + " -> arquivo=" + juce::String (*stored));
        total = *stored;
    }
    else
    {
        trace ("MP3 [2] reader ok. sr=" + shortestText (sr) + " ch=" + (stereo ? "2" : "1") + " total="
                      + juce::String (total));
    }

    audio::LameMp3Encoder encoder (stereo ? 2 : 1, (int) sr, kbps, 2);
    if (! encoder.isReady())
    {
        trace ("MP3 ERRO: LAME init.");
        return {};
    }
    trace ("MP3 [3] LAME preparada (kbps=" + juce::String (kbps) + ")");

    juce::int64 position = 0;
    bool outputOpened = false;
    const bool written = audio::writeFileAtomically (out, [&] (juce::OutputStream& stream) {
        outputOpened = true;
        juce::AudioBuffer<float> buffer (stereo ? 2 : 1, encodeBlock);
        bool ok = true;
        while (ok && position < total)
        {
            const int n = (int) juce::jmin ((juce::int64) encodeBlock, total - position);
            reader->read (&buffer, 0, n, position, true, stereo);
            ok = encoder.encode (buffer.getReadPointer (0), buffer.getReadPointer (stereo ? 1 : 0), n, stream);
            position += n;
        }
        trace ("MP3 [4] loop terminou. pos=" + juce::String (position) + "/" + juce::String (total));
        return ok && encoder.flush (stream);
    });
    reader.reset();
    if (! outputOpened)
    {
        trace (juce::String::fromUTF8 ("MP3 ERRO: não abriu o MP3."));
        return {};
    }
    trace ("MP3 [5] streams fechados. ok=" + juce::String (written ? "1" : "0"));

    if (! written)
        return {};
    trace (juce::String::fromUTF8 ("✅ MP3 nativo (StudioEngine): ") + out.getFileName());
    return audio::fileUrlFor (out);
}
