// Fixtures shared by the sampler tests: a temporary folder with generated sample files, sounds
// built straight from arrays, a synthesiser with voices and a renderer.
#pragma once
#include "sampler/QORSound.h"
#include "sampler/QORSynthesiser.h"
#include "support/SignalAnalysis.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>
#include <vector>

namespace samplertest
{
/** A fresh temporary folder, deleted with the object. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File file (const juce::String& relative) const { return dir.getChildFile (relative); }
    juce::File write (const juce::String& relative, const juce::String& text) const;
    juce::File dir;
};

/** Writes a 16-bit WAV (or Ogg, by the file's extension) sine; with two channels the right one is
    identical unless rightFrequency is given. */
void writeSine (const juce::File& file, double frequency, double seconds, double sampleRate = 48000.0,
                int channels = 1, double rightFrequency = 0.0);

/** Encodes a WAV file to AAC in an .m4a with the ffmpeg command. */
bool encodeWithFfmpeg (const juce::File& source, const juce::File& destination, const juce::String& codecArgs);

/** Sample data from a generator over frames. */
std::shared_ptr<const QORSampleData> makeData (int frames, const std::function<float (int)>& left,
                                               const std::function<float (int)>& right = {});

/** A sound answering notes [lo, hi] holding a sine of `frequency` at sourceRate, root note 60. */
QORSound::Ptr makeSineSound (double frequency, int lo = 0, int hi = 127, double seconds = 1.0, double sourceRate = 48000.0);
/** A sound of constant value (0..1) so that envelope and gains can be read off the output. */
QORSound::Ptr makeConstantSound (float value, int frames = 48000 * 4);

/** A synthesiser at 48 kHz with `voices` QORVoices. */
std::unique_ptr<QORSynthesiser> makeSynth (int voices = 8);

/** Renders `frames` frames in 128-frame blocks into a buffer with `channels` channels. */
juce::AudioBuffer<float> render (QORSynthesiser& synth, int frames, int channels = 2);

/** Magnitude of one frequency in a signal rendered at this suite's usual 48 kHz. */
inline double toneMagnitude (const float* data, int numSamples, double frequency, double sampleRate = 48000.0)
{
    return testsupport::toneAmplitude (data, numSamples, frequency, sampleRate);
}

juce::AudioFormatManager& basicFormats();
juce::AudioFormatManager& allFormats();
} // namespace samplertest
