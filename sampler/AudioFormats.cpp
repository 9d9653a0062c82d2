// Registration of the formats the program reads.
#include "sampler/AudioFormats.h"
#include "sampler/FFmpegAudioFormat.h"

void registerQorAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    manager.registerFormat (new FFmpegAudioFormat(), false);
}
