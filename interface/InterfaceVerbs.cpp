/*
 * Sends each step of a session to the function that plays it, and gives those functions their
 * shared helpers for finding objects of the home, wording them for report lines and reaching the
 * home manager. The helpers ask for the current home, core and task on every call, so they follow
 * a home that was replaced in between; the log client is the one thing kept. Words from the user
 * go through ObjectNamed, which uses PlacedObject to follow a crate to the component that took its
 * place, and ObjectWords turns an object back into text. HomeRecordVersions belongs before a
 * download and NewerRecords after it, as the second compares against the first.
 */
#include "interface/InterfaceVerbs.h"

#include <algorithm>
#include <unordered_map>

#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRDownloadManager.h"
#include "KVR/online/KVRHomeManager.h"
#include "standins/KVRCore/KVRObject.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/KnownFolders.h"
#include "platform/PathText.h"
#include "interface/InterfaceCommandVerbs.h"
#include "interface/InterfaceComponentVerbs.h"
#include "interface/InterfaceHomeVerbs.h"
#include "interface/InterfaceInputVerbs.h"
#include "interface/InterfaceModelVerbs.h"
#include "interface/InterfaceOptionVerbs.h"
#include "interface/InterfaceOutputVerbs.h"
#include "interface/InterfaceSharingVerbs.h"
#include "interface/InterfaceUnitTestVerbs.h"
#include "standins/KVRCore/KVRCatalogueSearch.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRHomeData.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRInfo.h"
#include "standins/KVRCore/KVRLocalQueryGroup.h"
#include "standins/KVRCore/KVRDraggingInterface.h"
#include "standins/KVRCore/KVRWorldManager.h"

namespace velmora::ui {

// The result of the chosen function goes back unchanged, and nothing is kept between calls here. A
// new kind needs its case in this switch as well as its function.
StepResult RunStep(Player& player, const SessionStep& step, float seconds) {
    using Kind = SessionStep::Kind;
    // No default: a Kind without its case does not build.
    switch (step.kind) {
        case Kind::Insert: return PlayInsert(player, step, seconds);
        case Kind::SetSlot: return PlaySetSlot(player, step, seconds);
        case Kind::WaitDownload: return PlayWaitDownload(player, step, seconds);
        case Kind::New: return PlayNew(player, step, seconds);
        case Kind::Load: return PlayLoad(player, step, seconds);
        case Kind::Merge: return PlayMerge(player, step, seconds);
        case Kind::Save: return PlaySave(player, step, seconds);
        case Kind::AddObjects: return PlayAddObjects(player, step, seconds);
        // Kinds that share a function arrive with the whole step, so the function can tell them
        // apart by step.kind.
        case Kind::Undo: case Kind::Redo: return PlayUndoRedo(player, step, seconds);
        case Kind::Tool: return PlayTool(player, step, seconds);
        case Kind::Select: return PlaySelect(player, step, seconds);
        case Kind::Delete: case Kind::Flip: case Kind::Group: return PlaySelectionCommand(player, step, seconds);
        case Kind::Level: return PlayLevel(player, step, seconds);
        case Kind::Display: return PlayDisplay(player, step, seconds);
        case Kind::DialogMode: return PlayDialogMode(player, step, seconds);
        case Kind::Minimise: return PlayMinimise(player, step, seconds);
        case Kind::Login: return PlayLogin(player, step, seconds);
        case Kind::Ask: return PlayAsk(player, step, seconds);
        case Kind::Wait: return PlayWait(player, step, seconds);
        case Kind::Quit: return PlayQuit(player, step, seconds);
        case Kind::Options: return PlayOptions(player, step, seconds);
        case Kind::GetOption: return PlayGetOption(player, step, seconds);
        case Kind::SetOption: return PlaySetOption(player, step, seconds);
        case Kind::Print: return PlayPrint(player, step, seconds);
        case Kind::Screenshot: return PlayScreenshot(player, step, seconds);
        case Kind::Slideshow: return PlaySlideshow(player, step, seconds);
        case Kind::Dialog: return PlayDialog(player, step, seconds);
        case Kind::ShareUpload: return PlayShareUpload(player, step, seconds);
        case Kind::ShareFetch: return PlayShareFetch(player, step, seconds);
        case Kind::UploadVideo: return PlayUploadVideo(player, step, seconds);
        case Kind::WaitVideo: return PlayWaitVideo(player, step, seconds);
        case Kind::UnitTests: return PlayUnitTests(player, step, seconds);
        case Kind::Key: return PlayKey(player, step, seconds);
        case Kind::Type: return PlayType(player, step, seconds);
        case Kind::Move: case Kind::Click: case Kind::Drag: case Kind::Wheel: return PlayMouse(player, step, seconds);
        case Kind::Window: case Kind::Resize: return PlayWindow(player, step, seconds);
        case Kind::Search: return PlaySearch(player, step, seconds);
        case Kind::Paint: return PlayPaint(player, step, seconds);
        case Kind::QuickSave: case Kind::QuickLoad: case Kind::SaveRoom: return PlayHomeFile(player, step, seconds);
        case Kind::CancelDownload: return PlayCancelDownload(player, step, seconds);
        case Kind::Camera: return PlayCamera(player, step, seconds);
        case Kind::AddLevel: case Kind::RemoveLevel: return PlayLevels(player, step, seconds);
        case Kind::AcceptRestart: case Kind::AcceptUpdate: return PlayAccept(player, step, seconds);
        case Kind::HideMessage: return PlayHideMessage(player, step, seconds);
        case Kind::TestSuite: return PlayTestSuite(player, step, seconds);
        case Kind::OpenLink: return PlayOpenLink(player, step, seconds);
    }
    // Reached only when the kind holds a number that matches no enumerator, which C++ allows after
    // a cast; the step then fails instead of running off the end of the function.
    return player.Fail("a step the player does not know");
}

// The lambda runs once, on the first call, so the threshold is set a single time and a later
// change to it is not undone by the next caller.
Pyx::LogClient* InterfaceLog() {
    static Pyx::LogClient* client = [] {
        Pyx::LogClient* c = Pyx::Log::GetClient(u"Interface");
        c->SetThreshold(Pyx::LogClient::LevelDiag);
        return c;
    }();
    return client;
}

// Only an "s" is added, so the noun must form its plural that way: 0 gives "0 objects", 1 gives "1
// object", 3 gives "3 unit tests".
std::string Count(std::size_t n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A null string becomes an empty one before its view is asked for.
std::string Text(const Pyx::PString& text) { return text.IsNull() ? std::string() : Pyx::Utf16ToUtf8(text.View()); }

Pyx::PString P(const std::string& text) { return Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(text))); }

std::string Shown(const Pyx::PString& path) { return velmora::platform::OsPath(path.View()).string(); }

// The id goes in and out: it moves along the replacements, so on success it is the id under which
// the object was found. If crate A became component B, the first pass finds no placed A, sets id
// to B, and the second returns B's object. On failure the id may already have moved, so a caller
// that still needs the original must keep a copy.
KVRObject* PlacedObject(Pyx::PString& id) {
    KVRDownloadManager* downloads = GetTask() ? GetTask()->GetDownloadManager() : nullptr;
    // A crate's component may itself have been a crate once: a short chain at most.
    for (int hop = 0; hop < 64 && !id.IsNull() && id.Length() != 0; ++hop) {
        KVRObject* object = KVRObject::GetObjectByLocalUniqueID(id);
        // An object without a parent does not count as placed. As it does exist, the home's record
        // is not tried for it either, and the search goes on to its replacement.
        if (object && object->GetParent()) return object;
        // An object of the home's file the user had not reached yet becomes a live one.
        if (!object)
            if (KVRHome* home = CurrentHome())
                if (KVRObject* reached = home->ReachObject(id.View())) return reached;
        const Pyx::PString next = downloads ? downloads->GetReplacement(id) : Pyx::PString(u"");
        // The chain ends at an id without a replacement or one that names itself. A longer loop,
        // such as A to B to A, is ended by the limit of 64 hops.
        if (next.Length() == 0 || next == id) return nullptr;
        id = next;
    }
    return nullptr;
}

// Returns the reason for a failure, or an empty string once `object` is set. The object is cleared
// first, so it is null on each failing path.
std::string ObjectNamed(const std::string& words, KVRObject*& object) {
    object = nullptr;
    KVRHome* home = CurrentHome();
    if (!home) return "the home model has no home";
    const std::u16string wanted = Pyx::Utf8ToUtf16(words);
    std::vector<std::u16string> found = home->FindObjects(wanted);
    // An id names one object, whatever other objects are called.
    if (std::find(found.begin(), found.end(), wanted) != found.end()) found = {wanted};
    // The id of a crate that became its component in this run (the id the insert said)
    // names the component, as the crate's name does: the component keeps its own id, which
    // its home file saves.
    KVRDownloadManager* downloads = GetTask() ? GetTask()->GetDownloadManager() : nullptr;
    // This comes before the checks for no match and for several, so a crate's old id works even
    // when no object is called that. Words that are an id in the home skip it, and so do words
    // with no replacement. If the replacement is not placed, the matches found by name still
    // decide.
    if (Pyx::PString id{std::u16string_view(wanted)};
        downloads && std::find(found.begin(), found.end(), wanted) == found.end() && downloads->GetReplacement(id).Length() != 0)
        if (KVRObject* component = PlacedObject(id)) {
            object = component;
            return {};
        }
    if (found.empty()) return "no object of the home has that id or name";
    if (found.size() > 1) {
        constexpr std::size_t kShown = 12;
        std::string ids;
        // With 15 matches the line lists 12 ids and ends in " and 3 more".
        for (std::size_t i = 0; i < found.size() && i < kShown; ++i)
            ids += (i ? ", " : "") + Pyx::Utf16ToUtf8(found[i]);
        if (found.size() > kShown) ids += " and " + std::to_string(found.size() - kShown) + " more";
        return std::to_string(found.size()) + " objects of the home are called so; name one by its id: " + ids;
    }
    object = home->ReachObject(found.front());
    return object ? std::string() : "the object " + Pyx::Utf16ToUtf8(found.front()) + " is no longer in the home";
}

KVRDraggingInterface* DraggingInterface() {
    KVRCore* core = GetCore();
    KVRBehaviorCoordinator* behaviors = core ? core->GetBehaviorCoordinator() : nullptr;
    if (!behaviors) return nullptr;
    // The cast gives null both for a missing manager and for one of another type, so callers have
    // one null test to make.
    return dynamic_cast<KVRDraggingInterface*>(behaviors->GetManager(KVRDraggingInterface::Name));
}

namespace {

// An object's words without its id: its name, else its component's name (empty when it
// has neither).
std::u16string BareWords(std::u16string_view name, int32_t componentId) {
    if (!name.empty()) return std::u16string(name);
    KVRCore* core = GetCore();
    return std::u16string(KVRComponentName(core ? core->GetLocalQueryGroup() : nullptr, componentId).View());
}

}  // namespace

// For a crate this is the component it waits for, not the crate's own component id; for no object
// it is 0.
int32_t ComponentOf(KVRObject* object) {
    if (!object) return 0;
    if (auto* crate = KVRDynamicCast<KVRCrate>(object)) return crate->GetWaitingComponentID();
    return object->GetComponentID();
}

std::string ObjectAndCrateWords(KVRObject* object) {
    if (!KVRDynamicCast<KVRCrate>(object)) return ObjectWords(object);
    return ObjectWords(object) + " (a crate waiting for component " + std::to_string(ComponentOf(object)) +
           " while its files download)";
}

// Falls back from the object's name to its component's name to its id. The id is added in brackets
// only when another object has exactly the same words, so a lone "Chair" stays "Chair" while one
// of two reads "Chair (id)".
std::string ObjectWords(KVRObject* object) {
    if (!object) return "?";
    const std::u16string id(object->GetLocalUniqueID().View());
    // A component's words are looked up once per call, however many objects share it.
    std::unordered_map<int32_t, std::u16string> components;
    const auto wordsOf = [&](std::u16string_view name, int32_t componentId) -> std::u16string {
        if (!name.empty()) return std::u16string(name);
        // An empty name is stored too, so a component without one is not looked up again.
        auto [at, added] = components.try_emplace(componentId);
        if (added) at->second = BareWords(u"", componentId);
        return at->second;
    };
    const std::u16string words = wordsOf(object->GetObjectDisplayName().View(), object->GetComponentID());
    if (words.empty()) return Pyx::Utf16ToUtf8(id);
    // Another object of the home with the same words: the id tells them apart.
    bool same = false;
    // (A record the user reached is its live object, among the placed ones.)
    if (KVRHome* home = CurrentHome()) {
        const std::vector<KVRHomeObject>& records = home->GetObjects();
        // The object itself, room records and reached records are passed over before any words are
        // compared; the loop ends at the first match.
        for (std::size_t i = 0; i < records.size() && !same; ++i)
            same = records[i].id != id && !records[i].room && !home->IsReached(i) &&
                   wordsOf(records[i].name, records[i].assetId) == words;
    }
    // Placed objects are compared by pointer rather than by id, and only the direct children of
    // the root are looked at.
    if (KVRWorldManager* world = CurrentWorld())
        for (KVRObject* other : world->GetRootObject()->GetChildren())
            if (!same && other != object &&
                wordsOf(other->GetObjectDisplayName().View(), other->GetComponentID()) == words)
                same = true;
    return Pyx::Utf16ToUtf8(words) + (same ? " (" + Pyx::Utf16ToUtf8(id) + ")" : "");
}

// Zero stands both for an empty home and for no home.
std::size_t HomeObjectCount() {
    KVRHome* home = CurrentHome();
    return home ? home->GetSavedObjectCount() : 0;
}

std::string LevelWords() {
    KVRHome* home = CurrentHome();
    if (!home) return {};
    // Levels count from zero inside and from one in the text: level 0 of 3 reads "working on level
    // 1 of 3".
    return "working on level " + std::to_string(home->GetCurrentLevelInt() + 1) + " of " +
           std::to_string(home->GetNumLevels());
}

// Maps each component the home uses to the version of its installed record. A component without a
// record is left out, not entered as 0, and so is `except`.
std::map<int32_t, int32_t> HomeRecordVersions(int32_t except) {
    std::map<int32_t, int32_t> versions;
    KVRHome* home = CurrentHome();
    KVRCore* core = GetCore();
    KVRLocalQueryGroup* records = core ? core->GetLocalQueryGroup() : nullptr;
    if (!home || !records) return versions;
    for (const KVRHomeObject& object : home->GetSavedObjects()) {
        Pyx::AutoReference<KVRComponentInfo> info;
        // Objects that share a component cost one lookup once its version is in the map.
        if (object.assetId == except || versions.count(object.assetId)) continue;
        if (records->GetComponentInfo(object.assetId, info) && info) versions[object.assetId] = info->GetVersionFactor();
    }
    return versions;
}

// `before` must come from HomeRecordVersions before the download. With 7 at version 2 and 9 at
// version 1 before, and 7 at 3 now, the line names "component 7 (version 2, now 3)" and leaves 9
// out.
std::string NewerRecords(const std::map<int32_t, int32_t>& before) {
    const std::map<int32_t, int32_t> now = HomeRecordVersions(0);
    std::string newer;
    for (const auto& [component, version] : before) {
        auto found = now.find(component);
        // A component the home no longer uses, or whose record is gone, is passed over, as is one
        // whose version stayed or fell.
        if (found == now.end() || found->second <= version) continue;
        newer += (newer.empty() ? "" : ", ") + std::string("component ") + std::to_string(component) + " (version " +
                 std::to_string(version) + ", now " + std::to_string(found->second) + ")";
    }
    return newer.empty() ? "the download brought no newer record of the components the home held"
                         : "the download brought newer records of installed components, which replaced theirs: " + newer;
}

// A null result means the player has already been given the failure, so the caller need not report
// another. A caller that must reach the manager during a download passes true for
// whileDownloading.
KVRHomeManager* HomeManager(Player& player, bool whileDownloading) {
    KVRHomeManager* manager = GetTask()->GetHomeManager();
    if (!manager || KVRTask::GetFolder(FolderHomes).IsNull()) {
        player.Fail("there is no home manager or homes folder");
        return nullptr;
    }
    // The home manager loads and saves nothing while a home's missing parts download (it
    // loads that home when they are in).
    if (manager->IsDownloadingMissingAssets() && !whileDownloading) {
        player.Fail("the home's missing parts are still downloading (wait-download waits for them)");
        return nullptr;
    }
    return manager;
}

// Taken before an action and compared with the size afterwards, it shows whether the action left a
// notification of its own.
std::size_t NotificationCount() {
    KVRCore* core = GetCore();
    return core ? core->GetNotifications().size() : 0;
}

// Only builds the path and creates nothing. Without a documents folder the path is empty, and
// callers must test for that: a file name appended to an empty path would land in the current
// folder.
std::filesystem::path DocumentsFolder(const char* name) {
    auto documents = velmora::platform::GetKnownFolder(velmora::platform::KnownFolder::Documents);
    return documents ? *documents / "Velmora" / name : std::filesystem::path();
}

}  // namespace velmora::ui
