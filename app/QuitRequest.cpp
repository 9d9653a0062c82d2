/*
 * Handles one quit at a time: request starts the timer and asks the page; "asking" stops the
 * timer, "stay" returns to idle, and "quit" or the timer expiring both go through finish.
 */
#include "app/QuitRequest.h"

QuitRequest::QuitRequest (std::function<void()> ask, std::function<void()> quitNow)
    : askPage (std::move (ask)), quit (std::move (quitNow))
{
}

void QuitRequest::request()
{
    if (state != State::idle)
        return;
    state = State::waitingForPage;
    startTimer (answerLimitMs);
    askPage();
}

void QuitRequest::answer (const juce::String& pageAnswer)
{
    // A late answer after a timeout is ignored, and so is an unknown answer, which leaves state
    // and timer unchanged.
    if (state == State::idle)
        return;
    if (pageAnswer == "asking")
    {
        stopTimer();
        state = State::musicianDeciding;
    }
    else if (pageAnswer == "quit")
        finish();
    else if (pageAnswer == "stay")
    {
        stopTimer();
        state = State::idle;
    }
}

void QuitRequest::timerCallback()
{
    finish();
}

void QuitRequest::finish()
{
    stopTimer();
    state = State::idle;
    quit();
}
