/*
 * Measures a home or room file before it is parsed and turns the result into limits for the parse.
 * FactsOf supplies a byte count and an encoding, BoundHomeParser takes both to set up a parser,
 * and RefusalOf words a refusal from the same facts. The size and count bounds are small functions
 * of their own, so that a caller can apply them without a parser. Apart from the constant entry
 * names, no state is kept between calls.
 */
#include "standins/KVRCore/KVRHomeFileFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "standins/KVRCore/KVRHomeFile.h"

namespace KVRHomeFormat {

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

FileFacts FactsOf(const Pyx::PString& file) {
    FileFacts facts;
    if (file.IsNull()) return facts;
    const std::string path = Pyx::File::OsPathOf(file.Text());
    Pyx::FileSystem& fs = Pyx::FileSystem::Get();
    struct stat st;
    // Anything but a regular file keeps the defaults, zero bytes and UTF-16, just as a null name
    // does.
    if (fs.Stat(path, st) != 0 || !S_ISREG(st.st_mode)) return facts;
    facts.bytes = static_cast<uint64_t>(st.st_size);
    // Without O_NONBLOCK, a FIFO put at this path after the Stat would hold the open until a
    // writer came. From here on a failure still returns the size already found.
    const int fd = fs.Open(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) return facts;
    char head[Pyx::ConfigParser::kTextFormHead] = {};
    const int64_t n = fs.ReadAt(fd, head, sizeof head, 0);
    fs.Close(fd);
    // A failed read returns a negative count, which must not become a huge length; the encoding is
    // then judged from empty text.
    const std::string_view start(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    facts.encoding = Pyx::ConfigParser::TextFormOf(start).wide ? KVRHome::EncodingUtf16 : KVRHome::EncodingUtf8;
    return facts;
}

uint64_t MaxBytesOf(KVRHome::Encoding encoding) {
    return KVRHomeFile::MaxFileBytes(encoding != KVRHome::EncodingUtf8);
}

std::string SizeInWords(uint64_t bytes, KVRHome::Encoding encoding) {
    // Adding 999,999 before dividing rounds up: 139,217,728 bytes read as 140 MB, while the shift
    // gives the bound as 128 MiB.
    return std::to_string((bytes + 999'999) / 1'000'000) + " MB of at most " +
           std::to_string(MaxBytesOf(encoding) >> 20) + " MiB";
}

std::string DamagedObject(std::size_t index, const char* what) {
    return "object " + std::to_string(index) + " has no valid " + what;
}

std::size_t EntryBound(uint64_t chars) {
    return KVRHomeFile::kMaxEntries + static_cast<std::size_t>(chars / KVRHomeFile::kCharsPerEntry);
}
std::size_t TextBound(uint64_t chars) {
    return KVRHomeFile::kMaxTexts + static_cast<std::size_t>(chars / KVRHomeFile::kCharsPerText);
}
uint64_t CharsOf(uint64_t bytes, KVRHome::Encoding encoding) {
    return encoding == KVRHome::EncodingUtf8 ? bytes : bytes / 2;
}

void BoundHomeParser(Pyx::ConfigParser& parser, KVRHome::Encoding encoding, uint64_t bytes) {
    parser.SetMaxFileBytes(MaxBytesOf(encoding));
    parser.SetEncodingByContent(true);
    // The size is capped first, so an oversized file cannot raise its own entry and text limits.
    const uint64_t chars = CharsOf(std::min<uint64_t>(bytes, MaxBytesOf(encoding)), encoding);
    Pyx::ConfigParser::Limits limits;
    limits.maxEntries = EntryBound(chars);
    limits.maxDepth = KVRHomeFile::kMaxNesting;
    // Doubled for UTF-8, where a byte carries a whole character and not half of one.
    limits.memoryPerFileByte = KVRHomeFile::kMemoryPerFileByte * (encoding == KVRHome::EncodingUtf8 ? 2 : 1);
    limits.memoryAllowance = KVRHomeFile::kMemoryAllowance;
    limits.maxTexts = TextBound(chars);
    limits.maxValueBytes = KVRHomeFile::kMaxValueBytes;
    parser.SetLimits(limits);
}

std::string RefusalOf(const FileFacts& facts) {
    // A file exactly at the bound is not too large, so its refusal is put down to its contents.
    return facts.bytes > MaxBytesOf(facts.encoding) ? "it is larger than a home may be: " + SizeInWords(facts.bytes, facts.encoding)
                                                    : "it holds more than a home may";
}

bool ReadInt(const Pyx::ConfigData& node, int32_t& out) {
    // On a missing entry or another kind, out keeps its earlier value.
    if (!node || node.GetKind() != Pyx::ConfigData::KindInt)
        return false;
    out = static_cast<int>(node);
    return true;
}

bool RoomOf(const Pyx::ConfigData& root, int32_t& roomId) {
    const Pyx::ConfigData& room = root(kRoom);
    return room && ReadInt(room(kRoomID), roomId);
}

}  // namespace KVRHomeFormat
