// Note reader, opcode reader and the flattening of SFZ text (defines, includes, markers).
#include "SamplerTestUtil.h"
#include "sampler/SFZLoader.h"
#include "sampler/SFZText.h"
#include <gtest/gtest.h>

using samplertest::TempFolder;

// Each row pairs a token with the note getMidiNoteFromToken must give, and -1 marks a rejected
// token. "a4" is 69 and "c4" is 60, so C4 = 60 and "c-1" = 0. "bb0" is 12·(0+1)+10 = 22. Named
// notes clamp at both ends: "g9" and "b9" both give 127, and "c-2" gives 0. Plain numbers pass
// unclamped, so "200" stays 200. Blanks around a token are trimmed and text after the octave
// ("c4x") is ignored. "e#4" and "cb4" are rejected.
TEST (SFZNoteReader, ReadsNamesNumbersAndRejectsTheRest)
{
    const struct { const char* token; int note; } cases[] = {
        { "C#4", 61 }, { "db4", 61 }, { "a4", 69 }, { "c4", 60 }, { "c-1", 0 }, { "g9", 127 }, { "b9", 127 },
        { "60", 60 }, { "200", 200 }, { " Eb3 ", 51 }, { "bb0", 22 }, { "-1", -1 }, { "h4", -1 }, { "e#4", -1 },
        { "cb4", -1 }, { "4c", -1 }, { "", -1 }, { "c", -1 }, { "c4x", 60 }, { "c-2", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getMidiNoteFromToken (c.token), c.note) << "token '" << c.token << "'";
}

// The tag carries its leading blank, so " key=" does not match inside " lokey=", and only the
// first occurrence counts. An unquoted value stops at a blank or tab, while a quoted one keeps its
// blanks. An unclosed quote runs to the end of the line. A missing tag gives an empty string.
TEST (SFZOpcodeReader, ValuesEndAtBlanksUnlessQuoted)
{
    const struct { const char* line; const char* tag; const char* value; } cases[] = {
        { " sample=\"My Piano C4.wav\" key=60 ", " sample=", "My Piano C4.wav" },
        { " sample=My Piano C4.wav key=60 ", " sample=", "My" },
        { " lokey=40 ", " key=", "" },
        { " key=60 lokey=40 ", " key=", "60" },
        { " key=60 key=62 ", " key=", "60" },
        { " pan=\t-30\tvolume=3 ", " pan=", "-30" },
        { " sample=\"open ended ", " sample=", "open ended" },
        { " cutoff= ", " cutoff=", "" },
        { " tune=12 /* comment */ ", " tune=", "12" },
        { " volume=3 ", " pan=", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getTagValue (c.line, c.tag), juce::String (c.value)) << c.line;
}

// readInteger stops at the first non-digit: "12.7" gives 12, leading blanks are skipped, the sign
// is kept and "abc" gives 0. readDecimal reads the leading number, drops a unit suffix such as
// "dB" and accepts a bare ".25".
TEST (SFZNumberReaders, FollowAtoiAndLeadingDecimal)
{
    EXPECT_EQ (sfznumbers::readInteger ("12.7"), 12);
    EXPECT_EQ (sfznumbers::readInteger ("  -5x"), -5);
    EXPECT_EQ (sfznumbers::readInteger ("abc"), 0);
    EXPECT_DOUBLE_EQ (sfznumbers::readDecimal ("-6.5dB"), -6.5);
    EXPECT_DOUBLE_EQ (sfznumbers::readDecimal ("x1"), 0.0);
    EXPECT_DOUBLE_EQ (sfznumbers::readDecimal (".25"), 0.25);
}

namespace
{
// Starts each call with an empty define map, so no define carries over between tests, and returns
// only the flattened lines.
juce::StringArray flatten (const juce::File& f)
{
    juce::StringArray lines;
    std::map<juce::String, juce::String> defines;
    SFZLoader::preprocessSFZ (f, lines, defines);
    return lines;
}

// The line preprocessSFZ emits to mark the folder of the file whose lines follow; the expected
// lists below show where it appears around includes.
juce::String marker (const juce::File& dir) { return "///_DIR_ " + dir.getFullPathName(); }
} // namespace

// The directive is matched without regard to case. $V2 must become 5 rather than "1" followed by
// "2", so longer names are substituted first. A #define with no value leaves $EMPTY untouched in
// the text. A redefinition only affects later lines. $ALIAS takes $KEY's value at the moment it is
// defined, which is 61.
TEST (SFZPreprocess, DefinesSubstituteLongestFirstAndIgnoreCaseOfDirective)
{
    TempFolder t;
    const auto f = t.write ("a.sfz", "#define $KEY 60\n"
                                     "#define $V 1\n"
                                     "#DEFINE $V2 5\n"
                                     "#define $EMPTY\n"
                                     "<region> key=$KEY lovel=$V2 hivel=$V $EMPTY\n"
                                     "#define $KEY 61\n"
                                     "#define $ALIAS $KEY\n"
                                     "<region> key=$ALIAS\n");
    const juce::StringArray expected { marker (t.dir), "<region> key=60 lovel=5 hivel=1 $EMPTY", "<region> key=61" };
    EXPECT_EQ (flatten (f), expected);
}

// CRLF and a lone CR both end a line. Blank and comment-only lines are dropped even when indented,
// and the remaining lines are trimmed. A closed "[...]" prefix before a header is removed, but an
// unclosed "[abc" is kept. A trailing // comment after opcodes stays in the line.
TEST (SFZPreprocess, CommentsBlankLinesAndBracketPrefixesAreDropped)
{
    TempFolder t;
    const auto f = t.write ("a.sfz", "// heading\r\n\r\n   [Region 1] <region> sample=x.wav  \r"
                                     "[abc <group>\n  // indented comment\n<region> key=60 // trailing\n");
    const juce::StringArray expected { marker (t.dir), "<region> sample=x.wav", "[abc <group>", "<region> key=60 // trailing" };
    EXPECT_EQ (flatten (f), expected);
}

// The backslash path is read as sub/drums.sfz and its lines appear in place, after the subfolder's
// marker and followed by the parent's marker again. $N, defined inside the include, still applies
// afterwards. Between them, the unquoted include and the missing file add one marker and no text.
TEST (SFZPreprocess, IncludesReadBackslashPathsInPlaceWithDirectoryMarkers)
{
    TempFolder t;
    t.write ("sub/drums.sfz", "#define $N 38\n<region> key=$N\n");
    const auto top = t.write ("kit.sfz", "<group>\n#include \"sub\\drums.sfz\"\n<region> key=$N\n#include missing-quotes.sfz\n"
                                         "#include \"nothere.sfz\"\n");
    const juce::StringArray expected { marker (t.dir), "<group>", marker (t.file ("sub")), "<region> key=38",
                                       marker (t.dir), "<region> key=38", marker (t.dir) };
    EXPECT_EQ (flatten (top), expected);
}

// Neither a missing file nor a folder yields any line, not even a marker.
TEST (SFZPreprocess, MissingFileOrDirectoryContributesNothing)
{
    TempFolder t;
    EXPECT_TRUE (flatten (t.file ("none.sfz")).isEmpty());
    EXPECT_TRUE (flatten (t.dir).isEmpty());
}

// An include that would re-enter a file still being read adds only a marker, and reading continues
// on the next line. For a → b → a the output is a's marker, key=10, b's marker, key=20, the marker
// of the skipped include, the marker back in a, then key=11.
TEST (SFZPreprocess, IncludeCyclesStopDescending)
{
    TempFolder t;
    const auto self = t.write ("self.sfz", "<region> key=1\n#include \"self.sfz\"\n<region> key=2\n");
    const juce::StringArray selfExpected { marker (t.dir), "<region> key=1", marker (t.dir), "<region> key=2" };
    EXPECT_EQ (flatten (self), selfExpected);

    t.write ("b.sfz", "<region> key=20\n#include \"a.sfz\"\n");
    const auto a = t.write ("a.sfz", "<region> key=10\n#include \"b.sfz\"\n<region> key=11\n");
    const juce::StringArray cycleExpected { marker (t.dir), "<region> key=10", marker (t.dir), "<region> key=20",
                                            marker (t.dir), marker (t.dir), "<region> key=11" };
    EXPECT_EQ (flatten (a), cycleExpected);

    // The same file included twice side by side is not a cycle: both copies are read.
    const auto twice = t.write ("twice.sfz", "#include \"leaf.sfz\"\n#include \"leaf.sfz\"\n");
    t.write ("leaf.sfz", "<region> key=5\n");
    // Seven lines: the top marker, then for each include the leaf's marker, key=5 and the
    // returning marker, giving 1 + 3 + 3.
    EXPECT_EQ (flatten (twice).size(), 7);
}

namespace
{
// Installs itself as JUCE's current logger for its lifetime and keeps every message, so a test can
// assert on the exact list of lines logged while the object lives.
struct LogCollector : juce::Logger
{
    LogCollector() { juce::Logger::setCurrentLogger (this); }
    ~LogCollector() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};
} // namespace

// Only the lines that use $A disappear, so key=1 and key=4 survive. After 15 doublings $A is
// 2·2^15 = 65536 bytes, so the key=2 line is already past the limit. The whole file produces
// exactly one log message.
TEST (SFZPreprocess, LinesThatDefinesMakeTooLongAreSkippedWithOneLogLine)
{
    // Each define line doubles $A: 2^50 bytes by the end, far past any memory, unless a value
    // stops growing at the line limit.
    juce::String text = "<region> key=1\n#define $A ab\n";
    for (int i = 0; i < 50; ++i)
        text << "#define $A $A$A\n";
    text << "<region> key=2 sample=$A.wav\n<region> key=3 sample=$A$A.wav\n<region> key=4\n";
    TempFolder t;
    const auto f = t.write ("doubling.sfz", text);
    LogCollector log;
    const juce::StringArray expected { marker (t.dir), "<region> key=1", "<region> key=4" };
    EXPECT_EQ (flatten (f), expected);
    EXPECT_EQ (log.messages, juce::StringArray ("SFZ text of " + f.getFullPathName().quoted()
                                                + " has lines longer than 65536 bytes with its defines; they are skipped"));
}

// Each leaf line is 16 + 1000 + 1 bytes, so one leaf is about 1 MiB and 20 includes about 20 MiB.
// The 16 MiB cap stops partway through the 17th include. That leaves between 16·1024 and 17·1024
// lines, drops the final key=61, and logs a single message.
TEST (SFZPreprocess, AnInstrumentStopsAtSixteenMebibytesOfTextWithOneLogLine)
{
    TempFolder t;
    juce::String leaf;
    for (int i = 0; i < 1024; ++i)
        leaf << "<region> key=60 " << juce::String::repeatedString ("x", 1000) << "\n";
    t.write ("leaf.sfz", leaf);
    juce::String top;
    for (int i = 0; i < 20; ++i)
        top << "#include \"leaf.sfz\"\n";
    top << "<region> key=61\n";
    const auto f = t.write ("big.sfz", top);

    LogCollector log;
    const auto lines = flatten (f);
    std::size_t bytes = 0;
    for (const auto& line : lines)
        bytes += line.getNumBytesAsUTF8();
    EXPECT_LE (bytes, (std::size_t) 16 * 1024 * 1024);
    EXPECT_GT (lines.size(), 16 * 1024);
    EXPECT_LT (lines.size(), 17 * 1024);
    EXPECT_NE (lines[lines.size() - 1], "<region> key=61");
    EXPECT_EQ (log.messages, juce::StringArray ("SFZ text of " + f.getFullPathName().quoted()
                                                + " expands past 16777216 bytes with its includes and defines; the rest is skipped"));
}

// Matches are replaced left to right in one pass. Inserted text is never rescanned, and "aaaa"
// with "aa" gives two matches. An empty target leaves the text unchanged. The limit counts UTF-8
// bytes: "abcabc" fits in 6 but not 5, and "too long" (8 bytes) fails at 3 even with nothing
// replaced. The "ä$Nö" row checks that multi-byte characters around a match survive.
TEST (SFZText, ReplacementIsOnePassLeftToRightWithinALimit)
{
    const struct
    {
        const char* text;
        const char* target;
        const char* replacement;
        std::size_t maxBytes;
        std::optional<const char*> expected;
    } cases[] = {
        { "a.wav b.wav", ".wav", ".wav ", 100, "a.wav  b.wav " },
        { "aaaa", "aa", "a", 100, "aa" },
        { "$A$A", "$A", "$A$A", 100, "$A$A$A$A" },  // inserted text is not searched again
        { "none here", "$X", "yy", 100, "none here" },
        { "keep", "", "x", 100, "keep" },
        { "ä$Nö", "$N", "ü", 100, "äüö" },
        { "xx", "x", "abc", 6, "abcabc" },
        { "xx", "x", "abc", 5, std::nullopt },
        { "too long", "$X", "y", 3, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto result = sfztext::replacedWithin (juce::String::fromUTF8 (c.text), juce::String::fromUTF8 (c.target),
                                                     juce::String::fromUTF8 (c.replacement), c.maxBytes);
        ASSERT_EQ (result.has_value(), c.expected.has_value()) << c.text;
        if (result)
            EXPECT_EQ (*result, juce::String::fromUTF8 (*c.expected)) << c.text;
    }
}
