// The conversion run: preset choice, sample files first, then each instrument's SFZ, so an SFZ only
// ever appears once everything it names is in place.
#include "Converter.h"
#include "GmCatalog.h"
#include "SampleFiles.h"
#include "SfzRegions.h"

#include <set>

namespace sf2sfz
{
namespace
{
// One catalog entry that will be written: the chosen preset index (-1 until presetFor finds one)
// and that preset's flattened zones. convert fills it in its first pass and writes the SFZ from it
// in the last.
struct Planned
{
    CatalogEntry entry;
    int preset = -1;
    std::vector<sf2::Zone> zones;
};

/** True when a zone's value of `op` reaches the SFZ (or is the default, so nothing is lost). */
bool carried (int op, int value)
{
    // The listed generators always count as carried because regionLines turns them into opcodes.
    // scaleTuning counts only at 0 (one region per key) or 100; any other value, such as 50, is
    // played as if it were 100. Every other generator counts only when it equals
    // sf2::defaultValue, so a zone that changes its filter cutoff adds to leftOut.
    switch (op)
    {
        case sf2::startloopAddrsOffset: case sf2::endloopAddrsOffset: case sf2::pan: case sf2::attackVolEnv:
        case sf2::decayVolEnv: case sf2::sustainVolEnv: case sf2::releaseVolEnv: case sf2::instrument:
        case sf2::keyRange: case sf2::velRange: case sf2::startloopAddrsCoarseOffset: case sf2::initialAttenuation:
        case sf2::endloopAddrsCoarseOffset: case sf2::coarseTune: case sf2::fineTune: case sf2::sampleID:
        case sf2::sampleModes: case sf2::exclusiveClass: case sf2::overridingRootKey:
            return true;
        case sf2::scaleTuning:
            return value == 0 || value == 100;
        default:
            return value == sf2::defaultValue (op);
    }
}

// A missing file counts as ours, so it may be created. An existing file counts only when its first
// line starts with kOwnPrefix, so a hand-written SFZ of the same name is skipped. A file that
// cannot be opened is also skipped.
bool isOwnFile (const juce::File& sfz)
{
    if (! sfz.exists())
        return true;
    juce::FileInputStream in (sfz);
    return in.openedOk() && in.readNextLine().startsWith (kOwnPrefix);
}

// A header line names the source file, the preset, its bank and its program, followed by every
// zone's region lines. isOwnFile looks only at a file's first line when it decides on a later run.
juce::String instrumentText (const sf2::SoundFont& font, const juce::File& soundFont, const Planned& plan)
{
    // plan.preset is never negative here, because convert stores only plans whose preset was
    // found.
    const auto& preset = font.presets[(size_t) plan.preset];
    juce::String text;
    text << kSfzSignature << " from " << soundFont.getFileName() << ": preset \"" << preset.name << "\" (bank "
         << preset.bank << ", program " << preset.program << ")\n";
    for (const auto& zone : plan.zones)
    {
        // The path is the same sampleFileName that convert's sample pass wrote to the sample
        // folder. This keeps each region pointing at a file that is already complete.
        const auto lines = regionLines (zone, font.samples[(size_t) zone.sampleIndex],
                                        juce::String (kSampleFolderName) + "/" + sampleFileName (font, zone.sampleIndex), isDrumKit (plan.entry));
        for (const auto& line : lines)
            text << line << "\n";
    }
    return text;
}
} // namespace

// The table is indexed by generator number, so each position must match the SoundFont number (for
// example, 17 gives "pan", like sf2::pan). Numbers outside the table come back as plain digits.
juce::String generatorName (int op)
{
    static const char* const names[] = {
        "startAddrsOffset", "endAddrsOffset", "startloopAddrsOffset", "endloopAddrsOffset",
        "startAddrsCoarseOffset", "modLfoToPitch", "vibLfoToPitch", "modEnvToPitch", "initialFilterFc",
        "initialFilterQ", "modLfoToFilterFc", "modEnvToFilterFc", "endAddrsCoarseOffset", "modLfoToVolume",
        "unused1", "chorusEffectsSend", "reverbEffectsSend", "pan", "unused2", "unused3", "unused4",
        "delayModLFO", "freqModLFO", "delayVibLFO", "freqVibLFO", "delayModEnv", "attackModEnv", "holdModEnv",
        "decayModEnv", "sustainModEnv", "releaseModEnv", "keynumToModEnvHold", "keynumToModEnvDecay",
        "delayVolEnv", "attackVolEnv", "holdVolEnv", "decayVolEnv", "sustainVolEnv", "releaseVolEnv",
        "keynumToVolEnvHold", "keynumToVolEnvDecay", "instrument", "reserved1", "keyRange", "velRange",
        "startloopAddrsCoarseOffset", "keynum", "velocity", "initialAttenuation", "reserved2",
        "endloopAddrsCoarseOffset", "coarseTune", "fineTune", "sampleID", "sampleModes", "reserved3",
        "scaleTuning", "exclusiveClass", "overridingRootKey", "unused5", "endOper",
    };
    return op >= 0 && op < (int) std::size (names) ? juce::String (names[op]) : juce::String (op);
}

// Works in three passes (plan, samples, SFZs) and returns an error text, empty on success. report
// collects notes, per-generator leftOut counts and the numbers of samples, instruments and
// regions. An error returns at once and leaves any files already committed in place.
juce::String convert (const juce::File& soundFont, const juce::File& instrumentsFolder,
                      const juce::StringArray& except, ConversionReport& report)
{
    sf2::SoundFont font;
    if (auto error = sf2::read (soundFont, font); error.isNotEmpty())
        return soundFont.getFileName() + ": " + error;

    std::vector<Planned> plans;
    std::set<int> samplesUsed;
    for (const auto& entry : catalog())
    {
        // Names in except are skipped silently, with no note.
        if (except.contains (entry.name))
            continue;
        Planned plan { entry, presetFor (font, entry), {} };
        if (plan.preset < 0)
        {
            report.notes.add (juce::String (entry.name) + ": the SoundFont has no preset for it");
            continue;
        }
        // The ownership check comes before the zones are flattened. Because of this, a skipped
        // entry adds nothing to samplesUsed and its samples are not written.
        if (! isOwnFile (instrumentsFolder.getChildFile (juce::String (entry.name) + ".sfz")))
        {
            report.notes.add (juce::String (entry.name) + ".sfz exists and was not made by us; left alone");
            continue;
        }
        plan.zones = sf2::flattenPreset (font, plan.preset);
        for (const auto& zone : plan.zones)
        {
            // The set removes duplicates, so a sample shared by several zones or presets is
            // written once.
            samplesUsed.insert (zone.sampleIndex);
            // Counts are per zone: two zones with a non-default initialFilterFc add 2 to leftOut
            // for that op.
            for (int op = 0; op < sf2::generatorCount; ++op)
                if (! carried (op, zone.value[(size_t) op]))
                    ++report.leftOut[op];
        }
        plans.push_back (std::move (plan));
    }

    const auto sampleFolder = instrumentsFolder.getChildFile (kSampleFolderName);
    if (! sampleFolder.createDirectory())
        return "cannot create " + sampleFolder.getFullPathName();
    // Temporary files of an interrupted run are never loaded; clear them away.
    for (const auto& folder : { instrumentsFolder, sampleFolder })
        for (const auto& stale : folder.findChildFiles (juce::File::findFiles, false, ".*.part"))
            stale.deleteFile();

    // std::set iterates in ascending order, so samples are written by index.
    for (int index : samplesUsed)
    {
        const auto& sample = font.samples[(size_t) index];
        const auto file = sampleFolder.getChildFile (sampleFileName (font, index));
        // A stream copied whole is complete when its size matches; re-running after an
        // interruption only writes what is missing.
        if (sample.isOggVorbis() && file.getSize() == (juce::int64) (sample.end - sample.start))
            continue;
        // Only Ogg streams are skipped when their file already exists. A FLAC file's size cannot
        // be compared with the point count, so PCM samples are rewritten on every run.
        if (auto error = writeSample (font, index, file); error.isNotEmpty())
            return error;
        // Counts only samples actually written, not the ones skipped.
        ++report.samples;
    }

    // SFZs come only after every sample succeeded. A sample error has already returned, so no SFZ
    // names a missing file.
    for (const auto& plan : plans)
    {
        const auto text = instrumentText (font, soundFont, plan);
        const auto file = instrumentsFolder.getChildFile (juce::String (plan.entry.name) + ".sfz");
        if (auto error = writeTextAtomically (file, text); error.isNotEmpty())
            return error;
        ++report.instruments;
        // Regions are counted from the finished text. A scaleTuning-0 zone spanning keys 36..38
        // yields three "<region>" lines and adds 3.
        for (const auto& line : juce::StringArray::fromLines (text))
            report.regions += line.startsWith ("<region>") ? 1 : 0;
    }
    return {};
}
} // namespace sf2sfz
