// The engine IPC services between real processes: the shared-memory queue and its
// allocator, the pipe, the process watch, process start, and the owner-only named
// objects; plus the options file and temporary names that the bridge hands to its
// server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFilePath.h"
#include "Pyx/PyxBasis/PyxIPCPipe.h"
#include "Pyx/PyxBasis/PyxIPCProcessWatch.h"
#include "Pyx/PyxBasis/PyxIPCQueue.h"
#include "Pyx/PyxBasis/PyxNamedObject.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxProcess.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/test-support/IPCTestSupport.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace {

constexpr uint32_t kQueueBytes = 1 << 20;  // as the child opens it
constexpr uint32_t kSharedBytes = 1 << 16;

using namespace pyx_test;  // NOLINT: the helpers of these tests

// The peer allocates and queues while this side takes and deletes, so the free list is changed
// from both processes during the run. Each block carries its number and the tag that the peer read
// from the shared bytes.
TEST(IPCQueue, BlocksFromAnotherProcessArriveInOrderAndAllReturnToTheFreeList) {
    const std::u16string name = UniqueName("queue");
    Pyx::IPCQueue q(name.c_str(), kQueueBytes, kSharedBytes);
    ASSERT_TRUE(q.Initialize(true));
    // The creator's first shared block lies at offset 0; the peer finds it there.
    auto* tag = static_cast<uint32_t*>(q.AllocateSharedBytes(4));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(q.GetSharedBytesOffset(tag), 0u);
    *tag = 0xC0FFEE;
    // Taken before any traffic, as the measure for the check at the end that no piece of the area
    // stays split off.
    const uint64_t wholeArea = q.GetLargestFreeBlock();

    constexpr int kCount = 500;
    Pyx::AutoReference<Pyx::Process> child;
    // The count in the command is text and must agree with kCount, or the loop below would wait
    // for blocks that never come or leave some queued.
    child.Attach(Pyx::Process::LaunchProcess(ChildCommand("queue-send " + Pyx::Utf16ToUtf8(name) + " 500").c_str(), 1));
    ASSERT_NE(child.Get(), nullptr);
    for (int i = 0; i < kCount; ++i) {
        auto* b = static_cast<uint32_t*>(q.GetNextData(30000));
        ASSERT_NE(b, nullptr) << "block " << i;
        EXPECT_EQ(b[0], static_cast<uint32_t>(i));
        // The value matches only if the peer found the creator's block in the shared-bytes region.
        EXPECT_EQ(b[1], 0xC0FFEEu);
        // No second delete here: the sender may already have been given this block again.
        EXPECT_TRUE(q.Delete(b));
    }
    // Starts at 99 so that an exit code that was never filled in cannot pass for success.
    uint32_t code = 99;
    ASSERT_TRUE(WaitForExit(child.Get(), code));
    EXPECT_EQ(code, 0u);
    // With the sender gone nobody can take a freed block again: it goes back once.
    void* own = q.Allocate(16);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(q.Delete(own));
    EXPECT_FALSE(q.Delete(own)) << "a block goes back once";
    // A short wait is enough, since the sender has ended and nothing more can arrive.
    EXPECT_EQ(q.GetNextData(10), nullptr);
    EXPECT_EQ(q.GetBlocksInUse(), 0u);
    EXPECT_EQ(q.GetLargestFreeBlock(), wholeArea) << "freed blocks merge back into one";
}

// A run goes in order under one lock; a block that cannot be queued stops the
// run there, and the ones before it stay queued. The size comes with each block.
TEST(IPCQueue, QueuesARunInOrderUpToABadBlock) {
    const std::u16string name = UniqueName("run");
    Pyx::IPCQueue q(name.c_str(), 4096, 64);
    ASSERT_TRUE(q.Initialize(true));
    void* a = q.Allocate(10);
    void* b = q.Allocate(20);
    void* c = q.Allocate(30);
    ASSERT_TRUE(a && b && c);
    // The second a is refused because its state is already queued, so c is never reached and stays
    // allocated. That is why c can still be queued further down.
    void* run[] = {a, b, a, c};
    EXPECT_FALSE(q.QueueData(run, 4)) << "a is queued twice";
    // The odd start value shows that the call writes the size, also when it returns null and sets
    // it to 0.
    uint32_t size = 99;
    EXPECT_EQ(q.GetNextData(0, &size), a);
    // The size is what was asked for, not what the block takes: 10 bytes sit in a block of 48 with
    // header and rounding.
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(q.GetNextData(0, &size), b);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(q.GetNextData(0, &size), nullptr) << "nothing after the bad block";
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(q.QueueData(&c, 1));
    // With a count of 0 there is no block to look at, so the null pointer does no harm and the run
    // counts as queued.
    EXPECT_TRUE(q.QueueData(nullptr, 0)) << "an empty run";
    EXPECT_EQ(q.GetNextData(0), c);
    for (void* p : {a, b, c}) EXPECT_TRUE(q.Delete(p));
    EXPECT_EQ(q.GetBlocksInUse(), 0u);
}

TEST(IPCQueue, RefusesWhatItCannotHoldOrDoesNotOwn) {
    const std::u16string name = UniqueName("small");
    Pyx::IPCQueue q(name.c_str(), 4096, 64);
    ASSERT_TRUE(q.Initialize(true));
    // Needs 8224 bytes with the header, twice what the whole area has.
    EXPECT_EQ(q.Allocate(8192), nullptr);
    // Each block takes 1000 + 32 bytes, rounded up to 1040, so two of them fit into 4096.
    void* a = q.Allocate(1000);
    void* b = q.Allocate(1000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    int local = 0;
    // An address outside the message area belongs to no block and is refused before any header is
    // read.
    EXPECT_FALSE(q.Delete(&local));
    // Eight bytes further on, the computed header offset is no longer a multiple of 16.
    EXPECT_FALSE(q.QueueData(static_cast<uint8_t*>(a) + 8)) << "not the start of a block";
    EXPECT_TRUE(q.QueueData(a));
    EXPECT_FALSE(q.QueueData(a)) << "queued twice";
    EXPECT_EQ(q.GetNextData(0), a);
    EXPECT_EQ(q.GetNextData(20), nullptr) << "empty after the wait";
    // Uses up the region exactly. The single byte asked for next would be rounded up to 16, and
    // none are left.
    EXPECT_NE(q.AllocateSharedBytes(64), nullptr);
    EXPECT_EQ(q.AllocateSharedBytes(1), nullptr) << "the shared-bytes region is used up";
    // The offset alone lies inside, but 60 + 8 = 68 passes the end at 64.
    EXPECT_EQ(q.GetSharedBytesAt(60, 8), nullptr) << "a block must lie wholly inside";
    EXPECT_TRUE(q.Delete(a));
    EXPECT_TRUE(q.Delete(b));
    EXPECT_EQ(q.GetBlocksInUse(), 0u);
    // Another size is another queue: the opener refuses it.
    Pyx::IPCQueue other(name.c_str(), 8192, 64);
    EXPECT_FALSE(other.Initialize(false));
}

// A peer process connects to the pipe `name` and exits at once.
void PeerConnectsAndLeaves(const std::u16string& name) {
    Pyx::AutoReference<Pyx::Process> child;
    child.Attach(Pyx::Process::LaunchProcess(ChildCommand("pipe-exit " + Pyx::Utf16ToUtf8(name)).c_str(), 1));
    ASSERT_NE(child.Get(), nullptr);
    uint32_t code = 99;
    ASSERT_TRUE(WaitForExit(child.Get(), code));
    EXPECT_EQ(code, 0u);
}

TEST(IPCPipe, WritingToAPeerThatIsGoneFailsWithoutSigpipeAndSetsTheFlag) {
    velmora::testing::ScopedFolders folders;
    const std::u16string name = UniqueName("pipe");
    Pyx::IPCPipe pipe(name.c_str(), true);
    ASSERT_TRUE(pipe.Initialize(2, 0));
    struct stat st {};
    ASSERT_EQ(stat(pipe.GetPath().c_str(), &st), 0);
    // The path must be a socket that only its owner can open, checked before the peer connects
    // because the name is removed after that.
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    PeerConnectsAndLeaves(name);
    // The default action of SIGPIPE would end this test process here.
    std::string block(64 * 1024, 'x');
    bool wrote = true;
    // Sends up to 64 blocks of 64 KiB, 4 MiB in all, and stops at the first failure. A write that
    // is merely buffered therefore does not decide the test.
    for (int i = 0; i < 64 && wrote; ++i) wrote = pipe.Write(block.data(), static_cast<uint32_t>(block.size()));
    EXPECT_FALSE(wrote);
    EXPECT_TRUE(pipe.HasFailed());
    char c;
    // The 7 must be overwritten: a failed read reports 0 bytes and does not leave the count alone.
    uint32_t n = 7;
    EXPECT_FALSE(pipe.Read(&c, 1, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(std::filesystem::exists(pipe.GetPath())) << "the name goes once the peer is connected";
}

TEST(IPCPipe, ReadsWhatThePeerWritesAndTimesOutWithoutOne) {
    velmora::testing::ScopedFolders folders;
    const std::u16string name = UniqueName("pipe2");
    Pyx::IPCPipe server(name.c_str(), true);
    // Succeeds although no client exists yet, which lets one thread set up both ends in turn.
    ASSERT_TRUE(server.Initialize(2, 0));
    Pyx::IPCPipe client(name.c_str(), false);
    ASSERT_TRUE(client.Initialize(2, 0));
    ASSERT_TRUE(client.Write("bulk", 4));
    char buf[8] = {};
    // A read may bring fewer bytes than asked for, so the pieces are added up until the four are
    // there.
    uint32_t got = 0, total = 0;
    while (total < 4 && server.Read(buf + total, 4 - total, &got)) total += got;
    EXPECT_EQ(std::string(buf, total), "bulk");
    EXPECT_FALSE(server.HasFailed());
    EXPECT_FALSE(Pyx::IPCPipe(name.c_str(), true).Initialize(1, 0)) << "only both-ways byte streams";

    Pyx::IPCPipe lonely(UniqueName("lonely").c_str(), true);
    lonely.SetConnectTimeout(50);
    // Making the pipe does not wait for a peer; the time limit is met in the first write.
    ASSERT_TRUE(lonely.Initialize(2, 0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lonely.Write("x", 1));
    // Only the lower bound is checked, since a busy machine may take longer than the 50 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));  // never before its time
    EXPECT_TRUE(lonely.HasFailed());
}

// Without a session runtime folder the sockets live in the shared temporary
// folder, where someone else may have made the usual name first: the user's
// processes then meet in a private folder of their own, and pipes work.
TEST(IPCPipe, SocketFolderInTheSharedTemporaryFolderCannotBeTakenFromUs) {
    namespace fs = std::filesystem;
    // Each row prepares the usual folder in one way, and usualKept tells whether SocketFolder must
    // still settle on it or choose another.
    const struct {
        const char* what;
        bool (*take)(const fs::path& usual, const fs::path& temp);  // false: not possible for this user
        bool usualKept;
    } rows[] = {
        {"free", [](const fs::path&, const fs::path&) { return true; }, true},
        {"made by another user first",
         [](const fs::path& usual, const fs::path&) {
             // Giving a folder away needs rights that an ordinary user lacks, so the row is then
             // skipped. It also does not count for user 65534, who would own the folder after all.
             return mkdir(usual.c_str(), 0700) == 0 && chown(usual.c_str(), 65534, 65534) == 0 && geteuid() != 65534;
         },
         false},
        {"open to everyone",
         [](const fs::path& usual, const fs::path&) { return mkdir(usual.c_str(), 0777) == 0 && chmod(usual.c_str(), 0777) == 0; },
         false},
        {"a link to a folder someone else chose",
         [](const fs::path& usual, const fs::path& temp) {
             // The target is a private folder of this very user, so the link itself has to be the
             // reason for the refusal.
             return mkdir((temp / "elsewhere").c_str(), 0700) == 0 && symlink((temp / "elsewhere").c_str(), usual.c_str()) == 0;
         },
         false},
        {"a plain file",
         [](const fs::path& usual, const fs::path&) {
             // A file under the usual name makes it impossible to create the folder there.
             int fd = open(usual.c_str(), O_CREAT | O_WRONLY, 0644);
             return fd >= 0 && close(fd) == 0;
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // New folders for each row, so that what one row puts under the usual name does not
        // disturb the next.
        velmora::testing::ScopedFolders folders;
        // Both variables are blanked so that the session running the tests does not decide where
        // the sockets go.
        velmora::testing::ScopedEnv run("VELMORA_RUNTIME_DIR", "");
        velmora::testing::ScopedEnv xdgRun("XDG_RUNTIME_DIR", "");
        fs::create_directories(folders.temp());
        // Built from the user id, for example velmora-1000, and must match the name SocketFolder
        // tries first.
        const fs::path usual = folders.temp() / ("velmora-" + std::to_string(geteuid()));
        if (!row.take(usual, folders.temp())) {
            std::printf("  (%s: not possible for this user, skipped)\n", row.what);
            continue;
        }
        const std::string folder = Pyx::SocketFolder();
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(fs::path(folder) == usual, row.usualKept) << folder;
        EXPECT_EQ(fs::path(folder).parent_path(), folders.temp());
        struct stat st {};
        // lstat looks at the entry itself, so a link to a proper folder would fail the directory
        // check below.
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Asking again must give the same folder, or two pipe ends that each ask would miss each
        // other.
        EXPECT_EQ(Pyx::SocketFolder(), folder);

        // Another process of the user finds the same folder.
        const std::u16string name = UniqueName("shared");
        Pyx::IPCPipe pipe(name.c_str(), true);
        ASSERT_TRUE(pipe.Initialize(2, 0));
        EXPECT_EQ(fs::path(pipe.GetPath()).parent_path(), fs::path(folder));
        // The peer is told the pipe's name but no folder, so it can connect only if it arrives at
        // the same one.
        PeerConnectsAndLeaves(name);
    }
}

TEST(NamedObjects, AreOwnerOnlyNeverJoinedWhenOpenToOthersAndRemovedAtTheEnd) {
    const std::u16string qName = UniqueName("objects");
    const std::u16string eName = UniqueName("event");
    const std::u16string sName = UniqueName("sema");
    {
        // The objects live in a block of their own, so that their destructors have run before the
        // names are looked up again.
        Pyx::IPCQueue q(qName.c_str(), 4096, 64);
        ASSERT_TRUE(q.Initialize(true));
        Pyx::WEvent e(false, false, eName.c_str());
        ASSERT_TRUE(e.IsValid());
        Pyx::Semaphore s(0, 1, sName.c_str());
        ASSERT_TRUE(s.IsValid());
        EXPECT_EQ(ShmMode(q.GetSystemName()), 0600u);
        EXPECT_EQ(ShmMode(Pyx::SystemObjectName(eName.c_str())), 0600u);
        // On Linux a named semaphore appears in shared memory with "sem." before its name;
        // substr(1) drops the leading slash so the prefix can go in between.
        EXPECT_EQ(ShmMode("/sem." + Pyx::SystemObjectName(sName.c_str()).substr(1)), 0600u);
        // The semaphore and event work across their names.
        Pyx::Semaphore s2(0, 1, sName.c_str());
        // The count starts at 0, so the lock on s can succeed only through this unlock under the
        // other handle. The second lock then finds the count at 0 again and times out.
        EXPECT_TRUE(s2.Unlock());
        EXPECT_TRUE(s.Lock(1000));
        EXPECT_FALSE(s.Lock(10));
    }
    EXPECT_FALSE(ShmExists(Pyx::SystemObjectName(qName.c_str())));
    EXPECT_FALSE(ShmExists(Pyx::SystemObjectName(eName.c_str())));
    EXPECT_FALSE(ShmExists("/sem." + Pyx::SystemObjectName(sName.c_str()).substr(1)));

    // An object under our name that others may write is not joined.
    const std::u16string open = UniqueName("opened");
    const std::string sys = Pyx::SystemObjectName(open.c_str());
    const int fd = shm_open(sys.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The mode given to shm_open is cut by the umask, so the write right for others has to be set
    // separately.
    fchmod(fd, 0666);
    // The object gets exactly the size the queue expects, so that its size is no ground for
    // refusing it.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(Pyx::IPCQueueView::MappingSize(4096, 64))), 0);
    close(fd);
    Pyx::IPCQueue q(open.c_str(), 4096, 64);
    EXPECT_FALSE(q.Initialize(false));
    Pyx::IPCProcessWatch w;
    EXPECT_FALSE(w.Initialize(false, 2, open.c_str(), [] {}));
    // The object was made by hand here, so the test also removes its name.
    shm_unlink(sys.c_str());
}

TEST(Process, SplitsCommandLinesAndReportsWhatCannotStart) {
    // The rows hold the quoting rules: backslashes not followed by a quote stay as they are, three
    // before a quote give one backslash and a plain quote, and two before a quote give one
    // backslash while the quote still opens a group. An empty pair of quotes is an argument of its
    // own.
    struct Case {
        const char16_t* line;
        std::vector<std::string> args;
    } cases[] = {
        {u"Lumenhost.exe -options=\"C:\\tmp\\lmx1.tmp\"", {"Lumenhost.exe", "-options=C:\\tmp\\lmx1.tmp"}},
        {u"a\\\\\\\"b \"c d\"", {"a\\\"b", "c d"}},
        {u"  x  \"\" y\\\\\"z w\"", {"x", "", "y\\z w"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Pyx::Process::SplitCommandLine(c.line), c.args) << Pyx::Utf16ToUtf8(c.line);
    // A program that cannot be started shows as null from the call itself, not as a process that
    // ends at once.
    EXPECT_EQ(Pyx::Process::LaunchProcess(u"/nonexistent/Lumenhost.exe", 2), nullptr);
    EXPECT_EQ(Pyx::Process::LaunchProcess(u"", 2), nullptr);
}

TEST(Options, DumpToFileWritesWhatReadsBackAndLeavesOutTheNamedOptions) {
    velmora::testing::TempDir dir;
    Pyx::Options options;
    options.Init(u"app", u"-nolumenhost -LogFile=\"/var/log/my logs/velmora.txt\" +PluginDir=a +PluginDir=b "
                         u"-lumenhost=x -lumenhost64 -lmIPCTimeout=5000 -empty=\"\"");
    const std::u16string path = Pyx::Utf8ToUtf16((dir / "opts.txt").string());
    {
        Pyx::File f;
        ASSERT_EQ(f.Open(path.c_str(), Pyx::File::kWritePlain | Pyx::File::kCreate), 0);
        // The list matches without regard to case and allows blanks after the commas. It compares
        // whole names, so nolumenhost stays although lumenhost is left out.
        options.DumpToFile(f, u"lumenhost, LUMENHOST64, logfile");
        f.Close();
    }
    Pyx::TextBuffer text;
    {
        Pyx::File f;
        ASSERT_EQ(f.Open(path.c_str(), Pyx::File::kReadPlain), 0);
        ASSERT_TRUE(f.ReadText(text, f.Size()));
    }
    Pyx::Options back;
    back.Init(u"server", text.text);
    EXPECT_TRUE(back.Get(u"nolumenhost"));
    EXPECT_FALSE(back.Get(u"lumenhost"));
    EXPECT_FALSE(back.Get(u"lumenhost64"));
    EXPECT_FALSE(back.Get(u"logfile"));
    // An option given twice with a plus keeps both values, in their order.
    EXPECT_EQ(back.GetAll(u"PluginDir"), (std::vector<std::u16string>{u"a", u"b"}));
    uint32_t timeout = 0;
    // The value comes from the file, since it is 5000 and not the 3000 passed in; the name is
    // found in lower case too.
    EXPECT_TRUE(back.Get(u"lmipctimeout", timeout, 3000u));
    EXPECT_EQ(timeout, 5000u);
    // With nothing left out the blanks of a value survive the round trip.
    back.Init(u"server", options.DumpText(nullptr));
    std::u16string log;
    back.Get(u"logfile", log, u"");
    EXPECT_EQ(log, u"/var/log/my logs/velmora.txt");
}

TEST(TmpName, NamesANewOwnerOnlyFileInTheTemporaryFolder) {
    velmora::testing::TempDir dir;
    velmora::testing::ScopedEnv env("VELMORA_TEMP_DIR", dir.path().string());
    Pyx::File::Path a, b;
    ASSERT_TRUE(a.SetRandomTmpName(u"lmx"));
    ASSERT_TRUE(b.SetRandomTmpName(u"lmx"));
    // The same prefix twice must give two names, or two users of it would share one file.
    EXPECT_NE(a.Get(), b.Get());
    const std::filesystem::path pa(Pyx::Utf16ToUtf8(a.Get()));
    EXPECT_EQ(pa.parent_path(), dir.path());
    EXPECT_EQ(pa.filename().string().rfind("lmx", 0), 0u);
    struct stat st {};
    // stat succeeds only because the call has already created the file, not merely thought of a
    // name.
    ASSERT_EQ(stat(pa.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Pyx::File::Path c;
    // The prefix tries to climb out of the folder; the call still succeeds, and the file stays
    // inside.
    EXPECT_TRUE(c.SetRandomTmpName(u"../x"));
    EXPECT_EQ(std::filesystem::path(Pyx::Utf16ToUtf8(c.Get())).parent_path(), dir.path()) << "a prefix is no folder";
    velmora::testing::ScopedEnv gone("VELMORA_TEMP_DIR", (dir / "missing").string());
    Pyx::File::Path d(u"kept");
    // With no folder to create the file in, the call fails and leaves the earlier path in the
    // object.
    EXPECT_FALSE(d.SetRandomTmpName(u"lmx"));
    EXPECT_EQ(d.Get(), u"kept");
}

}  // namespace
