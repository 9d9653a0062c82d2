// Calls the page makes while the engines are still starting: they wait for the engines instead of
// being answered as commands nobody knows, then run in the order they came, each answered once.
#include "bridge/NativeGateway.h"
#include "studio/StudioEngine.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using qorbridge::CallThread;
using qorbridge::CommandArgs;

// The labels the engine row saw, in the order it ran; rows are plain functions.
std::vector<juce::String> gRan;

// A single studio row named "mark", declared for the message thread: it records its first argument
// in gRan and returns it, so a test can see both whether the row ran and what it answered.
constexpr qorbridge::StudioCommandRow studioRows[] = {
    { "mark", CallThread::message, [] (StudioEngine&, const CommandArgs& a) -> juce::var {
          gRan.push_back (a[0].toString());
          return a[0];
      } },
};

// Passed to the gateway as its studio-row finder. Any name other than "mark" yields nullptr, so
// every other command name has no studio row.
const qorbridge::StudioCommandRow* findStudioRow (const juce::String& name)
{
    return name == studioRows[0].name ? &studioRows[0] : nullptr;
}

struct HeldCalls : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<StudioEngine> studio; // none yet: the engines are starting
    std::shared_ptr<DawEngine> daw;
    juce::ThreadPool pool { 1 };
    qorbridge::WorkerThreads workers;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<juce::FileChooser> pick, save;
    bool armed = false;
    // C++ builds members in declaration order, so every member this gateway is built from is
    // declared above it. The file and DAW finders always return nullptr, which leaves "mark" as
    // the only command name a row can be found for.
    qorbridge::NativeGateway gateway { { studio, daw, pool, workers, alive, pick, save, armed,
                                         { [] (const juce::String&) -> const qorbridge::FileCommandRow* { return nullptr; },
                                           [] (const juce::String&) -> const qorbridge::DawCommandRow* { return nullptr; },
                                           findStudioRow } } };

    /** What each call was answered with, in the order the answers came. */
    std::vector<std::pair<juce::String, juce::var>> answers;

    // gRan is a global shared by every test in this file, so each fixture empties it before the
    // test body runs.
    HeldCalls() { gRan.clear(); }

    void call (const juce::String& label, const juce::String& function, const juce::Array<juce::var>& args)
    {
        // Each completion is tagged with the caller's label, so the order of answers can be
        // compared with the order of calls.
        gateway.invoke (function, args, [this, label] (juce::var v) { answers.emplace_back (label, v); });
    }

    // Sends the command name and a one-element args array holding the label, so the row's answer
    // equals the label.
    void mark (const juce::String& label) { call (label, "qor_call", { "mark", CommandArgs { label } }); }

    juce::StringArray answeredLabels() const
    {
        juce::StringArray labels;
        for (const auto& [label, value] : answers)
            labels.add (label);
        return labels;
    }
};

TEST_F (HeldCalls, EngineCallsWaitForTheEnginesThenRunInArrivalOrder)
{
    // Set before any call, so the engine calls that follow are held rather than answered as
    // unknown.
    gateway.holdCallsUntilEnginesStart();

    mark ("first");
    call ("arm", "qor_arm", {});
    call ("ping", "qor_ping", { "early" });
    call ("note", "qor_noteOn", { 60, 0.8 });
    mark ("second");
    call ("log", "qor_log", { "a line while the engines start" });

    EXPECT_EQ (answeredLabels(), juce::StringArray ({ "ping", "log" })) << "only calls that need no engine answer at once";
    EXPECT_TRUE (gRan.empty());
    EXPECT_FALSE (armed);

    // The held "mark" calls need a studio row that takes a StudioEngine&, so the engine is created
    // before the gateway is told the engines are up.
    studio = std::make_unique<StudioEngine>();
    gateway.enginesStarted();

    // The two calls answered at once stay first. The four held calls follow in the order they were
    // made: first, arm, note, second.
    EXPECT_EQ (answeredLabels(), juce::StringArray ({ "ping", "log", "first", "arm", "note", "second" }));
    EXPECT_EQ (gRan, (std::vector<juce::String> { "first", "second" }));
    EXPECT_TRUE (armed);
    for (const auto& [label, value] : answers)
        EXPECT_FALSE (value.getDynamicObject() != nullptr && value.hasProperty ("__unhandled")) << label << " answered as unknown";
    // By the order checked above, answers[2] belongs to "first" and answers[5] to "second", so
    // these values are what the row returned.
    EXPECT_EQ (answers[2].second.toString(), "first") << "answered by the engine's row";
    EXPECT_EQ (answers[5].second.toString(), "second");

    mark ("after");
    // With the hold released, "after" is answered inside its own mark call and lands at the end.
    EXPECT_EQ (answeredLabels().joinIntoString (","), "ping,log,first,arm,note,second,after") << "later calls run at once";
}

TEST_F (HeldCalls, ACallMadeWhileTheHeldOnesRunQueuesBehindThem)
{
    gateway.holdCallsUntilEnginesStart();
    // This completion calls mark from inside itself while the held calls are still being drained.
    gateway.invoke ("qor_call", { "mark", CommandArgs { "first" } }, [this] (juce::var) {
        answers.emplace_back ("first", juce::var());
        mark ("made by the first answer");
    });
    mark ("second");

    studio = std::make_unique<StudioEngine>();
    gateway.enginesStarted();

    // The call made inside the first answer runs after "second", which was already waiting, not
    // ahead of it.
    EXPECT_EQ (gRan, (std::vector<juce::String> { "first", "second", "made by the first answer" }));
    EXPECT_EQ (answeredLabels().joinIntoString (","), "first,second,made by the first answer");
}

TEST_F (HeldCalls, WithoutHoldingACallBeforeTheEnginesIsUnknown)
{
    // The headless runner and tests start the engines before any call; nothing waits there.
    mark ("alone");
    // With no hold and no studio engine, the call is answered exactly once, at once, with an
    // object carrying __unhandled.
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_TRUE ((bool) answers[0].second.getProperty ("__unhandled", false));
    EXPECT_TRUE (gRan.empty());
}
} // namespace
