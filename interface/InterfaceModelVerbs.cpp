/*
 * Plays the session steps that act on the home model, the catalogue and the main task, and turns
 * their outcome into a line for the user. A step that takes time is called again while it returns
 * Waiting: the call on which the player's clock starts makes the request, and later calls only
 * poll a condition through Player::Wait. Requests and their answers meet in the player's session
 * state, so flags there are set or cleared before the request goes out. Success is told through
 * Report; a refusal ends the step through Fail, mostly with a cause the player noted meanwhile.
 */
#include "interface/InterfaceModelVerbs.h"
#include "interface/InterfaceMessages.h"

#include <filesystem>
#include <sstream>

#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRTask.h"
#include "KVR/core/unittests/KVRUnitTest.h"
#include "KVR/core/unittests/KVRUnitTestManager.h"
#include "KVR/online/KVRHomeFileName.h"
#include "KVR/online/KVRHomeManager.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "interface/InterfaceHomeVerbs.h"
#include "interface/InterfaceUnitTestVerbs.h"
#include "interface/InterfaceUnsaved.h"
#include "platform/PathText.h"
#include "standins/KVRCore/KVRCatalogueSearch.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRComponentRecords.h"
#include "standins/KVRCore/KVRPaintbrush.h"
#include "standins/KVRCore/KVRWorldManager.h"

namespace velmora::ui {

namespace {

using Pyx::PString;
using Kind = SessionStep::Kind;

std::string Number(int64_t n) { return std::to_string(n); }

// The object the session placed last: the one it inserted, or, once a crate gave way to
// its component, the component that stands in the home in its place.
KVRObject* LastPlaced(const SessionState& state) {
    // The id stops finding an object once the crate it named is gone; the search by component
    // below then takes over.
    PString id = state.insertedId;
    if (KVRObject* object = PlacedObject(id)) return object;
    KVRWorldManager* world = CurrentWorld();
    if (!world) return nullptr;
    // Searched from the back, so that of several objects of one component the last child wins.
    // Crates are passed over even when they carry the component: with a component 5, then a crate
    // for 5, the component is returned.
    const auto& placed = world->GetRootObject()->GetChildren();
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        if ((*it)->GetComponentID() == state.insertedComponent && !(*it)->IsType(KVRObject::CrateType)) return *it;
    return nullptr;
}

// Joins the two texts as they stand and adds no separator, so the folder's text has to end with
// one.
PString InHomes(const std::u16string& file) {
    return PString(std::u16string_view(std::u16string(KVRTask::GetFolder(FolderHomes).View()) + file));
}

// The level index counts from zero and the user's numbering from one: two levels with index 1 read
// "the home has 2 levels; working on level 2".
std::string Levels(const KVRHome& home) {
    return "the home has " + Number(home.GetNumLevels()) + " level" + (home.GetNumLevels() == 1 ? "" : "s") +
           "; working on level " + Number(home.GetCurrentLevelInt() + 1);
}

// A value outside the four named results, such as that of a test never executed, reads as "was not
// run".
const char* ResultText(int result) {
    switch (result) {
        case KVRUnitTest::Passed: return "passed";
        case KVRUnitTest::Failed: return "failed";
        case KVRUnitTest::Warning: return "passed with a warning";
        case KVRUnitTest::CannotRun: return "cannot run";
        default: return "was not run";
    }
}

}  // namespace

// Opens the link on the first call, then waits for linkPending to fall. The flag is cleared
// outside this function when the link is acted on, or here when it is refused.
StepResult PlayOpenLink(Player& player, const SessionStep& step, float seconds) {
    SessionState& state = player.state;
    const std::string name = Pyx::Utf16ToUtf8(step.file);
    if (player.clock.Start()) {
        const PString path(std::u16string_view(std::u16string(KVRTask::GetFolder(FolderHomes).View()) + step.file));
        // Checked before the flag is raised, so a missing file fails the step without leaving a
        // link pending.
        if (!std::filesystem::is_regular_file(velmora::platform::OsPath(path.View())))
            return player.Fail("open-link: there is no link file " + name + " in the homes folder");
        // Raised before the call, so that a link acted on during the call can already clear it.
        // Raised afterwards, the flag would stay up and the step would wait for something that is
        // over.
        state.linkPending = true;
        GetTask()->OpenKVRLinkFile(path, false);
    }
    // A link the program cannot read is told at once, and nothing is sent.
    if (state.linkPending && NotificationCount() > player.StepMarks().notes) {
        // A notification newer than the step's start, while the link is still pending, counts as
        // the refusal. The flag is dropped so that no later step finds a link pending.
        state.linkPending = false;
        return player.Fail("open-link: the link file " + name + " was refused: " + player.Why());
    }
    return player.Wait(step, seconds, !state.linkPending, "link " + name + " to be acted on");
}

// Finishes in one call. The hits are listed in the order the search gives them, and a search
// without hits is a result, not a failure.
StepResult PlaySearch(Player& player, const SessionStep& step, float) {
    const std::string& text = step.texts[0];
    std::vector<PString> words;
    std::istringstream split(text);
    // Splitting on white space yields no empty words: "red   chair" is searched as "red" and
    // "chair".
    for (std::string word; split >> word;) words.push_back(P(word));
    KVRCore* core = GetCore();
    std::vector<KVRCatalogueHit> hits;
    if (!core || !SearchCatalogue(core->GetLocalQueryGroup(), words, hits))
        return player.Fail("search for \"" + text + "\": the catalogue could not be searched: " + player.Why());
    std::string found;
    // A hit without a name is still listed, as "component" with its number: "Chair (12), component
    // (15)".
    for (const KVRCatalogueHit& hit : hits)
        found += (found.empty() ? "" : ", ") + (hit.name.Length() ? Text(hit.name) : std::string("component")) + " (" +
                 Number(hit.componentId) + ")";
    player.Report("searched the catalogue for \"" + text + "\": " +
                  (hits.empty() ? "no installed component matches"
                                : Number(static_cast<int64_t>(hits.size())) + " component" +
                                      (hits.size() == 1 ? "" : "s") + ", best first: " + found));
    return StepResult::Done;
}

// Paints on the first call and, when the material's files are missing, polls the slot on later
// calls until it holds the material. What counts as painted is the slot's own value, not the
// answer of PaintMaterial.
StepResult PlayPaint(Player& player, const SessionStep& step, float seconds) {
    const PString slot = P(step.texts[0]);
    const int32_t material = step.integers[0];
    // The slot's value is a text, so the material number is turned into one to compare with it.
    const PString wanted = P(Number(material));
    const std::string what = "material " + Number(material) + " in the slot " + step.texts[0];
    // Looked up anew on each call, because a crate can give way to its component between two calls
    // and a kept pointer would then name the wrong object.
    KVRObject* object = LastPlaced(player.state);
    if (player.clock.Start()) {
        if (!object) return player.Fail("paint: no placed object to paint (insert one first)");
        const std::string component = Number(ComponentOf(object));
        switch (PaintMaterial(object, slot, material, false)) {
            // The fresh clock lets Start succeed again on the next call, so PaintMaterial is asked
            // once more. Without it the next call would skip to the wait below, for a download
            // that was never begun.
            case KVRPaintResult::Checking:
                // The catalogue is asked beside the program, which goes on: paint again next frame.
                player.clock = StepClock();
                return StepResult::Waiting;
            case KVRPaintResult::NoSuchSlot:
                return player.Fail("paint: " + ObjectAndCrateWords(object) + ": component " + component +
                                   " has no material slot " + step.texts[0]);
            case KVRPaintResult::NotSupported:
                return player.Fail("paint: " + what + ": " + Text(GetTask()->GetInvalidMaterialMessage()) +
                                   " (the slot " + step.texts[0] + " of component " + component +
                                   " does not take material " + Number(material) + ")");
            case KVRPaintResult::Unknown:
                return player.Fail("paint: " + what + ": what the slot takes cannot be checked: the records of "
                                   "component " + component + " or material " + Number(material) +
                                   " are neither in the asset database nor to be had from the web service: " +
                                   KVRSlotCheckCause(ComponentOf(object), material, true));
            case KVRPaintResult::Refused: return player.Fail("paint: " + what + " was refused: " + player.Why());
            case KVRPaintResult::Painted: break;
        }
        // Painted also covers a slot that shows the checkerboard for now. Only when the slot
        // already holds the wanted number is the step done at once; otherwise control falls
        // through to the wait.
        if (object->GetMaterialSlotValue(slot) == wanted) {
            player.Report("painted " + what + " of component " + component +
                          (KVRDynamicCast<KVRCrate>(object) ? " (a crate: its component takes it once its files are in)"
                                                            : ""));
            return StepResult::Done;
        }
        player.Report("painting " + what + " of component " + component +
                      ": it shows the checkerboard while its files download");
    }
    // Looked at before the wait, so a failed download ends the step with its cause instead of
    // using up the waiting time.
    if (player.ErrorNoted()) return player.Fail("the download of material " + Number(material) + " failed: " + player.Why());
    // The object may have gone since the first call; a null one counts as not arrived.
    const bool arrived = object && object->GetMaterialSlotValue(slot) == wanted;
    const StepResult waited = player.Wait(step, seconds, arrived, "download of material " + Number(material));
    if (waited == StepResult::Done) player.Report("painted " + what + ": its download completed");
    return waited;
}

// Serves quick-save, quick-load and, as the remaining case, save-room. The step's work is done in
// the one call in which no download of missing parts runs any more.
StepResult PlayHomeFile(Player& player, const SessionStep& step, float seconds) {
    KVRHomeManager* manager = HomeManager(player, true);
    if (!manager) return StepResult::Failed;
    // The home manager refuses loads and saves while a home's missing parts download.
    const StepResult idle =
        player.Wait(step, seconds, !manager->IsDownloadingMissingAssets(), "download of a home's missing parts to end");
    // Waiting and a failed wait both leave here, so nothing below runs twice or against a busy
    // manager.
    if (idle != StepResult::Done) return idle;
    const PString quick = InHomes(u"QuickSave.home");
    if (step.kind == Kind::QuickSave) {
        if (manager->QuickSaveHome() != KVRHomeSaveResult::Saved) return player.Fail("quick-save failed: " + player.Why());
        player.Report("quick-saved the home to " + SavedTo(*manager));
    } else if (step.kind == Kind::QuickLoad) {
        // Read before the load, because afterwards the current home is the loaded one and the old
        // one's unsaved changes can no longer be told.
        const std::string unsaved = UnsavedChanges();  // where the home it replaces stands
        const KVRHomeLoadResult result = manager->QuickLoadHome();
        // A busy manager gives its cause in the result itself; for a failed load the cause comes
        // from what the player noted.
        if (result == KVRHomeLoad::Busy) return player.Fail("quick-load of " + Shown(quick) + " refused: " + result.cause);
        if (result == KVRHomeLoad::Failed) return player.Fail("quick-load of " + Shown(quick) + " failed: " + player.Why());
        // A merged room adds to the current home instead of replacing it, so no changes are lost:
        // the unsaved text is left out and awaitingHome stays as it was.
        if (result == KVRHomeLoad::MergedRoom) {
            player.Report("quick-load merged the room " + Shown(quick) + " into the home (" +
                          Count(HomeObjectCount(), "object") + ")");
            return StepResult::Done;
        }
        // Missing parts do not hold up this step. It ends with the home loaded, and awaitingHome
        // leaves the rest of the download to a later wait.
        const bool missing = result == KVRHomeLoad::PartsMissing;
        player.state.awaitingHome = missing;
        player.Report(Continued("quick-loaded the home " + Shown(quick) + " (" + Count(HomeObjectCount(), "object") +
                                    (missing ? "; its missing parts are being downloaded)" : ")"),
                                unsaved));
    } else {
        // The file written is named as a save names it (the line names that file).
        const PString path = InHomes(kvr::online::HomeFileName(step.file));
        // SaveAsRoomFile's outcome is read from the notifications. The mark is taken right before
        // the call, since the step may have waited long for a download and anything noted in that
        // time is not about this save.
        const Marks before = player.Mark();
        manager->SaveAsRoomFile(path);
        if (!player.NotedSince(before, u"APP_NOTIF_ROOM_SAVED"))
            return player.Fail("save-room to " + Shown(path) + " failed: " + player.WhySince(before));
        player.Report("saved the home as the room file " + Shown(path) + " (" + Count(HomeObjectCount(), "object") + ")");
    }
    return StepResult::Done;
}

// Asks for the cancel once, then polls until the manager reports no download. With no download
// running at the start, the step succeeds and says so.
StepResult PlayCancelDownload(Player& player, const SessionStep& step, float seconds) {
    KVRHomeManager* manager = HomeManager(player, true);
    if (!manager) return StepResult::Failed;
    if (player.clock.Start()) {
        if (!manager->IsDownloadingMissingAssets()) {
            player.Report("cancel-download: no download of a home's missing parts runs; nothing to cancel");
            return StepResult::Done;
        }
        manager->CancelDownloadMissingAssetsLoadHome();
    }
    const StepResult waited =
        player.Wait(step, seconds, !manager->IsDownloadingMissingAssets(), "cancelled download to end");
    if (waited != StepResult::Done) return waited;
    // Cleared only once the download has ended, so that no later step waits for parts that will
    // not come.
    player.state.awaitingHome = false;
    KVRHome* home = CurrentHome();
    // The download can finish before the cancel takes hold. The home's own lists decide which
    // happened: both missing assets and missing files must be empty, and without a home it does
    // not count as complete.
    const bool complete = home && home->GetMissingAssets().empty() && home->GetMissingFiles().GetCount() == 0;
    player.Report(complete ? "cancel-download: the download had completed before the cancel; the home is complete"
                           : "cancelled the download of the home's missing parts; the home stays without them (" +
                                 Count(HomeObjectCount(), "object") + ")");
    return StepResult::Done;
}

StepResult PlayCamera(Player& player, const SessionStep& step, float) {
    KVRWorldManager* world = CurrentWorld();
    if (!world) return player.Fail("camera: the home model has no world");
    struct Mode {
        const char* word;
        int32_t mode;
        const char* shown;
    };
    // Ties the word of the step to the camera's mode and to the end of the sentence reported. A
    // new mode needs only a row here to be played.
    static const Mode modes[] = {{"orbit", KVRCamera::ModeOrbit, "orbits the home"},
                                 {"plan", KVRCamera::ModePlan, "looks down on the plan (rooms can be placed)"},
                                 {"overhead", KVRCamera::ModeOrthoPlan,
                                  "looks straight down on the plan without perspective (rooms can be placed)"},
                                 {"walk", KVRCamera::ModeWalk, "walks through the home at eye height"}};
    for (const Mode& m : modes) {
        if (step.choices[0] != m.word) continue;
        world->GetCamera().SetCameraMode(m.mode);
        player.Report(std::string("the camera ") + m.shown);
        return StepResult::Done;
    }
    // Reached when no row matches; the camera keeps its mode.
    return player.Fail("camera: no mode " + step.choices[0]);
}

StepResult PlayLevels(Player& player, const SessionStep& step, float) {
    KVRHome* home = CurrentHome();
    if (!home) return player.Fail("the home model has no home");
    if (step.kind == Kind::AddLevel) {
        if (!home->AddLevel())
            return player.Fail("add-level: a home has at most " + Number(KVRHome::kMaxLevels) + " levels");
        player.Report("added a level on top: " + Levels(*home));
    } else {
        // Taken before the removal, which changes the current level. Removing the upper of two
        // levels thus reports "removed level 2", followed by the state afterwards, "the home has 1
        // level; working on level 1".
        const int32_t level = home->GetCurrentLevelInt() + 1;
        if (!home->RemoveLevel()) return player.Fail("remove-level: the home has only one level");
        // Describes the removal just made, so it is read after RemoveLevel succeeded. With zero
        // objects the report leaves that part out.
        const std::size_t gone = home->GetLastRemovedObjectCount();
        player.Report("removed level " + Number(level) + (gone ? " and the " + Count(gone, "object") + " on it" : "") +
                      ": " + Levels(*home) + "; the home holds " + Count(HomeObjectCount(), "object"));
    }
    return StepResult::Done;
}

// Records the user's consent for the end of the program; neither the restart nor the update
// happens during the step.
StepResult PlayAccept(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    if (!task) return player.Fail("the program has no main task");
    if (step.kind == Kind::AcceptRestart) {
        // Consent is accepted only as the answer to a question: without an earlier request from
        // the program the step fails and nothing is set.
        if (!player.state.restartAsked) return player.Fail("accept-restart: the program has not asked to be restarted");
        KVRTask::SetRestartOnExit(true);
        player.state.restartAccepted = true;
        player.Report("accepted the restart: the restart helper starts the program again when it ends");
        return StepResult::Done;
    }
    const std::string file = Text(PString(std::u16string_view(step.file)));
    // The patch file is recorded before the restart is requested, so that the request finds it
    // already in place.
    KVRTask::SetPatchOnExit(true, PString(std::u16string_view(step.file)));
    task->SetRequestRestartApplication(true, true);
    player.Report("accepted the update " + file + ": the patch program installs it when the program ends");
    return StepResult::Done;
}

StepResult PlayHideMessage(Player& player, const SessionStep& step, float seconds) {
    if (player.clock.Start()) {
        KVRTask* task = GetTask();
        if (!task) return player.Fail("the program has no main task");
        // Cleared before the request. A message hidden earlier would otherwise end the wait at
        // once, and clearing it after the call could wipe out an answer that came during it.
        player.state.messageHidden = false;
        task->HidePersistentMessage();
    }
    const StepResult waited =
        player.Wait(step, seconds, player.state.messageHidden, "program's request to hide the persistent message");
    if (waited == StepResult::Done) player.Report("the persistent message is hidden");
    return waited;
}

// Runs the whole suite within one call. Done means that the suite ran: a test that failed shows in
// the report and does not fail the step.
StepResult PlayTestSuite(Player& player, const SessionStep& step, float) {
    LoadedUnitTests& tests = player.state.unitTests;
    // The tests are loaded on first use and kept in the session state, so later test-suite steps
    // share one manager.
    if (!tests.manager) LoadUnitTests(tests);
    const std::string& name = step.texts[0];
    Pyx::Array<PString> suites;
    tests.manager->GetTestSuiteList(suites);
    // Suite names are compared by identity: the names the tests carry (the plug-ins' own
    // texts) are the ones to run by.
    std::string known;
    PString suite;
    for (uint32_t i = 0; i < suites.GetCount(); ++i) {
        known += (i ? ", " : "") + Text(suites[i]);
        // The step's name is matched by its text, but what is kept is the list's own string, which
        // the manager and the loop below can compare by identity.
        if (Text(suites[i]) == name) suite = suites[i];
    }
    // Still null when no suite carried the name; the failure then lists the known ones, or "none"
    // without plug-in suites.
    if (suite.IsNull())
        return player.Fail("test-suite: no suite " + name + " (the test plug-ins have " +
                           (known.empty() ? std::string("none") : known) + ")");
    tests.manager->ExecuteTestSuite(suite);
    std::string results;
    int count = 0;
    // GetTestAt gives null past the last test, which ends the loop. The index runs over the tests
    // of all suites, while count takes only those of this one.
    for (uint32_t i = 0; const KVRUnitTest* test = tests.manager->GetTestAt(i); ++i) {
        if (test->GetSuiteName() != suite) continue;
        // The count is still zero for the first test, so no comma leads the list: "A passed, B
        // failed".
        results += (count++ ? ", " : "") + Text(test->GetName()) + " " + ResultText(test->GetLastResult());
    }
    player.Report("ran the test suite " + name + " (" + Number(count) + " test" + (count == 1 ? "" : "s") + "): " +
                  results + "; the log is " + (std::filesystem::current_path() / "KVRUnitTests.txt").string());
    return StepResult::Done;
}

}  // namespace velmora::ui
