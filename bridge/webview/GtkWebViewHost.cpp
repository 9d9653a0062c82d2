// WebKitGTK side of one web view: the plug and view widgets, the ephemeral context that answers
// "juce:" requests, the "__juce__" message handler and the user scripts. No JUCE headers here:
// X11's Font would clash with juce::Font.
#include "bridge/webview/GtkWebViewHost.h"

#include "bridge/StartupTrace.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace qorweb::gtkside
{
namespace
{
constexpr const char* schemeName = "juce";
constexpr const char* messageHandlerName = "__juce__";

// Lives as long as the web context (which may outlive the host); the host disarms it first.
struct RequestRouter
{
    std::function<std::optional<ServedResource> (const std::string&)> serve;
};

void freeHeapBytes (gpointer bytes)
{
    delete static_cast<std::vector<std::byte>*> (bytes);
}

GInputStream* streamOver (std::vector<std::byte>&& bytes)
{
    auto* owned = new std::vector<std::byte> (std::move (bytes));
    auto* gbytes = g_bytes_new_with_free_func (owned->data(), owned->size(), freeHeapBytes, owned);
    auto* stream = g_memory_input_stream_new_from_bytes (gbytes);
    g_bytes_unref (gbytes);
    return stream;
}

void answerSchemeRequest (WebKitURISchemeRequest* request, gpointer userData)
{
    auto& router = *static_cast<RequestRouter*> (userData);
    std::optional<ServedResource> resource;

    if (router.serve)
        resource = router.serve (webkit_uri_scheme_request_get_uri (request));

    const auto found = resource.has_value();
    const auto length = found ? static_cast<gint64> (resource->bytes.size()) : 0;
    auto* stream = found ? streamOver (std::move (resource->bytes)) : g_memory_input_stream_new();

    auto* response = webkit_uri_scheme_response_new (stream, length);
    webkit_uri_scheme_response_set_status (response, found ? 200 : 404, found ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type (response, found && ! resource->mimeType.empty()
                                                               ? resource->mimeType.c_str()
                                                               : "text/plain");
    webkit_uri_scheme_request_finish_with_response (request, response);

    g_object_unref (response);
    g_object_unref (stream);
}

void reportWebProcessEnd (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer)
{
    std::fprintf (stderr, "webview: the web process ended (%s); the page is gone until it is loaded again\n",
                  reason == WEBKIT_WEB_PROCESS_CRASHED ? "crash"
                  : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "terminated");
    std::fflush (stderr);
}
} // namespace

struct WebViewHost::State
{
    WebViewCallbacks callbacks;
    RequestRouter* router = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* contentManager = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* plug = nullptr;
    gulong messageSignal = 0;
    bool pageCommitted = false;

    static void receiveScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer userData)
    {
        auto& self = *static_cast<State*> (userData);
        auto* value = webkit_javascript_result_get_js_value (result);

        if (! jsc_value_is_string (value) || ! self.callbacks.receiveMessage)
            return;

        auto* text = jsc_value_to_string (value);
        const std::string message (text);
        g_free (text);
        const auto receive = self.callbacks.receiveMessage;   // the host may be destroyed inside
        receive (message);
    }

    // The start-up trace's view of the load. WebKit announces no first paint to this process;
    // the view's first draw after the page committed is the nearest it sees.
    static void traceLoad (WebKitWebView*, WebKitLoadEvent event, gpointer userData)
    {
        if (event == WEBKIT_LOAD_COMMITTED)
        {
            static_cast<State*> (userData)->pageCommitted = true;
            qorbridge::startup::traceStep ("page load committed");
        }
        else if (event == WEBKIT_LOAD_FINISHED)
        {
            qorbridge::startup::traceStep ("page load finished");
        }
    }

    static gboolean traceDraw (GtkWidget*, cairo_t*, gpointer userData)
    {
        if (static_cast<State*> (userData)->pageCommitted)
            qorbridge::startup::traceStep ("first paint (the view's first draw after the page committed)");
        return FALSE;
    }
};

WebViewHost::WebViewHost (const std::vector<std::string>& documentStartScripts, WebViewCallbacks callbacks)
    : state (std::make_unique<State>())
{
    state->callbacks = std::move (callbacks);
    state->router = new RequestRouter { std::move (state->callbacks.serveRequest) };

    // Ephemeral: nothing the page stores (caches, storage) is written to disk.
    state->context = webkit_web_context_new_ephemeral();
    auto* security = webkit_web_context_get_security_manager (state->context);
    webkit_security_manager_register_uri_scheme_as_secure (security, schemeName);
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, schemeName);
    webkit_web_context_register_uri_scheme (state->context, schemeName, answerSchemeRequest, state->router,
                                            [] (gpointer router) { delete static_cast<RequestRouter*> (router); });

    state->contentManager = webkit_user_content_manager_new();
    // Connected before registering, so no early message can slip past.
    state->messageSignal = g_signal_connect (state->contentManager, "script-message-received::__juce__",
                                             G_CALLBACK (State::receiveScriptMessage), state.get());
    webkit_user_content_manager_register_script_message_handler (state->contentManager, messageHandlerName);

    for (const auto& source : documentStartScripts)
    {
        auto* script = webkit_user_script_new (source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script (state->contentManager, script);
        webkit_user_script_unref (script);
    }

    state->view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                                 "web-context", state->context,
                                                 "user-content-manager", state->contentManager,
                                                 nullptr));
    // The page is a control surface of boxes and text: drawn on the CPU it is on screen in less than
    // half the time, since the web process skips setting up GL (on a machine without a GPU, Mesa's
    // software GL, whose shaders it compiles first), and it costs half the CPU while it runs.
    webkit_settings_set_hardware_acceleration_policy (webkit_web_view_get_settings (state->view),
                                                      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect (state->view, "web-process-terminated", G_CALLBACK (reportWebProcessEnd), nullptr);
    if (qorbridge::startup::traceEnabled())
    {
        g_signal_connect (state->view, "load-changed", G_CALLBACK (State::traceLoad), state.get());
        g_signal_connect_after (state->view, "draw", G_CALLBACK (State::traceDraw), state.get());
    }

    state->plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (state->plug), GTK_WIDGET (state->view));
    gtk_widget_show_all (state->plug);
}

WebViewHost::~WebViewHost()
{
    // Nothing may call back into the owner from here on, even while WebKit winds down.
    g_signal_handler_disconnect (state->contentManager, state->messageSignal);
    webkit_user_content_manager_unregister_script_message_handler (state->contentManager, messageHandlerName);
    state->router->serve = nullptr;
    g_signal_handlers_disconnect_by_data (state->view, state.get());

    gtk_widget_destroy (state->plug);   // takes the view with it
    g_object_unref (state->contentManager);
    g_object_unref (state->context);
}

unsigned long WebViewHost::getPlugWindowId() const
{
    return static_cast<unsigned long> (gtk_plug_get_id (GTK_PLUG (state->plug)));
}

void WebViewHost::loadUri (const std::string& uri)
{
    webkit_web_view_load_uri (state->view, uri.c_str());
}

void WebViewHost::runScript (const std::string& script)
{
    webkit_web_view_evaluate_javascript (state->view, script.c_str(), static_cast<gssize> (script.size()),
                                         nullptr, nullptr, nullptr, nullptr, nullptr);
}
} // namespace qorweb::gtkside
