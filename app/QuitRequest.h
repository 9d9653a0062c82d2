// A quit the window was asked for, decided by the page: the page hears of it and answers that it
// is asking the musician, that the program may quit, or that it stays. A page that gives no
// answer in time (hung, or never loaded) does not keep the program open; its recovery copy stays.
#pragma once
#include <juce_events/juce_events.h>
#include <functional>

class QuitRequest final : private juce::Timer
{
public:
    /** How long the page has to answer before the program quits without it. */
    static constexpr int answerLimitMs = 5000;

    QuitRequest (std::function<void()> askPage, std::function<void()> quit);

    /** The window's close button or the system asked to quit; repeated asks while one is open
        are the same ask. */
    void request();

    /** The page's answer: "asking" (the musician decides, no time limit), "quit" or "stay". */
    void answer (const juce::String& pageAnswer);

private:
    enum class State { idle, waitingForPage, musicianDeciding };

    void timerCallback() override;
    void finish();

    std::function<void()> askPage, quit;
    State state = State::idle;
};
