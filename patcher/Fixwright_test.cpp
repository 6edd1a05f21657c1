// Fixwright as the launcher runs it: a real process posting to a window of
// this process over the window-message bus; and the patch step under failing
// file operations.
#include "patcher/Fixwright.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/LauncherMessages.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "standins/PATCHW32/FailingPatchFiles.h"
#include "standins/PATCHW32/PatchJournal.h"
#include "standins/PATCHW32/PatchFormat.h"
#include "standins/PATCHW32/PatchLibrary.h"
#include "testing/Deadline.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace velmora::patcher {
namespace {

using testing::ReadFile;
using testing::WriteFile;
using Msg = std::tuple<uint32_t, uint64_t, int64_t>;

struct Outcome {
    int exit = -1;
    std::vector<Msg> messages;
    std::string record;
};

class FixwrightTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folders_.app());
        for (auto [from, name] : {std::pair{STANDIN_KICKSTAND, "Kickstand"}, {STANDIN_CACLS, "cacls"}})
            std::filesystem::copy_file(from, folders_.app() / name);
        std::filesystem::create_directories(folders_.commonAppData() / "Velmora");
        auto form = bus_.CreateWindow(u"velmoraLauncherForm", u"", [this](const platform::WindowMessage& m) -> int64_t {
            got_.emplace_back(m.message, m.wParam, m.lParam);
            return 0;
        });
        ASSERT_TRUE(form);
        form_ = *form;
    }

    // Runs Fixwright in `folder` with the arguments after its path ("FORM" is
    // the form's handle) and gathers what it posted until it ended. The programs it
    // starts are not waited for by it: their records are awaited here, the grant's
    // always and `awaited` (a program's record text) when given.
    Outcome Start(const std::vector<std::string>& args, const std::filesystem::path& folder,
                  const std::string& awaited = "") {
        std::vector<std::string> real;
        for (const auto& a : args) real.push_back(a == "FORM" ? std::to_string(form_) : a);
        std::filesystem::remove(record_);
        testing::ScopedEnv env("VELMORA_STANDIN_RECORD", record_.string());
        platform::Process::Options options;
        options.workingFolder = folder;
        auto process = platform::Process::Start(FIXWRIGHT, real, options);
        Outcome run;
        if (!process) return run;
        // Within the test's own limit: a busy machine may take its time.
        const auto deadline = testing::Deadline::OfThisTest();
        auto code = process->Wait(deadline.Left());
        run.exit = code ? *code : -1;
        // Posts travel ahead of the exit and are queued here by the bus's reader; the last says
        // the run finished.
        bool heard = std::find(args.begin(), args.end(), "FORM") != args.end();
        while (heard && !deadline.Passed()) {
            bus_.WaitMessage(std::chrono::milliseconds(50));
            bus_.Pump();
            if (!got_.empty() && std::get<0>(got_.back()) == platform::launcher_msg::PatcherFinished) break;
        }
        run.messages = std::move(got_);
        got_.clear();
        auto holds = [&awaited](const std::string& record) {
            return record.find("program=cacls") != std::string::npos && record.find(awaited) != std::string::npos;
        };
        // The programs it started write their records in their own time.
        testing::PollUntil(deadline.End(), [&] { return holds(run.record = ReadFile(record_)); });
        return run;
    }

    testing::ScopedFolders folders_;
    platform::WindowBus bus_;
    platform::WindowHandle form_ = 0;
    std::vector<Msg> got_;
    std::filesystem::path record_ = folders_.root() / "record.txt";
};

std::string Bytes(size_t n, uint32_t x) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return s;
}

TEST_F(FixwrightTest, ExitCodesAndMessagesOfEachCommandLine) {
    auto inst = folders_.root() / "inst dir";
    std::filesystem::create_directories(inst / "a.b");
    WriteFile(inst / "a.b/patch", "x");
    struct Case {
        std::vector<std::string> args;
        std::filesystem::path folder;
        int exit;
        std::vector<Msg> messages;
        std::string recorded;  // a line the stand-ins' record holds
    } cases[] = {
        {{"-p"}, inst, 1, {}, ""},
        {{"-P", "x.rtp", "FORM"}, inst, 2, {{0x50B, 0, 0}}, ""},
        {{"-p", "x.rtp"}, inst, 3, {}, ""},  // exactly three arguments: no window hears
        {{"-p", (inst / "a.b/patch").string(), "FORM"}, inst, 3, {{0x50B, 0, 0}}, ""},
        {{"-p", "no-such.zip", "FORM"}, inst, 3, {{0x50B, 0, 0}}, ""},
        {{"-p", (inst / std::string(600, 'n')).string() + ".rtp", "FORM"}, inst, 3, {{0x50B, 0, 0}}, ""},
        {{"-p", "ab", "FORM"}, inst, 3, {{0x50B, 0, 0}}, ""},
        {{"-p", "a\"b.rtp", "FORM"}, inst, 3, {{0x50B, 0, 0}}, ""},
        {{"-p", "bad\xff.rtp", "FORM"}, inst, 3, {{0x50B, 0, 0}}, ""},
        {{"-lp", "", "FORM"}, inst, 4, {{0x50B, 0, 0}}, ""},
        {{"-lp", (inst / "my patch.rtp").string(), "FORM"}, inst, 0, {{0x50B, 0, 0}},
         "program=Kickstand\ncwd=" + inst.string() + "\narg=" + (inst / "my patch.rtp").string() + "\narg=velmoraLauncher.exe\n"},
        {{"-p", "x.rtp", "FORM"}, "/proc", 5, {{0x500, 102, 101}, {0x50B, 0, 0}}, ""},
        {{"-lp", "x.rtp", "FORM"}, "/proc", 5, {{0x50B, 0, 0}}, ""},
    };
    for (const Case& c : cases) {
        std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1].substr(0, 80) : "") + " in " + c.folder.string();
        Outcome run = Start(c.args, c.folder, c.recorded);
        EXPECT_EQ(run.exit, c.exit) << what;
        EXPECT_EQ(run.messages, c.messages) << what;
        // The grant goes first, whatever the arguments: the product's users, never everyone.
        EXPECT_NE(run.record.find("program=cacls\ncwd="), std::string::npos) << what;
        EXPECT_NE(run.record.find("arg=" + (folders_.commonAppData() / "Velmora").string() + "\narg=/T\narg=/E\narg=/G\narg=Users:C\n"),
                  std::string::npos) << what;
        EXPECT_EQ(run.record.find("Everyone"), std::string::npos) << what;
        if (!c.recorded.empty()) {
            EXPECT_NE(run.record.find(c.recorded), std::string::npos) << what << "\n" << run.record;
        }
    }
    // The grant opened the shared folder to the group, not to everyone.
    auto perms = std::filesystem::status(folders_.commonAppData() / "Velmora").permissions();
    EXPECT_NE(perms & std::filesystem::perms::group_write, std::filesystem::perms::none);
    EXPECT_EQ(perms & std::filesystem::perms::others_write, std::filesystem::perms::none);
}

TEST_F(FixwrightTest, AppliesAPatchWithProgressAndStartsAnExecutablePatch) {
    auto inst = folders_.root() / "inst";
    std::string app = Bytes(200000, 4);
    WriteFile(inst / "velmora", app);
    WriteFile(inst / "data/old.txt", "old");
    std::string newApp = app.substr(0, 5000) + "new code" + app.substr(5000);
    auto patch = folders_.root() / "temp files/KVRT1.tmp.RTP";
    WriteFile(patch, patchlib::MakePatch({{"velmora", app}, {"data/old.txt", "old"}},
                                         {{"velmora", newApp}, {"data/new.txt", "new"}}, 1));
    Outcome run = Start({"-p", patch.string(), "FORM"}, inst);
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(ReadFile(inst / "velmora"), newApp);
    EXPECT_EQ(ReadFile(inst / "data/new.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(inst / "data/old.txt"));
    ASSERT_GE(run.messages.size(), 4u);
    EXPECT_EQ(run.messages[0], Msg(0x501, 0, 100));
    EXPECT_EQ(run.messages[1], Msg(0x501, 0, 300));  // three files announced
    EXPECT_EQ(run.messages.back(), Msg(0x50B, 0, 0));
    uint64_t last = 0;
    for (size_t i = 2; i + 1 < run.messages.size(); ++i) {
        auto [id, pos, l] = run.messages[i];
        EXPECT_EQ(id, 0x502u);
        EXPECT_GE(pos, last);
        EXPECT_LE(pos, 300u);
        last = pos;
    }

    // An executable patch is started by its own path and left running.
    auto setup = folders_.root() / "temp files/KVRT2.tmp.exe";
    std::filesystem::copy_file(STANDIN_KICKSTAND, setup);
    std::filesystem::permissions(setup, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string started = "program=Kickstand\ncwd=" + inst.string() + "\n";
    run = Start({"-p", setup.string(), "FORM"}, inst, started);
    EXPECT_EQ(run.exit, 0);
    size_t at = run.record.find(started);
    ASSERT_NE(at, std::string::npos) << run.record;
    std::string rest = run.record.substr(at + started.size());
    EXPECT_TRUE(rest.empty() || rest.starts_with("program=")) << run.record;  // no arguments
}

using Tree = std::map<std::string, std::string>;

// Every entry: a folder as "/", a link as "-> target", a FIFO as "|", a file by
// its contents (by its size past 1 MiB).
Tree Snapshot(const std::filesystem::path& root) {
    Tree tree;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string& entry = tree[e.path().lexically_relative(root).string()];
        switch (e.symlink_status().type()) {
            case std::filesystem::file_type::directory: entry = "/"; break;
            case std::filesystem::file_type::symlink: entry = "-> " + std::filesystem::read_symlink(e.path()).string(); break;
            case std::filesystem::file_type::regular:
                entry = e.file_size() > (1u << 20) ? "size " + std::to_string(e.file_size()) : ReadFile(e.path());
                break;
            default: entry = "|"; break;
        }
    }
    return tree;
}

// What makes `left` neither `old` nor `now`: entries like neither, and what it misses of both.
std::string Differences(const Tree& left, const Tree& old, const Tree& now) {
    std::string out;
    for (const auto& [name, entry] : left) {
        auto o = old.find(name), n = now.find(name);
        bool likeOld = o != old.end() && o->second == entry, likeNew = n != now.end() && n->second == entry;
        if (!likeOld && !likeNew) out += "\n  " + name + (entry == "/" ? " (folder)" : "") + ": neither old nor new";
    }
    std::string oldOnly, newOnly;
    for (const auto& [name, entry] : old)
        if (!left.count(name)) oldOnly += " " + name;
    for (const auto& [name, entry] : now)
        if (!left.count(name)) newOnly += " " + name;
    if (!oldOnly.empty() && !newOnly.empty()) out += "\n  missing of the old:" + oldOnly + "\n  missing of the new:" + newOnly;
    return out;
}

struct KillCounts {
    int old = 0, mixed = 0, applied = 0;  // how each kill left the installation
    int afterOld = 0, afterNew = 0;       // and the next run
};

// Fixwright killed at random moments of a patch of `files` files (changed,
// new in new folders, deleted); after each kill the next run must leave
// exactly the old or exactly the new installation. Every `startEvery`th next
// run is a start of Fixwright (with a patch that does not exist, so it only
// finishes what it finds); the others call the same recovery in this process,
// which keeps the loop's CPU time small (each sanitized process costs some).
KillCounts KillLoop(const testing::ScopedFolders& folders, platform::WindowBus& bus, platform::WindowHandle form,
                    std::vector<Msg>& got, int files, size_t bytes, int kills, int startEvery) {
    KillCounts counts;
    const auto inst = folders.root() / "kill-inst";
    std::vector<std::pair<std::string, std::string>> old, now;
    for (int i = 0; i < files; ++i) {
        std::string name = "data/f" + std::to_string(i);
        std::string bytesOld = Bytes(bytes / 2 + (i * 977) % bytes, i);
        old.emplace_back(name, bytesOld);
        if (i % 7 == 3) continue;  // deleted
        std::string changed = bytesOld;
        changed.replace(changed.size() / 3, 16, "changed " + std::to_string(i) + "       ");
        now.emplace_back(name, i % 5 == 0 ? Bytes(bytes / 3, i + 1000) : changed);
    }
    for (int i = 0; i < files / 4 + 1; ++i) now.emplace_back("new" + std::to_string(i % 3) + "/deep/n" + std::to_string(i), Bytes(bytes / 4, i + 5000));
    const auto patch = folders.root() / "kill.rtp";
    WriteFile(patch, patchlib::MakePatch(old, now, 1));
    auto reset = [&] {
        std::filesystem::remove_all(inst);
        for (auto& [name, b] : old) WriteFile(inst / name, b);
    };
    reset();
    const Tree before = Snapshot(inst);
    platform::Process::Options options;
    options.workingFolder = inst;
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment = {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    auto run = [&](const std::filesystem::path& p) {
        return platform::Process::Start(FIXWRIGHT, {"-p", p.string(), std::to_string(form)}, options);
    };
    // Fixwright's first post (0x501, range 100) says the patch begins.
    auto waitForPatch = [&](platform::Process& p) {
        got.clear();
        while (std::find(got.begin(), got.end(), Msg(0x501, 0, 100)) == got.end() && !p.Wait(std::chrono::milliseconds(0))) {
            bus.WaitMessage(std::chrono::milliseconds(2));
            bus.Pump();
        }
        return std::chrono::steady_clock::now();
    };
    // An uninterrupted run gives the new installation and the window the kills fall in.
    auto whole = run(patch);
    EXPECT_TRUE(whole.ok());
    if (!whole.ok()) return counts;
    auto started = waitForPatch(*whole);
    const auto deadline = testing::Deadline::OfThisTest();
    EXPECT_EQ(whole->Wait(deadline.Left()), 0);
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const Tree after = Snapshot(inst);
    std::random_device seed;
    const unsigned seedValue = seed();
    std::mt19937 random(seedValue);
    std::uniform_int_distribution<int64_t> at(0, span.count() * 11 / 10);
    for (int k = 0; k < kills; ++k) {
        reset();
        auto victim = run(patch);
        EXPECT_TRUE(victim.ok());
        if (!victim.ok()) break;
        waitForPatch(*victim);
        std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
        victim->Kill();
        victim->Wait();
        Tree left = Snapshot(inst);
        const Tree killed = left;
        if (left == before) ++counts.old;
        else if (left == after) ++counts.applied;
        else ++counts.mixed;
        if (k % startEvery == 0) {
            auto next = run(folders.root() / "absent.rtp");
            EXPECT_TRUE(next.ok());
            if (!next.ok()) break;
            EXPECT_EQ(next->Wait(deadline.Left()), 3);
            // Its posts (its own 0x501 among them) arrive here after its end; taken now, none of
            // them can pass for the next victim's start of the patch.
            while (std::find(got.begin(), got.end(), Msg(platform::launcher_msg::PatcherFinished, 0, 0)) == got.end() &&
                   !deadline.Passed()) {
                bus.WaitMessage(std::chrono::milliseconds(10));
                bus.Pump();
            }
        } else {
            EXPECT_TRUE(patchlib::RecoverInterruptedPatch(inst).done);
        }
        left = Snapshot(inst);
        if (left == before) ++counts.afterOld;
        else if (left == after) ++counts.afterNew;
        else
            ADD_FAILURE() << "kill " << k << " (seed " << seedValue << ") left a mixed installation after the next run:"
                          << Differences(left, before, after) << "\nas the kill left it:" << Differences(killed, before, after);
    }
    std::printf("%d kills of a %d-file patch (seed %u): left old %d, mid-patch %d, new %d; after the next run old %d, new %d\n",
                kills, files, seedValue, counts.old, counts.mixed, counts.applied, counts.afterOld, counts.afterNew);
    return counts;
}

TEST_F(FixwrightTest, KilledAtRandomMomentsTheNextRunLeavesTheOldOrTheNewInstallation) {
    KillCounts counts = KillLoop(folders_, bus_, form_, got_, 24, 24 << 10, 16, 4);
    EXPECT_EQ(counts.afterOld + counts.afterNew, 16);
}

// The long loop, run by hand: --gtest_also_run_disabled_tests.
TEST_F(FixwrightTest, DISABLED_KilledAtRandomMomentsOfALargePatch) {
    KillCounts counts = KillLoop(folders_, bus_, form_, got_, 810, 16 << 10, 250, 1);
    EXPECT_EQ(counts.afterOld + counts.afterNew, 250);
}

// Killed in the folder phase, then started again with the same patch (as the
// launcher's next run does): the start's recovery puts the patch in place, and
// the patch step, finding the new installation, answers success.
TEST_F(FixwrightTest, TheSamePatchRunAgainAfterAKillAnswersSuccess) {
    const auto inst = folders_.root() / "again";
    const std::string app = Bytes(50000, 21);
    const std::vector<std::pair<std::string, std::string>> old = {{"velmora", app}, {"data/old.txt", "old"}};
    const std::vector<std::pair<std::string, std::string>> now = {{"velmora", app + "v2"}, {"data/new.txt", "new"}};
    for (auto& [name, bytes] : old) WriteFile(inst / name, bytes);
    const auto patch = folders_.root() / "again.rtp";
    WriteFile(patch, patchlib::MakePatch(old, now, 1));
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(inst);
    patchlib::DieAfterJournalFiles dies;
    const std::string line = "\"" + patch.string() + "\" /noc /q /i /nom /nop";
    EXPECT_EQ(patchlib::ApplyPatch(line.c_str(), nullptr, patchlib::kModeSilent, dies), patchlib::kCannotWrite);
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(std::filesystem::exists(inst / patchlib::kJournalName));
    Outcome run = Start({"-p", patch.string(), "FORM"}, inst);
    EXPECT_EQ(run.exit, 0);
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back(), Msg(0x50B, 0, 0));
    EXPECT_EQ(Snapshot(inst), (Tree{{"data", "/"}, {"data/new.txt", "new"}, {"velmora", app + "v2"}}));
}

// Journals planted in the installation, or damaged: whatever they name, the next
// Fixwright run touches nothing outside the installation, sets every journal it
// cannot use aside (the user is told), leaves the installation as it was, and
// the patch it was given runs. The cases that once hung or aborted the program
// (a FIFO, a folder) run the real program; the others its run in this process.
TEST_F(FixwrightTest, HostileAndDamagedJournalsTouchNothingOutsideAndTheNextPatchRuns) {
    using C = patchlib::JournalChange;
    const auto root = folders_.root() / "hostile";
    const auto inst = root / "inst", outside = root / "outside";
    const std::string app = Bytes(30000, 11), lib = Bytes(9000, 12);
    const std::vector<std::pair<std::string, std::string>> old = {{"velmora", app}, {"data/lib", lib}, {"keep.txt", "keep"}};
    const std::vector<std::pair<std::string, std::string>> now = {
        {"velmora", app.substr(0, 100) + "v2" + app.substr(100)}, {"data/lib", lib + "v2"}, {"data/new.txt", "new"}, {"keep.txt", "keep"}};
    const auto patch = root / "good.rtp";
    // Writes a journal into the installation with its stage (files by index) beside it.
    auto plant = [&](const patchlib::PatchJournal& j, const std::map<uint32_t, std::string>& staged) {
        WriteFile(inst / patchlib::kJournalName, patchlib::EncodeJournal(j));
        std::filesystem::create_directories(inst / patchlib::StageName(j));
        for (auto& [index, bytes] : staged) WriteFile(inst / patchlib::StageName(j) / std::to_string(index), bytes);
    };
    const patchlib::PatchJournal valid{0xABCDEF01, 77, {"made"}, {{C::Create, 0, "made/x"}, {C::Delete, 1, "keep.txt"}}};
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool setAside;
        std::vector<std::string> extras;  // entries the case leaves in the installation
        bool program = false;             // run the real Fixwright
    } cases[] = {
        {"a parent folder", [&] { plant({1, 2, {}, {{C::Delete, 0, "../outside/victim.txt"}}}, {}); }, true, {}},
        {"an absolute path", [&] { plant({1, 2, {}, {{C::Replace, 0, (outside / "victim.txt").string()}}}, {{0, "evil"}}); }, true, {}},
        {"climbing out of a folder", [&] { plant({1, 2, {}, {{C::Create, 0, "data/../../outside/new.txt"}}}, {{0, "evil"}}); }, true, {}},
        {"a whole tree outside", [&] { plant({1, 2, {}, {{C::Delete, 0, "data/../../outside/tree"}}}, {}); }, true, {}},
        {"a folder made outside", [&] { plant({1, 2, {"../outside/made"}, {}}, {}); }, true, {}},
        {"a backslash", [&] { plant({1, 2, {}, {{C::Delete, 0, "..\\outside\\victim.txt"}}}, {}); }, true, {}},
        {"the same path twice", [&] { plant({1, 2, {}, {{C::Delete, 0, "keep.txt"}, {C::Delete, 1, "keep.txt"}}}, {}); }, true, {}},
        {"an index beyond the count", [&] { plant({1, 2, {}, {{C::Create, 5, "x"}}}, {{5, "x"}}); }, true, {}},
        {"the journal's own name", [&] { plant({1, 2, {}, {{C::Replace, 0, "vlpatch.journal"}}}, {{0, "x"}}); }, true, {}},
        {"through a link inside",
         [&] {
             std::filesystem::create_directory_symlink(outside, inst / "link");
             plant({1, 2, {}, {{C::Replace, 0, "link/victim.txt"}, {C::Delete, 1, "link/tree/x"}}}, {{0, "evil"}});
         },
         false, {"link"}},
        {"a link where it makes a folder",
         [&] {
             std::filesystem::create_directory_symlink(outside, inst / "made");
             plant(valid, {{0, "evil"}});
         },
         false, {"made"}},
        {"a stage that is a link",
         [&] {
             WriteFile(inst / patchlib::kJournalName, patchlib::EncodeJournal({1, 2, {}, {{C::Create, 0, "stolen"}}}));
             std::filesystem::create_directory_symlink(outside / "tree", inst / patchlib::StageName({1, 2, {}, {}}));
             WriteFile(outside / "tree/0", "secret");
         },
         true, {}},
        {"a journal that is a link",
         [&] {
             WriteFile(outside / "j", patchlib::EncodeJournal(valid));
             std::filesystem::create_directories(inst / patchlib::StageName(valid));
             std::filesystem::create_symlink(outside / "j", inst / patchlib::kJournalName);
         },
         true, {}},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo((inst / patchlib::kJournalName).c_str(), 0600), 0); }, true, {}, true},
        {"a folder", [&] { WriteFile(inst / patchlib::kJournalName / "inside", "x"); }, true, {}, true},
        {"a truncated journal",
         [&] {
             plant(valid, {{0, "evil"}});
             std::string text = patchlib::EncodeJournal(valid);
             WriteFile(inst / patchlib::kJournalName, text.substr(0, text.size() - 4));
         },
         true, {}},
        {"a miscounted journal",
         [&] {
             plant(valid, {{0, "evil"}});
             std::string text = patchlib::EncodeJournal(valid);
             text.replace(text.rfind("end 3"), 5, "end 4");
             WriteFile(inst / patchlib::kJournalName, text);
         },
         true, {}},
        {"garbage", [&] { WriteFile(inst / patchlib::kJournalName, Bytes(5000, 3)); }, true, {}},
        {"an empty journal", [&] { WriteFile(inst / patchlib::kJournalName, ""); }, true, {}},
        {"a journal too large to read",
         [&] {
             WriteFile(inst / patchlib::kJournalName, "");
             std::filesystem::resize_file(inst / patchlib::kJournalName, patchlib::kMaxJournalBytes + 1);
         },
         true, {}},
        {"another patch's whole journal, its stage gone",
         [&] { WriteFile(inst / patchlib::kJournalName, patchlib::EncodeJournal({0x1234, 99, {}, {{C::Delete, 0, "velmora"}}})); },
         true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root);
        for (auto& [name, bytes] : old) WriteFile(inst / name, bytes);
        WriteFile(outside / "victim.txt", "victim");
        WriteFile(outside / "tree/x", "x");
        WriteFile(patch, patchlib::MakePatch({old.begin(), old.end() - 1}, {now.begin(), now.end() - 1}, 1));
        c.setup();
        const Tree outsideBefore = Snapshot(outside);
        if (c.program) {
            Outcome run = Start({"-p", patch.string(), "FORM"}, inst);
            EXPECT_EQ(run.exit, 0);
            ASSERT_FALSE(run.messages.empty());
            EXPECT_EQ(run.messages.front(), Msg(0x501, 0, 100));  // the patch ran
            EXPECT_EQ(run.messages.back(), Msg(0x50B, 0, 0));
        } else {
            const auto cwd = std::filesystem::current_path();
            std::filesystem::current_path(inst);
            platform::ScriptedMessageBoxes boxes;
            FixwrightContext context;
            EXPECT_EQ(RunFixwright({"Fixwright", "-p", patch.string(), "0"}, context), 0);
            std::filesystem::current_path(cwd);
            const auto shown = boxes.Shown();
            EXPECT_EQ(shown.size(), c.setAside ? 1u : 0u);
            if (!shown.empty()) {
                EXPECT_EQ(shown[0].text, patchlib::kSetAsideNotice);
            }
        }
        EXPECT_EQ(Snapshot(outside), outsideBefore);
        Tree left = Snapshot(inst);
        EXPECT_EQ(left.count(patchlib::kSetAsideName), c.setAside ? 1u : 0u);
        for (auto it = left.begin(); it != left.end();) {
            bool extra = it->first.starts_with(patchlib::kSetAsideName) ||
                         std::find(c.extras.begin(), c.extras.end(), it->first.substr(0, it->first.find('/'))) != c.extras.end();
            it = extra ? left.erase(it) : std::next(it);
        }
        Tree want{{"data", "/"}};
        for (auto& [name, bytes] : now) want[name] = bytes;
        EXPECT_EQ(left, want);
    }
}

// Whichever file operation of the patch fails, the installation is exactly as
// it was, the failure is shown with the library's code and the patch's path,
// and the step fails.
TEST(FixwrightFaults, FailingAnyWriteLeavesTheInstallationAndShowsTheError) {
    testing::TempDir dir;
    std::string app = Bytes(40000, 7);
    WriteFile(dir / "inst/velmora", app);
    WriteFile(dir / "inst/gone.txt", "gone");
    WriteFile(dir / "p.rtp", patchlib::MakePatch({{"velmora", app}, {"gone.txt", "gone"}},
                                                 {{"velmora", app + "v2"}, {"sub/new.txt", "new"}}, 1));
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir / "inst");
    std::vector<std::string> args = {"Fixwright", "-p", (dir / "p.rtp").string(), "0"};
    int n = 1;
    for (; n < 1000; ++n) {
        patchlib::FailingPatchFiles files(n);
        platform::ScriptedMessageBoxes boxes;
        FixwrightContext context;
        context.files = &files;
        int exit = RunFixwright(args, context);
        if (exit == 0) break;
        EXPECT_EQ(exit, 3) << n;
        EXPECT_EQ(ReadFile(dir / "inst/velmora"), app) << n;
        EXPECT_EQ(ReadFile(dir / "inst/gone.txt"), "gone") << n;
        EXPECT_FALSE(std::filesystem::exists(dir / "inst/sub")) << n;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "inst"), {}), 2) << n;
        auto shown = boxes.Shown();
        ASSERT_EQ(shown.size(), 1u) << n;
        EXPECT_NE(shown[0].text.find(u"Errorcode: 5, patch filename: " + Pyx::W((dir / "p.rtp").string()) + u"."),
                  std::u16string::npos);
        EXPECT_EQ(shown[0].style & 0xF0, platform::MB_ICONWARNING);
    }
    std::filesystem::current_path(cwd);
    EXPECT_GT(n, 5);
    EXPECT_EQ(ReadFile(dir / "inst/velmora"), app + "v2");
}

}  // namespace
}  // namespace velmora::patcher
