// The shared context of the configuration grammar's actions (used by ConfigParser only).
//
// Tokens live in a per-parse pool and carry their text (a view of the input where
// possible), their line and whether they stand as a name (followed by '=', '{' or '('). The
// actions build ConfigData nodes, node lists, array items and joined strings; everything a
// failed parse leaves behind is released by the grammar's destructors and the pool.
//
// Messages: syntax errors and scanner errors are logged on "ConfigParserCore" at level 1 as
// "ERROR: <file>(<line>): <message>"; the token destructor, "Giving up.  Parser is hopelessly
// lost..." and "Giving up.  Parser stack overflow." on "ConfigGrammer" at level 1;
// "Parsing complete" there at level 3.
//
// Bounds (SetLimits; 0 leaves one open): entries made (nodes and array elements), section
// nesting, and the bytes the tree and the parse's work take by this builder's accounting
// (nodes with their pool slot and their place in their parent's block, the room the
// section lists grow to, blocks of children, array elements, the most array items and
// their tokens held at once, binary values, texts when first interned). Nothing is ever
// subtracted, so the account is an upper bound of what the parse held. Passing a bound (or
// growing a list past the memory bound) reports it once, sets `error`, `limitReached` and
// `refusal`, and the parse loop stops. A version number beyond the float range is refused the
// same way (told with its line, `error` set; no `refusal`): a version line holds no infinity.
// After either, the end of input then fed to the grammar is not told as a syntax error. The
// text of a value token is never written to the log (it may be a password): messages name
// its kind instead. Names may appear.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Pyx/PyxBasis/PyxBytes.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"

namespace Pyx {

class ConfigParserCore;

struct ConfigToken {
    int code = 0;
    int line = 0;
    bool name = false;  // followed by '=', '{' or '(': a name, which messages may show
    bool sunk = false;  // inside a section that goes to the sink
    std::u16string_view text;
    std::u16string own;  // the text when it does not stay in the input
};

// An array element: type 10 integer, 5 float, 15 string (the text stays in its token until
// the array is built).
struct ConfigItem {
    int type;
    int32_t i;
    float f;
    ConfigToken* token;
};

using ConfigNodeList = std::vector<ConfigData*>;
using ConfigItemList = std::vector<ConfigItem>;

class ConfigParserBuilder {
public:
    // `binaryRoom`: the most bytes the parse's binary values can take in all (half the
    // text's length: a byte is two digits); they share one store of that size.
    ConfigParserBuilder(ConfigData* root, float* version, std::u16string fileName, std::size_t binaryRoom = 0)
        : root_(root), version_(version), fileName_(std::move(fileName)), binaries_(binaryRoom) {}
    ~ConfigParserBuilder();

    bool error = false;  // a syntax error was reported
    bool limitReached = false;
    ConfigParser::Refusal refusal = ConfigParser::Refusal::None;  // the bound passed
    int endLine = 1;     // the scanner's line when it ended (for errors at the end of input)

    void SetLimits(std::size_t maxEntries, int maxDepth, std::size_t maxBytes, std::size_t maxTexts = 0,
                   std::size_t maxValueBytes = 0) {
        // An open bound is the largest value, so that each check makes one comparison.
        maxEntries_ = maxEntries ? maxEntries : SIZE_MAX;
        maxDepth_ = maxDepth ? maxDepth : INT_MAX;
        maxBytes_ = maxBytes ? maxBytes : SIZE_MAX;
        maxTexts_ = maxTexts ? maxTexts : SIZE_MAX;
        maxValueBytes_ = maxValueBytes ? maxValueBytes : SIZE_MAX;
    }
    std::size_t AccountedBytes() const { return bytes_; }
    // Sections named `name` directly inside a top-level section are handed to `sink` as
    // each is read whole, with the index its top-level section takes among the root's
    // children, and are then let go instead of joining the tree (ConfigParser::SetSectionSink).
    void SetSectionSink(std::u16string name, std::function<void(const ConfigData&, int)> sink) {
        sinkName_ = std::move(name);
        sink_ = std::move(sink);
    }
    // Copies the texts that the tokens still held take from the scanner's window, which is
    // about to move on (ConfigParserCore::SetBeforeMove).
    void KeepTokenTexts();

    // Tokens.
    ConfigToken* MakeToken(int code, const ConfigParserCore& core);
    void Release(ConfigToken* token);
    void DestroyToken(int code, ConfigToken* token);  // the grammar's token destructor

    // Actions.
    void SetVersion(ConfigToken* number);
    void MoveToRoot(ConfigNodeList* list);
    ConfigData* Named(ConfigData* node, ConfigToken* name);
    ConfigData* Empty(ConfigToken* name);
    ConfigData* Section(ConfigToken* name, ConfigToken* base, ConfigNodeList* children);
    ConfigData* IntNode(ConfigToken* number);
    ConfigData* FloatNode(ConfigToken* number);
    ConfigData* SpecialNode(ConfigToken* number, uint32_t bits);
    ConfigData* BinaryNode(ConfigToken* digits);
    ConfigData* StringNode(ConfigToken* text);
    ConfigData* ArrayNode(ConfigItemList* items);
    ConfigToken* Join(ConfigToken* first, ConfigToken* second);
    ConfigItem IntItem(ConfigToken* number);
    ConfigItem FloatItem(ConfigToken* number);
    ConfigItem SpecialItem(ConfigToken* number, uint32_t bits);
    ConfigItem StringItem(ConfigToken* text);
    ConfigNodeList* NewList(ConfigData* first);
    ConfigNodeList* Append(ConfigNodeList* list, ConfigData* node);
    ConfigItemList* NewItems(const ConfigItem& first);
    void DeleteNode(ConfigData* node);
    void DeleteList(ConfigNodeList* list);
    void DeleteItems(ConfigItemList* items);
    void DeleteItem(const ConfigItem& item);

    // Messages.
    void Report(int line, const char16_t* message);
    void SyntaxError(int code, ConfigToken* token);
    void GiveUp();
    void StackOverflow();
    void Accepted();

private:
    // Adds to the account; the first bound passed is reported (LimitReached).
    void Charge(std::size_t bytes, std::size_t entries) {
        bytes_ += bytes;
        entries_ += entries;
        if ((entries != 0 && entries_ > maxEntries_) || bytes_ > maxBytes_) [[unlikely]]
            Passed();
    }
    void Passed();
    void ChargeItem(std::size_t place);
    [[gnu::noinline]] void Nest(int code);  // a section starts or ends: the nesting bound
    // Follows sections as their tokens are made, for the sink: which section a START opens
    // and where it stands, and how many entries the root has so far.
    [[gnu::noinline]] void Follow(int code, const ConfigToken& token);
    // False (and the error reported) when one value would hold more than `bytes` allow.
    bool ValueFits(std::size_t bytes) { return bytes <= maxValueBytes_ || ValueTooLarge(); }
    bool ValueTooLarge();
    void LimitReached(ConfigParser::Refusal refusal);
    ConfigData* NewNode();

    // The interned text of a token; valid until the next call.
    const PString& Intern(const ConfigToken* token);
    // A value's text: interned, or for a section that goes to the sink a text of its own
    // (PString::Unshared), counted against the bounds as an interned one.
    PString ValueText(const ConfigToken* token);
    float Special(const ConfigToken* number, uint32_t bits) const;

    ConfigData* root_;
    float* version_;
    std::u16string fileName_;
    ByteArena binaries_;
    std::deque<ConfigToken> tokens_;
    std::vector<ConfigToken*> free_;
    // The texts interned lately, by hash: names repeat, so most lookups end here.
    static constexpr std::size_t kRecent = 512;
    PString recent_[kRecent];
    PString recentUnshared_[kRecent];  // the same for the sink's values
    std::vector<ConfigItemList*> freeItemLists_;
    std::vector<ConfigNodeList*> freeLists_;
    std::vector<int> ints_;
    std::vector<float> floats_;
    std::vector<PString> texts_;
    std::size_t maxEntries_ = SIZE_MAX, maxBytes_ = SIZE_MAX, maxTexts_ = SIZE_MAX, maxValueBytes_ = SIZE_MAX;
    int maxDepth_ = INT_MAX;
    std::size_t entries_ = 0, bytes_ = 0, interned_ = 0;
    std::size_t items_ = 0, itemsPeak_ = 0;  // array items held now, and at most
    int depth_ = 0;
    int line_ = 1;

    // The sink, and the sections open and closed (closed ones in the order their sections
    // are reduced: the order of their ENDs) with whether each goes to the sink and the
    // index of the top-level section it is in.
    struct Place {
        bool sink = false;
        int top = -1;
    };
    std::u16string sinkName_;
    std::function<void(const ConfigData&, int)> sink_;
    std::vector<Place> open_;
    std::deque<Place> closed_;
    int rootEntries_ = 0;    // entries of the root ended so far
    int sinkOpen_ = 0;       // sections open that go to the sink
    int previous_ = 0;       // the code of the token made before
    bool sinkNamed_ = false;  // the last name read is the sink's
};

// Runs the grammar over the scanner's tokens, building into `builder`; returns the
// scanner's last code (0 at a normal end, negative after a scanner error).
int RunConfigGrammar(ConfigParserCore& core, ConfigParserBuilder& builder);

}  // namespace Pyx
