// Smoke run of the web view layer: serves an inline page, lets it call native functions through
// the page protocol, measures the round trip, then closes the view while a call is still pending
// and quits. Exit code 0 when every check passed; each step is logged on stderr.
#include <juce_gui_basics/juce_gui_basics.h>

#include "bridge/webview/WebBrowserComponent.h"

#include <cstring>
#include <unistd.h>
#include <ctime>
#include <iostream>

namespace
{
// The UTF-8 text in the paragraph is checked by the charset report. The script path, query
// included, must match serve() exactly.
constexpr const char* pageHtml = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>smoke</title>
<script type="module" src="/app.js?v=3"></script></head>
<body style="background:#123"><input id="field" style="position:fixed;left:0;top:0;width:300px;height:40px">
<p id="t">Olá, café ♫</p></body></html>)HTML";

// The page side of native calls: each call takes a fresh id, keeps its resolver in pending, emits
// __juce__invoke and resolves when __juce__complete brings that id back. Each step awaits the
// previous one, so onReport sees the reports in this order.
constexpr const char* appJs = R"JS(
const backend = window.__JUCE__.backend;
const pending = new Map();
let lastId = 0;
backend.addEventListener("__juce__complete", (p) => {
  const entry = pending.get(p.promiseId);
  if (entry) { pending.delete(p.promiseId); entry(p.result); }
});
function call(name, ...params) {
  return new Promise((resolve) => {
    const id = lastId++;
    pending.set(id, resolve);
    backend.emitEvent("__juce__invoke", { name, params, resultId: id });
  });
}
const report = (text) => call("report", text);
// Typed text is logged, so keyboard focus can be checked by hand with xdotool.
document.getElementById("field").addEventListener("input", (e) => report("typed " + e.target.value));

(async () => {
  await report("functions " + JSON.stringify(window.__JUCE__.initialisationData.__juce__functions));
  await report("charset " + document.characterSet + " text " + document.getElementById("t").textContent);
  const echoed = await call("echo", { a: [1, 2.5, "x"], s: "ç\u266b" });
  await report("echo " + JSON.stringify(echoed));
  await report("later " + JSON.stringify(await call("echoLater", "tarde")));
  await report("unknown " + JSON.stringify(await call("noSuchFunction", 1)));
  const json = await (await fetch("/data.json")).json();
  await report("fetch " + JSON.stringify(json));
  await report("missing " + (await fetch("/missing.js")).status);

  const rounds = 500;
  const start = performance.now();
  for (let i = 0; i < rounds; ++i) await call("echo", i);
  await report("roundtrip_ms " + ((performance.now() - start) / rounds).toFixed(3));

  const seen = new Promise((resolve) => backend.addEventListener("ping", resolve));
  await call("sendPing");
  await report("event " + JSON.stringify(await seen));

  const resized = new Promise((resolve) => window.addEventListener("resize", resolve, { once: true }));
  const wanted = await call("resizeView", 640, 400);
  await resized;
  await new Promise((resolve) => setTimeout(resolve, 100));
  await report("size " + (innerWidth === wanted[0] && innerHeight === wanted[1]) + " " + innerWidth + "x" + innerHeight);
  call("hold");   // never answered while the view lives
})();
)JS";

// Copies the bytes up to the terminating zero, which is left out.
std::vector<std::byte> bytesOf (const char* utf8)
{
    const auto* begin = reinterpret_cast<const std::byte*> (utf8);
    return { begin, begin + std::strlen (utf8) };
}

// The path includes the query string, so only "/app.js?v=3" serves the script. Any other path
// gives nullopt, which the page sees as the 404 that the missing check expects.
std::optional<qorweb::Resource> serve (const juce::String& path)
{
    std::cerr << "request " << path << std::endl;

    if (path == "/")              return qorweb::Resource { bytesOf (pageHtml), "text/html; charset=utf-8" };
    if (path == "/app.js?v=3")    return qorweb::Resource { bytesOf (appJs), "text/javascript; charset=utf-8" };
    if (path == "/data.json")     return qorweb::Resource { bytesOf ("{\"ok\":true}"), "application/json; charset=utf-8" };
    return std::nullopt;
}

// Names of this process's children that are still running (zombies excluded).
juce::StringArray livingChildren()
{
    juce::StringArray names;

    // Reads /proc/<pid>/stat for each directory; other directories give too few tokens. The name
    // may hold spaces or ')', so fields are split after the last ')': "7 (a b) S 456" gives "",
    // "S" and "456", state then parent pid.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto afterName = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

        if (afterName.size() > 2 && afterName[1] != "Z" && afterName[2].getIntValue() == (int) getpid())
            names.add (stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false));
    }

    return names;
}

// The window owns the view as its content component. The constructor builds, shows and navigates
// it. Reports feed expect(), and the hold call ends the run through `finished`.
class SmokeWindow final : public juce::DocumentWindow
{
public:
    explicit SmokeWindow (std::function<void (int failures)> finishedCallback)
        : DocumentWindow ("webview smoke", juce::Colours::black, 0), finished (std::move (finishedCallback))
    {
        setUsingNativeTitleBar (false);
        setContentOwned (makeView().release(), true);
        getContentComponent()->setSize (800, 600);
        setTopLeftPosition (50, 50);
        setVisible (true);

        // Sent before any page exists: must simply be lost.
        view().emitEventIfBrowserIsVisible ("ping", "too early");
        // The root of the resource provider reaches serve() as "/".
        view().goToURL (qorweb::WebBrowserComponent::getResourceProviderRoot());
        // The baseline for the "+ ms" times printed with each report.
        startMs = juce::Time::getMillisecondCounterHiRes();
    }

private:
    std::function<void (int)> finished;
    int failures = 0;
    double startMs = 0;
    // Keeps the completion of "hold" past the life of the view.
    qorweb::NativeFunctionCompletion heldCompletion;

    // Valid only while a content component exists, which ends at clearContentComponent() in
    // onHold.
    qorweb::WebBrowserComponent& view() { return *static_cast<qorweb::WebBrowserComponent*> (getContentComponent()); }

    void expect (bool ok, const juce::String& what)
    {
        std::cerr << (ok ? "ok   " : "FAIL ") << what << std::endl;
        failures += ok ? 0 : 1;
    }

    std::unique_ptr<qorweb::WebBrowserComponent> makeView()
    {
        // The functions are registered in the order that the "functions" check expects to see
        // announced.
        auto options = qorweb::WebBrowserComponent::Options()
            .withResourceProvider (serve)
            .withNativeFunction ("report", [this] (const juce::Array<juce::var>& args, auto done) { onReport (args[0].toString()); done (true); })
            .withNativeFunction ("echo", [] (const juce::Array<juce::var>& args, auto done) { done (args[0]); })
            .withNativeFunction ("echoLater", [] (const juce::Array<juce::var>& args, auto done)
                                { juce::MessageManager::callAsync ([done, value = args[0]] { done (value); }); })
            .withNativeFunction ("sendPing", [this] (const juce::Array<juce::var>&, auto done)
                                {
                                    // The var built from this pointer holds the object by
                                    // reference count.
                                    auto* payload = new juce::DynamicObject();
                                    payload->setProperty ("n", 42);
                                    payload->setProperty ("text", juce::String (juce::CharPointer_UTF8 ("ol\xc3\xa1")));
                                    // While hidden the event is dropped, so the page sees only the second one.
                                    view().setVisible (false);
                                    view().emitEventIfBrowserIsVisible ("ping", "sent while hidden");
                                    view().setVisible (true);
                                    view().emitEventIfBrowserIsVisible ("ping", payload);
                                    // Answered after both events, so the page's await on sendPing
                                    // ends after the listener has had its chance.
                                    done ({});
                                })
            .withNativeFunction ("resizeView", [this] (const juce::Array<juce::var>& args, auto done)
                                {
                                    // The var arguments convert to int. The size actually applied
                                    // is returned, which the page compares with innerWidth and
                                    // innerHeight.
                                    getContentComponent()->setSize (args[0], args[1]);
                                    done (juce::Array<juce::var> { getContentComponent()->getWidth(), getContentComponent()->getHeight() });
                                })
            .withNativeFunction ("hold", [this] (const juce::Array<juce::var>&, auto done) { onHold (std::move (done)); });
        return std::make_unique<qorweb::WebBrowserComponent> (options);
    }

    void onReport (const juce::String& text)
    {
        // Elapsed milliseconds since navigation began.
        std::cerr << "page: " << text << "  (+" << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - startMs) << " ms)" << std::endl;
        const auto key = text.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = text.fromFirstOccurrenceOf (" ", false, false);

        // Each key has its own check; other keys, such as "typed" or "roundtrip_ms", are only
        // logged.
        if (key == "functions") expect (rest == "[\"report\",\"echo\",\"echoLater\",\"sendPing\",\"resizeView\",\"hold\"]", "functions announced in order");
        if (key == "charset")   expect (rest == juce::String (juce::CharPointer_UTF8 ("UTF-8 text Ol\xc3\xa1, caf\xc3\xa9 \xe2\x99\xab")), "page decoded as UTF-8");
        if (key == "echo")      expect (rest == juce::String (juce::CharPointer_UTF8 ("{\"a\":[1,2.5,\"x\"],\"s\":\"\xc3\xa7\xe2\x99\xab\"}")), "echo returns the value");
        if (key == "later")     expect (rest == "\"tarde\"", "completion called later");
        if (key == "unknown")   expect (rest == "null", "unknown function answers null");
        if (key == "fetch")     expect (rest == "{\"ok\":true}", "fetch through the provider");
        if (key == "missing")   expect (rest == "404", "missing resource is 404");
        if (key == "size")      expect (rest.startsWith ("true"), "embedded view follows the component's size");
        if (key == "event")     expect (rest == juce::String (juce::CharPointer_UTF8 ("{\"n\":42,\"text\":\"ol\xc3\xa1\"}")), "event reaches the listener");
    }

    void onHold (qorweb::NativeFunctionCompletion done)
    {
        heldCompletion = std::move (done);
        // SMOKE_IDLE_SECONDS of 5 gives 5000 ms and a CPU figure; the default 0 gives 1 ms, and
        // nothing is printed.
        const auto lingerMs = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("SMOKE_IDLE_SECONDS", "0").getIntValue() * 1000);
        const auto cpuAtStart = std::clock();

        // Close the view with the call pending, then answer it: the answer must go nowhere.
        juce::Timer::callAfterDelay (lingerMs, [this, lingerMs, cpuAtStart]
        {
            if (lingerMs > 1)
                std::cerr << "idle_cpu_percent " << 100.0 * double (std::clock() - cpuAtStart) / CLOCKS_PER_SEC / (lingerMs / 1000.0) << std::endl;

            // The view was set as owned content, so this destroys it while the call is still
            // pending.
            clearContentComponent();
            std::cerr << "view destroyed with a call pending" << std::endl;
            // Calls the completion of a view that no longer exists.
            heldCompletion ("after close");
            std::cerr << "late completion ignored" << std::endl;
            // The 1500 ms give helper processes time to exit before /proc is scanned.
            juce::Timer::callAfterDelay (1500, [this]
            {
                const auto children = livingChildren();
                expect (children.isEmpty(), "no helper process left after closing the view " + children.joinIntoString (" "));
                finished (failures);
            });
        });
    }
};

class SmokeApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "halvorin-webview-smoke"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        // The callback maps the failure count to exit code 0 or 1 and quits.
        window = std::make_unique<SmokeWindow> (
            [this] (int failures)
            {
                std::cerr << (failures == 0 ? "all checks passed" : "checks failed") << std::endl;
                setApplicationReturnValue (failures == 0 ? 0 : 1);
                quit();
            });

        // A run that outlasts SMOKE_TIMEOUT_SECONDS, 20 by default, ends with exit code 2.
        const auto timeoutSeconds = juce::SystemStats::getEnvironmentVariable ("SMOKE_TIMEOUT_SECONDS", "20").getIntValue();
        juce::Timer::callAfterDelay (timeoutSeconds * 1000, [this]
        {
            std::cerr << "TIMEOUT" << std::endl;
            setApplicationReturnValue (2);
            quit();
        });
    }

    // Destroying the window releases the view.
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<SmokeWindow> window;
};
} // namespace

START_JUCE_APPLICATION (SmokeApplication)
