#include "standins/KVRCore/KVRHomeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxConfigWriter.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRCoreContainer.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRObjectLoadSaveListener.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

const Pyx::PString kHome{u"Home"};
const Pyx::PString kRoom{u"Room"};
const Pyx::PString kRoomID{u"RoomID"};
const Pyx::PString kFormat{u"Format"};
const Pyx::PString kInfo{u"Info"};
const Pyx::PString kInfoBytes{u"InfoBytes"};
const Pyx::PString kSaveFlags{u"SaveFlags"};
const Pyx::PString kRestriction{u"Restriction"};
const Pyx::PString kLightmapped{u"Lightmapped"};
const Pyx::PString kSnapshots{u"Snapshots"};
const Pyx::PString kObject{u"Object"};
const Pyx::PString kID{u"ID"};
const Pyx::PString kAsset{u"Asset"};
const Pyx::PString kPosition{u"Position"};
const Pyx::PString kData{u"Data"};
const Pyx::PString kMaterials{u"Materials"};
const Pyx::PString kLevels{u"Levels"};
const Pyx::PString kBasement{u"Basement"};
const Pyx::PString kCurrentLevel{u"CurrentLevel"};
const Pyx::PString kTurn{u"Turn"};
const Pyx::PString kFlipped{u"Flipped"};
const Pyx::PString kName{u"Name"};
const Pyx::PString kLevel{u"Level"};
const Pyx::PString kGroup{u"Group"};
const Pyx::PString kSlots{u"Slots"};
const Pyx::PString kIsRoom{u"Room"};
constexpr int kFormatVersion = 1;
// What a home or room file is before it is parsed: its size in bytes and the encoding of
// its text (UTF-16LE after the mark FF FE; a file that starts with its version line, after
// a UTF-8 mark or not, is UTF-8).
struct FileFacts {
    uint64_t bytes = 0;
    KVRHome::Encoding encoding = KVRHome::EncodingUtf16;
};

FileFacts FactsOf(const Pyx::PString& file) {
    FileFacts facts;
    if (file.IsNull()) return facts;
    const std::filesystem::path path = Pyx::File::OsPathOf(file.Text());
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return facts;
    facts.bytes = size;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return facts;
    char head[10] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    std::string_view start(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);  // a UTF-8 mark, which a save leaves out
    if (start.substr(0, 7) == "version") facts.encoding = KVRHome::EncodingUtf8;
    return facts;
}

// The size of a file in words: "N MB of at most 128 MiB" (whole megabytes, rounded up, so
// that a file just over the bound never reads as within it).
std::string SizeInWords(uint64_t bytes) {
    return std::to_string((bytes + 999'999) / 1'000'000) + " MB of at most " +
           std::to_string(KVRHomeFile::kMaxFileBytes >> 20) + " MiB";
}

// A parser for a home or room file, bounded in what the file may hold (KVRHomeFile.h). The
// tree's memory is bounded per character of the file's text, so a home takes the same
// room whichever encoding it was written in (a UTF-8 character of a home is one byte, a
// UTF-16 one two).
void BoundHomeParser(Pyx::ConfigParser& parser, KVRHome::Encoding encoding) {
    parser.SetMaxFileBytes(KVRHomeFile::kMaxFileBytes);
    Pyx::ConfigParser::Limits limits;
    limits.maxEntries = KVRHomeFile::kMaxEntries;
    limits.maxDepth = KVRHomeFile::kMaxNesting;
    limits.memoryPerFileByte = KVRHomeFile::kMemoryPerFileByte * (encoding == KVRHome::EncodingUtf8 ? 2 : 1);
    limits.memoryAllowance = KVRHomeFile::kMemoryAllowance;
    limits.maxTexts = KVRHomeFile::kMaxTexts;
    limits.maxValueBytes = KVRHomeFile::kMaxValueBytes;
    parser.SetLimits(limits);
}

// Why a parse that the bounds refused refused the file, in words.
std::string RefusalOf(const FileFacts& facts) {
    return facts.bytes > KVRHomeFile::kMaxFileBytes ? "it is larger than a home may be: " + SizeInWords(facts.bytes)
                                                    : "it holds more than a home may";
}

// The text of a home or room file as it is written, in the encoding asked for. Past the
// size bound it keeps counting without keeping the text, so a refusal tells the size.
class HomeText : public Pyx::ConfigData::Writer {
public:
    explicit HomeText(KVRHome::Encoding encoding) : encoding_(encoding) {}
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override {
        Add(std::string_view(static_cast<const char*>(data), size * count));
        return count;
    }
    int GetEncoding() const override { return encoding_ == KVRHome::EncodingUtf8 ? 1 : 2; }
    // Plain ASCII (the version line) in the file's encoding, after its mark.
    void Head(std::string_view ascii) {
        if (encoding_ == KVRHome::EncodingUtf8) return Add(ascii);
        Add("\xFF\xFE");
        for (char c : ascii) {
            const char unit[2] = {c, 0};
            Add(std::string_view(unit, 2));
        }
    }
    uint64_t Bytes() const { return bytes_; }
    bool Fits() const { return bytes_ <= KVRHomeFile::kMaxFileBytes; }
    const std::string& Text() const { return text_; }

private:
    void Add(std::string_view piece) {
        bytes_ += piece.size();
        if (Fits()) text_.append(piece);
    }
    KVRHome::Encoding encoding_;
    uint64_t bytes_ = 0;
    std::string text_;
};

// Whether a tree holds more than a parse of its file would take: more entries or texts
// than a home may hold.
bool HoldsTooMuch(const Pyx::ConfigData& root) {
    std::size_t entries = 0;
    std::unordered_set<std::u16string_view> texts;
    auto text = [&](const Pyx::PString& t) {
        if (!t.IsNull()) texts.insert(t.View());
    };
    auto walk = [&](const Pyx::ConfigData& node, auto& self) -> void {
        ++entries;
        text(node.GetName());
        if (node.GetKind() == Pyx::ConfigData::KindString) text(static_cast<const Pyx::PString&>(node));
        if (node.GetKind() >= Pyx::ConfigData::KindIntArray) entries += static_cast<std::size_t>(node.GetArrayCount());
        if (node.GetKind() == Pyx::ConfigData::KindStringArray)
            for (int i = 0; i < node.GetArrayCount(); ++i) text(node.GetPStringArray()[i]);
        for (int i = 0; i < node.GetChildCount(); ++i) self(node[i], self);
    };
    for (int i = 0; i < root.GetChildCount(); ++i) walk(root[i], walk);
    return entries > KVRHomeFile::kMaxEntries || texts.size() > KVRHomeFile::kMaxTexts;
}

// Writes a home or room file from `root` in `encoding`. Whatever a load would refuse (a
// file over the size bound, more entries or texts than a home holds) is refused before
// anything is written, with `problem` saying why; the file then is as it was. The file is
// replaced whole (Pyx::AtomicFile), so a failed write leaves it as it was too.
bool WriteHomeFile(const Pyx::ConfigData& root, const Pyx::PString& file, KVRHome::Encoding encoding,
                   std::string& problem) {
    if (HoldsTooMuch(root)) {
        problem = "it holds more than a home may";
        return false;
    }
    HomeText text(encoding);
    text.Head("version 1.00\r\n");
    if (!Pyx::WriteConfigTree(root, text)) {
        problem = "it holds a value that has no written form";
        return false;
    }
    if (!text.Fits()) {
        problem = "it is larger than a home may be: " + SizeInWords(text.Bytes());
        return false;
    }
    std::string error;
    if (!Pyx::AtomicFile::Replace(Pyx::OsPath(file.View()), text.Text(), Pyx::AtomicFile::Rights::KeepTarget, &error)) {
        problem = "it could not be written: " + error;
        return false;
    }
    return true;
}

bool ReadInt(const Pyx::ConfigData& node, int32_t& out) {
    if (!node || node.GetKind() != Pyx::ConfigData::KindInt)
        return false;
    out = static_cast<int>(node);
    return true;
}

// A room file: a "Room" section with its room number.
bool RoomOf(const Pyx::ConfigData& root, int32_t& roomId) {
    const Pyx::ConfigData& room = root(kRoom);
    return room && ReadInt(room(kRoomID), roomId);
}

// Texts of an array; a single text reads as an array of one.
bool ReadTexts(const Pyx::ConfigData& node, std::vector<std::u16string>& out) {
    out.clear();
    if (node.GetKind() == Pyx::ConfigData::KindString) {
        out.emplace_back(static_cast<const Pyx::PString&>(node).View());
        return true;
    }
    if (node.GetKind() != Pyx::ConfigData::KindStringArray)
        return false;
    const Pyx::PString* texts = node.GetPStringArray();
    for (int i = 0; i < node.GetArrayCount(); ++i)
        out.emplace_back(texts[i].View());
    return true;
}

// Numbers of an array; whole numbers are written without a point and read as ints.
bool ReadFloats(const Pyx::ConfigData& node, std::vector<float>& out) {
    out.clear();
    int n = node.GetArrayCount();
    switch (node.GetKind()) {
    case Pyx::ConfigData::KindFloatArray:
        out.assign(node.GetFloatArray(), node.GetFloatArray() + n);
        return true;
    case Pyx::ConfigData::KindIntArray:
        out.assign(node.GetIntArray(), node.GetIntArray() + n);
        return true;
    default:
        return false;
    }
}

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
    const std::filesystem::path path = Pyx::File::OsPathOf(file.Text());
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "it does not exist";
    if (!std::filesystem::is_regular_file(path, ec)) return "it is not a home file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM ? "it may not be read" : "it cannot be read";
    // Its first bytes: a home file starts with its version line, in UTF-8 or after the
    // UTF-16LE mark; one that does and still does not read is a damaged home.
    unsigned char head[32];
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n <= 0) return n == 0 ? "it is empty" : "it cannot be read";
    std::string start;
    const bool wide = n >= 2 && head[0] == 0xFF && head[1] == 0xFE;
    for (ssize_t i = wide ? 2 : 0; i < n; i += wide ? 2 : 1) start += static_cast<char>(head[i]);
    if (start.rfind("version", 0) == 0) return "it is damaged: its text breaks off or is garbled";
    return "it is not a home file";
}

}  // namespace

void KVRHomeFile::WriteObjects(const std::vector<KVRHomeObject>& objects, Pyx::ConfigData& section) {
    static const KVRHomeObject untouched;
    for (const KVRHomeObject& object : objects) {
        Pyx::ConfigData& node = section.New(kObject);
        node.New(kID) << Pyx::PString(std::u16string_view(object.id));
        node.New(kAsset) << static_cast<int>(object.assetId);
        node.New(kPosition).SetFloatArray(object.position, 3);
        if (!object.data.empty())
            node.New(kData).SetBinary(object.data);
        if (!object.materials.empty()) {
            const std::vector<int> materials(object.materials.begin(), object.materials.end());
            node.New(kMaterials).SetIntArray(materials.data(), static_cast<int>(materials.size()));
        }
        // What the user made of the object, each only where it differs from an untouched
        // object's, so a home of plain objects stays as small as it was.
        if (!std::equal(std::begin(object.turn), std::end(object.turn), std::begin(untouched.turn)))
            node.New(kTurn).SetFloatArray(object.turn, 4);
        if (object.flipped) node.New(kFlipped) << 1;
        if (!object.name.empty()) node.New(kName) << Pyx::PString(std::u16string_view(object.name));
        if (object.level != 0) node.New(kLevel) << static_cast<int>(object.level);
        if (object.group != 0) node.New(kGroup) << static_cast<int>(object.group);
        if (!object.slots.empty()) {
            std::vector<Pyx::PString> texts;
            for (const KVRHomeObject::Slot& slot : object.slots)
                for (const std::u16string* text : {&slot.type, &slot.slot, &slot.value})
                    texts.emplace_back(std::u16string_view(*text));
            node.New(kSlots).SetPStringArray(texts.data(), static_cast<int>(texts.size()));
        }
        if (object.room) node.New(kIsRoom) << 1;
    }
}

bool KVRHomeFile::ReadObjects(const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects,
                              std::string* problem) {
    objects.clear();
    objects.reserve(static_cast<std::size_t>(section.GetChildCount()));
    std::vector<std::u16string> texts;
    std::vector<float> numbers;
    auto damaged = [&](const char* what) {
        if (problem) *problem = "object " + std::to_string(objects.size() + 1) + " has no valid " + what;
        return false;
    };
    for (int i = 0; i < section.GetChildCount(); ++i) {
        const Pyx::ConfigData& node = section[i];
        if (node.GetName() != kObject)
            continue;
        KVRHomeObject object;
        if (!ReadTexts(node(kID), texts) || texts.size() != 1)
            return damaged("name");
        if (!ReadInt(node(kAsset), object.assetId))
            return damaged("component number");
        if (!ReadFloats(node(kPosition), numbers) || numbers.size() != 3)
            return damaged("position");
        object.id = texts[0];
        for (int k = 0; k < 3; ++k)
            object.position[k] = numbers[k];
        const Pyx::ConfigData& data = node(kData);
        if (data) {
            if (data.GetKind() != Pyx::ConfigData::KindBinary)
                return damaged("saved data");
            object.data = data.GetBytes();
        }
        if (const Pyx::ConfigData& materials = node(kMaterials)) {
            if (materials.GetKind() == Pyx::ConfigData::KindInt)
                object.materials.push_back(static_cast<int>(materials));
            else if (materials.GetKind() == Pyx::ConfigData::KindIntArray)
                object.materials.assign(materials.GetIntArray(), materials.GetIntArray() + materials.GetArrayCount());
            else
                return damaged("materials");
        }
        // What the user made of it; a home written before these were kept names none of
        // them, and its objects read as untouched.
        if (const Pyx::ConfigData& turn = node(kTurn)) {
            if (!ReadFloats(turn, numbers) || numbers.size() != 4)
                return damaged("turn");
            std::copy(numbers.begin(), numbers.end(), object.turn);
        }
        int32_t flag = 0;
        if (node(kFlipped)) {
            if (!ReadInt(node(kFlipped), flag))
                return damaged("flip");
            object.flipped = flag != 0;
        }
        if (node(kName)) {
            if (!ReadTexts(node(kName), texts) || texts.size() != 1)
                return damaged("name it is shown with");
            object.name = texts[0];
        }
        if (node(kLevel) && (!ReadInt(node(kLevel), object.level) || object.level < 0 ||
                             object.level >= static_cast<int32_t>(KVRHome::kMaxLevels)))
            return damaged("level");
        if (node(kGroup) && (!ReadInt(node(kGroup), object.group) || object.group < 0))
            return damaged("group");
        if (node(kSlots)) {
            if (!ReadTexts(node(kSlots), texts) || texts.size() % 3 != 0)
                return damaged("slots");
            for (std::size_t k = 0; k < texts.size(); k += 3)
                object.slots.push_back({texts[k], texts[k + 1], texts[k + 2]});
        }
        if (node(kIsRoom)) {
            if (!ReadInt(node(kIsRoom), flag))
                return damaged("room mark");
            object.room = flag != 0;
        }
        objects.push_back(std::move(object));
    }
    return true;
}

void KVRHomeFile::Write(const KVRHome& home, const std::vector<KVRHomeObject>& objects, Pyx::ConfigData& root) {
    Pyx::ConfigData& section = root.New(kHome);
    section.New(kFormat) << kFormatVersion;
    section.New(kInfo).SetPStringArray(home.info_.texts, KVRHomeData::kTextCount);
    int bytes[6];
    for (int i = 0; i < 6; ++i)
        bytes[i] = home.info_.bytes[i];
    section.New(kInfoBytes).SetIntArray(bytes, 6);
    section.New(kSaveFlags) << static_cast<int>(home.saveFlags_);
    section.New(kRestriction) << static_cast<int>(home.restriction_);
    section.New(kLightmapped) << (home.lightmapped_ && home.saveLightmaps_);
    if (home.levels_ > 1) {
        section.New(kLevels) << static_cast<int>(home.levels_);
        section.New(kCurrentLevel) << static_cast<int>(home.currentLevel_);
    }
    if (home.basement_ >= 0) section.New(kBasement) << static_cast<int>(home.basement_);
    if (!home.snapshots_.empty()) {
        std::vector<Pyx::PString> texts;
        for (const auto& s : home.snapshots_)
            texts.emplace_back(std::u16string_view(s));
        section.New(kSnapshots).SetPStringArray(texts.data(), static_cast<int>(texts.size()));
    }
    WriteObjects(objects, section);
}

bool KVRHomeFile::Read(const Pyx::ConfigData& root, KVRHome& home) {
    std::string problem;
    return Read(root, home, problem);
}

bool KVRHomeFile::Read(const Pyx::ConfigData& root, KVRHome& home, std::string& problem) {
    const Pyx::ConfigData& section = root(kHome);
    auto damaged = [&problem](const char* what) {
        problem = std::string("it is damaged: ") + what;
        return false;
    };
    if (!section) {
        problem = "it is not a home file";
        return false;
    }
    int32_t format = 0, saveFlags = 0, restriction = 0;
    if (!ReadInt(section(kFormat), format) || format != kFormatVersion)
        return damaged("its format number is missing or unknown");
    if (!ReadInt(section(kSaveFlags), saveFlags) || !ReadInt(section(kRestriction), restriction))
        return damaged("its save flags or its restriction are missing");
    KVRHomeData info;
    std::vector<std::u16string> texts;
    if (!ReadTexts(section(kInfo), texts) || texts.size() != KVRHomeData::kTextCount)
        return damaged("its description texts are missing or incomplete");
    for (int i = 0; i < KVRHomeData::kTextCount; ++i)
        info.texts[i] = Pyx::PString(std::u16string_view(texts[i]));
    const Pyx::ConfigData& bytes = section(kInfoBytes);
    if (bytes.GetKind() != Pyx::ConfigData::KindIntArray || bytes.GetArrayCount() != 6)
        return damaged("its information bytes are missing or incomplete");
    for (int i = 0; i < 6; ++i)
        info.bytes[i] = static_cast<uint8_t>(bytes.GetIntArray()[i]);
    const Pyx::ConfigData& lightmapped = section(kLightmapped);
    int32_t lit = 0;
    if (!ReadInt(lightmapped, lit))
        return damaged("its lighting flag is missing");
    std::vector<std::u16string> snapshots;
    if (section(kSnapshots) && !ReadTexts(section(kSnapshots), snapshots))
        return damaged("its camera snapshots are not texts");
    int32_t levels = 1, basement = -1, current = -1;
    if ((section(kLevels) && (!ReadInt(section(kLevels), levels) || levels < 1 ||
                              levels > static_cast<int32_t>(KVRHome::kMaxLevels))) ||
        (section(kBasement) && (!ReadInt(section(kBasement), basement) || basement < 0 || basement >= levels)) ||
        (section(kCurrentLevel) && (!ReadInt(section(kCurrentLevel), current) || current < 0 || current >= levels)))
        return damaged("its levels are not a home's");
    std::vector<KVRHomeObject> objects;
    std::string object;
    if (!ReadObjects(section, objects, &object))
        return damaged(object.c_str());
    home.levels_ = static_cast<uint32_t>(levels);
    home.basement_ = basement;
    home.currentLevel_ = current >= 0 ? current : std::min(basement + 1, levels - 1);
    home.info_ = info;
    home.saveFlags_ = static_cast<uint32_t>(saveFlags);
    home.restriction_ = restriction;
    home.lightmapped_ = lit != 0;
    home.snapshots_ = std::move(snapshots);
    home.objects_ = std::move(objects);
    return true;
}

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
    missingAssets_.clear();
    missingKeys_.clear();
    missingFiles_.Clear();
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
    KVRMsgNewHomeCompleted completed;
    Send(completed);
    return 0;
}

KVRHomeLoadResult KVRHome::LoadHome(const Pyx::PString& file, bool merge, bool afterDownload, const Pyx::PString&) {
    if (file.IsNull())
        return {KVRHomeLoad::Failed, "no file was named"};
    const FileFacts facts = FactsOf(file);
    Pyx::ConfigParser parser;
    BoundHomeParser(parser, facts.encoding);
    KVRHome loaded;
    std::string problem;
    if (parser.Parse(file.Text()) != Pyx::ConfigParser::RES_OK) {
        problem = parser.RefusedByLimits() ? RefusalOf(facts) : FileProblem(file);
    } else if (int32_t roomId = 0; merge && RoomOf(*parser.GetConfig(), roomId)) {
        // A room file joins this home from this one reading.
        if (MergeRoom(roomId, (*parser.GetConfig())(kRoom)))
            return KVRHomeLoad::MergedRoom;
        problem = "it is a room file whose room is damaged";
    } else if (!KVRHomeFile::Read(*parser.GetConfig(), loaded, problem)) {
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
    LetPlacedObjectsGo();
    ++deletes_;
    info_ = loaded.info_;
    saveFlags_ = loaded.saveFlags_;
    restriction_ = loaded.restriction_;
    lightmapped_ = loaded.lightmapped_;
    snapshots_ = std::move(loaded.snapshots_);
    missingAssets_.clear();
    missingKeys_.clear();
    missingFiles_.Clear();
    loading_ = true;
    const auto checkAssets = [&] {
        for (const KVRHomeObject& object : loaded.objects_) {
            // A room's number is no component.
            if (object.assetId != 0 && !object.room) CheckAsset(AssetInfo{object.assetId, AssetClassComponent});
            for (int32_t material : object.materials) CheckAsset(AssetInfo{material, AssetClassMaterial});
        }
    };
    if (assetCheck_ && assetCheckBatch_)
        assetCheckBatch_(checkAssets);
    else if (assetCheck_)
        checkAssets();
    // The loaded objects become the home's as they are (a second vector of them would
    // double what a home of many small objects takes while it loads).
    objects_ = std::move(loaded.objects_);
    for (const KVRHomeObject& object : objects_) {
        ObjectLoadSaveListenerServer::ObjectLoaded(object);
    }
    loading_ = false;
    levels_ = loaded.levels_;
    basement_ = loaded.basement_;
    currentLevel_ = loaded.currentLevel_;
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

void KVRHome::SetAssetCheck(std::function<bool(int32_t)> check) {
    if (!check) {
        assetCheck_ = nullptr;
        return;
    }
    assetCheck_ = [check = std::move(check)](const AssetInfo& asset, std::vector<AssetInfo>& missing,
                                             KVRInfoDynamicArray<KVRFileInfo>&) {
        if (check(asset.id)) return true;
        missing.push_back(asset);
        return false;
    };
}

// An asset found missing before is not asked again. The look-up is by key: a home of
// thousands of objects whose assets are not installed otherwise compares each asset with
// every one found missing before it.
void KVRHome::CheckAsset(const AssetInfo& asset) {
    if (!assetCheck_) return;
    const auto key = [](const AssetInfo& a) {
        return (uint64_t(uint32_t(a.assetClass)) << 32) | uint32_t(a.id);
    };
    if (missingKeys_.count(key(asset))) return;
    const std::size_t before = missingAssets_.size();
    assetCheck_(asset, missingAssets_, missingFiles_);
    for (std::size_t i = before; i < missingAssets_.size(); ++i) missingKeys_.insert(key(missingAssets_[i]));
}

int32_t KVRHome::SaveHome(const Pyx::PString& file) {
    if (file.IsNull() || file.Length() == 0)
        return KVRHomeFile::SaveFailed;
    const std::vector<KVRHomeObject> saving = GetSavedObjects();
    KVRMsgSaveHomeStarted started(static_cast<int32_t>(saving.size()));
    Send(started);
    Pyx::ConfigParser parser;
    Pyx::ConfigData& root = parser.NewConfig(file);
    KVRHomeFile::Write(*this, saving, root);
    // The site's terrain goes into the home file (no file of its own beside it).
    KVRWorldManager* world = WorldOf(this);
    if (const KVRTerrain* terrain = world ? world->GetSite()->GetTerrain() : nullptr) {
        Send(KVRMsg::TerrainSaveStarted);
        terrain->Write(root(kHome));
        Send(KVRMsg::TerrainSaveCompleted);
    }
    for (const KVRHomeObject& object : saving)
        ObjectLoadSaveListenerServer::ObjectSaved(object);
    const Pyx::PString name(std::u16string_view(TempFreeName(file)));
    std::string problem;
    const bool saved = WriteHomeFile(root, file, encoding_, problem);
    if (saved)
        fileName_ = name;
    else
        Log()->OutputString(Pyx::LogClient::LevelError, u"Home file %s not saved: %hs", name.Text(), problem.c_str());
    KVRMsgSaveHomeCompleted completed(fileName_, saved);
    Send(completed);
    return saved ? KVRHomeFile::SaveOk : KVRHomeFile::SaveFailed;
}

bool KVRHome::SaveAsRoomFile(const Pyx::PString& file) {
    if (file.IsNull() || file.Length() == 0)
        return false;
    Pyx::ConfigParser parser;
    Pyx::ConfigData& root = parser.NewConfig(file);
    Pyx::ConfigData& room = root.New(kRoom);
    room.New(kRoomID) << static_cast<int>(mergedRooms_.empty() ? 1 : mergedRooms_.back() + 1);
    KVRHomeFile::WriteObjects(GetSavedObjects(), room);
    std::string problem;
    if (WriteHomeFile(root, file, encoding_, problem)) return true;
    Log()->OutputString(Pyx::LogClient::LevelError, u"Room file %s not saved: %hs", file.Text(), problem.c_str());
    return false;
}

bool KVRHome::GetRoomIDFromHomeFile(const Pyx::PString& file, int32_t& roomId, Pyx::ConfigData*& data) {
    data = nullptr;
    Pyx::ConfigParser parser;
    BoundHomeParser(parser, FactsOf(file).encoding);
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
    for (KVRHomeObject& object : objects)
        objects_.push_back(std::move(object));
    mergedRooms_.push_back(roomId);
    return true;
}

Pyx::PString KVRHome::GetFileName(bool full) const {
    if (full || fileName_.IsNull())
        return fileName_;
    std::u16string_view name = fileName_.View();
    std::size_t cut = name.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? fileName_ : Pyx::PString(name.substr(cut + 1));
}
