// The native-call protocol: what the page's "__juce__invoke" messages run, and what reaches the
// page as "__juce__complete" — including completions that arrive late or after the view is gone.
#include "bridge/webview/PageChannel.h"

#include <gtest/gtest.h>

namespace
{
// One event, as decoded from a script the channel passed to its send callback.
struct SentEvent
{
    juce::String eventId;
    juce::var payload;
};

// Reads back the event id and payload from a script built for emitByBackend.
SentEvent decodeEmitScript (const juce::String& script)
{
    // Skips to the arguments of emitByBackend. The event id and the payload are expected as two
    // JSON string literals, and the payload string itself holds JSON text.
    auto text = script.fromFirstOccurrenceOf ("emitByBackend(", false, false);
    auto cursor = text.getCharPointer();
    juce::var eventId, payloadJson;

    // Any parse failure gives an empty event, which the tests then see as a wrong event id.
    if (! juce::JSON::parseQuotedString (cursor, eventId).wasOk())
        return {};

    cursor = cursor.findEndOfWhitespace();
    // Steps over exactly one character, taken to be the comma between the two arguments.
    ++cursor;   // the comma
    cursor = cursor.findEndOfWhitespace();

    if (! juce::JSON::parseQuotedString (cursor, payloadJson).wasOk())
        return {};

    // Wrapping the payload text in brackets makes any value, including a bare string or number, an
    // array element that JSON::parse accepts. Element 0 recovers that value.
    return { eventId.toString(), juce::JSON::parse ("[" + payloadJson.toString() + "]")[0] };
}

// The name goes through JSON::toString, so it is quoted and escaped. paramsJson is spliced in raw,
// so tests can pass params that are not an array.
juce::String invokeMessage (const juce::String& name, const juce::String& paramsJson, int resultId)
{
    return "{\"eventId\":\"__juce__invoke\",\"payload\":{\"name\":" + juce::JSON::toString (name)
           + ",\"params\":" + paramsJson + ",\"resultId\":" + juce::String (resultId) + "}}";
}

class PageChannelTest : public ::testing::Test
{
protected:
    // Every script the channel emits is decoded and appended to `sent`. The lambda captures the
    // fixture, so the channel must not emit after the fixture is gone.
    std::shared_ptr<qorweb::PageChannel> makeChannel (qorweb::NamedNativeFunctions functions)
    {
        return std::make_shared<qorweb::PageChannel> (std::move (functions),
                                                      [this] (const juce::String& script) { sent.push_back (decodeEmitScript (script)); });
    }

    std::vector<SentEvent> sent;
};

TEST_F (PageChannelTest, InvocationRunsTheNamedFunctionAndCompletesWithItsResult)
{
    juce::Array<juce::var> received;
    // "first" answers "wrong function", so a result of 2.5 shows the channel dispatched by name
    // and not by position.
    auto channel = makeChannel ({
        { "first", [] (const auto&, auto done) { done ("wrong function"); } },
        { "sum", [&received] (const juce::Array<juce::var>& args, auto done)
                 {
                     received = args;
                     done (static_cast<double> (args[0]) + static_cast<double> (args[1]));
                 } },
    });

    // All three arguments reach the function unchanged, including the "x" it ignores. resultId 7
    // must come back as promiseId 7, and 2 + 0.5 gives the result 2.5.
    channel->receiveFromPage (invokeMessage ("sum", "[2, 0.5, \"x\"]", 7));

    ASSERT_EQ (received.size(), 3);
    EXPECT_EQ (received[2].toString(), "x");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].eventId, "__juce__complete");
    EXPECT_EQ (static_cast<int> (sent[0].payload["promiseId"]), 7);
    EXPECT_DOUBLE_EQ (static_cast<double> (sent[0].payload["result"]), 2.5);
}

TEST_F (PageChannelTest, MessagesThatAreNotCallsOrAreBrokenAreIgnored)
{
    int calls = 0;
    auto channel = makeChannel ({ { "f", [&calls] (const auto&, auto done) { ++calls; done ({}); } } });

    // A different event id, text that is not JSON, a message without an eventId, and an empty
    // message. None of them may call f or send anything.
    const juce::String messages[] = {
        "{\"eventId\":\"something_else\",\"payload\":{\"name\":\"f\",\"params\":[],\"resultId\":1}}",
        "not json at all",
        "{\"payload\":{\"name\":\"f\"}}",
        "",
    };

    for (const auto& message : messages)
        channel->receiveFromPage (message);

    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (sent.empty());
}

TEST_F (PageChannelTest, UnknownFunctionCompletesWithNull)
{
    // With nothing registered, the call still completes so the page's promise settles. The payload
    // carries a "result" property whose value is void.
    auto channel = makeChannel ({});
    channel->receiveFromPage (invokeMessage ("qor_missing", "[]", 3));

    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (static_cast<int> (sent[0].payload["promiseId"]), 3);
    EXPECT_TRUE (sent[0].payload.hasProperty ("result"));
    EXPECT_TRUE (sent[0].payload["result"].isVoid());
}

TEST_F (PageChannelTest, ParamsThatAreNotAnArrayGiveNoArguments)
{
    int argumentCount = -1;
    auto channel = makeChannel ({ { "f", [&argumentCount] (const juce::Array<juce::var>& args, auto done)
                                         { argumentCount = args.size(); done (true); } } });

    // A string, an object and null each arrive as zero arguments rather than being wrapped into a
    // single argument.
    for (const auto* params : { "\"text\"", "{\"a\":1}", "null" })
    {
        argumentCount = -1;
        channel->receiveFromPage (invokeMessage ("f", params, 1));
        EXPECT_EQ (argumentCount, 0) << params;
    }
}

TEST_F (PageChannelTest, LateCompletionsArriveWhileTheChannelLivesAndVanishAfter)
{
    std::vector<qorweb::NativeFunctionCompletion> held;
    // The function keeps its completion instead of calling it, so each result can be delivered
    // later and in any order.
    auto channel = makeChannel ({ { "hold", [&held] (const auto&, auto done) { held.push_back (std::move (done)); } } });

    channel->receiveFromPage (invokeMessage ("hold", "[]", 1));
    channel->receiveFromPage (invokeMessage ("hold", "[]", 2));
    ASSERT_EQ (held.size(), 2u);
    EXPECT_TRUE (sent.empty());

    // Completing the second call first sends only that result, tagged with its own promiseId 2.
    held[1] ("second");   // answers may come out of order
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (static_cast<int> (sent[0].payload["promiseId"]), 2);
    EXPECT_EQ (sent[0].payload["result"].toString(), "second");

    // Once the channel is destroyed, a kept completion must send nothing and must not crash.
    channel.reset();
    held[0] ("too late");
    EXPECT_EQ (sent.size(), 1u);
}

TEST_F (PageChannelTest, FunctionMayDestroyTheChannelBeforeCompleting)
{
    std::shared_ptr<qorweb::PageChannel> channel;
    // The function drops the last shared pointer to the channel in the middle of receiveFromPage,
    // then completes. The test expects no send and no crash.
    channel = makeChannel ({ { "close", [&channel] (const auto&, auto done)
                                        {
                                            channel.reset();
                                            done ("after close");
                                        } } });

    // The call goes through a raw pointer because the shared pointer itself is reset during the
    // call.
    auto* raw = channel.get();
    raw->receiveFromPage (invokeMessage ("close", "[]", 1));

    EXPECT_EQ (channel, nullptr);
    EXPECT_TRUE (sent.empty());
}

TEST_F (PageChannelTest, ResultIdIsEchoedUnchangedAndEventsCarryTheirPayload)
{
    auto channel = makeChannel ({ { "f", [] (const auto&, auto done) { done ("ok"); } } });
    // This resultId is the string "k-9". It must be echoed as that string, not converted to a
    // number.
    channel->receiveFromPage ("{\"eventId\":\"__juce__invoke\",\"payload\":{\"name\":\"f\",\"params\":[],\"resultId\":\"k-9\"}}");
    // emitToPage is given text. Decoding shows it arrives at the page as that same string, not as
    // a parsed object.
    channel->emitToPage ("qor_daw_status", "{\"rev\":4}");

    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].payload["promiseId"].toString(), "k-9");
    EXPECT_EQ (sent[1].eventId, "qor_daw_status");
    EXPECT_TRUE (sent[1].payload.isString());   // a text payload stays text
    EXPECT_EQ (sent[1].payload.toString(), "{\"rev\":4}");
}

TEST_F (PageChannelTest, FunctionNamesKeepRegistrationOrder)
{
    auto noop = [] (const auto&, auto done) { done ({}); };
    // The names are registered out of alphabetical order, so a sorted name list would fail the
    // check.
    auto channel = makeChannel ({ { "qor_log", noop }, { "qor_ping", noop }, { "qor_arm", noop }, { "qor_call", noop } });
    EXPECT_EQ (channel->getFunctionNames().joinIntoString (","), "qor_log,qor_ping,qor_arm,qor_call");
}
} // namespace
