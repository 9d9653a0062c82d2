// halvorin-drumkit: writes the demo General MIDI drum kit (samples and SFZ) into a folder.
#include "DrumKit.h"

#include <iostream>

namespace
{
constexpr double kSampleRate = 48000.0;
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: halvorin-drumkit <output-folder>\n";
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto error = drumkit::writeKit (folder, kSampleRate);
    if (error.isNotEmpty())
    {
        std::cerr << "halvorin-drumkit: " << error << "\n";
        return 1;
    }

    std::cout << "drum kit written to " << folder.getChildFile (drumkit::kSfzFileName).getFullPathName() << "\n";
    return 0;
}
