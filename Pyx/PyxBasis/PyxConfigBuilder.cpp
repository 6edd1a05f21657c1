#include "Pyx/PyxBasis/PyxConfigBuilder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "Pyx/PyxBasis/PyxConfigScanner.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

namespace {

LogClient* GrammarLog() {
    static LogClient* log = Log::GetClient(u"ConfigGrammer");
    return log;
}

LogClient* CoreLog() {
    static LogClient* log = Log::GetClient(u"ConfigParserCore");
    return log;
}

bool HasText(int code) {
    return (code >= kTokFloat && code <= kTokInt) || code == kTokString;
}

// Integer text as wcstol with base detection reads it; plain decimals are read here.
int32_t ToInt(std::u16string_view text) {
    std::size_t i = !text.empty() && (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    std::size_t digits = text.size() - i;
    if (digits >= 1 && digits <= 9 && (text[i] != u'0' || digits == 1)) {
        int32_t v = 0;
        bool plain = true;
        for (std::size_t k = i; k < text.size() && plain; ++k) {
            plain = text[k] >= u'0' && text[k] <= u'9';
            if (plain) v = v * 10 + (text[k] - u'0');
        }
        if (plain) return i && text[0] == u'-' ? -v : v;
    }
    std::u16string t(text);
    return WcsToL(t.c_str(), nullptr, 0);
}

// A decimal whole number (an optional sign and digits, without the leading zero of an octal
// number) that no 32-bit int holds. It is read as the number it stands for, a float, as
// the same value with a point or an exponent is: "340000000000000000000000000000000000000"
// is 3.4e38, never the clamped 2147483647 (hex and octal numbers clamp as wcstol does).
bool WholeBeyondInt(std::u16string_view text) {
    const std::size_t i = !text.empty() && (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    const std::size_t digits = text.size() - i;
    if (digits < 10 || text[i] == u'0') return false;
    uint64_t value = 0;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < u'0' || text[k] > u'9') return false;
        if (value <= static_cast<uint64_t>(INT32_MAX) + 1) value = value * 10 + static_cast<uint64_t>(text[k] - u'0');
    }
    const bool negative = i && text[0] == u'-';
    return value > static_cast<uint64_t>(INT32_MAX) + (negative ? 1 : 0);
}

// A plain decimal (an optional minus, digits, a point and digits) of at most 15 digits:
// its digits make a whole number and its fraction digits a power of ten that a double both
// holds exactly, so their quotient is the correctly rounded double of the text, the one
// from_chars reads. False for any other text.
bool PlainDecimal(std::u16string_view text, double& out) {
    static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = !text.empty() && text[0] == u'-';
    uint64_t whole = 0;
    int digits = 0, fraction = 0;
    bool point = false;
    for (std::size_t k = negative ? 1 : 0; k < text.size(); ++k) {
        const char16_t c = text[k];
        if (c >= u'0' && c <= u'9') {
            if (++digits > 15) return false;
            whole = whole * 10 + static_cast<uint64_t>(c - u'0');
            fraction += point;
        } else if (c == u'.' && !point && digits > 0) {
            point = true;
        } else {
            return false;
        }
    }
    if (digits == 0 || (point && fraction == 0)) return false;
    const double value = static_cast<double>(whole) / kTens[fraction];
    out = negative ? -value : value;
    return true;
}

// Float text as wcstod reads it, stored as float; decimal forms are read here.
float ToFloat(std::u16string_view text) {
    std::size_t start = !text.empty() && text[0] == u'+' ? 1 : 0;
    if (double plain; PlainDecimal(text.substr(start), plain)) return DoubleToFloat(plain);
    char narrow[64] = {};
    if (text.size() - start < sizeof narrow) {
        std::size_t n = 0;
        bool ascii = true;
        for (std::size_t k = start; k < text.size() && ascii; ++k) {
            ascii = text[k] < 0x80;
            narrow[n++] = static_cast<char>(text[k]);
        }
        double d;
        auto r = std::from_chars(narrow, narrow + n, d);
        if (ascii && r.ec == std::errc() && r.ptr == narrow + n) return DoubleToFloat(d);
    }
    std::u16string t(text);
    return DoubleToFloat(WcsToD(t.c_str(), nullptr));
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return c - u'A' + 10;
}

}  // namespace

ConfigParserBuilder::~ConfigParserBuilder() {
    for (ConfigItemList* items : freeItemLists_) delete items;
    for (ConfigNodeList* list : freeLists_) delete list;
}

// ---------------------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------
// Bounds
// ---------------------------------------------------------------------------------------

namespace {

// What the cache holds for a text of `length` characters: its node (header and text).
std::size_t InternedBytes(std::size_t length) { return (2 * length + 42) & ~std::size_t{15}; }

// A node (its pool slot is no larger), and its place in its parent's block. The
// parse's lists of a section's nodes are charged by the room they take (ChargeListGrowth):
// they are reused from section to section, so most nodes take no new room in them.
constexpr std::size_t kNodeBytes = sizeof(ConfigData) + sizeof(ConfigData*);
// A value block's count and the allocator's header and rounding.
constexpr std::size_t kBlockBytes = 24;
// A section's block of children: its count and room, and the allocator's header.
constexpr std::size_t kChildrenBytes = 32;

}  // namespace

void ConfigParserBuilder::Passed() {
    if (limitReached) return;
    LimitReached(entries_ > maxEntries_ ? ConfigParser::Refusal::Entries : ConfigParser::Refusal::Memory);
}

bool ConfigParserBuilder::ValueTooLarge() {
    if (!limitReached) LimitReached(ConfigParser::Refusal::ValueSize);
    return false;
}

void ConfigParserBuilder::LimitReached(ConfigParser::Refusal passed) {
    limitReached = true;
    refusal = passed;
    error = true;
    char16_t message[256];
    FormatW(message, 256, u"The file holds %s; it is refused.", ConfigParser::RefusalText(passed));
    Report(line_, message);
}

ConfigData* ConfigParserBuilder::NewNode() {
    Charge(kNodeBytes, 1);
    return new ConfigData();
}

ConfigToken* ConfigParserBuilder::MakeToken(int code, const ConfigParserCore& core) {
    ConfigToken* t;
    if (!free_.empty()) {
        t = free_.back();
        free_.pop_back();
    } else {
        t = &tokens_.emplace_back();
    }
    t->code = code;
    t->line = line_ = core.GetLine();
    t->name = false;
    t->sunk = sinkOpen_ != 0;
    // The scanner gives a text, or a binary value's digits, whole: one that no value may
    // hold ends the parse before it goes anywhere.
    const std::size_t length = HasText(code) ? core.TokenText().size() : 0;
    if (!HasText(code) || !ValueFits(code == kTokHexString ? length / 2 : 2 * length)) {
        t->text = {};
    } else if (core.TokenTextIsStable()) {
        t->text = core.TokenText();
    } else {
        t->own.assign(core.TokenText());
        t->text = t->own;
    }
    if (sink_) [[unlikely]]
        Follow(code, *t);
    if (code == kTokStart || code == kTokEndSection) [[unlikely]]
        Nest(code);
    return t;
}

void ConfigParserBuilder::Follow(int code, const ConfigToken& token) {
    switch (code) {
    case kTokString:
        // A section's name, not the base in its parentheses.
        if (previous_ != kTokOpen) sinkNamed_ = token.text == sinkName_;
        break;
    case kTokSC:
        if (depth_ == 0) ++rootEntries_;
        break;
    case kTokStart: {
        Place place;
        place.top = depth_ == 0 ? rootEntries_ : open_.empty() ? -1 : open_.back().top;
        place.sink = depth_ == 1 && sinkNamed_ && (previous_ == kTokString || previous_ == kTokClose);
        open_.push_back(place);
        sinkOpen_ += place.sink;
        break;
    }
    case kTokEndSection:
        if (open_.empty()) break;  // a syntax error
        closed_.push_back(open_.back());
        sinkOpen_ -= open_.back().sink;
        open_.pop_back();
        if (depth_ == 1) ++rootEntries_;
        break;
    default: break;
    }
    previous_ = code;
}

void ConfigParserBuilder::KeepTokenTexts() {
    for (ConfigToken& token : tokens_) {
        if (!token.text.empty() && token.text.data() != token.own.data()) {
            token.own.assign(token.text);
            token.text = token.own;
        }
    }
}

void ConfigParserBuilder::Nest(int code) {
    if (code == kTokEndSection) {
        --depth_;
    } else if (++depth_ > maxDepth_ && !limitReached) {
        LimitReached(ConfigParser::Refusal::Nesting);
    }
}

void ConfigParserBuilder::Release(ConfigToken* token) {
    if (!token) return;
    token->text = {};  // no view of the input is kept (KeepTokenTexts)
    free_.push_back(token);
}

void ConfigParserBuilder::DestroyToken(int code, ConfigToken* token) {
    if (!token) return;
    if (HasText(code) && GrammarLog()->IsEnabled(LogClient::LevelError)) {
        GrammarLog()->OutputString(LogClient::LevelError, u"Token Destructor called with %I64x  >>%hs<<",
                                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(token)),
                                   ConfigTokenName(code));
    }
    Release(token);
}

namespace {

// The slot of a text among the recent ones: its length and its first and last four
// characters, mixed (two loads instead of a pass over every character; texts that
// share a slot only cost an interning more).
std::size_t RecentSlot(std::u16string_view text, std::size_t slots) {
    uint64_t head = text.size(), tail = 0;
    if (text.size() >= 4) {
        std::memcpy(&head, text.data(), sizeof head);
        std::memcpy(&tail, text.data() + text.size() - 4, sizeof tail);
    } else {
        for (char16_t c : text) tail = (tail << 16) | c;
    }
    const uint64_t mixed = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ text.size();
    return static_cast<std::size_t>((mixed ^ (mixed >> 32)) % slots);
}

}  // namespace

const PString& ConfigParserBuilder::Intern(const ConfigToken* token) {
    uint32_t length = static_cast<uint32_t>(token->text.size());
    PString& slot = recent_[RecentSlot(token->text, kRecent)];
    if (slot.IsNull() || slot.View() != token->text) {
        Charge(InternedBytes(length), 0);
        if (++interned_ > maxTexts_ && !limitReached)
            LimitReached(ConfigParser::Refusal::Texts);
        slot = PString(token->text.data(), length);
    }
    return slot;
}

PString ConfigParserBuilder::ValueText(const ConfigToken* token) {
    if (!token->sunk) return Intern(token);
    const std::size_t at = RecentSlot(token->text, kRecent);
    if (!recent_[at].IsNull() && recent_[at].View() == token->text) return recent_[at];
    PString& slot = recentUnshared_[at];
    if (slot.IsNull() || slot.View() != token->text) {
        Charge(InternedBytes(token->text.size()), 0);
        if (++interned_ > maxTexts_ && !limitReached)
            LimitReached(ConfigParser::Refusal::Texts);
        slot = PString::Unshared(token->text);
    }
    return slot;
}

namespace {
// A working list kept from an earlier section or array when there is one (its room stays),
// else a new one with `room` reserved.
template <class List>
List* ReuseOrMake(std::vector<List*>& kept, std::size_t room) {
    if (kept.empty()) {
        auto* list = new List();
        list->reserve(room);
        return list;
    }
    List* list = kept.back();
    kept.pop_back();
    return list;
}
}  // namespace

ConfigNodeList* ConfigParserBuilder::NewList(ConfigData* first) {
    Charge(kChildrenBytes, 0);
    const bool reused = !freeLists_.empty();
    ConfigNodeList* list = ReuseOrMake(freeLists_, 8);
    if (!reused) Charge(list->capacity() * sizeof(ConfigData*), 0);
    return Append(list, first);
}

ConfigNodeList* ConfigParserBuilder::Append(ConfigNodeList* list, ConfigData* node) {
    if (!node) return list;  // a section that went to the sink
    // A full list grows into a block of twice its room (the old one goes, but the account
    // never subtracts). A growth that would pass the memory bound ends the parse instead,
    // so the account never passes the bound by a large block.
    if (list->size() == list->capacity()) {
        const std::size_t room = std::max<std::size_t>(8, 2 * list->capacity());
        const std::size_t grown = room * sizeof(ConfigData*);
        if (grown > maxBytes_ - std::min(bytes_, maxBytes_)) {
            if (!limitReached) LimitReached(ConfigParser::Refusal::Memory);
            delete node;
            return list;
        }
        list->reserve(room);
        Charge(grown, 0);
    }
    list->push_back(node);
    return list;
}

ConfigItemList* ConfigParserBuilder::NewItems(const ConfigItem& first) {
    ConfigItemList* items = ReuseOrMake(freeItemLists_, 16);
    items->push_back(first);
    return items;
}

ConfigToken* ConfigParserBuilder::Join(ConfigToken* first, ConfigToken* second) {
    if (!ValueFits(2 * (first->text.size() + second->text.size()))) {
        Release(second);  // the parse is over: the value stops growing
        return first;
    }
    if (first->text.data() != first->own.data() || first->own.size() != first->text.size()) {
        std::u16string joined;
        joined.reserve(first->text.size() + second->text.size());
        joined.assign(first->text);
        first->own.swap(joined);
    }
    first->own.append(second->text);
    first->text = first->own;
    Release(second);
    return first;
}

// ---------------------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------------------

void ConfigParserBuilder::SetVersion(ConfigToken* number) {
    // A number beyond the float range would be kept as an infinity, which no version line
    // holds (the line takes a decimal number only, and is written back as one): the file is
    // refused, and the version stays as it was.
    const float version = ToFloat(number->text);
    if (std::isinf(version)) {
        error = true;
        Report(number->line, u"The version number is beyond the range of a float.");
    } else {
        *version_ = version;
    }
    Release(number);
}

void ConfigParserBuilder::MoveToRoot(ConfigNodeList* list) {
    for (ConfigData* node : *list)
        if (node) root_->Append(node);
    list->clear();
    freeLists_.push_back(list);
}

ConfigData* ConfigParserBuilder::Named(ConfigData* node, ConfigToken* name) {
    node->name_ = Intern(name);
    Release(name);
    return node;
}

ConfigData* ConfigParserBuilder::Empty(ConfigToken* name) { return Named(NewNode(), name); }

ConfigData* ConfigParserBuilder::Section(ConfigToken* name, ConfigToken* base, ConfigNodeList* children) {
    Place place;
    if (sink_ && !closed_.empty()) {
        place = closed_.front();
        closed_.pop_front();
    }
    ConfigData* node = Named(NewNode(), name);
    if (base) {
        node->TakeString(PString(Intern(base)));
        Release(base);
    }
    try {
        node->TakeChildren(*children);
    } catch (...) {
        DeleteList(children);
        delete node;
        throw;
    }
    freeLists_.push_back(children);  // kept for the next section
    if (place.sink) {
        // Its nodes go back to the pool for the next one.
        std::unique_ptr<ConfigData> taken(node);
        sink_(*node, place.top);
        return nullptr;
    }
    return node;
}

ConfigData* ConfigParserBuilder::IntNode(ConfigToken* number) {
    if (WholeBeyondInt(number->text)) return FloatNode(number);
    auto* node = NewNode();
    *node << static_cast<int>(ToInt(number->text));
    Release(number);
    return node;
}

ConfigData* ConfigParserBuilder::FloatNode(ConfigToken* number) {
    auto* node = NewNode();
    *node << ToFloat(number->text);
    Release(number);
    return node;
}

float ConfigParserBuilder::Special(const ConfigToken* number, uint32_t bits) const {
    if (!number->text.empty() && number->text.front() == u'-') bits |= 0x80000000u;
    return std::bit_cast<float>(bits);
}

ConfigData* ConfigParserBuilder::SpecialNode(ConfigToken* number, uint32_t bits) {
    auto* node = NewNode();
    *node << Special(number, bits);
    Release(number);
    return node;
}

ConfigData* ConfigParserBuilder::BinaryNode(ConfigToken* digits) {
    std::u16string_view d = digits->text;
    // Charged at two bytes a byte, as when the bytes went through a copy: the bounds admit
    // the same files as before.
    Charge(d.size() + 16, 0);
    const std::size_t count = d.size() / 2;
    auto* node = NewNode();
    uint8_t* bytes;
    Bytes value = binaries_.Take(count, &bytes);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(HexValue(d[2 * i]) * 16 + HexValue(d[2 * i + 1]));
    node->SetBinary(std::move(value));
    Release(digits);
    return node;
}

ConfigData* ConfigParserBuilder::StringNode(ConfigToken* text) {
    auto* node = NewNode();
    node->TakeString(ValueText(text));
    Release(text);
    return node;
}

// An array element: its place in the array's block, and while the array is read its item
// (a text's also its token). Items and tokens are reused from array to array, so they count
// only where more of them are held at once than ever before in the parse.
void ConfigParserBuilder::ChargeItem(std::size_t place) {
    if (++items_ > itemsPeak_) {
        itemsPeak_ = items_;
        place += sizeof(ConfigItem) + sizeof(ConfigToken);
    }
    Charge(place, 1);
}

ConfigItem ConfigParserBuilder::IntItem(ConfigToken* number) {
    if (WholeBeyondInt(number->text)) return FloatItem(number);
    ChargeItem(sizeof(int32_t));
    ConfigItem item{10, ToInt(number->text), 0.0f, nullptr};
    Release(number);
    return item;
}

ConfigItem ConfigParserBuilder::FloatItem(ConfigToken* number) {
    ChargeItem(sizeof(float));
    ConfigItem item{5, 0, ToFloat(number->text), nullptr};
    Release(number);
    return item;
}

ConfigItem ConfigParserBuilder::SpecialItem(ConfigToken* number, uint32_t bits) {
    ChargeItem(sizeof(float));
    ConfigItem item{5, 0, Special(number, bits), nullptr};
    Release(number);
    return item;
}

ConfigItem ConfigParserBuilder::StringItem(ConfigToken* text) {
    ChargeItem(sizeof(PString));
    return ConfigItem{15, 0, 0.0f, text};
}

ConfigData* ConfigParserBuilder::ArrayNode(ConfigItemList* items) {
    // The array's type: the first item's, changed at the first item of another type when
    // that one is a string, or a float in an array that is not of strings.
    int type = items->front().type;
    for (std::size_t k = 1; k < items->size(); ++k) {
        int t = (*items)[k].type;
        if (t == type) continue;
        if (t == 15 || (type != 15 && t == 5)) type = t;
        break;
    }
    auto* node = NewNode();
    Charge(kBlockBytes, 0);
    int n = static_cast<int>(items->size());
    if (type == 10) {
        ints_.clear();
        for (const ConfigItem& it : *items)
            ints_.push_back(it.type == 10 ? it.i : it.type == 5 ? FloatToInt(it.f) : ToInt(it.token->text));
        node->SetIntArray(ints_.data(), n);
    } else if (type == 5) {
        floats_.clear();
        for (const ConfigItem& it : *items)
            floats_.push_back(it.type == 5 ? it.f : it.type == 10 ? static_cast<float>(it.i) : ToFloat(it.token->text));
        node->SetFloatArray(floats_.data(), n);
    } else {
        texts_.clear();
        for (const ConfigItem& it : *items) {
            if (it.type == 15) {
                texts_.push_back(Intern(it.token));
            } else {
                char16_t buf[512];
                int len = it.type == 10 ? FormatW(buf, 512, u"%d", it.i)
                                        : FormatW(buf, 512, u"%f", static_cast<double>(it.f));
                Charge(InternedBytes(static_cast<std::size_t>(len < 0 ? 0 : len)), 0);
                texts_.emplace_back(buf, static_cast<uint32_t>(len < 0 ? 0 : len));
            }
        }
        node->TakePStringArray(texts_);
    }
    DeleteItems(items);
    return node;
}

void ConfigParserBuilder::DeleteNode(ConfigData* node) { delete node; }

void ConfigParserBuilder::DeleteList(ConfigNodeList* list) {
    if (!list) return;
    for (ConfigData* node : *list) delete node;
    list->clear();
    freeLists_.push_back(list);
}

void ConfigParserBuilder::DeleteItems(ConfigItemList* items) {
    if (!items) return;
    for (const ConfigItem& it : *items) DeleteItem(it);
    items->clear();
    freeItemLists_.push_back(items);  // kept for the next array
}

void ConfigParserBuilder::DeleteItem(const ConfigItem& item) {
    --items_;
    Release(item.token);
}

// ---------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------

void ConfigParserBuilder::Report(int line, const char16_t* message) {
    if (!CoreLog()->IsEnabled(LogClient::LevelError)) return;
    char16_t where[1024];
    if (line != 0) FormatW(where, 1024, u"%s(%d): %s", fileName_.c_str(), line, message);
    else FormatW(where, 1024, u"%s: %s", fileName_.c_str(), message);
    CoreLog()->OutputString(LogClient::LevelError, u"ERROR: %s", where);
}

void ConfigParserBuilder::SyntaxError(int code, ConfigToken* token) {
    // After a refusal (a bound passed, a version beyond a float) the parse loop stops and the
    // grammar is fed the end of input early: the file did not end there, so that is not told.
    if (error) return;
    error = true;
    char16_t message[1024];
    if (token && token->name && code == kTokString) {
        std::u16string text(token->text);
        FormatW(message, 1024, u"Syntax error at %s.", text.c_str());
    } else {
        FormatW(message, 1024, u"Syntax error at %hs.", ConfigTokenName(code));
    }
    Report(token ? token->line : endLine, message);
}

void ConfigParserBuilder::GiveUp() {
    error = true;
    GrammarLog()->OutputString(LogClient::LevelError, u"Giving up.  Parser is hopelessly lost...");
}

void ConfigParserBuilder::StackOverflow() {
    GrammarLog()->OutputString(LogClient::LevelError, u"Giving up.  Parser stack overflow.");
}

void ConfigParserBuilder::Accepted() {
    if (GrammarLog()->IsEnabled(LogClient::LevelDiag))
        GrammarLog()->OutputString(LogClient::LevelDiag, u"Parsing complete");
}

}  // namespace Pyx
