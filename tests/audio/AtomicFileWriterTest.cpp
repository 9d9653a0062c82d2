// Atomic file writing: a plain file is replaced whole, while folders, FIFOs and devices are
// refused and stay what they were.
#include "audio/AtomicFileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
TEST (AtomicFileWriter, ReplacesPlainFilesAndRefusesEverythingElse)
{
    // Only the temporary file's unused path is taken, and a folder is made there.
    juce::TemporaryFile holder;
    const auto folder = holder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto plain = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (plain.replaceWithText ("old"));
    const auto fifo = folder.getChildFile ("pipe");
    // A real FIFO, which must not be written through or replaced.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto write = [] (const juce::File& target) {
        return audio::writeFileAtomically (target, [] (juce::OutputStream& out) { return out.writeText ("new", false, false, nullptr); });
    };
    EXPECT_TRUE (write (plain));
    EXPECT_EQ (plain.loadFileAsString(), "new");
    // The writer creates the missing "sub" folder.
    EXPECT_TRUE (write (folder.getChildFile ("sub/new.txt")));

    EXPECT_FALSE (write (folder));
    EXPECT_FALSE (write (fifo));
    struct stat info;
    ASSERT_EQ (stat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    // Checked with stat, so the FIFO is confirmed to be still a FIFO and not replaced by a plain
    // file.
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "the FIFO was replaced";
    // No ".tmp" file may be left behind by the refused writes.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*.tmp").size(), 0);
    folder.deleteRecursively();
}
} // namespace
