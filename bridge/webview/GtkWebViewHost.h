// One WebKitGTK view inside a GtkPlug, seen through a plain C++ interface: its own ephemeral web
// context serving the "juce" scheme, the page's message channel, and script evaluation.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorweb::gtkside
{
struct ServedResource
{
    std::vector<std::byte> bytes;
    std::string mimeType;
};

struct WebViewCallbacks
{
    /** Receives the full URI of every "juce:" request; no value answers 404. */
    std::function<std::optional<ServedResource> (const std::string& uri)> serveRequest;
    /** Receives the text each page posted through the "__juce__" message handler. */
    std::function<void (const std::string& text)> receiveMessage;
};

class WebViewHost
{
public:
    /** Needs initialiseToolkit() to have succeeded. The scripts run at document start in the top
        frame, in the order given. */
    WebViewHost (const std::vector<std::string>& documentStartScripts, WebViewCallbacks callbacks);
    ~WebViewHost();

    WebViewHost (const WebViewHost&) = delete;
    WebViewHost& operator= (const WebViewHost&) = delete;

    /** The X11 window of the plug, for the embedding side of the XEmbed protocol. */
    unsigned long getPlugWindowId() const;

    void loadUri (const std::string& uri);
    void runScript (const std::string& script);

private:
    struct State;
    std::unique_ptr<State> state;
};
} // namespace qorweb::gtkside
