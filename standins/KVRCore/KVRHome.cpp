#include "standins/KVRCore/KVRHome.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <memory>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCoreContainer.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRHomeFileFormat.h"
#include "standins/KVRCore/KVRHomeIds.h"
#include "standins/KVRCore/KVRHomeReadAhead.h"
#include "standins/KVRCore/KVRHomeReader.h"
#include "standins/KVRCore/KVRHomeWriter.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRObjectLoadSaveListener.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

using namespace KVRHomeFormat;

namespace {

void Send(Pyx::EventMsgBase& payload) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
}

void Send(const Pyx::PString& name) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(name, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
}

// The core's world when `home` is its current home (a home of its own otherwise).
KVRWorldManager* WorldOf(const KVRHome* home) {
    KVRWorldManager* world = CurrentWorld();
    return world && world->GetHome() == home ? world : nullptr;
}

std::u16string TempFreeName(const Pyx::PString& file) {
    // A save to a home's temporary file (base.~tmp) names the home base.home, the file
    // the caller renames it to.
    std::u16string name(file.View());
    static const std::u16string tmp = u".~tmp";
    if (name.size() >= tmp.size() && name.compare(name.size() - tmp.size(), tmp.size(), tmp) == 0)
        name.replace(name.size() - tmp.size(), tmp.size(), u".home");
    return name;
}

Pyx::LogClient* Log() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRHome");
    return client;
}

// Why a home file that did not parse is no home, as a user would say it.
std::string FileProblem(const Pyx::PString& file) {
    const std::string path = Pyx::File::OsPathOf(file.Text());
    Pyx::FileSystem& fs = Pyx::FileSystem::Get();
    struct stat st;
    if (fs.Stat(path, st) != 0) return "it does not exist";
    if (!S_ISREG(st.st_mode)) return "it is not a home file";
    const int fd = fs.Open(path, O_RDONLY, 0);
    if (fd < 0) return errno == EACCES || errno == EPERM ? "it may not be read" : "it cannot be read";
    // Its first bytes: a home file starts with its version line, in UTF-8 or after the
    // UTF-16LE mark; one that does and still does not read is a damaged home.
    unsigned char head[32];
    const int64_t n = fs.ReadAt(fd, head, sizeof head, 0);
    fs.Close(fd);
    if (n <= 0) return n == 0 ? "it is empty" : "it cannot be read";
    std::string start;
    const bool wide = n >= 2 && head[0] == 0xFF && head[1] == 0xFE;
    for (int64_t i = wide ? 2 : 0; i < n; i += wide ? 2 : 1) start += static_cast<char>(head[i]);
    if (start.rfind("version", 0) == 0) return "it is damaged: its text breaks off or is garbled";
    return "it is not a home file";
}

}  // namespace

void KVRHome::AddObjects(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        KVRHomeObject object;
        std::string digits = std::to_string(objects_.size());
        object.id = u"Object" + std::u16string(digits.begin(), digits.end());
        objects_.push_back(std::move(object));
    }
}

int32_t KVRHome::NewHome() {
    DeleteHomeContents(false, false);
    info_ = KVRHomeData();
    snapshots_.clear();
    mergedRooms_.clear();  // room numbers start again with each home
    missingAssets_.clear();
    missingKeys_.clear();
    missingFileIndex_.Clear();
    saveFlags_ = 0;
    lightmapped_ = false;
    fileName_ = Pyx::PString(u"");
    encoding_ = EncodingUtf16;
    levels_ = 1;
    basement_ = -1;
    currentLevel_ = 0;
    // A new home is named by the program's text for one, and starts above a basement
    // when the user's settings say so.
    KVRCore* core = GetCore();
    if (KVRCoreContainer* container = core ? core->GetCoreContainer() : nullptr) {
        static const Pyx::PString basementByDefault(u"BasementByDefault");
        info_.texts[KVRHomeData::kDescription] = container->GetLocalisedText(kNewHomeTextId);
        if (container->GetBoolState(basementByDefault)) {
            levels_ = 2;
            basement_ = 0;
            currentLevel_ = 1;
        }
    }
    NumberLevelsAfresh();
    KVRMsgNewHomeCompleted completed;
    Send(completed);
    return 0;
}

std::shared_ptr<KVRHomeReading> KVRHome::ReadHomeFile(const Pyx::PString& file, std::function<void(std::size_t)> read) {
    if (file.IsNull()) return nullptr;
    return std::make_shared<KVRHomeReading>(file, std::move(read));
}

namespace {

// Tells how far a load has come (KVRMsg::LoadHomeProgress): as it begins, at most every
// kEvery seconds while it reads its file, and as it ends.
class ReadingProgress {
public:
    static constexpr double kEvery = 0.25;
    explicit ReadingProgress(const Pyx::PString& file) : file_(file), began_(Pyx::Time::GetSeconds()) { Tell(false); }
    ~ReadingProgress() { Tell(true); }
    ReadingProgress(const ReadingProgress&) = delete;
    ReadingProgress& operator=(const ReadingProgress&) = delete;

    void Read(std::size_t objects) {
        read_ = objects;
        if (Pyx::Time::GetSeconds() >= next_) Tell(false);
    }

private:
    void Tell(bool ended) {
        const double now = Pyx::Time::GetSeconds();
        next_ = now + kEvery;
        KVRMsgLoadHomeProgress progress(file_, read_, now - began_, ended);
        Send(progress);
    }

    Pyx::PString file_;
    double began_, next_ = 0.0;
    std::size_t read_ = 0;
};

}  // namespace

bool KVRHome::SetReadAhead(KVRHomeReadAhead* ahead) {
    if (readAhead_ && readAhead_ != ahead && !readAhead_->Spent()) return false;
    readAhead_ = ahead;
    return true;
}

KVRHomeLoadResult KVRHome::LoadHome(const Pyx::PString& file, bool merge, bool afterDownload, const Pyx::PString&) {
    if (file.IsNull())
        return {KVRHomeLoad::Failed, "no file was named"};
    // The home the program was started on may have been read while it started; a reading
    // that failed is made again, so that the parser says why in the log, open by now. A long
    // reading tells how far it has come as it goes.
    ReadingProgress progress(file);
    const auto read = [&progress](std::size_t objects) { progress.Read(objects); };
    std::shared_ptr<KVRHomeReading> reading = readAhead_ ? readAhead_->Take(file, read) : nullptr;
    if (readAhead_ && readAhead_->Spent()) readAhead_ = nullptr;
    if (!reading || !reading->parsed) reading = ReadHomeFile(file, read);
    const FileFacts& facts = reading->facts;
    Pyx::ConfigParser& parser = reading->parser;
    const auto objectsOf = [&](const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects, std::string& damage) {
        return reading->ObjectsOf(section, objects, damage);
    };
    KVRHome loaded;
    std::string problem;
    if (!reading->parsed) {
        problem = parser.RefusedByLimits() ? RefusalOf(facts) : FileProblem(file);
    } else if (int32_t roomId = 0; merge && RoomOf(*parser.GetConfig(), roomId)) {
        // A room file joins this home from this one reading, as an edit the user can undo.
        std::vector<KVRHomeObject> objects;
        std::string damage;
        if (objectsOf((*parser.GetConfig())(kRoom), objects, damage)) {
            if (!MergeObjects(roomId, std::move(objects), problem)) return {KVRHomeLoad::Failed, problem};
            if (KVRUndoManager* undo = WorldOf(this) ? GetCore()->GetUndoManager() : nullptr) undo->CheckPoint();
            return KVRHomeLoad::MergedRoom;
        }
        problem = "it is a room file whose room is damaged";
    } else if (!KVRHomeFile::Read(*parser.GetConfig(), loaded, problem, objectsOf)) {
        // An empty file parses as a file without sections.
        const std::string whole = FileProblem(file);
        if (whole == "it is empty") problem = whole;
    }
    if (!problem.empty()) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Home file %s not loaded: %hs", file.Text(), problem.c_str());
        return {KVRHomeLoad::Failed, problem};
    }
    KVRMsgLoadHomeStarted started(static_cast<int32_t>(loaded.objects_.size()));
    Send(started);
    objects_.clear();
    ForgetReached();
    LetPlacedObjectsGo();
    ++deletes_;
    info_ = loaded.info_;
    saveFlags_ = loaded.saveFlags_;
    restriction_ = loaded.restriction_;
    lightmapped_ = loaded.lightmapped_;
    snapshots_ = std::move(loaded.snapshots_);
    mergedRooms_.clear();  // room numbers start again with each home
    missingAssets_.clear();
    missingKeys_.clear();
    missingFileIndex_.Clear();
    loading_ = true;
    CheckAssetsOf(loaded.objects_);
    // The loaded objects (their ids made unique by the reading) become the home's as they
    // are (a second vector of them would double what a home of many small objects takes
    // while it loads).
    objects_ = std::move(loaded.objects_);
    for (const KVRHomeObject& object : objects_) {
        ObjectLoadSaveListenerServer::ObjectLoaded(object);
    }
    loading_ = false;
    levels_ = loaded.levels_;
    basement_ = loaded.basement_;
    currentLevel_ = loaded.currentLevel_;
    NumberLevelsAfresh();
    fileName_ = file;
    encoding_ = facts.encoding;
    KVRWorldManager* world = WorldOf(this);
    if (KVRTerrain* terrain = world ? world->GetSite()->GetTerrain() : nullptr; terrain)
        terrain->Read((*parser.GetConfig())(kHome));
    // A loaded home starts without undo history and unchanged.
    if (KVRUndoManager* undo = world ? GetCore()->GetUndoManager() : nullptr) {
        undo->ResetUndoLevels();
        undo->ResetChangedSinceSave();
    }
    KVRMsgLoadHomeCompleted completed(file);
    Send(completed);
    const bool missing = !missingAssets_.empty() || missingFiles_.GetCount() != 0;
    return missing && !afterDownload ? KVRHomeLoad::PartsMissing : KVRHomeLoad::Loaded;
}

// Each asset is asked about once a pass: a million objects of one component ask the
// database once, not a million times.
void KVRHome::CheckAssetsOf(const std::vector<KVRHomeObject>& objects) {
    std::unordered_set<uint64_t> asked;
    const auto checkAssets = [&] {
        for (const KVRHomeObject& object : objects) {
            // A room's number is no component.
            if (object.assetId != 0 && !object.room) CheckAsset(AssetInfo{object.assetId, AssetClassComponent}, asked);
            for (int32_t material : object.materials) CheckAsset(AssetInfo{material, AssetClassMaterial}, asked);
        }
    };
    if (assetCheck_ && assetCheckBatch_)
        assetCheckBatch_(checkAssets);
    else if (assetCheck_)
        checkAssets();
}

void KVRHome::CheckAssetsAgain() {
    missingAssets_.clear();
    missingKeys_.clear();
    missingFileIndex_.Clear();
    CheckAssetsOf(GetSavedObjects());
}

void KVRHome::SetAssetCheck(std::function<bool(int32_t)> check) {
    if (!check) {
        assetCheck_ = nullptr;
        return;
    }
    assetCheck_ = [check = std::move(check)](const AssetInfo& asset, std::vector<AssetInfo>& missing,
                                             KVRFileWorkList&) {
        if (check(asset.id)) return true;
        missing.push_back(asset);
        return false;
    };
}

// An asset asked about before in the same pass, or found missing before, is not asked
// again (the check of an installed component asks the database and looks for its files).
// The look-up is by key: a home of thousands of objects whose assets are not installed
// otherwise compares each asset with every one found missing before it.
void KVRHome::CheckAsset(const AssetInfo& asset, std::unordered_set<uint64_t>& asked) {
    if (!assetCheck_) return;
    if (!asked.insert(KVRAssetKey(asset)).second || missingKeys_.count(KVRAssetKey(asset))) return;
    const std::size_t before = missingAssets_.size();
    assetCheck_(asset, missingAssets_, missingFileIndex_);
    for (std::size_t i = before; i < missingAssets_.size(); ++i) missingKeys_.insert(KVRAssetKey(missingAssets_[i]));
}

KVRHomeSaveResult KVRHome::SaveHome(const Pyx::PString& file) {
    if (file.IsNull() || file.Length() == 0)
        return KVRHomeFile::SaveFailed;
    KVRMsgSaveHomeStarted started(static_cast<int32_t>(GetSavedObjectCount()));
    Send(started);
    Pyx::ConfigData head(kHome);
    KVRHomeFile::WriteHead(*this, head);
    // The site's terrain goes into the home file (no file of its own beside it), after the
    // objects.
    Pyx::ConfigData land(kHome);
    KVRWorldManager* world = WorldOf(this);
    const KVRTerrain* terrain = world ? world->GetSite()->GetTerrain() : nullptr;
    if (terrain) {
        Send(KVRMsg::TerrainSaveStarted);
        terrain->Write(land);
        Send(KVRMsg::TerrainSaveCompleted);
    }
    const Pyx::PString name =
        saveName_.Length() != 0 ? saveName_ : Pyx::PString(std::u16string_view(TempFreeName(file)));
    std::string problem;
    const bool saved = WriteHomeFile(
        file, encoding_,
        [&](HomeWriter& writer) {
            writer.Ascii("Home\r\n{\r\n");
            writer.Tree(head, 1);
            ForEachSavedObject([&writer](const KVRHomeObject& object) {
                writer.Object(object, 1);
                ObjectLoadSaveListenerServer::ObjectSaved(object);
            });
            if (terrain) {
                writer.Ascii("\r\n");
                writer.Tree(land, 1);
            }
            writer.Ascii("}\r\n");
        },
        [this] { return DifferentTexts(GetSavedObjects()); }, problem);
    if (saved)
        fileName_ = name;
    else
        Log()->OutputString(Pyx::LogClient::LevelError, u"Home file %s not saved: %hs", name.Text(), problem.c_str());
    KVRMsgSaveHomeCompleted completed(fileName_, saved);
    Send(completed);
    return saved ? KVRHomeFile::SaveOk : KVRHomeFile::SaveFailed;
}

Pyx::PString KVRHome::GetFileName(bool full) const {
    if (full || fileName_.IsNull())
        return fileName_;
    std::u16string_view name = fileName_.View();
    std::size_t cut = name.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? fileName_ : Pyx::PString(name.substr(cut + 1));
}

void KVRHome::DeleteHomeContents(bool, bool) {
    KVRWorldManager::NoteChange();
    deleting_ = true;
    objects_.clear();
    ForgetReached();
    LetPlacedObjectsGo();
    ++deletes_;
    deleting_ = false;
}

void KVRHome::LetPlacedObjectsGo() {
    if (!root_) return;
    while (!root_->GetChildren().empty()) root_->GetChildren().back()->DeleteObject();
}

std::vector<std::u16string>& KVRRoom::PlacementLog() {
    static std::vector<std::u16string> log;
    return log;
}

void KVRRoom::AutomaticallyPlaceDoorsAndWindows() { PlacementLog().push_back(name_); }

