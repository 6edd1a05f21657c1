// What the home file's reader and writer share (KVRHomeFile.h has the layout and the
// bounds): the names of its entries, what a file is before it is parsed, and the bounds
// a parse and a save hold it to, in numbers and in words. Internal to the home model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRHome.h"

namespace KVRHomeFormat {

extern const Pyx::PString kHome;
extern const Pyx::PString kRoom;
extern const Pyx::PString kRoomID;
extern const Pyx::PString kFormat;
extern const Pyx::PString kInfo;
extern const Pyx::PString kInfoBytes;
extern const Pyx::PString kSaveFlags;
extern const Pyx::PString kRestriction;
extern const Pyx::PString kLightmapped;
extern const Pyx::PString kSnapshots;
extern const Pyx::PString kObject;
extern const Pyx::PString kID;
extern const Pyx::PString kAsset;
extern const Pyx::PString kPosition;
extern const Pyx::PString kData;
extern const Pyx::PString kMaterials;
extern const Pyx::PString kLevels;
extern const Pyx::PString kBasement;
extern const Pyx::PString kCurrentLevel;
extern const Pyx::PString kTurn;
extern const Pyx::PString kFlipped;
extern const Pyx::PString kName;
extern const Pyx::PString kLevel;
extern const Pyx::PString kGroup;
extern const Pyx::PString kSlots;
extern const Pyx::PString kIsRoom;
constexpr int kFormatVersion = 1;
// What a home or room file is before it is parsed: its size in bytes and the encoding of
// its text, told by its content as the parser tells it (UTF-16LE with or without the mark
// FF FE; UTF-8 with or without its mark, whatever comes before the version line).
struct FileFacts {
    uint64_t bytes = 0;
    KVRHome::Encoding encoding = KVRHome::EncodingUtf16;
};


FileFacts FactsOf(const Pyx::PString& file);
uint64_t MaxBytesOf(KVRHome::Encoding encoding);
// The size of a file in words: "N MB of at most 128 MiB" (whole megabytes, rounded up, so
// that a file just over the bound never reads as within it; the bound that of its encoding).
std::string SizeInWords(uint64_t bytes, KVRHome::Encoding encoding);
// What a damaged object's problem says: "object 2 has no valid position" (counted from 1
// among its section's objects).
std::string DamagedObject(std::size_t index, const char* what);
// How many entries and different texts a home or room file of `chars` characters (bytes
// of UTF-8, or pairs of UTF-16) may hold: a fixed allowance, and more as the file grows,
// so that any home of plain objects under the byte bound opens (one of about seven entries
// and one text of its own in some 85 characters), while a file of nothing but tiny entries
// or different texts is still refused for them.
std::size_t EntryBound(uint64_t chars);
std::size_t TextBound(uint64_t chars);
uint64_t CharsOf(uint64_t bytes, KVRHome::Encoding encoding);
// A parser for a home or room file, bounded in what the file may hold (KVRHomeFile.h). The
// tree's memory, its entries and its texts are bounded per character of the file's text,
// so a home takes the same room whichever encoding it was written in (a UTF-8 character of
// a home is one byte, a UTF-16 one two).
void BoundHomeParser(Pyx::ConfigParser& parser, KVRHome::Encoding encoding, uint64_t bytes);
// Why a parse that the bounds refused refused the file, in words.
std::string RefusalOf(const FileFacts& facts);
bool ReadInt(const Pyx::ConfigData& node, int32_t& out);
// A room file: a "Room" section with its room number.
bool RoomOf(const Pyx::ConfigData& root, int32_t& roomId);

}  // namespace KVRHomeFormat
