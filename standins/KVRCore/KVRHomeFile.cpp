#include "standins/KVRCore/KVRHomeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxConfigWriter.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLargePages.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxMemoryAdvice.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRCoreContainer.h"
#include "standins/KVRCore/KVRHomeReadAhead.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRObject.h"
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
// its text, told by its content as the parser tells it (UTF-16LE with or without the mark
// FF FE; UTF-8 with or without its mark, whatever comes before the version line).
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
    char head[Pyx::ConfigParser::kTextFormHead] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    const std::string_view start(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    facts.encoding = Pyx::ConfigParser::TextFormOf(start).wide ? KVRHome::EncodingUtf16 : KVRHome::EncodingUtf8;
    return facts;
}

uint64_t MaxBytesOf(KVRHome::Encoding encoding) {
    return KVRHomeFile::MaxFileBytes(encoding != KVRHome::EncodingUtf8);
}

// The size of a file in words: "N MB of at most 128 MiB" (whole megabytes, rounded up, so
// that a file just over the bound never reads as within it; the bound that of its encoding).
std::string SizeInWords(uint64_t bytes, KVRHome::Encoding encoding) {
    return std::to_string((bytes + 999'999) / 1'000'000) + " MB of at most " +
           std::to_string(MaxBytesOf(encoding) >> 20) + " MiB";
}

// What a damaged object's problem says: "object 2 has no valid position" (counted from 1
// among its section's objects).
std::string DamagedObject(std::size_t index, const char* what) {
    return "object " + std::to_string(index) + " has no valid " + what;
}

// How many entries and different texts a home or room file of `chars` characters (bytes
// of UTF-8, or pairs of UTF-16) may hold: a fixed allowance, and more as the file grows,
// so that any home of plain objects under the byte bound opens (one of about seven entries
// and one text of its own in some 85 characters), while a file of nothing but tiny entries
// or different texts is still refused for them.
std::size_t EntryBound(uint64_t chars) {
    return KVRHomeFile::kMaxEntries + static_cast<std::size_t>(chars / KVRHomeFile::kCharsPerEntry);
}
std::size_t TextBound(uint64_t chars) {
    return KVRHomeFile::kMaxTexts + static_cast<std::size_t>(chars / KVRHomeFile::kCharsPerText);
}
uint64_t CharsOf(uint64_t bytes, KVRHome::Encoding encoding) {
    return encoding == KVRHome::EncodingUtf8 ? bytes : bytes / 2;
}

// A parser for a home or room file, bounded in what the file may hold (KVRHomeFile.h). The
// tree's memory, its entries and its texts are bounded per character of the file's text,
// so a home takes the same room whichever encoding it was written in (a UTF-8 character of
// a home is one byte, a UTF-16 one two).
void BoundHomeParser(Pyx::ConfigParser& parser, KVRHome::Encoding encoding, uint64_t bytes) {
    parser.SetMaxFileBytes(MaxBytesOf(encoding));
    parser.SetEncodingByContent(true);
    const uint64_t chars = CharsOf(std::min<uint64_t>(bytes, MaxBytesOf(encoding)), encoding);
    Pyx::ConfigParser::Limits limits;
    limits.maxEntries = EntryBound(chars);
    limits.maxDepth = KVRHomeFile::kMaxNesting;
    limits.memoryPerFileByte = KVRHomeFile::kMemoryPerFileByte * (encoding == KVRHome::EncodingUtf8 ? 2 : 1);
    limits.memoryAllowance = KVRHomeFile::kMemoryAllowance;
    limits.maxTexts = TextBound(chars);
    limits.maxValueBytes = KVRHomeFile::kMaxValueBytes;
    parser.SetLimits(limits);
}

// Why a parse that the bounds refused refused the file, in words.
std::string RefusalOf(const FileFacts& facts) {
    return facts.bytes > MaxBytesOf(facts.encoding) ? "it is larger than a home may be: " + SizeInWords(facts.bytes, facts.encoding)
                                                    : "it holds more than a home may";
}

// The text of a home or room file, written as it is made, in the file's encoding, into the
// temporary file of its atomic replacement, a piece of about 1 MiB at a time, so a save
// holds neither a tree of the home nor its whole text. It counts what it writes: its
// bytes (past the size bound it keeps counting without writing, so a refusal tells the
// size), the entries a parse of it builds, and the texts it holds (each written text
// counted, as many as a parse can intern at most). Objects are written as the
// configuration writer writes their sections (PyxConfigWriter.h), so either writes the
// same file.
class HomeWriter final : public Pyx::ConfigData::Writer {
public:
    HomeWriter(KVRHome::Encoding encoding, Pyx::AtomicFile& file)
        : utf8_(encoding == KVRHome::EncodingUtf8), file_(file), buffer_(new char[kRoom]) {}
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override {
        Put(static_cast<const char*>(data), size * count);
        return count;
    }
    int GetEncoding() const override { return utf8_ ? Pyx::File::kEncodingUtf8 : Pyx::File::kEncodingUtf16; }

    // The mark (UTF-16) and the version line.
    void Head() {
        if (!utf8_) Put("\xFF\xFE", 2);
        Ascii("version 1.00\r\n");
    }
    // The children of `node` written by the configuration writer, `level` deep; their
    // entries and texts counted.
    void Tree(const Pyx::ConfigData& node, int level) {
        Pyx::WriteConfigChildren(node, *this, level);
        Count(node);
    }
    void Object(const KVRHomeObject& object, int level);
    void Ascii(std::string_view ascii) {
        if (utf8_) return Put(ascii.data(), ascii.size());
        char16_t wide[256];
        while (!ascii.empty()) {
            const std::size_t n = std::min(ascii.size(), std::size(wide));
            for (std::size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(ascii[i]);
            Put(reinterpret_cast<const char*>(wide), 2 * n);
            ascii.remove_prefix(n);
        }
    }
    // Writes what is left; false when the file took less (Error tells why: an errno, 0
    // when the file took less without one).
    bool Finish() {
        Flush();
        return !failed_;
    }
    int Error() const { return error_; }
    uint64_t Bytes() const { return bytes_; }
    bool Fits() const { return bytes_ <= KVRHomeFile::MaxFileBytes(!utf8_); }
    std::size_t Entries() const { return entries_; }
    std::size_t Texts() const { return texts_; }

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;
    static constexpr std::size_t kRoom = kPiece + (64 << 10);

    // The bytes into the buffer: a small piece, as most are, is one copy; the buffer goes
    // to the file once it holds a piece.
    [[gnu::always_inline]] void Put(const char* data, std::size_t n) {
        bytes_ += n;
        if (n <= kRoom - used_ && !failed_ && Fits()) [[likely]] {
            std::memcpy(buffer_.get() + used_, data, n);
            used_ += n;
            if (used_ >= kPiece) Flush();
            return;
        }
        PutLarge(data, n);
    }
    void PutLarge(const char* data, std::size_t n) {
        while (n != 0 && !failed_ && Fits()) {
            const std::size_t take = std::min(n, kRoom - used_);
            std::memcpy(buffer_.get() + used_, data, take);
            used_ += take;
            data += take;
            n -= take;
            if (used_ >= kPiece) Flush();
        }
    }
    void Flush() {
        if (failed_ || !Fits() || used_ == 0) return;
        errno = 0;
        if (Pyx::FileSystem::Get().WriteAt(file_.Handle(), buffer_.get(), used_, written_) != static_cast<int64_t>(used_)) {
            failed_ = true;
            error_ = errno;
            return;
        }
        written_ += static_cast<int64_t>(used_);
        used_ = 0;
    }
    // UTF-16 text in the file's encoding.
    void Text(std::u16string_view text) {
        if (!utf8_) return Put(reinterpret_cast<const char*>(text.data()), 2 * text.size());
        if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
            char narrow[256];
            while (!text.empty()) {
                const std::size_t n = std::min(text.size(), std::size(narrow));
                for (std::size_t i = 0; i < n; ++i) narrow[i] = static_cast<char>(text[i]);
                Put(narrow, n);
                text.remove_prefix(n);
            }
            return;
        }
        const std::string bytes = Pyx::EncodeConfigUtf8(text);
        Put(bytes.data(), bytes.size());
    }
    // A text as the file holds it (bare, or quoted); its length in UTF-16 units, for the
    // line's column.
    std::size_t Quoted(std::u16string_view text) {
        ++texts_;
        if (Pyx::IsBareConfigText(text)) {
            Text(text);
            return text.size();
        }
        const std::u16string quoted = Pyx::QuoteConfigText(text);
        Text(quoted);
        return quoted.size();
    }
    void Blanks(int n) {
        static constexpr char kBlanks[] = "                ";  // 16
        for (; n > 0; n -= 16) Ascii(std::string_view(kBlanks, n < 16 ? n : 16));
    }
    // "<blanks>Name = " of a value line `level` deep.
    void Name(std::string_view name, int level) {
        Blanks(2 * level);
        Ascii(name);
        Ascii(" = ");
        column_ = 2 * level + static_cast<int>(name.size()) + 3;
        ++entries_;
    }
    void Int(std::string_view name, int32_t value, int level) {
        Name(name, level);
        Number(value);
        Ascii(";\r\n");
    }
    void Number(int32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        Ascii(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    // An element of an array after the first, wrapped by the configuration writer's rule.
    void Wrapped(std::string_view piece, std::size_t units, int indent) {
        const int len = static_cast<int>(units);
        column_ += len;
        if (Pyx::ConfigLayout::WrapsBefore(column_, indent)) {
            Ascii("\r\n");
            Blanks(indent);
            column_ = len + indent;
        }
        if (!piece.empty()) Ascii(piece);
    }
    // The array's close: the brackets of one element, ";" and the count of ten or more;
    // `elements` entries more (a binary value is one entry, whatever its length).
    void ArrayEnd(std::size_t n, bool parens, std::size_t elements) {
        if (parens) Ascii(")");
        Ascii(";");
        if (Pyx::ConfigLayout::IsCounted(n)) {
            Ascii("//");
            Number(static_cast<int32_t>(n));
        }
        Ascii("\r\n");
        entries_ += elements;
    }
    // An array's name and, for fewer than two elements, its opening parenthesis; the column
    // its first element starts at, which wrapped elements line up under.
    int ArrayStart(std::string_view name, std::size_t n, int level) {
        Name(name, level);
        if (n < 2) {
            Ascii("(");
            ++column_;
        }
        return column_;
    }
    template <class T, class Format>
    void Numbers(std::string_view name, const T* values, std::size_t n, int level, Format format) {
        const bool parens = n < 2;
        const int start = ArrayStart(name, n, level);
        char piece[Pyx::kFloatTextMax + 1];
        for (std::size_t i = 0; i < n; ++i) {
            piece[0] = ',';
            const std::size_t len = format(values[i], piece + 1);
            if (i == 0) {
                column_ += static_cast<int>(len);
                Ascii(std::string_view(piece + 1, len));
            } else {
                Wrapped(std::string_view(piece, len + 1), len + 1, start - 1);
            }
        }
        ArrayEnd(n, parens, n);
    }
    void Floats(std::string_view name, const float* values, std::size_t n, int level) {
        Numbers(name, values, n, level, [](float v, char* out) { return Pyx::FloatToChars(v, out); });
    }
    void Ints(std::string_view name, const int32_t* values, std::size_t n, int level) {
        Numbers(name, values, n, level, [](int32_t v, char* out) {
            return static_cast<std::size_t>(std::to_chars(out, out + 16, v).ptr - out);
        });
    }
    void Texts(std::string_view name, const std::u16string* const* texts, std::size_t n, int level) {
        const bool parens = n < 2;
        const int start = ArrayStart(name, n, level);
        for (std::size_t i = 0; i < n; ++i) {
            const std::u16string_view text = *texts[i];
            if (i == 0) {
                column_ += static_cast<int>(Quoted(text));
                continue;
            }
            Wrapped(",", 1, start - 1);
            // The element's own wrap is decided by its quoted length before it is written.
            const bool bare = Pyx::IsBareConfigText(text);
            const std::u16string quoted = bare ? std::u16string() : Pyx::QuoteConfigText(text);
            Wrapped({}, bare ? text.size() : quoted.size(), start);
            ++texts_;
            Text(bare ? text : std::u16string_view(quoted));
        }
        ArrayEnd(n, parens, n);
    }
    void Binary(std::string_view name, const Pyx::Bytes& data, int level);
    // What a parse counts of a tree the configuration writer wrote.
    void Count(const Pyx::ConfigData& node) {
        for (int i = 0; i < node.GetChildCount(); ++i) {
            const Pyx::ConfigData& child = node[i];
            ++entries_;
            texts_ += 1 + (child.GetKind() == Pyx::ConfigData::KindString);
            if (child.GetKind() >= Pyx::ConfigData::KindIntArray) entries_ += static_cast<std::size_t>(child.GetArrayCount());
            if (child.GetKind() == Pyx::ConfigData::KindStringArray) texts_ += static_cast<std::size_t>(child.GetArrayCount());
            Count(child);
        }
    }

    const bool utf8_;
    Pyx::AtomicFile& file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    uint64_t bytes_ = 0;
    int64_t written_ = 0;
    bool failed_ = false;
    int error_ = 0;
    int column_ = 0;
    std::size_t entries_ = 0;
    std::size_t texts_ = 0;
};

// A binary value: ": " and lines of 32 byte pairs, each on a new line indented by four
// blanks, then ";" (and the count of ten bytes or more).
void HomeWriter::Binary(std::string_view name, const Pyx::Bytes& data, int level) {
    Name(name, level);
    Ascii(": ");
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kBreak = "\r\n    ";
    constexpr std::size_t kLine = 32, kLinesPerPiece = 512;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.View().data());
    const std::size_t n = data.size();
    char piece[kLinesPerPiece * (kLine * 2 + kBreak.size())];
    for (std::size_t from = 0; from < n; from += kLine * kLinesPerPiece) {
        const std::size_t to = std::min(n, from + kLine * kLinesPerPiece);
        char* out = piece;
        for (std::size_t i = from; i < to; ++i) {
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
    static const KVRHomeObject untouched;
    Ascii("\r\n");
    Blanks(2 * level);
    Ascii("Object\r\n");
    Blanks(2 * level);
    Ascii("{\r\n");
    ++entries_;
    ++level;
    Name("ID", level);
    Quoted(object.id);
    Ascii(";\r\n");
    Int("Asset", object.assetId, level);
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

// How many different texts a home or room file of `objects` holds: their ids, names and
// slot texts, and a few for the names of the entries and the home's own texts.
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

// Writes a home or room file: `writeText` writes its text into the writer, and the file is
// replaced whole (Pyx::AtomicFile) only when that text is within what a load takes (its
// size, entries and texts; `texts` gives the exact count of different texts of what was
// written when the writer's count passes the bound), so every home that saves loads.
// Otherwise, or when a write fails, the file stays as it was and `problem` says why.
bool WriteHomeFile(const Pyx::PString& file, KVRHome::Encoding encoding, const std::function<void(HomeWriter&)>& writeText,
                   const std::function<std::size_t()>& texts, std::string& problem) {
    // A home or room file the user reaches through a link stays a link. A home's temporary
    // file (base.~tmp, which the home manager renames over the home) is the program's own: a
    // link left there is replaced, never followed, so the rename moves the new home itself.
    const std::u16string_view name = file.View();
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
    errno = 0;
    const bool written = writer.Finish();
    const int error = writer.Error();
    const uint64_t chars = CharsOf(writer.Bytes(), encoding);
    if (!writer.Fits())
        problem = "it is larger than a home may be: " + SizeInWords(writer.Bytes(), encoding);
    else if (writer.Entries() > EntryBound(chars) || (writer.Texts() > TextBound(chars) && texts() > TextBound(chars)))
        problem = "it holds more than a home may";
    else if (!written)
        problem = std::string("it could not be written: ") + (error ? std::strerror(error) : "the disk took less");
    else if (!target.Commit())
        problem = "it could not be written: " + target.Error();
    if (problem.empty()) return true;
    target.Discard();
    return false;
}

// A set of object ids: a flat table of their hashes and places (a home holds up to
// millions of short ids, so no allocation per id). The ids themselves stay where they are
// and must outlive the set.
class IdSet {
public:
    void Reserve(std::size_t count) {
        // A list of half a large page or more is given whole large pages, which it fills
        // with one page fault each.
        ids_.reserve(Pyx::LargePagesAllocator<std::u16string_view>::GoodCount(count));
        std::size_t size = 64;
        while (size < 2 * count) size *= 2;
        if (size > slots_.size()) Rehash(size);
    }
    static uint64_t Hash(std::u16string_view id) { return std::hash<std::u16string_view>{}(id); }
    // Asks for the slot an id of `hash` is looked up at first, for an Insert a few ids later
    // (a large home's table is far larger than the caches).
    void Prefetch(uint64_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)], 1);
    }
    // False when the set holds `id` already.
    bool Insert(std::u16string_view id) { return Insert(id, Hash(id)); }
    // The same, `hash` being Hash(id).
    bool Insert(std::u16string_view id, uint64_t hash) {
        if (2 * (ids_.size() + 1) > slots_.size()) Rehash(std::max<std::size_t>(64, 2 * slots_.size()));
        const uint32_t tag = static_cast<uint32_t>(hash >> 32) | 1u;  // 0 marks a free slot
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.tag == 0) {
                slot = {tag, static_cast<uint32_t>(ids_.size())};
                ids_.push_back(id);
                return true;
            }
            if (slot.tag == tag && ids_[slot.index] == id) return false;
        }
    }

private:
    struct Slot {
        uint32_t tag = 0;
        uint32_t index = 0;
    };
    void Rehash(std::size_t size) {
        std::vector<Slot, Pyx::LargePagesAllocator<Slot>> slots(size);
        const std::size_t mask = size - 1;
        for (const Slot& slot : slots_) {
            if (slot.tag == 0) continue;
            std::size_t i = Hash(ids_[slot.index]) & mask;
            while (slots[i].tag != 0) i = (i + 1) & mask;
            slots[i] = slot;
        }
        slots_.swap(slots);
    }
    std::vector<Slot, Pyx::LargePagesAllocator<Slot>> slots_;
    std::vector<std::u16string_view, Pyx::LargePagesAllocator<std::u16string_view>> ids_;
};

// Gives each object of `incoming` an id that no other object of the home holds. The ids
// the file names are noted first, so fresh ids (KVRObject::NewLocalUniqueID) number past
// them and past every object made so far; then an id already in `taken` (the home's other
// objects, or one met earlier in `incoming`) is replaced by a fresh one. An old home that
// holds two equal ids so loads with the first kept and the next save writes them apart.
void MakeIdsUnique(std::vector<KVRHomeObject>& incoming, IdSet& taken) {
    // One pass notes every id and finds the repeats; they take fresh ids after it.
    // The hashes of the next few ids are taken ahead and their slots asked for, so that a
    // large table's cache misses overlap.
    std::vector<std::size_t> repeated;
    constexpr std::size_t kAhead = 8;
    uint64_t hashes[kAhead];
    const std::size_t count = incoming.size();
    for (std::size_t i = 0; i < std::min(kAhead, count); ++i) {
        hashes[i] = IdSet::Hash(incoming[i].id);
        taken.Prefetch(hashes[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t hash = hashes[i % kAhead];
        if (i + kAhead < count) {
            hashes[i % kAhead] = IdSet::Hash(incoming[i + kAhead].id);
            taken.Prefetch(hashes[i % kAhead]);
        }
        KVRObject::NoteLocalUniqueID(incoming[i].id);
        if (!taken.Insert(incoming[i].id, hash)) repeated.push_back(i);
    }
    // A fresh id may still be taken: ids at or past the counter's limit are not noted.
    for (std::size_t i : repeated) {
        do incoming[i].id = KVRObject::NewLocalUniqueID();
        while (!taken.Insert(incoming[i].id));
    }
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

namespace {

// One text: a text, or an array of one.
bool ReadOneText(const Pyx::ConfigData& node, std::u16string& out) {
    if (node.GetKind() == Pyx::ConfigData::KindString) {
        out.assign(static_cast<const Pyx::PString&>(node).View());
        return true;
    }
    if (node.GetKind() != Pyx::ConfigData::KindStringArray || node.GetArrayCount() != 1) return false;
    out.assign(node.GetPStringArray()[0].View());
    return true;
}

// Exactly `n` numbers; whole numbers are written without a point and read as ints.
bool ReadNumbers(const Pyx::ConfigData& node, float* out, int n) {
    if (node.GetArrayCount() != n) return false;
    switch (node.GetKind()) {
    case Pyx::ConfigData::KindFloatArray: std::copy(node.GetFloatArray(), node.GetFloatArray() + n, out); return true;
    case Pyx::ConfigData::KindIntArray: std::copy(node.GetIntArray(), node.GetIntArray() + n, out); return true;
    default: return false;
    }
}

}  // namespace

bool KVRHomeFile::ReadObject(const Pyx::ConfigData& node, KVRHomeObject& object, const char*& damage) {
    const auto damaged = [&damage](const char* what) {
        damage = what;
        return false;
    };
    // The entries an object may hold, in one pass over its entries (the first of a name
    // counts).
    enum Entry { ID, Asset, Position, Data, Materials, Turn, Flipped, Name, Level, Group, Slots, Room, kEntries };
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
    if (entries[Level] && (!ReadInt(*entries[Level], object.level) || object.level < 0 ||
                           object.level >= static_cast<int32_t>(KVRHome::kMaxLevels)))
        return damaged("level");
    if (entries[Group] && (!ReadInt(*entries[Group], object.group) || object.group < 0))
        return damaged("group");
    if (entries[Slots]) {
        std::vector<std::u16string> texts;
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
    objects.reserve(static_cast<std::size_t>(section.GetChildCount()));
    for (int i = 0; i < section.GetChildCount(); ++i) {
        const Pyx::ConfigData& node = section[i];
        if (node.GetName() != kObject)
            continue;
        const char* damage = nullptr;
        if (!ReadObject(node, objects.emplace_back(), damage)) {
            if (problem) *problem = DamagedObject(objects.size(), damage);
            return false;
        }
    }
    return true;
}

namespace {

// The objects of a home or room file as its parse meets them (Pyx::ConfigParser::
// SetSectionSink): each "Object" section is read into its record as soon as it is read
// whole, so the parse never holds a tree of a home's objects. The objects of each
// top-level section are kept apart, as a reading of the tree sees them; the first damaged
// object of a section ends that section's objects, and asking for them says which it is.
class ObjectStream {
public:
    // `expected`: the objects the file is likely to hold (room is reserved for them).
    // A large home's records are offered large pages: a fresh page costs a fault each,
    // which on a virtual machine costs more than the records written into it.
    explicit ObjectStream(std::size_t expected) {
        objects_.reserve(expected);
        Pyx::AdviseLargePages(objects_.data(), objects_.capacity() * sizeof(KVRHomeObject));
    }
    void Take(const Pyx::ConfigData& node, int top) {
        if (runs_.empty() || runs_.back().top != top) runs_.push_back({top, objects_.size()});
        Run& run = runs_.back();
        if (run.damage) return;
        ++run.read;
        if (objects_.size() == ready_) Prepare();
        if (!KVRHomeFile::ReadObject(node, objects_.emplace_back(), run.damage)) objects_.pop_back();
    }
    // The objects of `section`, the child of `root` they were read for; false (and
    // `problem`) when one of them is damaged.
    bool ObjectsOf(const Pyx::ConfigData& root, const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects,
                   std::string& problem) {
        objects.clear();
        int top = 0;
        while (top < root.GetChildCount() && &root[top] != &section) ++top;
        for (std::size_t r = 0; r < runs_.size(); ++r) {
            const Run& run = runs_[r];
            if (run.top != top) continue;
            if (run.damage) {
                problem = DamagedObject(run.read, run.damage);
                return false;
            }
            const std::size_t end = r + 1 < runs_.size() ? runs_[r + 1].first : objects_.size();
            if (run.first == 0 && end == objects_.size()) {
                objects.swap(objects_);
                // A file of large objects holds fewer than were reserved for.
                if (objects.capacity() > 2 * objects.size() + 1024) objects.shrink_to_fit();
            } else {
                objects.assign(std::make_move_iterator(objects_.begin() + static_cast<std::ptrdiff_t>(run.first)),
                               std::make_move_iterator(objects_.begin() + static_cast<std::ptrdiff_t>(end)));
            }
            break;
        }
        return true;
    }

private:
    // Makes the next piece of the reserved room ready in one call, so that the records
    // written into it take no page fault each (of which a large home's records would
    // otherwise take tens of thousands); only room that objects are about to fill, so a
    // file of fewer, larger objects than reserved for takes no memory it does not use.
    void Prepare() {
        constexpr std::size_t kPiece = std::size_t{256} << 10;
        const std::size_t count = std::min(objects_.capacity(), ready_ + kPiece / sizeof(KVRHomeObject));
        Pyx::AdvisePrefault(objects_.data() + ready_, (count - ready_) * sizeof(KVRHomeObject));
        ready_ = count;
    }

    struct Run {
        int top;            // the top-level section's index among the root's children
        std::size_t first;  // its first object in objects_
        std::size_t read = 0;
        const char* damage = nullptr;
    };
    std::vector<KVRHomeObject> objects_;
    std::size_t ready_ = 0;  // objects_'s room made ready so far
    std::vector<Run> runs_;
};

// How many objects a file of `facts` is likely to hold: a plain object takes about 85
// characters.
std::size_t ExpectedObjects(const FileFacts& facts) {
    return static_cast<std::size_t>(CharsOf(std::min<uint64_t>(facts.bytes, MaxBytesOf(facts.encoding)), facts.encoding) / 80);
}

}  // namespace

void KVRHomeFile::Write(const KVRHome& home, const std::vector<KVRHomeObject>& objects, Pyx::ConfigData& root) {
    Pyx::ConfigData& section = root.New(kHome);
    WriteHead(home, section);
    WriteObjects(objects, section);
}

void KVRHomeFile::WriteHead(const KVRHome& home, Pyx::ConfigData& section) {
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
}

bool KVRHomeFile::Read(const Pyx::ConfigData& root, KVRHome& home) {
    std::string problem;
    return Read(root, home, problem);
}

bool KVRHomeFile::Read(const Pyx::ConfigData& root, KVRHome& home, std::string& problem) {
    return Read(root, home, problem, [](const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects,
                                        std::string& object) { return ReadObjects(section, objects, &object); });
}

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
    int32_t levels = 1, basement = -1, current = -1;
    if ((section(kLevels) && (!ReadInt(section(kLevels), levels) || levels < 1 ||
                              levels > static_cast<int32_t>(KVRHome::kMaxLevels))) ||
        (section(kBasement) && (!ReadInt(section(kBasement), basement) || basement < 0 || basement >= levels)) ||
        (section(kCurrentLevel) && (!ReadInt(section(kCurrentLevel), current) || current < 0 || current >= levels)))
        return damaged("its levels are not a home's");
    std::vector<KVRHomeObject> objects;
    std::string object;
    if (!objectsOf(section, objects, object))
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
    mergedRooms_.clear();  // room numbers start again with each home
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

// A home or room file parsed, its objects read as the parse met them (so the tree never
// holds them): what a load makes the home of. It touches no home, so any thread may make one.
struct KVRHomeReading {
    explicit KVRHomeReading(const Pyx::PString& file) : facts(FactsOf(file)), stream(ExpectedObjects(facts)) {
        BoundHomeParser(parser, facts.encoding, facts.bytes);
        parser.SetSectionSink(std::u16string(kObject.View()),
                              [this](const Pyx::ConfigData& node, int top) { stream.Take(node, top); });
        parsed = parser.Parse(file.Text()) == Pyx::ConfigParser::RES_OK;
        if (!parsed) return;
        // The objects of the home's section are taken at once, their ids made unique, so
        // that a reading made ahead leaves the load only the home to fill.
        const Pyx::ConfigData& root = *parser.GetConfig();
        if (const Pyx::ConfigData& home = root(kHome); home) {
            homeSection = &home;
            homeRead = stream.ObjectsOf(root, home, homeObjects, homeDamage);
            if (homeRead) {
                IdSet taken;
                taken.Reserve(homeObjects.size());
                MakeIdsUnique(homeObjects, taken);
            }
        }
    }
    KVRHomeReading(const KVRHomeReading&) = delete;
    KVRHomeReading& operator=(const KVRHomeReading&) = delete;

    // The objects of `section`, as ObjectStream::ObjectsOf answers them (those of the
    // home's section with their ids made unique).
    bool ObjectsOf(const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects, std::string& damage) {
        if (&section != homeSection) return stream.ObjectsOf(*parser.GetConfig(), section, objects, damage);
        objects = std::move(homeObjects);
        damage = homeDamage;
        return homeRead;
    }

    const FileFacts facts;
    Pyx::ConfigParser parser;
    ObjectStream stream;
    bool parsed = false;
    const Pyx::ConfigData* homeSection = nullptr;  // the file's "Home" section, if any
    std::vector<KVRHomeObject> homeObjects;
    std::string homeDamage;
    bool homeRead = false;
};

std::shared_ptr<KVRHomeReading> KVRHome::ReadHomeFile(const Pyx::PString& file) {
    if (file.IsNull()) return nullptr;
    return std::make_shared<KVRHomeReading>(file);
}

KVRHomeLoadResult KVRHome::LoadHome(const Pyx::PString& file, bool merge, bool afterDownload, const Pyx::PString&) {
    if (file.IsNull())
        return {KVRHomeLoad::Failed, "no file was named"};
    // The home the program was started on may have been read while it started; a reading
    // that failed is made again, so that the parser says why in the log, open by now.
    std::shared_ptr<KVRHomeReading> reading = KVRHomeReadAhead::Take(file);
    if (!reading || !reading->parsed) reading = ReadHomeFile(file);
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
        // A room file joins this home from this one reading.
        std::vector<KVRHomeObject> objects;
        std::string damage;
        if (objectsOf((*parser.GetConfig())(kRoom), objects, damage)) {
            MergeObjects(roomId, std::move(objects));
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
    MergeObjects(roomId, std::move(objects));
    return true;
}

void KVRHome::MergeObjects(int32_t roomId, std::vector<KVRHomeObject> objects) {
    // The room's objects take ids of their own (a room saved from this very home holds the
    // ids of its objects).
    IdSet taken;
    taken.Reserve(objects_.size() + objects.size() + (root_ ? root_->GetChildren().size() : 0));
    for (const KVRHomeObject& object : objects_) taken.Insert(object.id);
    if (root_)
        for (KVRObject* placed : root_->GetChildren()) taken.Insert(placed->GetLocalUniqueID().View());
    MakeIdsUnique(objects, taken);
    for (KVRHomeObject& object : objects)
        objects_.push_back(std::move(object));
    mergedRooms_.push_back(roomId);
}

Pyx::PString KVRHome::GetFileName(bool full) const {
    if (full || fileName_.IsNull())
        return fileName_;
    std::u16string_view name = fileName_.View();
    std::size_t cut = name.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? fileName_ : Pyx::PString(name.substr(cut + 1));
}
