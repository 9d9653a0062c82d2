// Registration of the formats the program reads.
#include "audio/AudioFormats.h"
#include "audio/FFmpegAudioFormat.h"

void registerQorAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    manager.registerFormat (new FFmpegAudioFormat(), false);
}
