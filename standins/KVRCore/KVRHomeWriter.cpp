/*
 * Writes homes as config text in two ways. HomeWriter puts objects straight into the file,
 * gathering ASCII in a stage that Unstage empties in the file's encoding, while KVRHomeFile builds
 * the same entries as a ConfigData tree. WriteHomeFile runs a HomeWriter over an atomic file:
 * head, the caller's text, then the finish, and it commits only once the size, the number of
 * entries and texts, and the writing itself have passed. The two ways share their field order and
 * their rules for leaving fields out, so a change to one belongs in the other too.
 */
#include "standins/KVRCore/KVRHomeWriter.h"

#include <cerrno>
#include <unordered_set>

#include "standins/KVRCore/KVRHomeFileFormat.h"

namespace KVRHomeFormat {

// The stage holds one byte per character whatever the encoding. UTF-8 takes those bytes as they
// are, since ASCII is the same there; otherwise each is widened to two bytes, in pieces that fit
// the stack array: 10000 staged characters go out as 4096, 4096 and 1808.
void HomeWriter::Unstage() {
    if (staged_ == 0) return;
    if (utf8_) {
        Put(stage_, staged_);
    } else {
        char16_t wide[4096];
        for (std::size_t from = 0; from < staged_; from += std::size(wide)) {
            const std::size_t n = std::min(staged_ - from, std::size(wide));
            for (std::size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(stage_[from + i]);
            Put(reinterpret_cast<const char*>(wide), 2 * n);
        }
    }
    staged_ = 0;
}

// Fills the stage and empties it only when more text is waiting, so a text that fits exactly stays
// staged. Because a full stage is emptied first, n is at least 1 and the loop ends.
void HomeWriter::LongAscii(std::string_view ascii) {
    while (!ascii.empty()) {
        if (staged_ == kStage) Unstage();
        const std::size_t n = std::min(ascii.size(), kStage - staged_);
        std::memcpy(stage_ + staged_, ascii.data(), n);
        staged_ += n;
        ascii.remove_prefix(n);
    }
}

// A text that is not ASCII, or ASCII longer than the stage's room.
void HomeWriter::WideText(std::u16string_view text) {
    // ASCII goes through the stage even when the file is wide: it is narrowed here and widened
    // again by Unstage, which keeps it in order with the text staged around it.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
        while (!text.empty()) {
            if (staged_ == kStage) Unstage();
            const std::size_t n = std::min(text.size(), kStage - staged_);
            for (std::size_t i = 0; i < n; ++i) stage_[staged_ + i] = static_cast<char>(text[i]);
            staged_ += n;
            text.remove_prefix(n);
        }
        return;
    }
    // What follows bypasses the stage, so the staged text has to go out first or it would land
    // behind this text in the file.
    Unstage();
    if (!utf8_) return Put(reinterpret_cast<const char*>(text.data()), 2 * text.size());
    const std::string bytes = Pyx::EncodeConfigUtf8(text);
    Put(bytes.data(), bytes.size());
}

// A binary value: ": " and lines of 32 byte pairs, each on a new line indented by four
// blanks, then ";" (and the count of ten bytes or more).
void HomeWriter::Binary(std::string_view name, const Pyx::Bytes& data, int level) {
    Name(name, level);
    Ascii(": ");
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kBreak = "\r\n    ";
    constexpr std::size_t kLine = 32, kLinesPerPiece = 512;
    // Hex is built in a local buffer and handed over a piece at a time: 512 lines of 70 characters
    // (a break of 6 and 64 digits) for 16384 bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.View().data());
    const std::size_t n = data.size();
    char piece[kLinesPerPiece * (kLine * 2 + kBreak.size())];
    for (std::size_t from = 0; from < n; from += kLine * kLinesPerPiece) {
        const std::size_t to = std::min(n, from + kLine * kLinesPerPiece);
        char* out = piece;
        for (std::size_t i = from; i < to; ++i) {
            // Each piece starts at a multiple of 32, so a break opens every piece and the buffer's
            // size holds. 40 bytes make two lines, of 32 pairs and 8 pairs.
            if (i % kLine == 0) out = std::copy(kBreak.begin(), kBreak.end(), out);
            *out++ = kHex[bytes[i] >> 4];
            *out++ = kHex[bytes[i] & 15];
        }
        Ascii(std::string_view(piece, static_cast<std::size_t>(out - piece)));
    }
    ArrayEnd(n, false, 0);
}

// An object's section `level` deep, after the blank line that parts sections.
void HomeWriter::Object(const KVRHomeObject& object, int level) {
    // A default record, whose turn is what the object's own is compared with.
    static const KVRHomeObject untouched;
    // The lines every object starts with, up to its ID, and from the ID to its Asset's
    // number, made once for the level.
    if (level != pieceLevel_) {
        // Two blanks per level: at level 1 the braces stand at two blanks and the fields at four.
        // The pieces are rebuilt only when the level changes, so a run of objects at one level
        // shares them.
        const std::string blanks(static_cast<std::size_t>(2 * level), ' ');
        objectHead_ = "\r\n" + blanks + "Object\r\n" + blanks + "{\r\n" + blanks + "  ID = ";
        objectAsset_ = ";\r\n" + blanks + "  Asset = ";
        pieceLevel_ = level;
    }
    Ascii(objectHead_);
    // Counted by hand, as the names of the section and its ID go out inside ready-made text.
    entries_ += 2;  // the section and its ID
    Quoted(object.id);
    Ascii(objectAsset_);
    ++entries_;
    Number(object.assetId);
    Ascii(";\r\n");
    // Fields sit one level deeper than the braces; the matching decrement below lines the closing
    // brace up with the opening one.
    ++level;
    Floats("Position", object.position, 3, level);
    if (!object.data.empty()) Binary("Data", object.data, level);
    if (!object.materials.empty()) Ints("Materials", object.materials.data(), object.materials.size(), level);
    // What the user made of the object, each only where it differs from an untouched
    // object's, so a home of plain objects stays as small as it was.
    if (!std::equal(std::begin(object.turn), std::end(object.turn), std::begin(untouched.turn)))
        Floats("Turn", object.turn, 4, level);
    if (object.flipped) Int("Flipped", 1, level);
    if (!object.name.empty()) {
        Name("Name", level);
        Quoted(object.name);
        Ascii(";\r\n");
    }
    if (object.level != 0) Int("Level", object.level, level);
    if (object.group != 0) Int("Group", object.group, level);
    if (!object.slots.empty()) {
        // Slots are flattened to three texts each, in the order type, slot, value, so two slots
        // give six texts. Only pointers are gathered, which stay valid because the object outlives
        // the call.
        std::vector<const std::u16string*> texts;
        texts.reserve(3 * object.slots.size());
        for (const KVRHomeObject::Slot& slot : object.slots)
            for (const std::u16string* text : {&slot.type, &slot.slot, &slot.value}) texts.push_back(text);
        Texts("Slots", texts.data(), texts.size(), level);
    }
    if (object.room) Int("Room", 1, level);
    --level;
    Blanks(2 * level);
    Ascii("}\r\n");
}

// The set holds views into the objects' own strings, so nothing is copied. Two unnamed objects
// without slots and with different ids count three texts (the empty name once), which gives 67.
std::size_t DifferentTexts(const std::vector<KVRHomeObject>& objects) {
    std::unordered_set<std::u16string_view> texts;
    for (const KVRHomeObject& object : objects) {
        texts.insert(object.id);
        texts.insert(object.name);
        for (const KVRHomeObject::Slot& slot : object.slots)
            for (const std::u16string* text : {&slot.type, &slot.slot, &slot.value}) texts.insert(*text);
    }
    return texts.size() + 64;
}

// Returns true only after the commit. `problem` must come in empty, since its emptiness at the end
// is what tells success.
bool WriteHomeFile(const Pyx::PString& file, KVRHome::Encoding encoding, const std::function<void(HomeWriter&)>& writeText,
                   const std::function<std::size_t()>& texts, std::string& problem) {
    // A home or room file the user reaches through a link stays a link. A home's temporary
    // file (base.~tmp, which the home manager renames over the home) is the program's own: a
    // link left there is replaced, never followed, so the rename moves the new home itself.
    const std::u16string_view name = file.View();
    // The length is tested first because the subtraction would wrap round on a shorter name.
    const bool temporary = name.size() >= 5 && name.substr(name.size() - 5) == u".~tmp";
    Pyx::AtomicFile target(Pyx::OsPath(name), 0666, Pyx::AtomicFile::Rights::KeepTarget,
                           temporary ? Pyx::AtomicFile::Links::Replace : Pyx::AtomicFile::Links::Follow);
    if (!target.IsOpen()) {
        problem = "it could not be written: " + target.Error();
        return false;
    }
    HomeWriter writer(encoding, target);
    writer.Head();
    writeText(writer);
    // Cleared so that a code left by an earlier call is not still there after Finish.
    errno = 0;
    const bool written = writer.Finish();
    const int error = writer.Error();
    const uint64_t chars = CharsOf(writer.Bytes(), encoding);
    // The first reason found is the one told, and Commit comes last so that it runs only when
    // nothing else failed. `texts` is called only when the writer's own count is over the bound;
    // both counts must exceed it for the file to be refused.
    if (!writer.Fits())
        problem = "it is larger than a home may be: " + SizeInWords(writer.Bytes(), encoding);
    else if (writer.Entries() > EntryBound(chars) || (writer.Texts() > TextBound(chars) && texts() > TextBound(chars)))
        problem = "it holds more than a home may";
    else if (!written)
        problem = std::string("it could not be written: ") + (error ? std::strerror(error) : "the disk took less");
    else if (!target.Commit())
        problem = "it could not be written: " + target.Error();
    if (problem.empty()) return true;
    // Reached after a failed commit as well as after a refused or failed write.
    target.Discard();
    return false;
}

}  // namespace KVRHomeFormat

using namespace KVRHomeFormat;

// Adds one child section per object to `section`, in the objects' order, and keeps whatever the
// section already holds.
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
            // Three texts per slot in one flat array: slot i starts at text 3 * i, so the order
            // must not change.
            for (const KVRHomeObject::Slot& slot : object.slots)
                for (const std::u16string* text : {&slot.type, &slot.slot, &slot.value})
                    texts.emplace_back(std::u16string_view(*text));
            node.New(kSlots).SetPStringArray(texts.data(), static_cast<int>(texts.size()));
        }
        if (object.room) node.New(kIsRoom) << 1;
    }
}

// The head goes in before the objects, both into the same new section.
void KVRHomeFile::Write(const KVRHome& home, const std::vector<KVRHomeObject>& objects, Pyx::ConfigData& root) {
    Pyx::ConfigData& section = root.New(kHome);
    WriteHead(home, section);
    WriteObjects(objects, section);
}

void KVRHomeFile::WriteHead(const KVRHome& home, Pyx::ConfigData& section) {
    section.New(kFormat) << kFormatVersion;
    section.New(kInfo).SetPStringArray(home.info_.texts, KVRHomeData::kTextCount);
    // Widened to int first, because the array is set from ints.
    int bytes[6];
    for (int i = 0; i < 6; ++i)
        bytes[i] = home.info_.bytes[i];
    section.New(kInfoBytes).SetIntArray(bytes, 6);
    section.New(kSaveFlags) << static_cast<int>(home.saveFlags_);
    section.New(kRestriction) << static_cast<int>(home.restriction_);
    // True only when the home is lightmapped and its lightmaps are to be saved.
    section.New(kLightmapped) << (home.lightmapped_ && home.saveLightmaps_);
    // A home of one level writes neither entry, so the current level appears only beside a level
    // count of two or more.
    if (home.levels_ > 1) {
        section.New(kLevels) << static_cast<int>(home.levels_);
        section.New(kCurrentLevel) << static_cast<int>(home.currentLevel_);
    }
    // Zero is a real value here and is written; only a negative one leaves the entry out.
    if (home.basement_ >= 0) section.New(kBasement) << static_cast<int>(home.basement_);
    if (!home.snapshots_.empty()) {
        std::vector<Pyx::PString> texts;
        for (const auto& s : home.snapshots_)
            texts.emplace_back(std::u16string_view(s));
        section.New(kSnapshots).SetPStringArray(texts.data(), static_cast<int>(texts.size()));
    }
}
