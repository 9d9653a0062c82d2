// Page side of the native bridge. Listeners are kept per event id; a failing listener is
// reported on the console without stopping the others. Everything the page emits goes to the
// "__juce__" message handler as one JSON text {eventId, payload}.
#include "bridge/webview/PageScript.h"

#include "bridge/webview/PageJson.h"

namespace qorweb
{
namespace
{
constexpr const char* backendSource = R"JS(
  const listeners = new Map();
  let lastToken = 0;
  const backend = {
    addEventListener(eventId, fn) {
      if (! listeners.has(eventId)) listeners.set(eventId, new Map());
      const id = ++lastToken;
      listeners.get(eventId).set(id, fn);
      return [eventId, id];
    },
    removeEventListener(token) {
      if (! Array.isArray(token)) return;
      const forEvent = listeners.get(token[0]);
      if (forEvent) forEvent.delete(token[1]);
    },
    emitEvent(eventId, payload) {
      window.webkit.messageHandlers.__juce__.postMessage(JSON.stringify({ eventId, payload }));
    },
    emitByBackend(eventId, payloadJson) {
      const forEvent = listeners.get(eventId);
      if (! forEvent) return;
      let payload;
      try { payload = JSON.parse(payloadJson); } catch (e) { payload = payloadJson; }
      for (const fn of Array.from(forEvent.values())) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    }
  };
  window.__JUCE__ = {
    initialisationData: { __juce__functions: functions, __juce__platform: ["linux"] },
    backend
  };
)JS";
} // namespace

juce::String buildPageScript (const juce::StringArray& nativeFunctionNames)
{
    juce::Array<juce::var> names;

    for (const auto& name : nativeFunctionNames)
        names.add (name);

    return "(function () {\n  const functions = " + toPageJson (names) + ";" + backendSource + "})();\n";
}

juce::String buildEmitScript (const juce::String& eventId, const juce::var& payload)
{
    return "window.__JUCE__ && window.__JUCE__.backend.emitByBackend(" + toPageJson (eventId) + ", "
           + toPageJson (toPageJson (payload)) + ");";
}
} // namespace qorweb
