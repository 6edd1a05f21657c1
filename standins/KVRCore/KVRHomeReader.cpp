/*
 * Turns the parsed text of a home file into a KVRHome and names what is damaged when it can't.
 * KVRHomeReading parses the file and hands each object's node to its stream during the parse, then
 * gathers the home section's objects and makes their ids unique. KVRHomeFile::Read checks the rest
 * of the section, gets the objects through a function its caller may supply, and fills the home
 * last. KVRHomeReading::ObjectsOf has the shape of such a function, so objects gathered earlier
 * can be used without walking the section again. Readers answer false on the first entry they
 * refuse.
 */
#include "standins/KVRCore/KVRHomeReader.h"

#include <algorithm>
#include <cmath>

#include "standins/KVRCore/KVRHome.h"
#include "standins/KVRCore/KVRHomeIds.h"

using namespace KVRHomeFormat;

namespace {

// Texts of an array; a single text reads as an array of one.
bool ReadTexts(const Pyx::ConfigData& node, std::vector<std::u16string>& out) {
    // Cleared before the kind is checked, so a refused node leaves the list empty rather than
    // holding an earlier entry's texts.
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

// One text: a text, or an array of one.
bool ReadOneText(const Pyx::ConfigData& node, std::u16string& out) {
    if (node.GetKind() == Pyx::ConfigData::KindString) {
        out.assign(static_cast<const Pyx::PString&>(node).View());
        return true;
    }
    // The count is checked before the first text is touched, so an empty array is refused, as is
    // one of two or more.
    if (node.GetKind() != Pyx::ConfigData::KindStringArray || node.GetArrayCount() != 1) return false;
    out.assign(node.GetPStringArray()[0].View());
    return true;
}

// Exactly `n` finite numbers (a place or a turn beyond a float's range, or none at all,
// places nothing); whole numbers are written without a point and read as ints.
bool ReadNumbers(const Pyx::ConfigData& node, float* out, int n) {
    // The copies below take exactly n values, so the count has to match before either runs.
    if (node.GetArrayCount() != n) return false;
    switch (node.GetKind()) {
    case Pyx::ConfigData::KindFloatArray:
        // The values land in out before they are checked, so after a false answer out may hold an
        // infinity or a NaN and must not be used.
        std::copy(node.GetFloatArray(), node.GetFloatArray() + n, out);
        return std::all_of(out, out + n, [](float f) { return std::isfinite(f); });
    case Pyx::ConfigData::KindIntArray: std::copy(node.GetIntArray(), node.GetIntArray() + n, out); return true;
    default: return false;
    }
}

// How many objects a file of `facts` is likely to hold: a plain object takes about 85
// characters.
std::size_t ExpectedObjects(const FileFacts& facts) {
    // Dividing by 80 rather than 85 leans the guess a little high: 100 objects of 85 characters
    // are 8500 characters, which gives 106. The byte count is capped first, so a huge file can't
    // ask for room beyond what its encoding's limit allows.
    return static_cast<std::size_t>(CharsOf(std::min<uint64_t>(facts.bytes, MaxBytesOf(facts.encoding)), facts.encoding) / 80);
}

}  // namespace

// Fills object from one node. The object must come in fresh, since materials and slots are
// appended to what it holds. On failure it stays partly filled, and damage points at a string
// literal, which the caller may keep without copying; on success damage is left alone.
bool KVRHomeFile::ReadObject(const Pyx::ConfigData& node, KVRHomeObject& object, const char*& damage) {
    const auto damaged = [&damage](const char* what) {
        damage = what;
        return false;
    };
    // The entries an object may hold, in one pass over its entries (the first of a name
    // counts).
    enum Entry { ID, Asset, Position, Data, Materials, Turn, Flipped, Name, Level, Group, Slots, Room, kEntries };
    // Indexed by Entry, so the names must stand in the enum's order; a new entry needs its place
    // in both.
    const Pyx::PString* const names[kEntries] = {&kID,   &kAsset, &kPosition, &kData,  &kMaterials, &kTurn,
                                                 &kFlipped, &kName, &kLevel,   &kGroup, &kSlots,     &kIsRoom};
    const Pyx::ConfigData* entries[kEntries] = {};
    for (int k = 0; k < node.GetChildCount(); ++k) {
        const Pyx::ConfigData& entry = node[k];
        const Pyx::PString& name = entry.GetName();
        for (int e = 0; e < kEntries; ++e)
            if (name == *names[e]) {
                if (!entries[e]) entries[e] = &entry;
                break;
            }
    }
    // Gives a required entry that is missing as the null node, so its reader meets it like any
    // other value. Optional entries are tested in the table first, because their absence is no
    // damage.
    auto at = [&](Entry e) -> const Pyx::ConfigData& { return entries[e] ? *entries[e] : Pyx::ConfigData::Null(); };
    if (!ReadOneText(at(ID), object.id))
        return damaged("name");
    if (!ReadInt(at(Asset), object.assetId))
        return damaged("component number");
    if (!ReadNumbers(at(Position), object.position, 3))
        return damaged("position");
    if (const Pyx::ConfigData* data = entries[Data]) {
        if (data->GetKind() != Pyx::ConfigData::KindBinary)
            return damaged("saved data");
        object.data = data->GetBytes();
    }
    if (const Pyx::ConfigData* materials = entries[Materials]) {
        if (materials->GetKind() == Pyx::ConfigData::KindInt)
            object.materials.push_back(static_cast<int>(*materials));
        else if (materials->GetKind() == Pyx::ConfigData::KindIntArray)
            object.materials.assign(materials->GetIntArray(), materials->GetIntArray() + materials->GetArrayCount());
        else
            return damaged("materials");
    }
    // What the user made of it; a home written before these were kept names none of
    // them, and its objects read as untouched.
    if (entries[Turn] && !ReadNumbers(*entries[Turn], object.turn, 4))
        return damaged("turn");
    int32_t flag = 0;
    if (entries[Flipped]) {
        if (!ReadInt(*entries[Flipped], flag))
            return damaged("flip");
        object.flipped = flag != 0;
    }
    if (entries[Name] && !ReadOneText(*entries[Name], object.name))
        return damaged("name it is shown with");
    // The bound is the most levels any home may have, since the home's own count isn't at hand
    // here.
    if (entries[Level] && (!ReadInt(*entries[Level], object.level) || object.level < 0 ||
                           object.level >= static_cast<int32_t>(KVRHome::kMaxLevels)))
        return damaged("level");
    if (entries[Group] && (!ReadInt(*entries[Group], object.group) || object.group < 0))
        return damaged("group");
    if (entries[Slots]) {
        std::vector<std::u16string> texts;
        // Slots are stored flat, three texts to a slot: six texts make two slots, while seven, or
        // a single text, are refused.
        if (!ReadTexts(*entries[Slots], texts) || texts.size() % 3 != 0)
            return damaged("slots");
        for (std::size_t k = 0; k < texts.size(); k += 3)
            object.slots.push_back({texts[k], texts[k + 1], texts[k + 2]});
    }
    if (entries[Room]) {
        if (!ReadInt(*entries[Room], flag))
            return damaged("room mark");
        object.room = flag != 0;
    }
    return true;
}

bool KVRHomeFile::ReadObjects(const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects,
                              std::string* problem) {
    objects.clear();
    // Every object is a child of the section, so the child count is enough room and the list
    // doesn't move while it grows.
    objects.reserve(static_cast<std::size_t>(section.GetChildCount()));
    for (int i = 0; i < section.GetChildCount(); ++i) {
        const Pyx::ConfigData& node = section[i];
        if (node.GetName() != kObject)
            continue;
        const char* damage = nullptr;
        if (!ReadObject(node, objects.emplace_back(), damage)) {
            // The damaged object was already added, so the size is its number counted from one,
            // with other entries left out: if the third object fails, the number is 3.
            if (problem) *problem = DamagedObject(objects.size(), damage);
            return false;
        }
    }
    return true;
}

bool KVRHomeFile::Read(const Pyx::ConfigData& root, KVRHome& home) {
    std::string problem;
    return Read(root, home, problem);
}

bool KVRHomeFile::Read(const Pyx::ConfigData& root, KVRHome& home, std::string& problem) {
    return Read(root, home, problem, [](const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects,
                                        std::string& object) { return ReadObjects(section, objects, &object); });
}

// Reads everything into locals and touches home only once all checks have passed, so a refused
// file leaves home as it was. The problem text is written only on failure.
bool KVRHomeFile::Read(const Pyx::ConfigData& root, KVRHome& home, std::string& problem, const ObjectsOf& objectsOf) {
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
    // These stand when the file names no levels: one level, no basement (-1), and a current level
    // still to be chosen. The level count is checked first because the other two must lie below
    // it.
    int32_t levels = 1, basement = -1, current = -1;
    if ((section(kLevels) && (!ReadInt(section(kLevels), levels) || levels < 1 ||
                              levels > static_cast<int32_t>(KVRHome::kMaxLevels))) ||
        (section(kBasement) && (!ReadInt(section(kBasement), basement) || basement < 0 || basement >= levels)) ||
        (section(kCurrentLevel) && (!ReadInt(section(kCurrentLevel), current) || current < 0 || current >= levels)))
        return damaged("its levels are not a home's");
    std::vector<KVRHomeObject> objects;
    std::string object;
    // The objects come after the cheaper checks, so a home refused by those never asks for them.
    if (!objectsOf(section, objects, object))
        return damaged(object.c_str());
    home.levels_ = static_cast<uint32_t>(levels);
    home.basement_ = basement;
    // With no current level named, the home opens just above its basement, or on level 0 without
    // one: basement 0 of 3 levels gives 1. The cap matters when the basement is the top level:
    // with 1 level and basement 0, it gives 0 instead of 1.
    home.currentLevel_ = current >= 0 ? current : std::min(basement + 1, levels - 1);
    home.info_ = info;
    home.saveFlags_ = static_cast<uint32_t>(saveFlags);
    home.restriction_ = restriction;
    home.lightmapped_ = lit != 0;
    home.snapshots_ = std::move(snapshots);
    home.objects_ = std::move(objects);
    return true;
}

// The stream's size is worked out from facts, so the class has to declare facts before stream. The
// sinks below capture this, so a reading must stay where it was built.
KVRHomeReading::KVRHomeReading(const Pyx::PString& file, Read read) : facts(FactsOf(file)), stream(ExpectedObjects(facts)) {
    BoundHomeParser(parser, facts.encoding, facts.bytes);
    if (read) {
        told_ = std::move(read);
        parser.SetSectionSink(std::u16string(kObject.View()), [this](const Pyx::ConfigData& node, int top) {
            stream.Take(node, top);
            // Told from within the parse, on the thread that builds the reading, and only after
            // each full kReadTold objects; a slow listener slows the parse.
            if (++objectsRead_ % kReadTold == 0) told_(objectsRead_);
        });
    } else
        parser.SetSectionSink(std::u16string(kObject.View()),
                              [this](const Pyx::ConfigData& node, int top) { stream.Take(node, top); });
    parsed = parser.Parse(file.Text()) == Pyx::ConfigParser::RES_OK;
    if (!parsed) return;
    // The objects of the home's section are taken at once, their ids made unique, so
    // that a reading made ahead leaves the load only the home to fill.
    const Pyx::ConfigData& root = *parser.GetConfig();
    if (const Pyx::ConfigData& home = root(kHome); home) {
        // Points into the tree the parser owns, so it holds only as long as the parser keeps that
        // tree.
        homeSection = &home;
        // Damage among the objects doesn't undo parsed; the answer and its text are kept for
        // ObjectsOf to pass on.
        homeRead = stream.ObjectsOf(root, home, homeObjects, homeDamage);
        if (homeRead) {
            IdSet taken;
            taken.Reserve(homeObjects.size());
            // All is read by now; a long load goes on telling so while its ids are noted.
            MakeIdsUnique(homeObjects, taken, told_ ? std::function<void()>([this] { told_(objectsRead_); }) : nullptr);
        }
    }
}

bool KVRHomeReading::ObjectsOf(const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects, std::string& damage) {
    // Sections are told apart by address, not by content: only the very node found while building
    // gets the objects gathered then.
    if (&section != homeSection) return stream.ObjectsOf(*parser.GetConfig(), section, objects, damage);
    // The objects are moved out rather than copied, so the home's section can be asked for its
    // objects just once.
    objects = std::move(homeObjects);
    damage = homeDamage;
    return homeRead;
}
