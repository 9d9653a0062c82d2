// Driver for compilers without libFuzzer: runs the fuzz target once on every file named on the
// command line (folders are walked), so the seed corpus is replayed by the ordinary test suite.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <iostream>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

int main (int argc, char** argv)
{
    int inputs = 0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::File argument (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
        auto files = argument.isDirectory() ? argument.findChildFiles (juce::File::findFiles, true)
                                            : juce::Array<juce::File> { argument };
        files.sort();
        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            if (! file.loadFileAsData (bytes))
            {
                std::cerr << "cannot read " << file.getFullPathName() << '\n';
                return 1;
            }
            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
            ++inputs;
        }
    }
    std::cout << "replayed " << inputs << " inputs\n";
    return inputs > 0 ? 0 : 1;
}
