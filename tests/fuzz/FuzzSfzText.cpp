// SFZ text through preprocessing (includes, defines) and loading, next to placeholder samples
// short enough to decode on every run.
#include "audio/AudioFormats.h"
#include "sampler/SFZLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>

namespace
{
// A folder named after the current time in milliseconds holds three 64-frame silent mono WAVs (a,
// b and samples/c) and inc.sfz, which fuzz texts may include.
struct Workspace
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("halvorin-fuzz-sfz-" + juce::String (juce::Time::getCurrentTime().toMilliseconds()));
    juce::AudioFormatManager formats;

    Workspace()
    {
        folder.createDirectory();
        formats.registerBasicFormats();
        for (const auto* name : { "a", "b", "samples/c" })
            writeSilence (folder.getChildFile (juce::String (name) + ".wav"));
        folder.getChildFile ("inc.sfz").replaceWithText ("<group> lokey=10 hikey=20\n<region> sample=b.wav\n");
    }

    ~Workspace() { folder.deleteRecursively(); }

    // Creates the parent folder first, because samples/c.wav sits one level down.
    void writeSilence (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> samples (1, 64);
        samples.clear();
        writer->writeFromAudioSampleBuffer (samples, 0, 64);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Built once per process and shared by every input, so the samples are written only once.
    static Workspace workspace;
    const auto sfz = workspace.folder.getChildFile ("fuzz.sfz");
    sfz.replaceWithData (data, size);
    // The samples subfolder is passed as the second argument. The load result is thrown away, so
    // only crashes, hangs or sanitizer reports count.
    SFZLoader::load (sfz, workspace.folder.getChildFile ("samples"), workspace.formats);
    return 0;
}
