/*
 * Answers the web view's requests from the web root folder. provideResource maps a request path to
 * a file inside that root and falls back to index.html for extensionless paths. HTML goes out with
 * buildHeadInsertion's scripts placed after <head>; other files go out as raw bytes with a MIME
 * type taken from the extension table. A missing or relative web root turns every request into the
 * fixed error page.
 */
#include "bridge/ResourceProvider.h"

#include "bridge/AppFolders.h"
#include "bridge/BridgeScript.h"
#include "bridge/QorPaths.h"

namespace qorbridge
{
namespace
{
const char* const htmlMime = "text/html; charset=utf-8";

qorweb::Resource textResource (const juce::String& text, const juce::String& mime)
{
    const auto utf8 = text.toUTF8();
    const auto* bytes = reinterpret_cast<const std::byte*> (utf8.getAddress());
    // The UTF-8 copy ends in a null byte, which is left out of the response body.
    return { std::vector<std::byte> (bytes, bytes + utf8.sizeInBytes() - 1), mime };
}

juce::String escapeForScript (const juce::String& value)
{
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // itself doubled; e.g. it's becomes it\'s inside a single-quoted script string.
    return value.replace ("\\", "\\\\").replace ("'", "\\'");
}

// A request may not leave the web root: getChildFile follows "..", so check where it landed.
bool isInsideRoot (const juce::File& root, const juce::File& candidate)
{
    return candidate == root || candidate.isAChildOf (root);
}
} // namespace

juce::String mimeTypeForExtension (const juce::String& extensionWithDot)
{
    static const std::pair<const char*, const char*> table[] = {
        { ".html", htmlMime },
        { ".htm", htmlMime },
        { ".js", "text/javascript; charset=utf-8" },
        { ".mjs", "text/javascript; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".json", "application/json; charset=utf-8" },
        { ".map", "application/json; charset=utf-8" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" },
        { ".webp", "image/webp" },
        { ".ico", "image/x-icon" },
        { ".woff", "font/woff" },
        { ".woff2", "font/woff2" },
        { ".ttf", "font/ttf" },
        { ".otf", "font/otf" },
        { ".wav", "audio/wav" },
        { ".mp3", "audio/mpeg" },
        { ".ogg", "audio/ogg" },
        { ".txt", "text/plain; charset=utf-8" },
    };
    // Matching is exact after lowercasing, so ".PNG" finds image/png, while an unknown or empty
    // extension gets application/octet-stream.
    const auto ext = extensionWithDot.toLowerCase();
    for (const auto& [key, mime] : table)
        if (ext == key)
            return mime;
    return "application/octet-stream";
}

juce::String buildHeadInsertion()
{
    const auto docs = qorfs::documentsDir();
    // Each HTML request builds the insertion again, so the cache folder is recreated here whenever
    // it has gone missing.
    const auto cache = docs.getChildFile ("cache");
    if (! cache.isDirectory())
        cache.createDirectory();
    const auto assets = resolveAssetsRoot();

    juce::String script;
    script << "<script>"
           << "globalThis.__qorInstrumentsRoot='" << escapeForScript (assets.getChildFile ("QOR_Instruments_M4A").getFullPathName()) << "';"
           << "globalThis.__qorMidiLoopsRoot='" << escapeForScript (assets.getChildFile ("Samples-MIDI").getFullPathName()) << "';"
           << "globalThis.__qorPaths={"
           << "documentDirectory:'" << escapeForScript (qorPathToUriForJs (docs)) << "/',"
           << "cacheDirectory:'" << escapeForScript (qorPathToUriForJs (cache)) << "/',"
           << "bundleDirectory:'" << escapeForScript (qorPathToUriForJs (assets)) << "/'"
           << "};</script>\n";
    return script + bridgeScriptTag();
}

juce::String insertIntoHtml (const juce::String& html, const juce::String& insertion)
{
    const int index = html.indexOfIgnoreCase ("<head>");
    if (index < 0)
        return insertion + html;
    // 6 is the length of "<head>": in "<html><head>" the tag starts at 6, so the insertion goes at
    // 12, right after the tag.
    return html.substring (0, index + 6) + insertion + html.substring (index + 6);
}

juce::String missingFolderPage()
{
    const auto exeFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const juce::String head =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
        "body{margin:0;padding:24px;background:#0d0d14;color:#eaeaf2;font-family:-apple-system,'Segoe UI',sans-serif}"
        "h1{color:#ff7d7d;font-size:19px}"
        "code{background:#16161f;border:1px solid #2a2a3a;border-radius:6px;padding:2px 6px;font-size:12px}"
        ".card{background:#16161f;border:1px solid #2a2a3a;border-radius:12px;padding:16px;margin-top:12px}"
        "</style></head><body><h1>Pasta da UI nao encontrada</h1><div class=\"card\"><p>Caminho procurado:</p><p><code>";
    const juce::String tail =
        "</code></p><p>Gere o bundle com <code>npx expo export --platform web</code>\n"
        "e reinicie o aplicativo.</p></div></body></html>";
    // Only the executable's folder varies; the rest is fixed markup.
    return head + "Falta a pasta 'dist' ao lado do executavel em:\n" + exeFolder.getFullPathName() + tail;
}

std::optional<qorweb::Resource> provideResource (const juce::String& webRoot, const juce::String& path)
{
    // A relative web root is treated as empty, so it also gets the error page below.
    const juce::File root (webRoot.isNotEmpty() && juce::File::isAbsolutePath (webRoot) ? webRoot : juce::String());
    if (webRoot.isEmpty() || ! root.isDirectory())
        return textResource (missingFolderPage(), htmlMime);

    // E.g. "/assets/app.js?v=3" becomes "assets/app.js", and "/" or "/?x" becomes index.html.
    auto relative = path.startsWith ("/") ? path.substring (1) : path;
    if (const int query = relative.indexOfChar ('?'); query >= 0)
        relative = relative.substring (0, query);
    if (relative.isEmpty())
        relative = "index.html";

    auto file = root.getChildFile (relative);
    // A missing path with no dot, such as "/settings", is answered with index.html, while a
    // missing "/logo.png" is not.
    if (! (file.existsAsFile()) && ! relative.containsChar ('.'))
        file = root.getChildFile ("index.html");

    // A request that lands outside the root, or names no existing file, gets no resource.
    if (! isInsideRoot (root, file) || ! file.existsAsFile())
        return std::nullopt;

    const auto ext = file.getFileExtension().toLowerCase();
    // HTML is read as text so the insertion can go in; every other type is sent byte for byte.
    if (ext == ".html" || ext == ".htm")
        return textResource (insertIntoHtml (file.loadFileAsString(), buildHeadInsertion()), htmlMime);

    juce::MemoryBlock bytes;
    // An unreadable file answers nothing, like a missing one.
    if (! file.loadFileAsData (bytes))
        return std::nullopt;
    const auto* begin = static_cast<const std::byte*> (bytes.getData());
    return qorweb::Resource { std::vector<std::byte> (begin, begin + bytes.getSize()), mimeTypeForExtension (ext) };
}
} // namespace qorbridge
