// Entry of halvorin-headless: runs a script of native calls (file argument or standard input).
#include "app/HeadlessRunner.h"

#include <fstream>
#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    int exitCode = 0;
    {
        HeadlessRunner runner;
        if (argc > 1)
        {
            std::ifstream file (argv[1]);
            if (! file)
            {
                std::cerr << "halvorin-headless: cannot open " << argv[1] << '\n';
                return 2;
            }
            exitCode = runner.run (file);
        }
        else
        {
            exitCode = runner.run (std::cin);
        }
    }
    return exitCode;
}
