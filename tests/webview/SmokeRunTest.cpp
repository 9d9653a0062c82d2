// Runs the smoke program end to end: with a display every check in it must pass and no WebKit
// process may outlive the view; without one the view stays empty, says so once, and nothing
// crashes.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace
{
struct SmokeResult
{
    bool started = false;
    juce::uint32 exitCode = 0;
    juce::String output;
};

SmokeResult runSmoke (bool withDisplay, int timeoutSeconds)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("webview-home", "");
    home.createDirectory();

    juce::StringArray command { "/usr/bin/env" };

    if (! withDisplay)
        command.addArray ({ "-u", "DISPLAY" });

    command.addArray ({ "HOME=" + home.getFullPathName(),
                        "XDG_CACHE_HOME=" + home.getChildFile ("cache").getFullPathName(),
                        "SMOKE_TIMEOUT_SECONDS=" + juce::String (timeoutSeconds),
                        HALVORIN_WEBVIEW_SMOKE });

    SmokeResult result;
    juce::ChildProcess process;
    result.started = process.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut);

    if (result.started)
    {
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (5000);
        result.exitCode = process.getExitCode();
    }

    home.deleteRecursively();
    return result;
}

TEST (WebViewSmoke, PageTalksToNativeFunctionsAndClosesCleanly)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (run under Xvfb)";

    const auto result = runSmoke (true, 60);
    ASSERT_TRUE (result.started);
    EXPECT_EQ (result.exitCode, 0u) << result.output;
    EXPECT_TRUE (result.output.contains ("all checks passed")) << result.output;
    EXPECT_FALSE (result.output.contains ("FAIL")) << result.output;
}

TEST (WebViewSmoke, WithoutDisplayTheViewStaysEmptyWithoutCrashing)
{
    const auto result = runSmoke (false, 2);
    ASSERT_TRUE (result.started);
    EXPECT_EQ (result.exitCode, 2u) << result.output;   // the smoke program's own timeout, not a signal
    EXPECT_EQ (result.output.indexOf ("webview: GTK could not open the display"),
               result.output.lastIndexOf ("webview: GTK could not open the display")) << result.output;
    EXPECT_TRUE (result.output.contains ("webview: GTK could not open the display")) << result.output;
}
} // namespace
