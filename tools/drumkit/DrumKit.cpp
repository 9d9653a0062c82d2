// Drum kit layout (General MIDI note numbers) and the files that describe it.
#include "DrumKit.h"
#include "DrumSynthesis.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>

namespace drumkit
{
namespace
{
// Bit depth of every WAV the kit writes.
constexpr int kBitsPerSample = 24;

enum class Choke
{
    none,
    // Pieces in this group are written with group=1 off_by=1.
    hiHat, // all hi-hat pieces share one exclusive group: a new hat stops the ringing one
};

// One kit sound: its MIDI note, the name used for both its file and its region, its pan, its choke
// group, and a function that renders its mono samples at a given sample rate.
struct Piece
{
    int note;
    const char* name;
    int pan; // -100 (left) .. 100 (right), drummer's perspective
    Choke choke;
    std::function<Samples (double)> synthesise;
};

// One piece per note. The last argument to crash and ride is the noise seed, set to the note
// number, so the two crashes and the two rides each get different noise.
std::vector<Piece> kitPieces()
{
    return {
        { 35, "kick_acoustic", 0, Choke::none, [] (double sr) { return kick (sr, 130.0f, 42.0f, 0.16f); } },
        { 36, "kick", 0, Choke::none, [] (double sr) { return kick (sr, 160.0f, 50.0f, 0.12f); } },
        { 37, "side_stick", 0, Choke::none, [] (double sr) { return sideStick (sr); } },
        { 38, "snare", 0, Choke::none, [] (double sr) { return snare (sr, 185.0f, 1500.0f, 0.08f); } },
        { 39, "clap", 0, Choke::none, [] (double sr) { return clap (sr); } },
        { 40, "snare_electric", 0, Choke::none, [] (double sr) { return snare (sr, 210.0f, 2500.0f, 0.06f); } },
        { 41, "tom_floor_low", 35, Choke::none, [] (double sr) { return tom (sr, 82.0f); } },
        { 42, "hihat_closed", -30, Choke::hiHat, [] (double sr) { return hiHat (sr, 0.025f, 0.8f); } },
        { 43, "tom_floor_high", 30, Choke::none, [] (double sr) { return tom (sr, 98.0f); } },
        { 44, "hihat_pedal", -30, Choke::hiHat, [] (double sr) { return hiHat (sr, 0.035f, 0.6f); } },
        { 45, "tom_low", 15, Choke::none, [] (double sr) { return tom (sr, 110.0f); } },
        { 46, "hihat_open", -30, Choke::hiHat, [] (double sr) { return hiHat (sr, 0.18f, 0.8f); } },
        { 47, "tom_low_mid", 5, Choke::none, [] (double sr) { return tom (sr, 131.0f); } },
        { 48, "tom_high_mid", -5, Choke::none, [] (double sr) { return tom (sr, 147.0f); } },
        { 49, "crash", -40, Choke::none, [] (double sr) { return crash (sr, 0.0f, 49); } },
        { 50, "tom_high", -15, Choke::none, [] (double sr) { return tom (sr, 175.0f); } },
        { 51, "ride", 40, Choke::none, [] (double sr) { return ride (sr, 620.0f, 51); } },
        { 54, "tambourine", 20, Choke::none, [] (double sr) { return tambourine (sr); } },
        { 56, "cowbell", 10, Choke::none, [] (double sr) { return cowbell (sr); } },
        { 57, "crash_2", 45, Choke::none, [] (double sr) { return crash (sr, 1.0f, 57); } },
        { 59, "ride_2", 40, Choke::none, [] (double sr) { return ride (sr, 700.0f, 59); } },
    };
}

// Writes a mono 24-bit WAV. Any existing file is deleted first, because a JUCE FileOutputStream
// opened on an existing file writes after its current end.
bool writeWav (const juce::File& file, const Samples& samples, double sampleRate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;

    // The writer receives the raw stream. Ownership is released only after the writer exists, so
    // if creation fails the unique_ptr still frees the stream.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 1, kBitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // owned by the writer

    // A single channel pointing at the sample buffer. The sample count is narrowed to int for the
    // writer.
    const float* channels[] = { samples.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

// For example, hihat_open gives "<region> sample=<folder>/hihat_open.wav key=46 loop_mode=one_shot
// pan=-30 group=1 off_by=1". A centred piece omits pan, and a piece outside the hat group omits
// group and off_by.
juce::String regionLine (const Piece& piece)
{
    // One-shot: drum hits play out whatever the note length.
    juce::String line ("<region> sample=" + juce::String (kSampleFolderName) + "/" + piece.name + ".wav"
                       + " key=" + juce::String (piece.note) + " loop_mode=one_shot");
    if (piece.pan != 0)
        line << " pan=" << piece.pan;
    if (piece.choke == Choke::hiHat)
        line << " group=1 off_by=1";
    return line;
}

juce::String sfzText (const std::vector<Piece>& pieces)
{
    // The signature comes first, then two comment lines and a blank line. After that comes one
    // region per piece in table order, and the text ends with a newline.
    juce::StringArray lines { kSfzSignature,
                              "// General MIDI percussion kit: synthesised one-shots, one sample per note.",
                              "// Hi-hats share exclusive group 1.",
                              "" };
    for (const auto& piece : pieces)
        lines.add (regionLine (piece));
    return lines.joinIntoString ("\n") + "\n";
}
} // namespace

// Returns an empty string on success. Otherwise it stops at the first failure and returns a
// message naming the folder or file that failed.
juce::String writeKit (const juce::File& outputFolder, double sampleRate)
{
    const auto sampleFolder = outputFolder.getChildFile (kSampleFolderName);
    if (! sampleFolder.createDirectory())
        return "cannot create folder " + sampleFolder.getFullPathName();

    // Each piece is rendered at the requested rate just before it is written, so only one sample
    // buffer exists at a time.
    const auto pieces = kitPieces();
    for (const auto& piece : pieces)
    {
        const auto file = sampleFolder.getChildFile (juce::String (piece.name) + ".wav");
        if (! writeWav (file, piece.synthesise (sampleRate), sampleRate))
            return "cannot write " + file.getFullPathName();
    }

    // The SFZ comes last: its presence means the kit is complete.
    const auto sfz = outputFolder.getChildFile (kSfzFileName);
    // The text is written without UTF-16 or a byte-order mark, with "\n" line endings on every
    // platform.
    if (! sfz.replaceWithText (sfzText (pieces), false, false, "\n"))
        return "cannot write " + sfz.getFullPathName();
    return {};
}
} // namespace drumkit
