// Which addresses, tokens and methods a transfer may use, decided before anything is sent.
#include "bridge/FileTransfers.h"

#include <gtest/gtest.h>

namespace
{
// An empty refusal text means the address may be opened. Any other text is the reason for refusing
// it.
TEST (FileTransfers, OnlyHttpsOrLoopbackHttpAddressesAreOpened)
{
    struct Case { const char* url; bool allowed; };
    const Case cases[] = {
        { "https://www.googleapis.com/upload/drive/v3/files?uploadType=media", true },
        { "HTTPS://www.googleapis.com/drive/v3/files/abc?alt=media", true },
        { "http://127.0.0.1:8080/x", true },
        { "http://localhost/x", true },
        { "http://[::1]:9000/x?y=1", true },
        { "http://user@127.0.0.1/x", true },
        { "file:///etc/passwd", false },
        { "FILE:///etc/passwd", false },
        { "http://example.invalid/x", false },
        { "http://127.0.0.1@example.invalid/x", false },
        { "http://127.0.0.1.example.invalid/x", false },
        { "http://localhost.example.invalid/x", false },
        { "ftp://127.0.0.1/x", false },
        { "https://", false },
        { "https://host/x\r\nX-Injected: 1", false },
        { "https://host/a b", false },
        { "", false },
        { "/etc/passwd", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (qorfs::addressRefusal (c.url).isEmpty(), c.allowed) << c.url;
}

// CR, LF and DEL (0x7f) count as control characters. The dots, dashes and underscores of an
// ordinary token do not.
TEST (FileTransfers, ControlCharactersAreFound)
{
    EXPECT_FALSE (qorfs::hasControlCharacters ("ya29.a0AfB_byC-token_value"));
    EXPECT_TRUE (qorfs::hasControlCharacters ("T\r\nX-Injected: 1"));
    EXPECT_TRUE (qorfs::hasControlCharacters ("T\n"));
    EXPECT_TRUE (qorfs::hasControlCharacters (juce::String ("T") + juce::String::charToString (0x7f)));
}

// "ok" defaults to true in each getProperty call, so a reply that lacks the field fails the test.
// The refused download must also leave the existing target's text unchanged.
TEST (FileTransfers, RefusedRequestsAnswerWithoutTouchingFiles)
{
    const auto target = juce::File::createTempFile ("download");
    target.replaceWithText ("old");
    const auto reply = qorfs::downloadFile ("file:///etc/passwd", target, "T");
    EXPECT_FALSE ((bool) reply.getProperty ("ok", true));
    EXPECT_EQ (target.loadFileAsString(), "old");
    target.deleteFile();

    const auto upload = qorfs::uploadFile ("http://127.0.0.1:9/x", juce::File ("/etc/hostname"), "T", "DELETE");
    EXPECT_FALSE ((bool) upload.getProperty ("ok", true));
}
} // namespace
