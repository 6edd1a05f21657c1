#include "platform/RegistryFile.h"

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/PercentText.h"

namespace velmora::platform {
namespace {

constexpr std::string_view kHeader = "VelmoraRegistry 1";

bool SameName(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && Pyx::WCompareNoCase(a, b) == 0;
}

void Escape(std::u16string_view text, std::string& out) {
    out += PercentEncode(Pyx::Utf16ToUtf8(text), PrintableByte);
}

std::optional<std::u16string> Unescape(std::string_view field) {
    auto bytes = PercentDecode(field, PrintableByte);
    if (!bytes) return std::nullopt;
    return Pyx::Utf8ToUtf16(*bytes);
}

// Splits a line at TABs into exactly `count` fields.
bool SplitFields(std::string_view line, size_t count, std::string_view* fields) {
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

const RegistryValue* RegistryKey::Find(std::u16string_view name) const {
    for (const auto& v : values)
        if (SameName(v.name, name)) return &v;
    return nullptr;
}

void RegistryKey::Set(RegistryValue value) {
    for (auto& v : values) {
        if (SameName(v.name, value.name)) {
            value.name = v.name;  // keep the case first written
            v = std::move(value);
            return;
        }
    }
    values.push_back(std::move(value));
}

bool RegistryKey::Erase(std::u16string_view name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (SameName(it->name, name)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

RegistryKey* RegistryData::FindKey(std::u16string_view path) {
    for (auto& k : keys)
        if (SameName(k.path, path)) return &k;
    return nullptr;
}

const RegistryKey* RegistryData::FindKey(std::u16string_view path) const {
    return const_cast<RegistryData*>(this)->FindKey(path);
}

RegistryKey& RegistryData::AddKey(std::u16string_view path) {
    if (RegistryKey* k = FindKey(path)) return *k;
    keys.push_back(RegistryKey{std::u16string(path), {}});
    return keys.back();
}

bool RegistryData::KeyExists(std::u16string_view path) const {
    if (path.empty()) return true;  // the root always exists
    for (const auto& k : keys) {
        if (SameName(k.path, path)) return true;
        if (k.path.size() > path.size() && k.path[path.size()] == u'\\' &&
            SameName(std::u16string_view(k.path).substr(0, path.size()), path))
            return true;
    }
    return false;
}

std::string EncodeRegistry(const RegistryData& data) {
    std::string out(kHeader);
    out += '\n';
    for (const auto& key : data.keys) {
        out += "K\t";
        Escape(key.path, out);
        out += '\n';
        for (const auto& v : key.values) {
            out += v.type == RegistryValue::Type::String ? "S\t" : "D\t";
            Escape(v.name, out);
            out += '\t';
            if (v.type == RegistryValue::Type::String) {
                Escape(v.text, out);
            } else {
                out += Hex8(v.dword);
            }
            out += '\n';
        }
    }
    return out;
}

std::optional<RegistryData> DecodeRegistry(std::string_view text) {
    RegistryData data;
    RegistryKey* current = nullptr;
    bool first = true;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (first) {
            if (line != kHeader) return std::nullopt;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        std::string_view f[3];
        if (line[0] == 'K') {
            if (!SplitFields(line, 2, f) || f[0] != "K") return std::nullopt;
            auto path = Unescape(f[1]);
            if (!path) return std::nullopt;
            current = &data.AddKey(*path);
        } else if (line[0] == 'S' || line[0] == 'D') {
            if (!current || !SplitFields(line, 3, f) || f[0].size() != 1) return std::nullopt;
            auto name = Unescape(f[1]);
            if (!name) return std::nullopt;
            RegistryValue v;
            v.name = std::move(*name);
            if (line[0] == 'S') {
                auto value = Unescape(f[2]);
                if (!value) return std::nullopt;
                v.type = RegistryValue::Type::String;
                v.text = std::move(*value);
            } else {
                auto dword = ParseHex32(f[2]);
                if (!dword) return std::nullopt;
                v.type = RegistryValue::Type::Dword;
                v.dword = *dword;
            }
            current->Set(std::move(v));
        } else {
            return std::nullopt;
        }
    }
    if (first) return std::nullopt;  // not even a header
    return data;
}

}  // namespace velmora::platform
