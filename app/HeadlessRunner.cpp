/*
 * Runs a script read on a reader thread while the message loop runs on the calling thread. Each
 * line is decoded, parsed as a JSON object, and then either sleeps on the reader thread or is
 * posted to the message thread as a gateway call whose reply prints as {"id","result"}.
 * `outstanding` rises before each post and falls in the reply callback. The reader waits for it to
 * reach zero before stopping the loop, so every reply prints before run returns. Error lines come
 * from the reader and replies and events from the message thread, so printLine holds a mutex.
 */
#include "app/HeadlessRunner.h"

#include "app/RunnerText.h"
#include "audio/JsonGuard.h"

#include <iostream>
#include <thread>

HeadlessRunner::~HeadlessRunner()
{
    // Stops ticks here, while host and telemetry still exist, since the callback reads them.
    stopTimer();
}

void HeadlessRunner::timerCallback()
{
    telemetry.tick (host.getTelemetrySource(), [this] (const juce::Identifier& event, const juce::var& payload) {
        printLine (runnertext::eventLine (event.toString(), payload));
    });
}

void HeadlessRunner::printLine (const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (outputLock);
    std::cout << text.toStdString() << '\n' << std::flush;
}

void HeadlessRunner::callOnMessageThread (juce::var id, juce::String function, juce::Array<juce::var> args)
{
    host.getGateway().invoke (function, args, [this, id] (juce::var result) {
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("id", id);
        reply->setProperty ("result", result);
        printLine (juce::JSON::toString (juce::var (reply), true));
        // Decremented only after printing, so the reader never sees zero while a reply is still
        // unprinted.
        --outstanding;
    });
}

void HeadlessRunner::handleLine (const juce::String& line)
{
    if (line.trim().isEmpty())
        return;

    juce::var parsed;
    const auto parseResult = qoraudio::parseJsonWithinLimits (line, parsed);
    auto* object = parsed.getDynamicObject();
    // A line that parses but is not an object, such as [1] or 5, gets the same error as malformed
    // JSON.
    if (parseResult.failed() || object == nullptr)
    {
        printLine (runnertext::errorLine ("not a JSON object: " + line.trim()));
        return;
    }

    if (object->hasProperty ("sleep"))
    {
        // Negative values clamp to 0. The sleep blocks only the reader, so later lines wait, but
        // calls already posted keep running.
        std::this_thread::sleep_for (std::chrono::milliseconds (juce::jmax (0, (int) object->getProperty ("sleep"))));
        return;
    }

    const auto function = object->getProperty ("fn").toString();
    const auto* args = object->getProperty ("args").getArray();
    // "args" may be left out, and the call then gets an empty array; if present it must be an
    // array, so "args":5 is refused.
    if (function.isEmpty() || (object->hasProperty ("args") && args == nullptr))
    {
        printLine (R"({"error":"a call needs \"fn\" and an \"args\" array"})");
        return;
    }

    // Counted before posting, so the reader's wait cannot miss a call that is queued but not yet
    // run.
    ++outstanding;
    juce::MessageManager::callAsync ([this, id = object->getProperty ("id"), function,
                                      callArgs = args != nullptr ? *args : juce::Array<juce::var>()] {
        callOnMessageThread (id, function, callArgs);
    });
}

int HeadlessRunner::run (std::istream& input)
{
    std::thread reader ([this, &input] {
        std::string line;
        while (std::getline (input, line))
            handleLine (runnertext::decodeUtf8Lossy (line));

        // Calls complete on the message thread; the loop keeps running until they all have.
        while (outstanding.load() > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        // Posted rather than called directly, so the stop runs on the message thread after
        // everything already queued there.
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });

    startTimer (qorbridge::Telemetry::periodMs);
    juce::MessageManager::getInstance()->runDispatchLoop();
    stopTimer();
    reader.join();
    // Returns 0 whatever the lines held; failures show only as printed lines.
    return 0;
}
