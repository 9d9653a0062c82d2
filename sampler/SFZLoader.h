// Turns an SFZ instrument file into sampler sounds with decoded, pooled sample data.
#pragma once
#include "sampler/QORDecodeWorkers.h"
#include "sampler/QORSound.h"
#include "sampler/SFZRegion.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <map>
#include <set>

class SFZLoader
{
public:
    struct LoadResult
    {
        juce::ReferenceCountedArray<QORSound> sounds;
        juce::String message;
        /** Stopped by shouldStop: no sounds and no message; the caller says what it wants. */
        bool cancelled = false;
    };

    /** Loads an instrument. Sample files are looked up next to the instrument, then under
        fallbackRoot. shouldStop (when given) is asked between sample files, from the decoding
        threads too; once it answers true the load ends as cancelled after the files already
        being decoded. Runs on loader threads only. */
    static LoadResult load (const juce::File& sfzFile, const juce::File& fallbackRoot,
                            juce::AudioFormatManager& formatManager,
                            const qorsampledecode::StopCheck& shouldStop = {});

    /** Flattens a file: includes read in place, defines substituted, comments and blank lines
        dropped, directory markers ("///_DIR_ <dir>") before each stretch of lines. */
    static void preprocessSFZ (const juce::File& file, juce::StringArray& lines,
                               std::map<juce::String, juce::String>& defines);

    /** Marker prefix of a directory line in the flattened list. */
    static constexpr const char* directoryMarker = "///_DIR_ ";
};

namespace sfzregions
{
struct Reading
{
    std::vector<RegionState> regions; // committed regions in commit order
    QORInstrumentControls controls;
    std::set<juce::String> ignored; // opcode names the loader does not read
};

/** Interprets flattened lines header by header. currentDirectory ends as the directory of the
    last marker seen. */
Reading readRegions (const juce::StringArray& lines, juce::String& currentDirectory);

/** Joins regions that differ only in their key range, keyed by the merge text. */
std::map<juce::String, MergedRegion> mergeRegions (const std::vector<RegionState>& regions);
} // namespace sfzregions

namespace sfzsamplefiles
{
struct Search
{
    juce::File found;          // a non-existent File when nothing matched
    juce::String localPattern; // "<dir>/<name>.[ogg|wav|...]"
    juce::String fallbackPattern;
};

/** Finds a region's sample file by trying the known extensions next to the instrument, then
    under the fallback root. */
Search findSampleFile (const juce::String& sampleName, const juce::String& currentDirectory,
                       const juce::File& fallbackRoot);
} // namespace sfzsamplefiles

namespace sfzbuiltins
{
struct Builtin
{
    std::shared_ptr<const QORSampleData> data; // null for a name that is not a generator
    double sourceSampleRate = 48000.0;
    bool loops = false; // plays as long as the note is held
};

/** The generated sample a region names with "*sine", "*silence" or "*noise"; the sine is tuned so
    that rootNote sounds its own pitch. */
Builtin find (const juce::String& name, int rootNote);
} // namespace sfzbuiltins
