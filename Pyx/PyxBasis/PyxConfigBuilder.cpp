#include "Pyx/PyxBasis/PyxConfigBuilder.h"

#include <bit>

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

// wcstol (base 0) and wcstod need terminated text.
int32_t ToInt(std::u16string_view text) {
    std::u16string t(text);
    return WcsToL(t.c_str(), nullptr, 0);
}

float ToFloat(std::u16string_view text) {
    std::u16string t(text);
    return DoubleToFloat(WcsToD(t.c_str(), nullptr));
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return c - u'A' + 10;
}

}  // namespace

ConfigParserBuilder::~ConfigParserBuilder() = default;

// ---------------------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------------------

ConfigToken* ConfigParserBuilder::MakeToken(int code, const ConfigParserCore& core) {
    ConfigToken* t;
    if (!free_.empty()) {
        t = free_.back();
        free_.pop_back();
    } else {
        t = &tokens_.emplace_back();
    }
    t->code = code;
    t->line = core.GetLine();
    t->name = false;
    if (!HasText(code)) {
        t->text = {};
    } else if (core.TokenTextIsStable()) {
        t->text = core.TokenText();
    } else {
        t->own.assign(core.TokenText());
        t->text = t->own;
    }
    return t;
}

void ConfigParserBuilder::Release(ConfigToken* token) {
    if (token) free_.push_back(token);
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

PString ConfigParserBuilder::Intern(const ConfigToken* token) const {
    return PString(token->text.data(), static_cast<uint32_t>(token->text.size()));
}

ConfigToken* ConfigParserBuilder::Join(ConfigToken* first, ConfigToken* second) {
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
    *version_ = ToFloat(number->text);
    Release(number);
}

void ConfigParserBuilder::MoveToRoot(ConfigNodeList* list) {
    for (ConfigData* node : *list) root_->Append(node);
    delete list;
}

ConfigData* ConfigParserBuilder::Named(ConfigData* node, ConfigToken* name) {
    node->name_ = Intern(name);
    Release(name);
    return node;
}

ConfigData* ConfigParserBuilder::Empty(ConfigToken* name) { return Named(new ConfigData(), name); }

ConfigData* ConfigParserBuilder::Section(ConfigToken* name, ConfigToken* base, ConfigNodeList* children) {
    ConfigData* node = Named(new ConfigData(), name);
    if (base) {
        *node << Intern(base);
        Release(base);
    }
    if (children->empty()) {
        delete children;
    } else {
        node->children_ = children;
    }
    return node;
}

ConfigData* ConfigParserBuilder::IntNode(ConfigToken* number) {
    auto* node = new ConfigData();
    *node << static_cast<int>(ToInt(number->text));
    Release(number);
    return node;
}

ConfigData* ConfigParserBuilder::FloatNode(ConfigToken* number) {
    auto* node = new ConfigData();
    *node << ToFloat(number->text);
    Release(number);
    return node;
}

float ConfigParserBuilder::Special(const ConfigToken* number, uint32_t bits) const {
    if (!number->text.empty() && number->text.front() == u'-') bits |= 0x80000000u;
    return std::bit_cast<float>(bits);
}

ConfigData* ConfigParserBuilder::SpecialNode(ConfigToken* number, uint32_t bits) {
    auto* node = new ConfigData();
    *node << Special(number, bits);
    Release(number);
    return node;
}

ConfigData* ConfigParserBuilder::BinaryNode(ConfigToken* digits) {
    std::u16string_view d = digits->text;
    std::vector<uint8_t> bytes(d.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(HexValue(d[2 * i]) * 16 + HexValue(d[2 * i + 1]));
    auto* node = new ConfigData();
    node->SetBinary(bytes.data(), static_cast<int>(bytes.size()));
    Release(digits);
    return node;
}

ConfigData* ConfigParserBuilder::StringNode(ConfigToken* text) {
    auto* node = new ConfigData();
    *node << Intern(text);
    Release(text);
    return node;
}

ConfigItem ConfigParserBuilder::IntItem(ConfigToken* number) {
    ConfigItem item{10, ToInt(number->text), 0.0f, nullptr};
    Release(number);
    return item;
}

ConfigItem ConfigParserBuilder::FloatItem(ConfigToken* number) {
    ConfigItem item{5, 0, ToFloat(number->text), nullptr};
    Release(number);
    return item;
}

ConfigItem ConfigParserBuilder::SpecialItem(ConfigToken* number, uint32_t bits) {
    ConfigItem item{5, 0, Special(number, bits), nullptr};
    Release(number);
    return item;
}

ConfigItem ConfigParserBuilder::StringItem(ConfigToken* text) { return ConfigItem{15, 0, 0.0f, text}; }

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
    auto* node = new ConfigData();
    int n = static_cast<int>(items->size());
    if (type == 10) {
        std::vector<int> v;
        v.reserve(items->size());
        for (const ConfigItem& it : *items)
            v.push_back(it.type == 10 ? it.i : it.type == 5 ? FloatToInt(it.f) : ToInt(it.token->text));
        node->SetIntArray(v.data(), n);
    } else if (type == 5) {
        std::vector<float> v;
        v.reserve(items->size());
        for (const ConfigItem& it : *items)
            v.push_back(it.type == 5 ? it.f : it.type == 10 ? static_cast<float>(it.i) : ToFloat(it.token->text));
        node->SetFloatArray(v.data(), n);
    } else {
        std::vector<PString> v;
        v.reserve(items->size());
        for (const ConfigItem& it : *items) {
            if (it.type == 15) {
                v.push_back(Intern(it.token));
            } else {
                char16_t buf[512];
                int len = it.type == 10 ? FormatW(buf, 512, u"%d", it.i)
                                        : FormatW(buf, 512, u"%f", static_cast<double>(it.f));
                v.emplace_back(buf, static_cast<uint32_t>(len < 0 ? 0 : len));
            }
        }
        node->SetPStringArray(v.data(), n);
    }
    DeleteItems(items);
    return node;
}

void ConfigParserBuilder::DeleteNode(ConfigData* node) { delete node; }

void ConfigParserBuilder::DeleteList(ConfigNodeList* list) {
    if (!list) return;
    for (ConfigData* node : *list) delete node;
    delete list;
}

void ConfigParserBuilder::DeleteItems(ConfigItemList* items) {
    if (!items) return;
    for (const ConfigItem& it : *items) DeleteItem(it);
    delete items;
}

void ConfigParserBuilder::DeleteItem(const ConfigItem& item) { Release(item.token); }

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
