/*
 * Performs blocking HTTP uploads and downloads for file commands, carrying a bearer token. Both
 * first run the address and token through requestRefusal, which admits https, or http only to the
 * loopback host, and rejects control characters. Each then opens a JUCE URL stream with a
 * 30-second connection timeout, reading the status into a local. An upload sends the whole file as
 * the body. A download streams the body into a temporary sibling and renames it over the
 * destination only after the byte count and the stream's error flag pass.
 */
#include "bridge/FileTransfers.h"

#include "bridge/FileReply.h"

namespace qorfs
{
namespace
{
constexpr int connectionTimeoutMs = 30000;
constexpr int downloadBufferBytes = 16384;

const juce::String& connectionFailure (bool upload)
{
    // The texts are static locals built once from UTF-8, so the returned reference stays valid
    // after the call.
    static const juce::String uploadText = juce::String::fromUTF8 ("Falha de conexão com a API do Google Drive (Upload)");
    static const juce::String downloadText = juce::String::fromUTF8 ("Falha de conexão com a API do Google Drive (Download)");
    return upload ? uploadText : downloadText;
}

juce::String statusFailure (int status, bool upload)
{
    return "A API do Google Drive respondeu HTTP " + juce::String (status) + (upload ? " (Upload)" : " (Download)");
}

bool isSuccessStatus (int status)
{
    // Only 2xx counts. A status left at its initial 0 also fails this test.
    return status >= 200 && status < 300;
}

bool isLoopbackHost (const juce::String& host)
{
    // The bracketed IPv6 form is matched because httpHost keeps the brackets.
    return host == "127.0.0.1" || host == "[::1]" || host.equalsIgnoreCase ("localhost");
}

// The host of an "http://" address: between the scheme and the first "/", "?" or "#", after any
// user information, without the port.
juce::String httpHost (const juce::String& url)
{
    const auto rest = url.substring (7);
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);
    const auto hostAndPort = authority.fromLastOccurrenceOf ("@", false, false);
    if (hostAndPort.startsWithChar ('['))
        return hostAndPort.upToFirstOccurrenceOf ("]", true, false);
    return hostAndPort.upToFirstOccurrenceOf (":", false, false);
}

juce::String requestRefusal (const juce::String& url, const juce::String& token)
{
    if (auto refusal = addressRefusal (url); refusal.isNotEmpty())
        return refusal;
    // The token is rejected on control characters because it is spliced into a header line by
    // authorisationHeader.
    if (hasControlCharacters (token))
        return "token invalido: contem caracteres de controlo";
    return {};
}

juce::String authorisationHeader (const juce::String& token)
{
    return "Authorization: Bearer " + token + "\r\n";
}
} // namespace

bool hasControlCharacters (const juce::String& text)
{
    // Checks each character for a code below 0x20 or for DEL (0x7f).
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return true;
    return false;
}

juce::String addressRefusal (const juce::String& url)
{
    const juce::String refused = "endereco recusado: so https, ou http para este computador";
    // Spaces and backslashes are refused outright, before the scheme is even looked at.
    if (hasControlCharacters (url) || url.containsAnyOf (" \\"))
        return refused;
    if (url.startsWithIgnoreCase ("https://") && url.length() > 8)
        return {};
    if (url.startsWithIgnoreCase ("http://") && isLoopbackHost (httpHost (url)))
        return {};
    return refused;
}

juce::var uploadFile (const juce::String& url, const juce::File& source, const juce::String& token, const juce::String& method)
{
    if (auto refusal = requestRefusal (url, token); refusal.isNotEmpty())
        return okObj (false, refusal);
    const auto command = method.isEmpty() ? juce::String ("POST") : method;
    // The comparison is case-sensitive: "post" is refused, while an empty method becomes "POST".
    if (! juce::StringArray { "GET", "POST", "PUT", "PATCH" }.contains (command))
        return okObj (false, "metodo HTTP recusado");

    if (! source.existsAsFile())
        return okObj (false, juce::String::fromUTF8 ("Arquivo de origem não existe."));
    juce::MemoryBlock body;
    // The whole file is loaded into memory as a single body before the request starts.
    if (! source.loadFileAsData (body))
        return okObj (false, "falha ao ler");

    int status = 0;
    // Only these extra headers are added. The status code is written into the local through the
    // pointer given here.
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                             .withExtraHeaders (authorisationHeader (token) + "Content-Type: application/octet-stream\r\n")
                             .withHttpRequestCmd (command)
                             .withConnectionTimeoutMs (connectionTimeoutMs)
                             .withStatusCode (&status);
    // Taken without parsing: the address's query is the page's and goes out exactly as given.
    const auto stream = juce::URL::createWithoutParsing (url).withPOSTData (body).createInputStream (options);
    // A null stream is reported as a connection failure.
    if (stream == nullptr)
        return okObj (false, connectionFailure (true));
    // The upload reads no response body; only the status decides the reply.
    if (! isSuccessStatus (status))
        return okObj (false, statusFailure (status, true));
    return okObj (true);
}

juce::var downloadFile (const juce::String& url, const juce::File& destination, const juce::String& token)
{
    if (auto refusal = requestRefusal (url, token); refusal.isNotEmpty())
        return okObj (false, refusal);

    int status = 0;
    // No POST data and no request command are set here, unlike in the upload.
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withExtraHeaders (authorisationHeader (token))
                             .withConnectionTimeoutMs (connectionTimeoutMs)
                             .withStatusCode (&status);
    const auto stream = juce::URL::createWithoutParsing (url).createInputStream (options);
    if (stream == nullptr)
        return okObj (false, connectionFailure (false));
    if (! isSuccessStatus (status))
        return okObj (false, statusFailure (status, false));

    const auto writeFailure = juce::String::fromUTF8 ("Falha ao gravar o arquivo de áudio no disco local.");
    // The parent folder is created first, so the temporary sibling has a folder to live in.
    if (! destination.getParentDirectory().createDirectory().wasOk())
        return okObj (false, writeFailure);

    // A TemporaryFile deletes its file on destruction unless renamed over the target. So each
    // early return below leaves no stray file and the old destination untouched.
    juce::TemporaryFile temporary (destination);
    {
        // Writes go through a buffer of downloadBufferBytes (16384).
        juce::FileOutputStream out (temporary.getFile(), downloadBufferBytes);
        if (! out.openedOk())
            return okObj (false, writeFailure);

        // A total length of -1 means the length is unknown, and then only the web error flag
        // judges the transfer. For example, a Content-Length of 1000 with 600 bytes received is
        // refused, and the reply says 600.
        const auto expected = stream->getTotalLength();
        const auto received = out.writeFromInputStream (*stream, -1);
        // The cast is needed to reach isError, which only a WebInputStream has. Other stream types
        // skip that check.
        const auto* web = dynamic_cast<juce::WebInputStream*> (stream.get());
        if ((expected >= 0 && received != expected) || (web != nullptr && web->isError()))
            return okObj (false, "transferencia incompleta: " + juce::String (received) + " bytes recebidos (Download)");

        // The flush and status check happen inside the block, so the output stream is closed
        // before the rename below.
        out.flush();
        if (out.getStatus().failed())
            return okObj (false, writeFailure);
    }
    // The rename over the destination happens only here, after every check has passed.
    return temporary.overwriteTargetFileWithTemporary() ? okObj (true) : okObj (false, writeFailure);
}
} // namespace qorfs
