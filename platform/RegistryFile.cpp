/*
 * Translates between the text form of a root and RegistryData, and does the lookups on that data.
 * Decoding builds the result through the same AddKey and Set that the store uses for changes, so
 * repeated keys and names merge by the same rules. Bytes that are not UTF-8 travel beside the
 * readable text: Unescape keeps them, Escape prefers them, and a newly set value drops them.
 */
#include "platform/RegistryFile.h"

#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxPercentText.h"

namespace velmora::platform {
namespace {

// Compared with the whole first line, so a different number or a trailing CR makes the file
// malformed.
constexpr std::string_view kHeader = "VelmoraRegistry 1";

bool SameName(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && Pyx::WCompareNoCase(a, b) == 0;
}

// Writes the stored bytes when there are any, else the text as UTF-8.
void Escape(std::u16string_view text, const std::string& stored, std::string& out) {
    // The byte test must be the same one Unescape passes to the decoder, or the encoder could
    // write raw bytes that the decoder then refuses.
    out += Pyx::PercentEncode(stored.empty() ? Pyx::Utf16ToUtf8(text) : stored, Pyx::PrintableByte);
}

struct Field {
    std::u16string text;
    std::string stored;  // the bytes, when they are not valid UTF-8
};

std::optional<Field> Unescape(std::string_view field) {
    auto bytes = Pyx::PercentDecode(field, Pyx::PrintableByte);
    if (!bytes) return std::nullopt;
    Field f{Pyx::Utf8ToUtf16(*bytes), {}};
    // Invalid bytes show up by not surviving the trip back: 61 80 62 reads as "a", U+FFFD, "b",
    // which encodes to five bytes instead of three, so the three are kept. A genuine U+FFFD in the
    // file comes back equal and needs no copy.
    if (Pyx::Utf16ToUtf8(f.text) != *bytes) f.stored = std::move(*bytes);
    return f;
}

// Splits a line at TABs into exactly `count` fields.
bool SplitFields(std::string_view line, size_t count, std::string_view* fields) {
    // The last field takes the rest of the line and must hold no TAB. For count 2, "K<TAB>a<TAB>b"
    // leaves "a<TAB>b" as the last field and is refused, while "S<TAB>n<TAB>" with count 3 gives
    // an empty third field.
    for (size_t i = 0; i < count; ++i) {
        size_t tab = line.find('\t');
        if (i + 1 == count) {
            if (tab != std::string_view::npos) return false;
            fields[i] = line;
        } else {
            if (tab == std::string_view::npos) return false;
            fields[i] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        }
    }
    return true;
}

}  // namespace

// The pointer refers into the vector and is good only until values are added or erased.
const RegistryValue* RegistryKey::Find(std::u16string_view name) const {
    for (const auto& v : values)
        if (SameName(v.name, name)) return &v;
    return nullptr;
}

void RegistryKey::Set(RegistryValue value) {
    for (auto& v : values) {
        if (SameName(v.name, value.name)) {
            value.name = v.name;  // keep the case first written
            // The stored bytes must stay with the name they belong to; without them the next save
            // would write U+FFFD in their place. The stored bytes of the old text are meant to go,
            // and do so with the assignment below.
            value.storedName = v.storedName;
            v = std::move(value);
            return;
        }
    }
    values.push_back(std::move(value));
}

bool RegistryKey::Erase(std::u16string_view name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (SameName(it->name, name)) {
            // Erasing invalidates the iterator, so the loop must end here.
            values.erase(it);
            return true;
        }
    }
    return false;
}

// Finds only keys with a record of their own; a key that exists merely because a deeper one does
// gives null, which callers must expect.
RegistryKey* RegistryData::FindKey(std::u16string_view path) {
    for (auto& k : keys)
        if (SameName(k.path, path)) return &k;
    return nullptr;
}

const RegistryKey* RegistryData::FindKey(std::u16string_view path) const {
    // Casting const away is sound because the other overload only searches.
    return const_cast<RegistryData*>(this)->FindKey(path);
}

RegistryKey& RegistryData::AddKey(std::u16string_view path) {
    if (RegistryKey* k = FindKey(path)) return *k;
    // Adding may move the vector's contents, so pointers and references to keys obtained earlier
    // are invalid after this.
    keys.push_back(RegistryKey{std::u16string(path), {}, {}});
    return keys.back();
}

bool RegistryData::KeyExists(std::u16string_view path) const {
    if (path.empty()) return true;  // the root always exists
    for (const auto& k : keys) {
        if (SameName(k.path, path)) return true;
        // The length test guards the index, and the backslash test keeps a mere prefix from
        // matching: "Software\velmoraLaunch" has 22 characters, and in "Software\velmoraLauncher"
        // position 22 is "e", so it is not a parent.
        if (k.path.size() > path.size() && k.path[path.size()] == u'\\' &&
            SameName(std::u16string_view(k.path).substr(0, path.size()), path))
            return true;
    }
    return false;
}

bool StorableText(std::u16string_view text) { return Pyx::Utf8ToUtf16(Pyx::Utf16ToUtf8(text)) == text; }

std::string EncodeRegistry(const RegistryData& data) {
    std::string out(kHeader);
    out += '\n';
    for (const auto& key : data.keys) {
        out += "K\t";
        Escape(key.path, key.storedPath, out);
        out += '\n';
        for (const auto& v : key.values) {
            out += v.type == RegistryValue::Type::String ? "S\t" : "D\t";
            Escape(v.name, v.storedName, out);
            out += '\t';
            if (v.type == RegistryValue::Type::String) {
                Escape(v.text, v.storedText, out);
            } else {
                out += Pyx::Hex8(v.dword);
            }
            out += '\n';
        }
    }
    return out;
}

std::optional<RegistryData> DecodeRegistry(std::string_view text) {
    RegistryData data;
    // Points into data.keys, which may move when a key is added. It stays good because the one
    // line that adds keys also sets it anew.
    RegistryKey* current = nullptr;
    bool first = true;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a line feed is accepted and uses up the rest of the text.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (first) {
            if (line != kHeader) return std::nullopt;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        std::string_view f[3];
        if (line[0] == 'K') {
            // The first character only picks the branch; a tag such as "KX" gets this far and is
            // refused by the comparison.
            if (!SplitFields(line, 2, f) || f[0] != "K") return std::nullopt;
            auto path = Unescape(f[1]);
            if (!path) return std::nullopt;
            // A key line repeated later in the file reopens the first record, so its values join
            // the ones already there.
            current = &data.AddKey(path->text);
            if (current->storedPath.empty()) current->storedPath = std::move(path->stored);
        } else if (line[0] == 'S' || line[0] == 'D') {
            if (!current || !SplitFields(line, 3, f) || f[0].size() != 1) return std::nullopt;
            auto name = Unescape(f[1]);
            if (!name) return std::nullopt;
            RegistryValue v;
            v.name = std::move(name->text);
            v.storedName = std::move(name->stored);
            if (line[0] == 'S') {
                auto value = Unescape(f[2]);
                if (!value) return std::nullopt;
                v.type = RegistryValue::Type::String;
                v.text = std::move(value->text);
                v.storedText = std::move(value->stored);
            } else {
                auto dword = Pyx::ParseHex32(f[2]);
                if (!dword) return std::nullopt;
                v.type = RegistryValue::Type::Dword;
                v.dword = *dword;
            }
            // When a name occurs twice under a key, the later value wins but keeps the place and
            // spelling of the first.
            current->Set(std::move(v));
        } else {
            return std::nullopt;
        }
    }
    // Only an empty text gets here with first still set. The store treats an empty file as an
    // empty store before calling this.
    if (first) return std::nullopt;  // not even a header
    return data;
}

}  // namespace velmora::platform
