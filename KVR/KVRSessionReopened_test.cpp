// A home opened from a file is the user's to edit, whichever way it was opened: its objects
// are selected, moved, turned, deleted and brought back like objects placed in the run, and
// a save writes exactly what the user changed. The built program plays sessions off-screen
// against the web-service stand-in on loopback; what it said and saved is read back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KVR/KVRCapturedRun_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "KVR/KVRHomeBlocks_testing.h"
#include "KVR/KVROnlineProgram_testing.h"
#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/ProgramOutput.h"
#include "testing/WebServiceProgram.h"

namespace fs = std::filesystem;
using kvr_program_testing::NarrowFile;
using velmora::platform::Process;
using velmora::testing::Deadline;

namespace {

using Online = kvr_program_testing::OnlineProgram;

// Waits (within `deadline`) until `ready`, or until `program` has ended.
template <class Ready>
bool WaitUntil(const Deadline& deadline, Process& program, Ready&& ready) {
    return velmora::testing::PollUntil(deadline.End(),
                                       [&] { return ready() || program.Wait(std::chrono::milliseconds(0)).has_value(); }) &&
           ready();
}

// Files of the catalogue held back: each becomes a named pipe that Release fills with
// `bytes` for the first reader that comes (the web service, asked for the file). Served
// lets every writer no reader came to go and says how many pipes the service read.
class HeldBack {
public:
    HeldBack(std::vector<fs::path> files, std::string bytes) : files_(std::move(files)), bytes_(std::move(bytes)) {
        for (const fs::path& file : files_) {
            std::error_code ignored;
            fs::remove(file, ignored);
            holding_ = holding_ && mkfifo(file.c_str(), 0600) == 0;
        }
    }
    ~HeldBack() { Served(); }
    HeldBack(const HeldBack&) = delete;
    HeldBack& operator=(const HeldBack&) = delete;

    bool Holding() const { return holding_; }
    void Release() {
        if (!writers_.empty()) return;
        for (const fs::path& file : files_)
            writers_.emplace_back([this, file] {
                // A reader gone before the end makes the write fail, not end the test.
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                const int out = open(file.c_str(), O_WRONLY);
                if (out < 0) return;
                if (!lettingGo_) ++served_;
                for (std::size_t done = 0; done < bytes_.size();) {
                    const ssize_t n = write(out, bytes_.data() + done, bytes_.size() - done);
                    if (n <= 0) break;
                    done += static_cast<std::size_t>(n);
                }
                close(out);
            });
    }
    std::size_t Served() {
        lettingGo_ = true;
        std::vector<int> readers;
        for (const fs::path& file : files_)
            if (const int reader = open(file.c_str(), O_RDONLY | O_NONBLOCK); reader >= 0) readers.push_back(reader);
        for (std::thread& writer : writers_) writer.join();
        writers_.clear();
        for (const int reader : readers) close(reader);
        return served_;
    }

private:
    std::vector<fs::path> files_;
    std::string bytes_;
    bool holding_ = true;
    std::vector<std::thread> writers_;
    std::atomic<bool> lettingGo_{false};
    std::atomic<std::size_t> served_{0};
};

using kvr_program_testing::Block;
using kvr_program_testing::ObjectBlocks;

// The block whose `key` is `value` (a text is written in quotes where it needs them), or null.
const Block* Holding(const std::vector<Block>& blocks, const std::string& key, const std::string& value) {
    for (const Block& block : blocks)
        for (const std::string& line : block)
            if (line == key + " = " + value + ";" || line == key + " = \"" + value + "\";") return &block;
    return nullptr;
}
const Block* Named(const std::vector<Block>& blocks, const std::string& name) { return Holding(blocks, "Name", name); }

// The line of `block` that starts with `key` ("Position"), or "".
std::string Line(const Block& block, const std::string& key) {
    for (const std::string& line : block)
        if (line.rfind(key + " =", 0) == 0) return line;
    return "";
}

std::string Text(const Block& block) {
    std::string text;
    for (const std::string& line : block) text += "  " + line + "\n";
    return text;
}
std::string Text(const std::vector<Block>& blocks) {
    std::string text;
    for (const Block& block : blocks) text += "Object\n" + Text(block);
    return text;
}

// Where a block's "Position = x, y, z;" puts the object across the ground (x, z).
std::optional<std::pair<float, float>> Ground(const Block& block) {
    const std::string line = Line(block, "Position");
    float x = 0, y = 0, z = 0;
    if (std::sscanf(line.c_str(), "Position = %f , %f , %f", &x, &y, &z) != 3) return std::nullopt;
    return std::make_pair(x, z);
}

// The turn about the vertical a block's "Turn = x, y, z, w;" holds, in whole degrees (0
// without one).
long TurnDegrees(const Block& block) {
    const std::string line = Line(block, "Turn");
    if (line.empty()) return 0;
    float x = 0, y = 0, z = 0, w = 1;
    if (std::sscanf(line.c_str(), "Turn = %f , %f , %f , %f", &x, &y, &z, &w) != 4) return -1;
    return std::lround(2.0 * std::atan2(y, w) * 180.0 / M_PI);
}

// The home every way of opening starts from, made by the user in a run: an armchair, a
// table and a stool, in that order. On the plan (40 pixels a metre, the origin in the middle
// of the 1280 x 768 window) the table at (3, 1) lies at (760, 424).
const std::string kMade = R"(camera plan
insert 12 at -2 0 2 name "Armchair"
wait-download 3000
insert 7 at 3 0 1 name "Tisch"
wait-download 3000
insert 12 at -3 0 -2 name "Stool"
wait-download 3000
quick-save
save-room "Room.home"
login 1001 demo demo-password
share-upload
)";

// What the user does with the opened home: selects the table by its name, moves it a metre
// east (Move, 40 pixels) and turns it by 1.5 radians (Rotate, 60 pixels), deletes the
// armchair and takes the delete back, and saves.
std::string Edit(const std::string& saveAs) {
    return R"(select Tisch
tool Move
drag 760 424 800 424
tool Rotate
drag 800 424 860 424
select Armchair
delete
undo
save ")" + saveAs + "\"\nquit\n";
}

// Each way a home is opened: the table is moved and turned, the armchair deleted and brought
// back, and the save holds exactly that: the table's place and turn changed, every other line
// of every object as the opened file had it, the armchair back first in the file.
TEST(SessionReopened, AnOpenedHomeIsTheUsersToEditWhicheverWayItWasOpened) {
    const Deadline deadline = Deadline::OfThisTest();
    Online run;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";

    // The home is made in a run that is killed once its autosave holds it (the clock runs
    // 50 times as fast: the autosave comes after 6 s); the quick save is the user's home file.
    {
        auto started = run.Start(kMade + "wait 86400\n", {{"VELMORA_CLOCK_RATE", "50"}});
        ASSERT_TRUE(started) << started.status().message;
        Process program = std::move(*started);
        const bool kept = WaitUntil(deadline, program, [&] {
            return run.Output().find("shared the home: its code is ") != std::string::npos &&
                   ObjectBlocks(run.Home("AutoSave.home")).size() == 3;
        });
        program.Kill();
        program.Wait();
        ASSERT_TRUE(kept) << run.Output();
    }
    const std::string made = run.Output();
    const std::string codeSaid = "shared the home: its code is ";
    const std::string code = made.substr(made.find(codeSaid) + codeSaid.size(), 8);
    fs::copy_file(run.catalogue / "homeshare" / (code + ".home"), run.catalogue / "homes" / "70.home");
    fs::copy_file(run.homes / "QuickSave.home", run.homes / "Base.home");
    const std::string base = (run.homes / "Base.home").string();

    struct Case {
        const char* name;
        std::string open;               // the steps that open the home
        std::vector<std::string> args;  // on the command line
        std::string before;             // the file as opened (in the homes folder)
        std::string said;               // what the opening said
    } cases[] = {
        // First: the start after the killed run.
        {"the autosave after an unclean end", "load AutoSave.home\n", {}, "AutoSave.home",
         "the last run did not end properly"},
        {"load", "load Base.home\n", {}, "Base.home", "loaded the home " + base + " (3 objects)"},
        {"the home named on the command line", "", {base}, "Base.home",
         "loaded the home " + base + " named on the command line (3 objects)"},
        {"quick-load", "quick-load\n", {}, "QuickSave.home", "quick-loaded the home"},
        {"a room merged into a new home", "merge \"Room.home\"\nsave \"Merged.home\"\n", {}, "Merged.home",
         "merged room 1 from " + (run.homes / "Room.home").string()},
        {"a shared home fetched", "login 1001 demo demo-password\nshare-fetch 70\n", {}, "", "fetched shared home 70 into the home-share folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string opened = c.before.empty() ? NarrowFile(run.catalogue / "homeshare" / (code + ".home"))
                                                    : run.Home(c.before);
        const std::string saveAs = std::string("Edited ") + c.name + ".home";
        const auto played = run.Play("camera plan\n" + c.open + Edit(saveAs), c.args);
        ASSERT_EQ(played.code, 0) << played.output;
        const auto said = [&](const std::string& line) { return played.output.find(line) != std::string::npos; };
        EXPECT_TRUE(said(c.said)) << played.output;
        EXPECT_TRUE(said("selected Tisch")) << played.output;
        EXPECT_TRUE(said("dragged Tisch to (4.00, 1.00)")) << played.output;
        EXPECT_TRUE(said("turned Tisch to 86 degrees")) << played.output;
        EXPECT_TRUE(said("deleted 1 object")) << played.output;

        const std::vector<Block> before = ObjectBlocks(c.before == "Merged.home" ? run.Home(c.before) : opened);
        const std::vector<Block> after = ObjectBlocks(run.Home(saveAs));
        ASSERT_EQ(after.size(), before.size()) << "before:\n" << Text(before) << "after:\n" << Text(after);
        ASSERT_GE(before.size(), 3u) << Text(before);
        const Block* table = Named(before, "Tisch");
        ASSERT_NE(table, nullptr) << Text(before);
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (&before[i] != table) {
                EXPECT_EQ(Text(after[i]), Text(before[i])) << "object " << i << " is as the file had it";
                continue;
            }
            Block kept = after[i], was = before[i];
            std::erase_if(kept, [](const std::string& l) { return l.rfind("Position =", 0) == 0 || l.rfind("Turn =", 0) == 0; });
            std::erase_if(was, [](const std::string& l) { return l.rfind("Position =", 0) == 0 || l.rfind("Turn =", 0) == 0; });
            EXPECT_EQ(Text(kept), Text(was)) << "the table changed only in its place and turn";
            const auto at = Ground(after[i]);
            ASSERT_TRUE(at) << Text(after[i]);
            EXPECT_NEAR(at->first, 4.0f, 1e-3) << Text(after[i]);
            EXPECT_NEAR(at->second, 1.0f, 1e-3) << Text(after[i]);
            EXPECT_EQ(TurnDegrees(after[i]), 86) << Text(after[i]);
        }
        // The armchair, deleted and brought back, is where the file had it: first.
        EXPECT_EQ(Named(after, "Armchair"), &after[Named(before, "Armchair") - &before[0]]) << Text(after);
    }
}

// The objects of a loaded home whose component's files are missing are crates until the
// download: selected and moved meanwhile (the chair's mesh comes after the move, or as the
// drag begins, when the crate may give way while the user holds it and the drag goes on
// with the component), they become the component at the moved place, and what the user
// does with the component is saved in the record's place; undone, the chair is the record
// again, and redone, the moved and flipped chair once (no crate comes back to give way a
// second time); the object not touched is saved as the file had it.
TEST(SessionReopened, ACrateOfALoadedHomeIsMovedDuringTheDownloadAndKeepsItsPlace) {
    const Deadline deadline = Deadline::OfThisTest();
    // When the chair's mesh comes: once the move is done, or as the drag begins (the files
    // then arrive while the user still holds the crate, or just after it is let go).
    const struct Case {
        const char* name;
        const char* releasedOn;  // what the program says before the mesh is let through
        bool inTheLog;           // said in its log (the input's own state), not to the user
    } cases[] = {
        {"the mesh after the move", "dragged Crate Chair", false},
        {"the mesh as the drag begins", "the input is now dragging an object", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Online run;
        ASSERT_GT(run.web.port, 0) << "the web service did not start";
        velmora::testing::WriteFile(run.homes / "Crates.home", R"(version 1.00
Home
{
    Format = 1;
    Info = "Crates", "", "", "", "", "", "", "", "", "", "";
    InfoBytes = 0, 0, 0, 0, 0, 0;
    SaveFlags = 0;
    Restriction = 0;
    Lightmapped = 0;
    Object
    {
        ID = "Chair_1";
        Asset = 12;
        Position = 1, 0, 2;
        Name = "Crate Chair";
    }
    Object
    {
        ID = "Chair_2";
        Asset = 12;
        Position = -3, 0, -2;
        Name = "Far Chair";
    }
}
)");
        // The chair's mesh is held back until the program says `releasedOn`: every copy the
        // service could serve it from (by its id, and under its release folder and name, the
        // address the download settings make) is a pipe that the test fills then.
        const std::string meshBytes = velmora::testing::ReadFile(run.catalogue / "files" / "121");
        ASSERT_EQ(meshBytes.rfind("mesh of Oak Chair", 0), 0u) << "the chair's mesh is file 121 of the catalogue";
        HeldBack mesh({run.catalogue / "files" / "121", run.catalogue / "download" / "catalogue set" / "oak chair mesh.cmp"},
                      meshBytes);
        ASSERT_TRUE(mesh.Holding()) << "the mesh's copies could not be made pipes";
        // The chair at (1, 2) lies at (680, 464) on the plan; the drag takes it a metre east.
        auto started = run.Start(R"(camera plan
load "Crates.home"
select "Crate Chair"
flip
tool Move
drag 680 464 720 464
wait-download 3000
select "Crate Chair"
flip
save "Moved.home"
undo
undo
save "Undone.home"
wait-download 3000
redo
redo
save "Redone.home"
quit
)");
        ASSERT_TRUE(started) << started.status().message;
        Process program = std::move(*started);
        const bool reached =
            WaitUntil(deadline, program, [&] {
                const std::string said = c.inTheLog ? kvr_program_testing::NarrowFile(run.tree.Log()) : run.Output();
                return said.find(c.releasedOn) != std::string::npos;
            });
        mesh.Release();
        const auto code = program.Wait(deadline.Left());
        if (!code) program.Kill();
        const std::size_t served = mesh.Served();
        const std::string out = run.Output();
        ASSERT_TRUE(reached) << "waited for \"" << c.releasedOn << "\"\n" << out;
        ASSERT_EQ(code, std::optional<int>(0)) << out;
        ASSERT_EQ(served, 1u) << "the chair's mesh came through its pipe, once\n" << out;
        const std::size_t selected = out.find("selected Crate Chair");
        const std::size_t moved = out.find("dragged Crate Chair to (2.00, 2.00)");
        const std::size_t downloaded = out.find("the home's missing parts are downloaded");
        ASSERT_NE(selected, std::string::npos) << out;
        ASSERT_NE(moved, std::string::npos) << out;
        ASSERT_NE(downloaded, std::string::npos) << out;
        EXPECT_LT(moved, downloaded) << "moved during the download\n" << out;
        // A crate while the files download (it cannot be flipped), the component afterwards.
        EXPECT_NE(out.find("flip: the selection cannot be flipped: Crate Chair is a crate standing in for component 12 "
                           "while its files download"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("flip: flipped Crate Chair", downloaded), std::string::npos) << out;

        const std::vector<Block> saved = ObjectBlocks(run.Home("Moved.home"));
        ASSERT_EQ(saved.size(), 2u) << run.Home("Moved.home");
        const Block* chair = Named(saved, "Crate Chair");
        ASSERT_NE(chair, nullptr) << Text(saved);
        EXPECT_EQ(chair, &saved[0]) << "in its place in the file\n" << Text(saved);
        EXPECT_EQ(Line(*chair, "Asset"), "Asset = 12;") << Text(*chair);
        EXPECT_EQ(Line(*chair, "Flipped"), "Flipped = 1;") << "the component's flip\n" << Text(*chair);
        const auto at = Ground(*chair);
        ASSERT_TRUE(at) << Text(*chair);
        EXPECT_NEAR(at->first, 2.0f, 1e-3) << Text(*chair);
        EXPECT_NEAR(at->second, 2.0f, 1e-3) << Text(*chair);
        const Block* far = Named(saved, "Far Chair");
        ASSERT_NE(far, nullptr) << Text(saved);
        const auto still = Ground(*far);
        ASSERT_TRUE(still) << Text(*far);
        EXPECT_NEAR(still->first, -3.0f, 1e-3) << Text(*far);
        EXPECT_NEAR(still->second, -2.0f, 1e-3) << Text(*far);

        // The flip and the move (the download that ended meanwhile with it) undone: the chair is
        // the record as the file had it, in its place.
        const std::vector<Block> undone = ObjectBlocks(run.Home("Undone.home"));
        ASSERT_EQ(undone.size(), 2u) << run.Home("Undone.home");
        EXPECT_EQ(Line(undone[0], "ID"), "ID = Chair_1;") << Text(undone);
        EXPECT_EQ(Line(undone[0], "Flipped"), "") << Text(undone);
        const auto back = Ground(undone[0]);
        ASSERT_TRUE(back) << Text(undone);
        EXPECT_NEAR(back->first, 1.0f, 1e-3) << Text(undone);
        EXPECT_NEAR(back->second, 2.0f, 1e-3) << Text(undone);
        EXPECT_EQ(Text(undone[1]), Text(*far));

        // Redone once the chair's component stands again where the undo left the crate: the
        // move and the flip, on the one chair.
        const std::vector<Block> redone = ObjectBlocks(run.Home("Redone.home"));
        EXPECT_EQ(Text(redone), Text(saved)) << out;
        EXPECT_NE(out.find("; the home holds 2 objects (2 steps to undo, 0 to redo)\n"), std::string::npos) << out;
    }
}

// Objects named by their id, their name or (without one) their component's name: a name two
// objects share is refused with both ids, an id selects its object. A level taken away takes the objects on it along (the line
// counts them) and brings those above down; its undo brings level and objects back, and the
// save is as before.
TEST(SessionReopened, NamesIdsAndALevelTakenAway) {
    Online run;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";
    velmora::testing::WriteFile(run.homes / "Levels.home", R"(version 1.00
Home
{
    Format = 1;
    Info = "Levels", "", "", "", "", "", "", "", "", "", "";
    InfoBytes = 0, 0, 0, 0, 0, 0;
    SaveFlags = 0;
    Restriction = 0;
    Lightmapped = 0;
    Levels = 3;
    CurrentLevel = 0;
    Object { ID = "Twin_A"; Asset = 12; Position = 1, 0, 2; Name = "Twin"; }
    Object { ID = "Up_1"; Asset = 7; Position = 3, 0, 1; Name = "Upper Table"; Level = 1; }
    Object { ID = "Twin_B"; Asset = 12; Position = -1, 0, 2; Name = "Twin"; }
    Object { ID = "Up_2"; Asset = 12; Position = 3, 0, -1; Name = "Upper Chair"; Level = 1; }
    Object { ID = "Top_1"; Asset = 12; Position = 0, 0, 0; Level = 2; }
}
)");
    const auto played = run.Play(R"(load "Levels.home"
wait-download 3000
save "Loaded.home"
select "Oak Chair"
select Twin_B
level up
remove-level
save "Removed.home"
undo
save "Restored.home"
select Twin
quit
)");
    const std::string& out = played.output;
    EXPECT_EQ(played.code, 1) << out;
    EXPECT_NE(out.find("selected Oak Chair\n"), std::string::npos) << "the one object without a name of its own\n" << out;
    EXPECT_NE(out.find("selected Twin (Twin_B)"), std::string::npos) << out;
    EXPECT_NE(out.find("removed level 2 and the 2 objects on it: "), std::string::npos) << out;
    EXPECT_NE(out.find("the home holds 3 objects"), std::string::npos) << out;
    const std::size_t failed = out.find("session failed: line 11: select Twin: 2 objects of the home are called so; "
                                        "name one by its id: ");
    ASSERT_NE(failed, std::string::npos) << out;
    const std::string refusal = out.substr(failed, out.find('\n', failed) - failed);
    EXPECT_NE(refusal.find("Twin_A"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Twin_B"), std::string::npos) << refusal;

    const std::vector<Block> loaded = ObjectBlocks(run.Home("Loaded.home"));
    ASSERT_EQ(loaded.size(), 5u) << run.Home("Loaded.home");
    const std::vector<Block> removed = ObjectBlocks(run.Home("Removed.home"));
    ASSERT_EQ(removed.size(), 3u) << Text(removed);
    EXPECT_EQ(Named(removed, "Upper Table"), nullptr) << Text(removed);
    EXPECT_EQ(Named(removed, "Upper Chair"), nullptr) << Text(removed);
    const Block* attic = Holding(removed, "ID", "Top_1");
    ASSERT_NE(attic, nullptr) << Text(removed);
    EXPECT_EQ(Line(*attic, "Level"), "Level = 1;") << Text(*attic);
    EXPECT_NE(run.Home("Removed.home").find("Levels = 2;"), std::string::npos) << run.Home("Removed.home");
    // The twins stay as they were.
    EXPECT_EQ(Text(removed[0]), Text(loaded[0]));
    EXPECT_EQ(Text(removed[1]), Text(loaded[2]));
    EXPECT_EQ(Text(ObjectBlocks(run.Home("Restored.home"))), Text(loaded));
    EXPECT_NE(run.Home("Restored.home").find("Levels = 3;"), std::string::npos) << run.Home("Restored.home");
}

}  // namespace

namespace {

// A merged room's object reached and moved: undoing the move and the merge takes it out of the
// home with the room (the save holds none of the room), and redoing both brings it back moved,
// in the room's place in the file and named by the file's id.
TEST(SessionReopened, AMergedRoomsObjectLeavesAndComesBackWithTheMerge) {
    Online run;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";
    velmora::testing::WriteFile(run.homes / "Bench Room.home", R"(version 1.00
Room
{
    RoomID = 1;
    Object { ID = "Bench_1"; Asset = 7; Position = 3, 0, 1; Name = "Bench"; }
}
)");
    const auto played = run.Play(R"(camera plan
merge "Bench Room.home"
select Bench
tool Move
drag 760 424 800 424
undo
undo
save "Undone.home"
redo
redo
save "Redone.home"
select Bench_1
quit
)");
    ASSERT_EQ(played.code, 0) << played.output;
    EXPECT_NE(played.output.find("dragged Bench to (4.00, 1.00)"), std::string::npos) << played.output;
    EXPECT_NE(played.output.find("saved the home to " + (run.homes / "Undone.home").string() + " (0 objects)"),
              std::string::npos)
        << played.output;
    EXPECT_EQ(ObjectBlocks(run.Home("Undone.home")).size(), 0u) << run.Home("Undone.home");
    // The id the room's file gave the bench names it still.
    EXPECT_NE(played.output.find("selected Bench\n", played.output.find("Redone.home")), std::string::npos)
        << played.output;
    const std::vector<Block> redone = ObjectBlocks(run.Home("Redone.home"));
    const Block* bench = Named(redone, "Bench");
    ASSERT_NE(bench, nullptr) << Text(redone);
    EXPECT_EQ(bench, &redone[0]) << "in the room's place in the file\n" << Text(redone);
    const auto at = Ground(*bench);
    ASSERT_TRUE(at) << Text(*bench);
    EXPECT_NEAR(at->first, 4.0f, 1e-3) << Text(*bench);
    EXPECT_NEAR(at->second, 1.0f, 1e-3) << Text(*bench);
}

}  // namespace

namespace {

// The lines the window's keys said ("key ..."), in order.
std::vector<std::string> KeyLines(const std::string& output) {
    const std::string said = "\n[Interface] key ";
    std::vector<std::string> lines;
    for (std::size_t at = 0; (at = output.find(said, at)) != std::string::npos;) {
        at += said.size() - 4;
        const std::size_t end = output.find('\n', at);
        lines.push_back(output.substr(at, end - at));
        at = end == std::string::npos ? output.size() : end;
    }
    return lines;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

// The window's undo, redo and save keys, through the session's `key` step, on a home saved
// in one run and opened in the next (and on a home never saved): undo brings a deleted chair
// back and Ctrl+S saves it to the home's file; redo with either key deletes it again, and
// the save leaves it out. Each key says what it did, Ctrl+Shift+Z redoes without undoing
// too, Z, Y and S alone do nothing, and a key that finds nothing to undo or redo says why.
TEST(SessionReopened, TheWindowsUndoRedoAndSaveKeys) {
    Online run;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";
    const auto made = run.Play("insert 12 at 1.5 0 2 name \"Oak Chair\"\nwait-download 3000\nsave \"Keys.home\"\nquit\n");
    ASSERT_EQ(made.code, 0) << made.output;
    const std::string saved = run.Home("Keys.home");
    ASSERT_NE(Named(ObjectBlocks(saved), "Oak Chair"), nullptr) << saved;
    const std::string keys = (run.homes / "Keys.home").string(), untitled = (run.homes / "Untitled 2.home").string();
    const std::string reopen = "load \"Keys.home\"\n";
    const std::string deleted = "key Delete: deleted 1 object; the home holds 0 objects";
    const std::string undid = "key Ctrl+Z: undid the delete of Oak Chair; the home holds 1 object (0 steps to undo, 1 to redo)";
    const std::string redid = ": redid the delete of Oak Chair; the home holds 0 objects (1 step to undo, 0 to redo)";
    const std::string savedChair = "key Ctrl+S: saved the home to " + keys + " (1 object)";
    const std::string undoRedoSave = "select \"Oak Chair\"\nkey delete\nkey ctrl+z\nkey ctrl+s\n";

    struct Case {
        const char* name;
        std::string steps;
        std::string file;   // where the keys saved the home
        bool holdsTheChair;
        std::vector<std::string> said;  // the keys' lines, in order
    } cases[] = {
        {"undo, after keys that find nothing to do",
         reopen + "key ctrl+z\nkey ctrl+y\nkey ctrl+shift+z\nselect \"Oak Chair\"\nkey delete\nkey ctrl+z\n"
                  "key z\nkey y\nkey s\nkey ctrl+s\n",
         "Keys.home",
         true,
         {"key Ctrl+Z: nothing to undo: no change was made to the home since it was started or opened "
          "(0 steps to undo, 0 to redo)",
          "key Ctrl+Y: nothing to redo: no change was made to the home since it was started or opened "
          "(0 steps to undo, 0 to redo)",
          "key Ctrl+Shift+Z: nothing to redo: no change was made to the home since it was started or opened "
          "(0 steps to undo, 0 to redo)",
          deleted, undid, savedChair}},
        {"redo with Ctrl+Y", reopen + undoRedoSave + "select \"Oak Chair\"\nkey delete\nkey ctrl+z\nkey ctrl+y\nkey ctrl+s\n",
         "Keys.home", false,
         {deleted, undid, savedChair, deleted, undid, "key Ctrl+Y" + redid,
          "key Ctrl+S: saved the home to " + keys + " (0 objects)"}},
        {"redo with Ctrl+Shift+Z",
         reopen + undoRedoSave + "select \"Oak Chair\"\nkey delete\nkey ctrl+z\nkey ctrl+shift+z\nkey ctrl+y\nkey ctrl+s\n",
         "Keys.home", false,
         {deleted, undid, savedChair, deleted, undid, "key Ctrl+Shift+Z" + redid,
          "key Ctrl+Y: nothing to redo: no undone change waits to be redone (1 step to undo, 0 to redo)",
          "key Ctrl+S: saved the home to " + keys + " (0 objects)"}},
        // A home never saved goes to the first free Untitled name (Untitled.home is an earlier
        // home), and stays there; the program's start is nothing to undo.
        {"a home never saved",
         "key ctrl+z\ninsert 12 at 1.5 0 2 name \"Oak Chair\"\nwait-download 3000\nkey ctrl+s\nkey ctrl+s\n",
         "Untitled 2.home", true,
         {"key Ctrl+Z: nothing to undo: no change was made to the home since it was started or opened "
          "(0 steps to undo, 0 to redo)",
          "key Ctrl+S: saved the home to " + untitled + " (1 object)",
          "key Ctrl+S: saved the home to " + untitled + " (1 object)"}},
    };
    const std::string earlier = "an earlier home\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::testing::WriteFile(run.homes / "Keys.home", saved);
        velmora::testing::WriteFile(run.homes / "Untitled.home", earlier);
        fs::remove(run.homes / "Untitled 2.home");
        const auto played = run.Play("camera plan\n" + c.steps + "quit\n");
        ASSERT_EQ(played.code, 0) << played.output;
        EXPECT_EQ(Lines(KeyLines(played.output)), Lines(c.said)) << played.output;
        const std::vector<Block> objects = ObjectBlocks(run.Home(c.file));
        EXPECT_EQ(Named(objects, "Oak Chair") != nullptr, c.holdsTheChair) << run.Home(c.file);
        EXPECT_EQ(objects.size(), c.holdsTheChair ? 1u : 0u) << run.Home(c.file);
        EXPECT_EQ(run.Home("Untitled.home"), earlier);
        EXPECT_FALSE(fs::exists(run.homes / "Untitled 3.home"));
    }
}

}  // namespace
