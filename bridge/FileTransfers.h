// Sending a local file to, and fetching a file from, the user's cloud drive over HTTP (JUCE's
// URL streams, curl underneath), with the bearer token the page supplies. Blocking: these run on
// worker threads. The token goes into that one request only; it is never stored or logged.
#pragma once
#include <juce_core/juce_core.h>

namespace qorfs
{
/** Why `url` may not be opened, or empty when it may: only "https", and "http" only to the
    loopback host (a "file" address would copy local files; plain http elsewhere would carry the
    token in the clear). */
juce::String addressRefusal (const juce::String& url);

/** True when `text` holds a control character (CR or LF would start a header line of its own). */
bool hasControlCharacters (const juce::String& text);

/** Sends `source`'s bytes as the body of a `method` request ("GET", "POST", "PUT" or "PATCH";
    empty means POST). {ok true} only for a 2xx answer. */
juce::var uploadFile (const juce::String& url, const juce::File& source, const juce::String& token, const juce::String& method);

/** Fetches `url` into `destination` through a temporary sibling renamed over it once the whole
    body (2xx, full Content-Length) has arrived; on failure the old destination stays as it was. */
juce::var downloadFile (const juce::String& url, const juce::File& destination, const juce::String& token);
} // namespace qorfs
