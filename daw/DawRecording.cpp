// The timeline's recordings: a track's input take to a mono WAV, the notes captured on a MIDI
// track turned into a clip, and the master mix to a stereo WAV; the page paths they write to.
// The audio thread only pushes blocks into the recordings' FIFOs (recordTrackInputs here, the
// master tap in the render); files are opened, completed and renamed on the message thread.
#include "daw/DawEngine.h"

#include "audio/PagePaths.h"
#include "audio/WriteTargets.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace
{
constexpr int takeStreamBufferBytes = 32768;
constexpr int masterStreamBufferBytes = 16384;
constexpr double fallbackSampleRate = 48000.0;

const char* const recordingsFolderName = "QOR_Recordings";

/** The take folder: "QOR_Recordings" of the root folder when it may and can be written, else of
    a fallback folder: the program's data folder for a root outside the folders the program writes
    in (the page makes the instruments folder the root), the user's documents folder otherwise.
    tag names the choice for the message. An empty File when none exists. */
juce::File takeFolder (const juce::String& rootPath, juce::String& tag)
{
    auto fallback = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (rootPath.isNotEmpty() && juce::File::isAbsolutePath (rootPath))
    {
        if (const auto root = audio::writableFolder (rootPath))
        {
            const auto folder = root->getChildFile (recordingsFolderName);
            folder.createDirectory();
            if (folder.isDirectory() && folder.hasWriteAccess())
            {
                tag = " [rootPath] ";
                return folder;
            }
        }
        else
        {
            fallback = audio::programDataFolder();
        }
    }
    const auto folder = fallback.getChildFile (recordingsFolderName);
    folder.createDirectory();
    tag = " [Documentos] ";
    return folder;
}

/** "TrackRec_<slot>_<local time>.wav"; a second take within the same second gets "_2", "_3", ...
    instead of replacing (or running into) the earlier one. */
juce::File newTakeFile (const juce::File& folder, int slot)
{
    const auto stem = "TrackRec_" + juce::String (slot) + "_" + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    auto file = folder.getChildFile (stem + ".wav");
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + "_" + juce::String (n) + ".wav");
    return file;
}
} // namespace

juce::File dawResolveOutFile (const juce::String& text)
{
    const auto cleaned = audio::cleanPagePath (text);
    if (cleaned.isEmpty())
        return {};
    // Normalised first: juce::File drops the root when ".." climbs past it ("/../tmp/x.wav") and
    // takes the rest from the working folder, where the file system reads "/.." as "/".
    const auto file = juce::File::isAbsolutePath (cleaned)
                          ? juce::File (juce::String (std::filesystem::path (cleaned.toStdString()).lexically_normal().string()))
                          : juce::File::getCurrentWorkingDirectory().getChildFile (cleaned);
    file.getParentDirectory().createDirectory();
    return file;
}

// --- Track takes ---------------------------------------------------------------------------------------

void DawEngine::startAudioRecording (int slot, int inputChannel)
{
    auto* track = model.activeTrack (slot);
    if (track == nullptr || track->type.load() != DawTrack::audioTrack)
    {
        model.setLoadLog ("REC ERRO: slot " + juce::String (slot) + " invalido ou nao e faixa de audio.");
        return;
    }
    track->inputChannel = inputChannel;

    // A take already running is completed first: its file keeps a valid header, and the new
    // take's name is chosen after it exists.
    if (auto running = track->recordWriter.replace (nullptr))
        running->finish();

    juce::String tag;
    const auto folder = takeFolder (model.getRootPath(), tag);
    if (! folder.isDirectory())
    {
        model.setLoadLog ("REC ERRO: nao foi possivel criar a pasta de gravacoes: " + folder.getFullPathName());
        return;
    }
    const auto file = newTakeFile (folder, slot);

    const double deviceRate = transport.deviceSampleRate.load(), engineRate = transport.sampleRate.load();
    const double rate = deviceRate > 0.0 ? deviceRate : (engineRate > 0.0 ? engineRate : fallbackSampleRate);
    DawRecordingWriter::OpenResult result;
    auto writer = DawRecordingWriter::open (file, rate, juce::AudioChannelSet::mono(), takeStreamBufferBytes,
                                            recorderThread, result);
    if (result == DawRecordingWriter::OpenResult::fileNotCreated)
    {
        model.setLoadLog ("REC ERRO: ficheiro nao criado em " + file.getFullPathName());
        return;
    }
    if (writer == nullptr)
    {
        model.setLoadLog ("REC ERRO: WavAudioFormat recusou (sr=" + juce::String (rate, 0) + ").");
        return;
    }

    track->recordWriter.replace (std::move (writer));
    model.setLoadLog ("REC OK: slot " + juce::String (slot) + " in=" + juce::String (inputChannel) + " sr="
                      + juce::String (rate, 0) + tag + file.getFullPathName());
}

juce::String DawEngine::stopAudioRecording (int slot)
{
    if (! DawProjectModel::isSlot (slot))
        return {};
    auto writer = model.tracks[(size_t) slot].recordWriter.replace (nullptr);
    if (writer == nullptr)
        return {};
    const auto saved = writer->finish();
    if (saved == juce::File())
    {
        model.setLoadLog (juce::String::fromUTF8 ("ℹ️ Gravação vazia — nada foi salvo."));
        return {};
    }
    model.setLoadLog (juce::String::fromUTF8 ("✅ Gravação salva."));
    return saved.getFullPathName();
}

bool DawEngine::isTrackRecording (int slot) const noexcept
{
    return DawProjectModel::isSlot (slot) && model.tracks[(size_t) slot].recordWriter.isRecording();
}

void DawEngine::recordTrackInputs (const float* const* inputs, int numInputs, int numSamples) noexcept
{
    // Every block is handed over whatever the transport does, and apart from the structure
    // lock: a block the mix skips is still recorded.
    for (auto& track : model.tracks)
    {
        if (! track.recordWriter.isRecording())
            continue;
        const int input = track.inputChannel.load();
        if (input >= 0 && input < numInputs && inputs[input] != nullptr)
            track.recordWriter.write (inputs + input, numSamples);
    }
}

// --- MIDI capture --------------------------------------------------------------------------------------

void DawEngine::startMidiCapture (int slot)
{
    auto* track = model.activeTrack (slot);
    if (track == nullptr)
        return;
    if (track->type.load() != DawTrack::midiTrack)
    {
        model.setLoadLog (juce::String::fromUTF8 ("❌ ERRO (rec): captura MIDI só em faixas MIDI."));
        return;
    }
    track->armCapture();
    model.setLoadLog (juce::String::fromUTF8 ("⏺️ Captura MIDI armada no slot ") + juce::String (slot) + ".");
}

void DawEngine::cancelMidiCapture (int slot)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].cancelCapture();
}

bool DawEngine::isMidiCaptureArmed (int slot) const noexcept
{
    return DawProjectModel::isSlot (slot) && model.tracks[(size_t) slot].captureArmed.load();
}

int DawEngine::stopMidiCapture (int slot, double gridBeats)
{
    auto* track = model.activeTrack (slot);
    if (track == nullptr)
        return -1;
    const auto events = track->takeCapture();

    const int numerator = transport.timeSigNumerator.load(), denominator = transport.timeSigDenominator.load();
    double barBeats = 4.0 / std::max (denominator, 1) * numerator;
    if (! (barBeats > 0.0))
        barBeats = 4.0;
    const double grid = std::isfinite (gridBeats) ? gridBeats : 0.0;

    auto notes = dawcapture::notesFromEvents (events, grid);
    if (notes.empty())
    {
        model.setLoadLog (juce::String::fromUTF8 ("ℹ️ Captura encerrada sem notas — nenhum clip criado."));
        return -1;
    }
    const int id = track->addClip (dawcapture::clipAroundNotes (std::move (notes), barBeats));
    // Like every other clip addition, so a page that watches "rev" reads the new clip.
    model.bumpRevision();
    model.setLoadLog (juce::String::fromUTF8 ("✅ Take gravado: clip ") + juce::String (id) + " no slot "
                      + juce::String (slot) + ".");
    return id;
}

// --- Master recording ----------------------------------------------------------------------------------

bool DawEngine::startMasterRecording (const juce::String& path)
{
    stopMasterRecording();

    const double rate = transport.deviceSampleRate.load();
    if (! (rate > 0.0))
    {
        model.setLoadLog ("MASTER REC ERRO: device sem sample rate.");
        return false;
    }

    const auto file = dawResolveOutFile (path);
    DawRecordingWriter::OpenResult result = DawRecordingWriter::OpenResult::fileNotCreated;
    std::unique_ptr<DawRecordingWriter> writer;
    if (file != juce::File() && ! file.isDirectory())
        writer = DawRecordingWriter::open (file, rate, juce::AudioChannelSet::stereo(), masterStreamBufferBytes,
                                           recorderThread, result);
    if (result == DawRecordingWriter::OpenResult::fileNotCreated)
    {
        model.setLoadLog (juce::String::fromUTF8 ("MASTER REC ERRO: não abriu ") + file.getFullPathName());
        return false;
    }
    if (writer == nullptr)
    {
        model.setLoadLog ("MASTER REC ERRO: WavAudioFormat recusou.");
        return false;
    }

    masterRecorder.replace (std::move (writer));
    model.setLoadLog (juce::String::fromUTF8 ("⏺ MASTER REC (DAW): ") + file.getFileName());
    return true;
}

juce::String DawEngine::stopMasterRecording()
{
    auto writer = masterRecorder.replace (nullptr);
    if (writer == nullptr)
        return {};
    const auto saved = writer->finish();
    if (saved == juce::File())
        return {};
    model.setLoadLog (juce::String::fromUTF8 ("⏹ MASTER REC (DAW) salvo: ") + saved.getFileName());
    return saved.getFullPathName();
}

void DawEngine::finishAllRecordings()
{
    stopMasterRecording();
    for (auto& track : model.tracks)
        if (auto writer = track.recordWriter.replace (nullptr))
            writer->finish();
}
