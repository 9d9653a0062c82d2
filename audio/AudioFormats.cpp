// Registration of the formats the program reads.
#include "audio/AudioFormats.h"
#include "audio/FFmpegAudioFormat.h"
#include "audio/VorbisAudioFormat.h"

void registerQorAudioFormats (juce::AudioFormatManager& manager)
{
    // A file goes to the first registered format that claims its extension and opens it: Ogg
    // Vorbis to FFmpeg's decoder, which needs less than half of libvorbis's time (instrument
    // loads decode tens of Ogg files at once), with JUCE's own Ogg reader behind it for a stream
    // it does not take.
    manager.registerFormat (new VorbisAudioFormat(), false);
    manager.registerBasicFormats();
    manager.registerFormat (new FFmpegAudioFormat(), false);
}
