// Home files: how the home model writes a home and reads it back.
//
// A home file is a configuration file (Pyx::ConfigParser's syntax: "version 1.00", then the
// entries) holding one section:
//   Home { Format = 1; Info = <11 texts>; InfoBytes = <6 numbers>; SaveFlags = n;
//          Restriction = n; Lightmapped = b; Snapshots = <texts>;
//          Object { ID = text; Asset = n; Position = x, y, z; Data = : <hex bytes>;
//                   Materials = <numbers>; Turn = x, y, z, w; Flipped = 1; Name = text;
//                   Level = n; Group = n; Slots = <type, slot, value, ...>; Room = 1; } ... }
// Of an object's entries only ID, Asset and Position are always there; the others appear
// only when they differ from an untouched object's (no data, no materials, not turned,
// not flipped, no name, level 0, no group, no slots, not a room), and a file without them
// (a home written before they were kept) reads them as those defaults. A placed room is
// an object with Room = 1 whose Asset is its room number. A room file holds
//   Room { RoomID = n; Object { ... } ... }.
// A home is written in the encoding its file was read in, told by the file's content
// (UTF-16LE with or without the mark FF FE; UTF-8 with or without its mark, with blank
// lines, spaces or comments before the version line), UTF-16LE after FF FE, UTF-8 without a
// mark, a new home in UTF-16LE; it is replaced whole (Pyx::AtomicFile).
//
// Home files may hold up to kMaxFileChars characters of text (kMaxFileBytes bytes in UTF-8,
// twice that in UTF-16: MaxFileBytes; configuration files stop at 16 MiB), so a home saves
// and loads whichever encoding its file is in, and what a home or room file holds is
// bounded as well, by the length of its text in characters (a byte of UTF-8, two of UTF-16): at most kMaxEntries entries (values, sections and array
// elements) and one more per kCharsPerEntry characters, sections nested at most
// kMaxNesting deep, a tree that takes at most kMemoryPerFileByte bytes per character plus
// kMemoryAllowance, at most kMaxTexts different texts and one more per kCharsPerText
// characters, and no value over kMaxValueBytes. So any home of plain objects under the
// byte bound opens, and a file of tiny entries or of nothing but different texts is refused
// (a load fails, KVRHomeLoad::Failed) as soon as the parse passes a bound, and the log says why in words
// ("it is larger than a home may be: N MB of at most 128 MiB" for a UTF-8 file, "... 256 MiB"
// for a UTF-16 one, "it holds more than a home
// may"). A save writes the file's text straight into the temporary file of its atomic
// replacement, counting its size, entries and texts as it writes: one that passes a bound
// a load would refuse fails (answers 1, logged "Home file <path> not saved: <why>") and the
// file it was to replace stays as it was, so every home that saves loads.
// Reading checks every entry's kind and count; a file that does not read back whole is
// refused and the home keeps what it held. A load reads each object as the parse meets it
// (Pyx::ConfigParser::SetSectionSink), so it never holds a tree of the home's objects; the
// first load of the home named on the program's command line takes the reading made while
// the program started, when the file is unchanged since (KVRHomeReadAhead.h).
//
// KVRHome::LoadHome answers a KVRHomeLoadResult (KVRHomeLoadResult.h): loaded, loaded but
// some objects' assets are missing (GetMissingAssets; a load after their download answers
// loaded), a room file merged into the home (only when the load is asked to merge), or
// failed (no such file, not a home file) with its cause, which the channel "KVRHome" logs
// as "Home file <path> not loaded: <why>": the reason in words (it does not exist, may not
// be read, is empty, is not a home file, is larger or holds more than a home may, is
// damaged: what). KVRHome::SaveHome answers a KVRHomeSaveResult (KVRHomeSaveResult.h):
// saved or failed. Both send LoadHomeStarted / SaveHomeStarted (with the object count)
// and LoadHomeCompleted / SaveHomeCompleted at schedule 0 and call the object listeners
// once per object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "standins/KVRCore/KVRHomeData.h"
#include "standins/KVRCore/KVRHomeLoadResult.h"
#include "standins/KVRCore/KVRHomeSaveResult.h"

class KVRHome;

struct KVRHomeFile {
    using LoadResult = KVRHomeLoadResult;
    static constexpr KVRHomeLoad LoadOk = KVRHomeLoad::Loaded;
    static constexpr KVRHomeLoad LoadAssetsMissing = KVRHomeLoad::PartsMissing;
    static constexpr KVRHomeLoad LoadError = KVRHomeLoad::Failed;
    using SaveResult = KVRHomeSaveResult;
    static constexpr KVRHomeSaveResult SaveOk = KVRHomeSaveResult::Saved;
    static constexpr KVRHomeSaveResult SaveFailed = KVRHomeSaveResult::Failed;

    // A home of ten thousand objects with much saved data, or of a million plain ones in
    // either encoding; one of tiny entries, or of nothing but different texts, is refused
    // long before.
    static constexpr std::size_t kMaxFileChars = std::size_t{128} << 20;
    // The bound in bytes of a UTF-8 file (one byte a character) and of a UTF-16 one.
    static constexpr std::size_t kMaxFileBytes = kMaxFileChars;
    static constexpr std::size_t MaxFileBytes(bool utf16) { return utf16 ? 2 * kMaxFileChars : kMaxFileChars; }
    // A plain object takes about seven entries in some 85 characters; a file of tiny
    // entries meets the memory bound first.
    static constexpr std::size_t kMaxEntries = 1'000'000;
    static constexpr std::size_t kCharsPerEntry = 8;
    static constexpr int kMaxNesting = 16;
    // A home's tree takes under 2.5 bytes per character by the parser's account when its
    // objects hold no data (each one's id, asset and position), far less when they do.
    static constexpr std::size_t kMemoryPerFileByte = 3;
    static constexpr std::size_t kMemoryAllowance = std::size_t{1} << 20;
    // Each object's id is a text of its own, and each new text is a node the string cache
    // keeps: a text more per 64 characters admits a million plain objects.
    static constexpr std::size_t kMaxTexts = 250'000;
    static constexpr std::size_t kCharsPerText = 64;
    static constexpr std::size_t kMaxValueBytes = std::size_t{16} << 20;

    // Writes the home into `root` as its "Home" section, with `objects` (the home's saved
    // objects, `KVRHome::GetSavedObjects`) as its objects.
    static void Write(const KVRHome& home, const std::vector<KVRHomeObject>& objects, Pyx::ConfigData& root);
    // The home's own entries of its "Home" section (all but its objects and terrain).
    static void WriteHead(const KVRHome& home, Pyx::ConfigData& section);
    // Reads the "Home" section of `root` into `home`; false (home untouched) when damaged,
    // with `problem` saying what is wrong in words ("it is damaged: object 2 has no valid
    // position").
    static bool Read(const Pyx::ConfigData& root, KVRHome& home);
    static bool Read(const Pyx::ConfigData& root, KVRHome& home, std::string& problem);
    // As Read, with the home's objects given by `objectsOf` for its "Home" section (a load
    // reads them while it parses, so the tree never holds them): false, with `problem`
    // naming the damaged object, when one is damaged.
    using ObjectsOf = std::function<bool(const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects,
                                         std::string& problem)>;
    static bool Read(const Pyx::ConfigData& root, KVRHome& home, std::string& problem, const ObjectsOf& objectsOf);
    // One "Object" section into `object` (which starts as an untouched object); false when
    // it is damaged, with `damage` naming what has no valid value ("position").
    static bool ReadObject(const Pyx::ConfigData& node, KVRHomeObject& object, const char*& damage);
    // The objects of a section; false when one is damaged (`problem`, when given, names it).
    static bool ReadObjects(const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects,
                            std::string* problem = nullptr);
    static void WriteObjects(const std::vector<KVRHomeObject>& objects, Pyx::ConfigData& section);
};
