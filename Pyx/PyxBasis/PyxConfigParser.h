// Pyx::ConfigParser: reads a configuration file into a ConfigData tree and writes it back.
//
// Parse (path) opens the file through Pyx::File (block files are read transparently), reads
// it as text (UTF-16LE after FF FE, else UTF-8) a piece at a time while it scans and parses
// it (neither the file's bytes nor its text are ever held whole), and keeps the tree
// (GetConfig; its root is named after the path) and the file's version number. Result:
//   0 read and parsed; 2 the file cannot be opened; 3 the file has no text, is corrupt, does
//   not parse, or its version number is beyond the float range (the first error is logged
//   as "ERROR: <file>(<line>): <message>" on the channel "ConfigParserCore"). On failure
//   the root has no children, except after a scanner error that came between complete
//   entries, and the version stays as it was.
// Numbers become the nearest float; a value beyond the float range is the infinity of its
// sign, which Save writes as 1.#INF and which reads back as itself. A version line holds no
// infinity (it takes a decimal number, and is written back as one), so a file whose version
// is beyond the range is refused instead of being saved in a form that would not read.
// A file whose data is longer than kMaxFileBytes (or the limit SetMaxFileBytes gave this
// parser, for files such as homes that may be larger) is refused (result 3, logged) before it is
// read; no allocation failure escapes Parse (result 3). Bytes of a UTF-8 file that are not
// UTF-8 are kept as the code units U+DC80-U+DCFF (see DecodeConfigBytes), so a save writes
// back what it read instead of replacement characters.
// Files from outside (homes) can also be bounded in what they hold (SetLimits): the entries
// one parse builds (values, sections and array elements), how deep sections nest, the
// memory the tree takes by the parser's own accounting, as a multiple of the file's size
// plus a fixed allowance, the texts it interns and the size of a single value. The parse stops at the first bound it passes and the file is
// refused (result 3, logged as "ERROR: <file>(<line>): <what> ..."), so a file of many tiny
// entries never costs much more memory than its own size.
// Each Parse replaces the previous tree: nodes taken from an earlier tree are gone.
//
// Save (path) writes the tree back: FF FE, "version %1.2f", then the entries, UTF-16LE with
// CR LF. The file is replaced atomically: the text goes to a new temporary file in the same
// folder, is flushed to disk and renamed over the target, so a failure at any point leaves
// the target as it was (and is reported by false and a log line). False also when there is
// no tree or no path, and when the tree holds a value that no text reads back as itself (see
// PyxConfigWriter.h): such a tree is never written. The replacement is Pyx::AtomicFile.
//
// One thread at a time per parser; different parsers may work on different threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxPString.h"

namespace Pyx {

class ConfigTextSource;

class ConfigParser {
public:
    enum Results : int {
        RES_OK = 0,
        RES_UNKNOWN = 1,
        RES_FILE_OPEN_ERROR = 2,
        RES_FILE_FORMAT_ERROR = 3,
        RES_FILE_VERSION_ERROR = 4,
        RES_INVALID_PARAMETER = 5,
    };
    struct ResultText {
        const char16_t* name;
        const char16_t* message;
    };
    // One {name, message} pair per code from 1, ended by a pair of nulls.
    static const ResultText results[];

    ConfigParser() = default;
    virtual ~ConfigParser();
    ConfigParser(const ConfigParser&) = delete;
    ConfigParser& operator=(const ConfigParser&) = delete;

    static constexpr std::size_t kMaxFileBytes = 16u << 20;

    void SetMaxFileBytes(std::size_t bytes) { maxFileBytes_ = bytes; }

    // How a file's text is encoded, told from its first bytes (at most kTextFormHead): UTF-16LE
    // after FF FE or, without a mark, when its every second byte is zero (text that begins
    // with ASCII); else UTF-8, after the mark EF BB BF or without one. `markBytes` is the
    // length of the mark.
    struct TextForm {
        bool wide = false;
        std::size_t markBytes = 0;
    };
    static constexpr std::size_t kTextFormHead = 64;
    static TextForm TextFormOf(std::string_view head);
    // Whether Parse tells the encoding by TextFormOf (files from other programs, such as
    // homes) instead of by the mark FF FE alone (a UTF-8 mark is then no character).
    void SetEncodingByContent(bool byContent) { encodingByContent_ = byContent; }

    // Bounds on what one parse builds; 0 leaves a bound open (the default for all six).
    struct Limits {
        std::size_t maxEntries = 0;
        int maxDepth = 0;
        std::size_t memoryPerFileByte = 0;  // tree bytes allowed per byte of the file ...
        std::size_t memoryAllowance = 0;    // ... plus these (needs memoryPerFileByte)
        std::size_t maxTexts = 0;           // texts the parse interns (each new text costs every later look-up)
        std::size_t maxValueBytes = 0;      // bytes of one value (a text's UTF-16, a binary value's bytes)
    };
    void SetLimits(const Limits& limits) { limits_ = limits; }
    // The bound a refused file passed, the first one met.
    enum class Refusal : int {
        None = 0,
        FileSize,   // longer than SetMaxFileBytes allows
        Entries,    // maxEntries
        Nesting,    // maxDepth
        Memory,     // memoryPerFileByte and memoryAllowance
        Texts,      // maxTexts
        ValueSize,  // maxValueBytes
    };
    // The cause in words, as the log states it ("more entries than a file may hold"); empty
    // for None.
    static const char16_t* RefusalText(Refusal refusal);
    // The memory the last parse's tree and its work took, by the parser's accounting: an
    // upper bound of what it held at any time (interned texts counted when first made).
    std::size_t GetAccountedBytes() const { return accountedBytes_; }
    // Whether the last parse was refused for a bound of SetLimits or SetMaxFileBytes, and
    // for which.
    bool RefusedByLimits() const { return refusal_ != Refusal::None; }
    Refusal GetRefusal() const { return refusal_; }
    // Sections named `name` directly inside a top-level section (a home's objects) are not
    // kept in the tree: each is handed to `sink` as soon as it is read whole, in the order of
    // the file, with the index its top-level section has among the root's children, and
    // its nodes are let go when the sink returns. So a file of a million such sections never
    // holds a tree of them. The bounds count them as if they were kept. An empty sink keeps
    // every section in the tree.
    using SectionSink = std::function<void(const ConfigData& section, int topIndex)>;
    void SetSectionSink(std::u16string name, SectionSink sink) {
        sinkName_ = std::move(name);
        sink_ = std::move(sink);
    }
    int Parse(const char16_t* path);
    // The file `path` inside the mounted source named `database` (see Pyx::File::Mount);
    // a null name, or one that is not mounted, reads `path` itself.
    int Parse(const PString& database, const char16_t* path);
    ConfigData* GetConfig() const { return root_; }
    // Drops the tree and starts an empty one named `name`, to be filled and saved.
    ConfigData& NewConfig(const PString& name);
    float GetVersion() const { return version_; }
    const PString& GetFileName() const { return fileName_; }

    bool Save(const char16_t* path);
    // The form the main program calls; the extra arguments (false, 0, 1) change nothing.
    bool Save(const char16_t* path, bool, int, int) { return Save(path); }

private:
    int ParseText(ConfigTextSource& text, std::size_t fileBytes, bool wide);
    std::size_t maxFileBytes_ = kMaxFileBytes;
    bool encodingByContent_ = false;
    Limits limits_;
    std::u16string sinkName_;
    SectionSink sink_;
    std::size_t accountedBytes_ = 0;
    Refusal refusal_ = Refusal::None;

    ConfigData* root_ = nullptr;
    PString fileName_;
    float version_ = 1.0f;
};

}  // namespace Pyx
