// The project as an offline render plays it: a copy taken when the render starts, with its own
// tracks (voices that share the loaded samples, the MIDI clips copied, the audio clips reading the
// same files and reversed copies through readers of their own), its own effect chains built from
// the descriptions of the live ones, its own master chain, volume and fades, its own buffers and
// its own round-robin and random state. Nothing done to the project afterwards (edits, imports,
// instrument loads, transport requests, device restarts) reaches it, and it touches nothing of
// the live project, so the live callback keeps playing while it renders.
// Threads: `capture` runs on the render's thread and holds the project's locks only while it
// copies; afterwards the object belongs to that thread alone. Each track renders into its own
// buffer and the buffers are summed in slot order, so the tracks of a block could render on
// several threads and still give the same bytes.
#pragma once
#include "daw/DawProjectModel.h"
#include "audio/QorMasterBus.h"

#include <memory>
#include <vector>

class DawRenderProject
{
public:
    struct Format
    {
        double sampleRate = 48000.0;
        double bpm = 120.0;
        /** The longest block `renderBlock` takes. */
        int maxBlockSamples = 1024;
    };

    /** Where the copy opens its files and reads them ahead. */
    struct Files
    {
        juce::AudioFormatManager& formats;
        juce::TimeSliceThread& diskThread;
    };

    /** Copies the active tracks of the project and the master bus, then (without any of their
        locks) builds the copy's chains and opens its files. Null, with the reason in `failure`,
        when the file of a ready audio clip (or its reversed copy) no longer opens. */
    static std::unique_ptr<DawRenderProject> capture (DawProjectModel& model, QorMasterBus& master, const Format& format,
                                                      Files files, juce::String& failure);

    ~DawRenderProject();

    /** The project end in beats, as the copy holds it (0 without clips). */
    double getLengthBeats() const noexcept { return lengthBeats; }
    /** The master fade-out in seconds, as the copy holds it. */
    float getFadeOutSeconds() const noexcept { return master.fadeOutSeconds.load(); }

    /** Renders numSamples (1..maxBlockSamples) of the project from startBeat, the transport
        playing, into the first two channels of output, overwriting them. */
    void renderBlock (juce::AudioBuffer<float>& output, int numSamples, double startBeat) noexcept;

private:
    struct RenderTrack
    {
        int slot = -1;
        std::unique_ptr<DawTrack> track;
        juce::AudioBuffer<float> buffer;
    };

    explicit DawRenderProject (const Format& format);

    Format format;
    std::vector<RenderTrack> tracks;  // in slot order
    QorMasterBus master;
    juce::AudioBuffer<float> mix;
    double lengthBeats = 0.0;

    JUCE_DECLARE_NON_COPYABLE (DawRenderProject)
};
