// Lines of the headless runner: any bytes are decoded, parsed behind the JSON limits, and when
// they are no call the error line echoing them must itself parse back to the same text.
#include "app/RunnerText.h"
#include "audio/JsonGuard.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    const auto line = runnertext::decodeUtf8Lossy (bytes);
    if (! juce::CharPointer_UTF8::isValidString (line.toRawUTF8(), static_cast<int> (line.getNumBytesAsUTF8())))
        std::abort();

    juce::var parsed;
    if (qoraudio::parseJsonWithinLimits (line, parsed).wasOk() && parsed.getDynamicObject() != nullptr)
        return 0;

    const auto message = "not a JSON object: " + line.trim();
    juce::var echoed;
    if (juce::JSON::parse (runnertext::errorLine (message), echoed).failed() || echoed["error"].toString() != message)
        std::abort();
    return 0;
}
