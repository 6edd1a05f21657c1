/*
 * Runs the file operations and the shell's open on real files in temporary folders, checking both
 * the returned errno code and what is left on disk. The copy cases run from a table; the other
 * tests build on their own earlier steps, so their order matters. The ShellOpen test uses small
 * scripts that write files, which show what was run and with which argument.
 */
#include "platform/FileOps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ShellOpen.h"
#include "testing/TempDir.h"

namespace velmora::platform {
namespace {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

TEST(FileOps, CopyReplacesOrRefusesAsAsked) {
    struct Case {
        const char* name;
        bool sourceExists, targetExists, targetIsFolder, failIfExists;
        int code;
        const char* after;  // the target's content afterwards ("" missing)
    } cases[] = {
        {"new target", true, false, false, false, 0, "new"},
        {"overwrite", true, true, false, false, 0, "new"},
        {"fail if exists", true, true, false, true, EEXIST, "old"},
        {"missing source", false, true, false, false, ENOENT, "old"},
        {"target is a folder", true, false, true, false, EISDIR, ""},
    };
    // Each case gets a fresh folder, so neither files nor leftovers of one case can affect the
    // next.
    for (const Case& c : cases) {
        TempDir dir;
        if (c.sourceExists) WriteFile(dir / "a.txt", "new");
        if (c.targetExists) WriteFile(dir / "b.txt", "old");
        if (c.targetIsFolder) std::filesystem::create_directory(dir / "b.txt");
        Status s = CopyFile(dir / "a.txt", dir / "b.txt", c.failIfExists);
        EXPECT_EQ(s.code, c.code) << c.name << ": " << s.message;
        // A folder has no content to compare, so only the error code and the leftovers are checked
        // for that case.
        if (!c.targetIsFolder) {
            EXPECT_EQ(ReadFile(dir / "b.txt"), c.after) << c.name;
        }
        // No temporary file is left behind, whatever happened.
        int entries = 0;
        // Counts names starting with a dot; a.txt and b.txt do not, so 0 is right whichever of
        // them exist.
        for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename().string()[0] == '.';
        EXPECT_EQ(entries, 0) << c.name;
    }
}

TEST(FileOps, CopyKeepsRightsAndRefusesNonFiles) {
    TempDir dir;
    WriteFile(dir / "run.sh", "#!/bin/sh\n");
    ::chmod((dir / "run.sh").c_str(), 0750);
    ASSERT_TRUE(CopyFile(dir / "run.sh", dir / "copy.sh", false).ok());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "copy.sh").c_str(), &st), 0);
    // The temporary file starts as 0600, so 0750 can only come from setting the source's
    // permission bits on it.
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(CopyFile(dir / "folder", dir / "x", false).code, EISDIR);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(CopyFile(dir / "pipe", dir / "x", false).code, EINVAL) << "a pipe is refused, not waited on";
    // Both refusals come before the temporary file is created, so the target never appears.
    EXPECT_FALSE(PathExists(dir / "x"));
}

TEST(FileOps, MoveNeverReplacesAndDeleteTakesFilesOnly) {
    TempDir dir;
    WriteFile(dir / "a", "A");
    WriteFile(dir / "b", "B");
    EXPECT_EQ(MoveFile(dir / "a", dir / "b").code, EEXIST);
    EXPECT_EQ(ReadFile(dir / "b"), "B");
    EXPECT_TRUE(MoveFile(dir / "a", dir / "c").ok());
    EXPECT_FALSE(PathExists(dir / "a"));
    EXPECT_EQ(ReadFile(dir / "c"), "A");
    // The earlier move took "a" away, so this fails on the missing source, not on the target.
    EXPECT_EQ(MoveFile(dir / "a", dir / "d").code, ENOENT);

    EXPECT_TRUE(DeleteFile(dir / "c").ok());
    EXPECT_FALSE(PathExists(dir / "c"));
    EXPECT_EQ(DeleteFile(dir / "c").code, ENOENT);
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(DeleteFile(dir / "folder").code, EISDIR);
    EXPECT_TRUE(PathExists(dir / "folder"));
}

// The shell's "open": programs run, other files go to the desktop's opener
// (a stand-in opener first on PATH records what it was given).
TEST(ShellOpen, RunsProgramsAndHandsOtherFilesToTheOpener) {
    TempDir dir;
    std::filesystem::create_directory(dir / "bin");
    WriteFile(dir / "bin" / "xdg-open", "#!/bin/sh\necho \"$1\" > \"" + (dir / "opened").string() + "\"\n");
    ::chmod((dir / "bin" / "xdg-open").c_str(), 0700);
    WriteFile(dir / "job.sh", "#!/bin/sh\necho ran > \"" + (dir / "ran").string() + "\"\n");
    ::chmod((dir / "job.sh").c_str(), 0700);
    WriteFile(dir / "notes.txt", "text");
    // No folder called "relative" is made here; the opener has to be found in the entry after it,
    // ahead of any real one in /usr/bin.
    velmora::testing::ScopedEnv path("PATH", "relative:" + (dir / "bin").string() + ":/usr/bin:/bin");

    auto program = ShellOpen(dir / "job.sh");
    ASSERT_TRUE(program.ok()) << program.status().message;
    // Waiting comes before reading, since the script writes its file while running.
    EXPECT_EQ(program->Wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(ReadFile(dir / "ran"), "ran\n");

    auto document = ShellOpen(dir / "notes.txt");
    ASSERT_TRUE(document.ok()) << document.status().message;
    EXPECT_EQ(document->Wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(ReadFile(dir / "opened"), (dir / "notes.txt").string() + "\n");

    EXPECT_EQ(ShellOpen(dir / "missing.txt").status().code, ENOENT);
    // The document exists this time, so ENOENT here stands for the missing opener, unlike the line
    // above, where the file itself is missing.
    velmora::testing::ScopedEnv noOpener("PATH", (dir / "nothing").string());
    EXPECT_EQ(ShellOpen(dir / "notes.txt").status().code, ENOENT);
}

}  // namespace
}  // namespace velmora::platform
