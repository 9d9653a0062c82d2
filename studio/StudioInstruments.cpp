// Instruments in the studio channels: the catalog of instrument files, the General MIDI program
// mapping onto it, and loading an SFZ into a channel synchronously or on the loader thread. Every
// load stops between sample files once the engine stops its loads (shutdown).
#include "studio/StudioEngine.h"

#include "sampler/SFZLoader.h"
#include "audio/LooseFileResolver.h"
#include "sampler/WholeFileReads.h"

// One flag per channel, set by loadInstrumentByProgram when the mapped id is above 127 or is
// timpani; the other load paths leave it as it was.
std::array<std::atomic<bool>, 16> gChannelIsDrumKit {};

namespace
{
// Zero-based index, so the tenth channel; loadInstrumentByProgram gives it standardDrumKit
// whatever program is asked for.
constexpr int drumChannel = 9;
constexpr int standardDrumKit = 128;
constexpr int timpani = 47;
// loadSFZSync retries the claim up to 201 times, 50 ms apart, so it waits about 10 s for another
// load before going ahead anyway.
constexpr int syncWaitRounds = 201;
constexpr int syncWaitStepMs = 50;

// id keys instrumentMap; name is the file stem that loadInstrumentByProgram joins with ".sfz"
// under the root folder.
struct CatalogEntry
{
    int id;
    const char* name;
};

// Ids skip values; mapGmToSfzId only returns ids listed here. Ids 128 to 130 lie beyond the 0–127
// program numbers and are reached through its special cases, the drum channel or the 112–127
// range.
constexpr CatalogEntry catalog[] = {
    { 0, "001_piano" },          { 1, "002_brightpiano" },        { 3, "004_honkytonkpiano" },
    { 4, "005_electricpiano1" }, { 5, "006_electricpiano2" },     { 13, "014_xylophone" },
    { 14, "015_tubularbells" },  { 16, "017_drawbarorgan" },      { 17, "018_percussiveorgan" },
    { 18, "019_rockorgan" },     { 19, "020_churchorgan" },       { 21, "022_accordion" },
    { 24, "025_guitarnylon" },   { 25, "026_guitarsteel" },       { 27, "028_electricguitarclean" },
    { 28, "029_electricguitarmuted" },
    { 32, "033_acousticbass" },  { 33, "034_electricbassfinger" }, { 34, "035_electricbasspicked" },
    { 38, "039_synthbass1" },    { 39, "040_synthbass2" },        { 40, "041_violin" },
    { 42, "043_cello" },         { 46, "047_orchestralharp" },    { 47, "048_timpani" },
    { 50, "051_synthstrings1" }, { 51, "052_synthstrings2" },     { 56, "057_trumpets" },
    { 62, "063_synthbrass1" },   { 63, "064_synthbrass2" },
    { 66, "067_tenorsaxophone" }, { 71, "072_clarinet" },         { 74, "075_recorder" },
    { 79, "080_ocarina" },       { 80, "081_synthsquare" },       { 87, "088_synthbasslead" },
    { 91, "092_synthpadchoir" }, { 105, "106_cavaquinho" },       { 108, "109_kalimba" },
    { 109, "110_bagpipe" },      { 128, "129_percussion" },       { 129, "130_tr808" },
    { 130, "131_tr909" },
};

/** Programs from `first` to `last` (inclusive) share one catalog id. */
struct ProgramRange
{
    // Bounds are inclusive, and id need not fall inside them: { 8, 13, 13 } sends programs 8 to 13
    // to id 13.
    int first, last, id;
};

// Checked in order after the special cases of mapGmToSfzId.
constexpr ProgramRange programRanges[] = {
    { 1, 2, 1 },     { 3, 3, 3 },     { 4, 4, 4 },     { 5, 7, 5 },     { 8, 13, 13 },
    { 14, 15, 14 },  { 16, 16, 16 },  { 17, 17, 17 },  { 18, 18, 18 },  { 19, 20, 19 },
    { 21, 23, 21 },  { 24, 24, 24 },  { 104, 104, 24 }, { 106, 107, 24 }, { 25, 25, 25 },
    { 26, 27, 27 },  { 30, 31, 27 },  { 28, 29, 28 },  { 32, 32, 32 },  { 33, 33, 33 },
    { 35, 37, 33 },  { 34, 34, 34 },  { 38, 38, 38 },  { 39, 39, 39 },  { 40, 41, 40 },
    { 42, 45, 42 },  { 46, 46, 46 },  { 48, 50, 50 },  { 51, 51, 51 },  { 52, 55, 91 },
    { 56, 60, 56 },  { 61, 62, 62 },  { 63, 63, 63 },  { 64, 67, 66 },  { 68, 71, 71 },
    { 72, 75, 74 },  { 76, 79, 79 },  { 80, 85, 80 },  { 86, 87, 87 },  { 88, 103, 91 },
    { 105, 105, 105 }, { 108, 108, 108 }, { 109, 111, 109 }, { 112, 127, 128 },
};

// Guards every index into the per-channel arrays.
bool isChannel (int channel) noexcept { return channel >= 0 && channel < StudioEngine::numChannels; }

bool isLoadableFile (const juce::File& file) { return wholefile::isRegularFile (file); }

/** rootPath joined with a path the page wrote relative to it (an absolute path stays as it is). */
juce::File underRoot (const juce::String& rootPath, const juce::String& relativePath)
{
    // An absolute path ignores rootPath entirely.
    if (juce::File::isAbsolutePath (relativePath))
        return juce::File (relativePath);
    // With no absolute root there is nothing to join to, so the result is the empty File rather
    // than a path relative to the working folder.
    if (rootPath.isEmpty() || ! juce::File::isAbsolutePath (rootPath))
        return {};
    return juce::File (rootPath).getChildFile (relativePath);
}

juce::File rootFolder (const juce::String& rootPath)
{
    // Same rule as underRoot: only an absolute root is passed on to the loader; otherwise the
    // empty File.
    return juce::File::isAbsolutePath (rootPath) ? juce::File (rootPath) : juce::File();
}

/** The loader's stop check for a flag that lives as long as the engine. */
qorsampledecode::StopCheck stopsWhenSet (const std::atomic<bool>& flag)
{
    // Captures the flag by reference, so the loader sees a stop set while it runs; the flag must
    // outlive every load that uses this check.
    return [&flag] { return flag.load(); };
}

juce::String interruptedLoad (const juce::String& what)
{
    // The message names whatever path or relative name the caller passed in.
    return juce::String::fromUTF8 ("⏹️ Carregamento interrompido: ") + what;
}
} // namespace

// Rebuilds from scratch, so calling it again leaves exactly the catalog's entries.
void StudioEngine::initInstrumentMap()
{
    instrumentMap.clear();
    for (const auto& entry : catalog)
        instrumentMap[entry.id] = entry.name;
}

// Special cases first: 128, 129 and 47 map to themselves, anything above 129 to 130, anything
// below 1 to 0 (piano). Otherwise the first matching range wins, e.g. 9 → { 8, 13 } → 13 and 115 →
// { 112, 127 } → 128. An unmatched program would give 0.
int StudioEngine::mapGmToSfzId (int program)
{
    if (program == 128 || program == 129 || program == timpani)
        return program;
    if (program > 129)
        return 130;
    if (program < 1)
        return 0;
    for (const auto& range : programRanges)
        if (program >= range.first && program <= range.last)
            return range.id;
    return 0;
}

void StudioEngine::loadInstrumentByProgram (int channel, int program)
{
    const auto root = getRootPath();
    // Catalog names are joined to the root, so without a root there is no file to name.
    if (root.isEmpty() || ! isChannel (channel))
        return;

    midiFileChannel[(size_t) channel] = false;
    // Example: channel 9 with program 40 still gives id 128; channel 2 with program 112 also gives
    // 128.
    const int id = channel == drumChannel ? standardDrumKit : mapGmToSfzId (program);
    // Timpani counts as a drum kit, like every id above the program range.
    gChannelIsDrumKit[(size_t) channel] = id > 127 || id == timpani;

    const auto found = instrumentMap.find (id);
    // An id missing from the map leaves the name empty, so the path ends in just ".sfz" under the
    // root.
    const juce::String name = found != instrumentMap.end() ? found->second : juce::String();
    loadInstrument (channel, juce::File (root).getChildFile (name + ".sfz").getFullPathName());
}

// Runs the whole load on the caller's thread. Unlike loadSFZ and loadSFZSync it does not take
// loaderBusy, and it adds the sounds without renderLock.
void StudioEngine::loadInstrument (int channel, const juce::String& path)
{
    if (! isChannel (channel))
        return;

    midiFileChannel[(size_t) channel] = false;
    // A relative path becomes the empty File here; it is never resolved against the root.
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (! isLoadableFile (file))
    {
        setEngineLog (juce::String::fromUTF8 ("❌ Erro: Ficheiro SFZ não encontrado: ") + path);
        return;
    }

    // The channel is emptied before loading, so a cancelled load leaves it silent rather than
    // playing the previous instrument.
    clearChannelInstrument (channel);
    auto result = SFZLoader::load (file, rootFolder (getRootPath()), formatManager,
                                   stopsWhenSet (instrumentLoadsStopped));
    if (result.cancelled)
    {
        setEngineLog (interruptedLoad (path));
        return;
    }
    auto& synth = channelSynths[(size_t) channel];
    for (auto* sound : result.sounds)
        synth.addSound (sound);

    setEngineLog (juce::String::fromUTF8 ("🎹 Instrumento carregado no Canal ") + juce::String (channel + 1) + "\n"
                  + result.message);
}

// Returns at once; the file is resolved and loaded on loaderThread.
void StudioEngine::loadSFZ (int channel, const juce::String& relativePath)
{
    if (! isChannel (channel))
        return;

    // Taking the flag in one step keeps two callers from both starting a load.
    if (loaderBusy.exchange (true))
    {
        setEngineLog (juce::String::fromUTF8 ("⏳ A aguardar o carregamento anterior..."));
        setMidiLog (juce::String::fromUTF8 ("⚠️ Já existe um instrumento a ser carregado. Aguarde..."));
        return;
    }

    midiFileChannel[(size_t) channel] = false;
    setEngineLog (juce::String::fromUTF8 ("⏳ A preparar carregamento: ") + relativePath + "...");

    // loaderBusy was free, so any earlier thread has finished its work. It must still be joined,
    // because assigning to a joinable std::thread calls std::terminate.
    if (loaderThread.joinable())
        loaderThread.join();

    // Cleared on the calling thread before the worker starts, so the old sounds are gone even if
    // the file then turns out to be missing.
    clearChannelInstrument (channel);

    // channel and relativePath are captured by value; the engine itself must outlive the thread.
    loaderThread = std::thread ([this, channel, relativePath] {
        const auto root = getRootPath();
        const auto file = underRoot (root, relativePath);
        if (! isLoadableFile (file))
        {
            setEngineLog (juce::String::fromUTF8 ("❌ ERRO: Ficheiro não encontrado."));
        }
        else
        {
            auto result = SFZLoader::load (file, rootFolder (root), formatManager,
                                           stopsWhenSet (instrumentLoadsStopped));
            {
                // Only the adding is done under renderLock, not the decoding. Sounds from a
                // cancelled load are added too, so a partial instrument can remain.
                const std::lock_guard<std::mutex> guard (renderLock);
                for (auto* sound : result.sounds)
                    channelSynths[(size_t) channel].addSound (sound);
            }
            if (result.cancelled)
                setEngineLog (interruptedLoad (relativePath));
            else if (! result.sounds.isEmpty())
                setEngineLog (juce::String::fromUTF8 ("✅ SUCESSO: Banda preparada!"));
        }
        // Released last, so anyone waiting on loaderBusy sees the sounds already in place.
        loaderBusy = false;
    });
}

void StudioEngine::loadSFZSync (int channel, const juce::String& relativePath)
{
    if (! isChannel (channel))
        return;

    // The flag is tested and taken in one step, so no other load can slip in between. After
    // the wait the load goes ahead regardless, but then leaves the flag to its holder.
    bool claimed = ! loaderBusy.exchange (true);
    // Stops early once the claim succeeds or shutdown begins. After 201 failed rounds the load
    // goes ahead without the flag.
    for (int round = 0; round < syncWaitRounds && ! claimed && ! instrumentLoadsStopped.load(); ++round)
    {
        juce::Thread::sleep (syncWaitStepMs);
        claimed = ! loaderBusy.exchange (true);
    }
    const auto finish = [this, claimed] {
        if (claimed)
            loaderBusy = false;
    };
    // During shutdown nothing is loaded, and the channel keeps what it had.
    if (instrumentLoadsStopped.load())
    {
        finish();
        return;
    }

    setEngineLog (juce::String::fromUTF8 ("⏳ [ANDROID SYNC] A carregar: ") + relativePath);

    clearChannelInstrument (channel);

    const auto root = getRootPath();
    const auto requested = underRoot (root, relativePath);
    auto file = requested;
    // First fallback: the loose look-up on the name as given.
    if (! isLoadableFile (file))
        file = findFileLoosely (relativePath);
    // A relative name is otherwise only tried against the working folder; the page means the
    // instruments folder.
    if (! isLoadableFile (file) && requested.getFullPathName().isNotEmpty())
        file = findFileLoosely (requested.getFullPathName());

    if (! isLoadableFile (file))
    {
        // The loose look-up gives an empty file when nothing matched; name what was asked for.
        const auto shown = file.getFullPathName().isNotEmpty() ? file : requested;
        // Shows the best path available, falling back to the raw name when both files are empty.
        setEngineLog (juce::String::fromUTF8 ("❌ ERRO: Ficheiro não encontrado: ")
                      + (shown.getFullPathName().isNotEmpty() ? shown.getFullPathName() : relativePath));
        finish();
        return;
    }

    auto result = SFZLoader::load (file, rootFolder (root), formatManager, stopsWhenSet (instrumentLoadsStopped));
    {
        const std::lock_guard<std::mutex> guard (renderLock);
        for (auto* sound : result.sounds)
            channelSynths[(size_t) channel].addSound (sound);
    }

    // A cancelled load has already added its partial sounds; it is logged as interrupted, not as
    // an error.
    if (result.cancelled)
        setEngineLog (interruptedLoad (relativePath));
    else if (result.sounds.isEmpty())
        setEngineLog (juce::String::fromUTF8 ("❌ ERRO: O SFZ foi lido, mas 0 amostras carregadas.\n") + result.message);
    else
        setEngineLog (juce::String::fromUTF8 ("✅ SUCESSO: Banda preparada! ") + juce::String (result.sounds.size())
                      + juce::String::fromUTF8 (" amostras prontas."));
    finish();
}

// A non-empty path loads synchronously; an empty path unloads the channel.
void StudioEngine::runChannelLoad (int channel, const juce::String& path)
{
    if (channel < 0 || channel >= numChannels)
        return;

    midiFileChannel[(size_t) channel] = false;

    if (path.isNotEmpty())
    {
        loadSFZSync (channel, path);
        return;
    }

    // Unloading: let a running load finish first so it cannot add its sounds afterwards.
    constexpr int unloadWaitRounds = 200;
    constexpr int unloadWaitStepMs = 50;
    // Waits up to 200 × 50 ms = 10 s, then clears the channel even if a load is still running.
    for (int round = 0; round < unloadWaitRounds && loaderBusy.load(); ++round)
        juce::Thread::sleep (unloadWaitStepMs);

    clearChannelInstrument (channel);
}
