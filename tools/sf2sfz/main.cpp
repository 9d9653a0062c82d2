// halvorin-sf2sfz: converts the instrument catalog out of a General MIDI SoundFont (SF2 or SF3)
// into SFZ instruments with their samples.
#include "Converter.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::StringArray except;
    juce::StringArray positional;
    // --except takes the next argument and may repeat. A final --except with no value lands among
    // the positionals, so the count test then prints usage.
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--except" && i + 1 < args.size())
            except.add (args[++i]);
        else
            positional.add (args[i]);
    }
    // Exit codes: 2 for usage, 1 for a conversion error, 0 after the report.
    if (positional.size() != 2)
    {
        std::cerr << "usage: halvorin-sf2sfz <soundfont.sf2|.sf3> <instruments-folder> [--except <name>]...\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    sf2sfz::ConversionReport report;
    const auto error = sf2sfz::convert (cwd.getChildFile (positional[0]), cwd.getChildFile (positional[1]), except, report);
    if (error.isNotEmpty())
    {
        std::cerr << "halvorin-sf2sfz: " << error << "\n";
        return 1;
    }

    for (const auto& note : report.notes)
        std::cout << "note: " << note << "\n";
    // Each leftOut entry pairs a generator op with the number of zones that used it.
    for (const auto& [op, zones] : report.leftOut)
        std::cout << "left out: " << sf2sfz::generatorName (op) << " (" << zones << " zones)\n";
    std::cout << report.instruments << " instruments, " << report.regions << " regions, " << report.samples
              << " sample files written\n";
    return 0;
}
