// The audio formats every engine registers: JUCE's basic formats plus the FFmpeg decoder for the
// compressed containers they do not read (m4a/AAC, mp3, ...) and FFmpeg's Vorbis decoder ahead of
// JUCE's for Ogg files.
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

void registerQorAudioFormats (juce::AudioFormatManager& manager);
