// Room files: a home saved as a room, and a room merged into a home (KVRHome.h, MergeRoom).
#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "standins/KVRCore/KVRHome.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRHomeFileFormat.h"
#include "standins/KVRCore/KVRHomeIds.h"
#include "standins/KVRCore/KVRHomeWriter.h"
#include "standins/KVRCore/KVRObject.h"

using namespace KVRHomeFormat;

namespace {

Pyx::LogClient* Log() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRHome");
    return client;
}

}  // namespace

bool KVRHome::SaveAsRoomFile(const Pyx::PString& file) {
    if (file.IsNull() || file.Length() == 0)
        return false;
    Pyx::ConfigData head(kRoom);
    // The number after the home's last merged room (rooms of a home loaded before it are
    // not this home's).
    const int32_t last = mergedRooms_.empty() ? 0 : mergedRooms_.back();
    head.New(kRoomID) << static_cast<int>(last < INT32_MAX ? last + 1 : 1);
    std::string problem;
    const bool saved = WriteHomeFile(
        file, encoding_,
        [&](HomeWriter& writer) {
            writer.Ascii("Room\r\n{\r\n");
            writer.Tree(head, 1);
            ForEachSavedObject([&writer](const KVRHomeObject& object) { writer.Object(object, 1); });
            writer.Ascii("}\r\n");
        },
        [this] { return DifferentTexts(GetSavedObjects()); }, problem);
    if (saved) return true;
    Log()->OutputString(Pyx::LogClient::LevelError, u"Room file %s not saved: %hs", file.Text(), problem.c_str());
    return false;
}

bool KVRHome::GetRoomIDFromHomeFile(const Pyx::PString& file, int32_t& roomId, Pyx::ConfigData*& data) {
    data = nullptr;
    Pyx::ConfigParser parser;
    const FileFacts facts = FactsOf(file);
    BoundHomeParser(parser, facts.encoding, facts.bytes);
    if (file.IsNull() || parser.Parse(file.Text()) != Pyx::ConfigParser::RES_OK)
        return false;
    if (!RoomOf(*parser.GetConfig(), roomId))
        return false;
    data = new Pyx::ConfigData((*parser.GetConfig())(kRoom));
    return true;
}

bool KVRHome::MergeRoom(int32_t roomId, const Pyx::ConfigData& room) {
    std::vector<KVRHomeObject> objects;
    if (!KVRHomeFile::ReadObjects(room, objects))
        return false;
    std::string refused;
    return MergeObjects(roomId, std::move(objects), refused);
}

bool KVRHome::MergeObjects(int32_t roomId, std::vector<KVRHomeObject> objects, std::string& refused) {
    // The room stands on the level worked on: its objects on the file's lowest level stand
    // there, the others as far above it as they stood in the file.
    int32_t bottom = INT32_MAX, top = 0;
    for (const KVRHomeObject& object : objects) {
        bottom = std::min(bottom, object.level);
        top = std::max(top, object.level);
    }
    if (objects.empty()) bottom = 0;
    top -= bottom;
    const int64_t needed = int64_t{currentLevel_} + top + 1;
    if (needed > static_cast<int64_t>(kMaxLevels)) {
        refused = "its objects stand on " + std::to_string(top + 1) + " levels from the level worked on (level " +
                  std::to_string(currentLevel_ + 1) + " of " + std::to_string(levels_) + "), and a home holds at most " +
                  std::to_string(kMaxLevels) + " levels";
        Log()->OutputString(Pyx::LogClient::LevelError, u"Room %d not merged: %hs", roomId, refused.c_str());
        return false;
    }
    // The room's objects take ids of their own: a room saved from this very home holds the
    // ids of its objects, and one saved by another run may hold an id a live object of this
    // run has taken since (the room object that brings the room, an object in the hand or
    // kept by undo), which would save as two objects of one id.
    std::vector<std::u16string> held;
    for (const KVRHomeObject& object : objects)
        if (KVRObject::GetObjectByLocalUniqueID(Pyx::PString(std::u16string_view(object.id)))) held.push_back(object.id);
    IdSet taken;
    taken.Reserve(objects_.size() + objects.size() + held.size() + (root_ ? root_->GetChildren().size() : 0));
    for (const KVRHomeObject& object : objects_) taken.Insert(object.id);
    if (root_)
        for (KVRObject* placed : root_->GetChildren()) taken.Insert(placed->GetLocalUniqueID().View());
    for (const std::u16string& id : held) taken.Insert(id);
    MakeIdsUnique(objects, taken);
    // Its groups stay its own: they take numbers as new groups do (NewGroupNumbers; the placed
    // objects' groups are numbered after these when the home is saved).
    std::map<int32_t, int32_t> renumbered;
    for (const KVRHomeObject& object : objects)
        if (object.group > 0) renumbered.emplace(object.group, 0);
    const std::vector<int32_t> numbers = NewGroupNumbers(renumbered.size());
    auto number = numbers.begin();
    for (auto& [was, now] : renumbered) now = *number++;
    for (KVRHomeObject& object : objects)
        if (object.group > 0) object.group = renumbered.at(object.group);
    for (KVRHomeObject& object : objects) object.level = object.level - bottom + currentLevel_;
    // The levels the room needs that the home lacks come on top; the user stays on the
    // room's level.
    levelBeforeChange_ = GetCurrentLevelId();
    while (static_cast<int64_t>(levels_) < needed) AppendLevel();
    // Records an undo took away do not come back now: their places go to the room's.
    ForgetReachedFrom(objects_.size());
    for (KVRHomeObject& object : objects)
        objects_.push_back(std::move(object));
    mergedRooms_.push_back(roomId);
    return true;
}
