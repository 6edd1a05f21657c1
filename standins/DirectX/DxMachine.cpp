/*
 * Turns fixture text into a DxMachine and answers library, export and format lookups. Load reads
 * the file and passes its text and folder to Parse, which splits each line at the equals sign and
 * hands key and value to ParseLine, which fills the matching field. The small readers above
 * ParseLine return an empty result for text they cannot read, so most branches can keep the
 * earlier value. Library names go through LibraryKey both when stored and when looked up; the two
 * sides must stay in step.
 */
#include "standins/DirectX/DxMachine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::dx {

namespace {

// Caps the items taken from one value and the indexes of numbered keys, so a huge number in the
// fixture cannot force a huge allocation.
constexpr std::size_t kMaxItems = 4096;
constexpr std::size_t kMaxText = 4096;

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    // Text of blanks alone has no first character to keep; returning here also means the search
    // for the last one below always succeeds.
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Libraries are found with or without their ".dll".
std::string LibraryKey(const std::string& name) {
    // Lower-casing comes first so that ".DLL" is recognised too: "D3D9.DLL" becomes "d3d9". A name
    // that is just ".dll" is kept whole, since cutting it would leave an empty key.
    std::string key = Pyx::AsciiLower(name);
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".dll") == 0) key.resize(key.size() - 4);
    return key;
}

std::string Bounded(const std::string& s) { return s.substr(0, kMaxText); }

// Splits at whitespace, so repeated blanks give no empty words; words past the limit are dropped.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w && out.size() < kMaxItems) out.push_back(w);
    return out;
}

// Unlike Words, this keeps empty fields: "1 | " gives "1" and "", and empty text gives one empty
// field. Callers rely on that when they check the exact number of fields.
std::vector<std::string> Fields(const std::string& s, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (out.size() < kMaxItems) {
        std::size_t end = s.find(separator, start);
        out.push_back(Trim(s.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// An unsigned number (decimal or 0x hex) that fits 32 bits; larger values clamp.
std::optional<uint32_t> Number(const std::string& text) {
    std::string t = Trim(text);
    // strtoull would accept a sign and wrap "-1" to a huge value, so signs are refused here; the
    // caps branch of ParseLine handles the minus itself.
    if (t.empty() || t[0] == '-' || t[0] == '+') return std::nullopt;
    // strtoull sets errno on overflow but does not reset it on success, so an old ERANGE would
    // otherwise be taken for this number's.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(t.c_str(), &end, 0);
    // Refuses text without digits and text with anything left after them, such as "12ab".
    if (end == t.c_str() || *end != '\0') return std::nullopt;
    // 5000000000 fits 64 bits but not 32, so it becomes 4294967295; a number too long even for 64
    // bits ends up the same through ERANGE.
    if (errno == ERANGE || v > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

std::optional<float> Real(const std::string& text) {
    std::string t = Trim(text);
    if (t.empty()) return std::nullopt;
    std::istringstream in(t);
    // The classic locale keeps the dot as decimal separator whatever the process locale is.
    in.imbue(std::locale::classic());
    double v = 0;
    // Reading must have stopped at the end of the text: "1.5" passes, "1.5x" stops at the x and is
    // refused.
    if (!(in >> v) || !in.eof()) return std::nullopt;
    if (!std::isfinite(v)) return std::nullopt;
    // Converting a double outside float's range is undefined, so 1e300 is first brought down to
    // the largest float.
    v = std::clamp(v, -static_cast<double>(std::numeric_limits<float>::max()),
                   static_cast<double>(std::numeric_limits<float>::max()));
    return static_cast<float>(v);
}

// Any nonzero number is true. Callers pass the field's present value as fallback, so unreadable
// text changes nothing.
bool Flag(const std::string& text, bool fallback) {
    auto n = Number(text);
    return n ? *n != 0 : fallback;
}

// "a.b.c.d" with 16-bit parts into the two 32-bit halves.
bool Version(const std::string& text, uint32_t& high, uint32_t& low) {
    std::vector<std::string> parts = Fields(text, '.');
    if (parts.size() != 4) return false;
    uint32_t p[4];
    for (int i = 0; i < 4; ++i) {
        auto n = Number(parts[i]);
        if (!n || *n > 0xFFFF) return false;
        p[i] = *n;
    }
    high = (p[0] << 16) | p[1];
    low = (p[2] << 16) | p[3];
    return true;
}

// Unknown formats are dropped one by one, so a single bad word does not spoil the rest; the set
// may end up empty.
std::set<uint32_t> FormatSet(const std::string& text) {
    std::set<uint32_t> out;
    for (const std::string& w : Words(text))
        if (auto f = ParseFormat(w)) out.insert(*f);
    return out;
}

// Applies one line to the machine. Key prefixes are matched with exact case, and a key that fits
// no branch is ignored. Exact keys that share a prefix with a family, such as "dxdiag.available",
// must be tested before that family.
void ParseLine(DxMachine& m, const std::string& key, const std::string& value, const std::string& folder) {
    auto starts = [&](const char* prefix) { return key.rfind(prefix, 0) == 0; };
    auto after = [&](const char* prefix) { return key.substr(std::char_traits<char>::length(prefix)); };
    auto index = [&](const char* prefix) -> std::optional<std::size_t> {
        auto n = Number(after(prefix));
        if (!n || *n >= kMaxItems) return std::nullopt;
        return *n;
    };
    // Grows the list with default entries up to index i, so numbered keys may come in any order
    // and leave gaps. Callers check index and fields first, so a rejected line does not lengthen
    // the list.
    auto at = [](auto& list, std::size_t i) -> auto& {
        if (list.size() <= i) list.resize(i + 1);
        return list[i];
    };

    if (starts("library.")) {
        // Erasing lets a later "none" undo an earlier line. An empty value instead stores a
        // library that is present but exports nothing.
        if (value == "none") {
            m.libraries.erase(LibraryKey(after("library.")));
            return;
        }
        std::set<std::string> exports;
        for (const std::string& w : Words(value)) exports.insert(w);
        m.libraries[LibraryKey(after("library."))] = std::move(exports);
    } else if (key == "d3d9.interface") m.d3dInterface = Flag(value, m.d3dInterface);
    else if (key == "d3d9.identifier") m.d3dIdentifier = Flag(value, m.d3dIdentifier);
    else if (key == "adapter.driver") m.adapter.driver = value.substr(0, 511);
    else if (key == "adapter.description") m.adapter.description = value.substr(0, 511);
    else if (key == "adapter.devicename") m.adapter.deviceName = value.substr(0, 31);
    else if (key == "adapter.version") Version(value, m.adapter.driverVersionHigh, m.adapter.driverVersionLow);
    else if (key == "adapter.vendor") m.adapter.vendorId = Number(value).value_or(m.adapter.vendorId);
    else if (key == "adapter.device") m.adapter.deviceId = Number(value).value_or(m.adapter.deviceId);
    else if (key == "adapter.subsys") m.adapter.subSysId = Number(value).value_or(m.adapter.subSysId);
    else if (key == "adapter.revision") m.adapter.revision = Number(value).value_or(m.adapter.revision);
    else if (key == "adapter.whql") m.adapter.whqlLevel = Number(value).value_or(m.adapter.whqlLevel);
    else if (key == "adapter.monitor") m.monitor = Number(value).value_or(m.monitor);
    else if (starts("caps.")) {
        if (const CapsField* f = FindCapsField(after("caps."))) {
            if (f->integer) {
                // Signed fields of the record may be written negative.
                std::string t = Trim(value);
                if (!t.empty() && t[0] == '-') {
                    // The magnitude is capped at 2^31, then negated in 64 bits and stored as two's
                    // complement: "-5" becomes 0xFFFFFFFB, and anything below -2147483648 becomes
                    // 0x80000000.
                    if (auto n = Number(t.substr(1))) m.caps.*(f->integer) = static_cast<uint32_t>(-static_cast<int64_t>(std::min<uint32_t>(*n, 0x80000000u)));
                } else if (auto n = Number(t)) {
                    m.caps.*(f->integer) = *n;
                }
            } else if (auto r = Real(value)) {
                m.caps.*(f->real) = *r;
            }
        }
    } else if (starts("modes.")) {
        auto format = ParseFormat(after("modes."));
        if (!format) return;
        std::vector<DxMode> modes;
        for (const std::string& w : Words(value)) {
            DxMode mode;
            // "1024x768" splits at index 4 into 1024 and 768. A word without an x, or with an
            // unreadable side, is still added, marked unreadable, so the modes after it keep their
            // index.
            std::size_t x = w.find('x');
            auto width = x == std::string::npos ? std::nullopt : Number(w.substr(0, x));
            auto height = x == std::string::npos ? std::nullopt : Number(w.substr(x + 1));
            if (width && height) mode.width = *width, mode.height = *height;
            else mode.readable = false;
            modes.push_back(mode);
        }
        m.modes[*format] = std::move(modes);
    } else if (starts("backbuffer.")) {
        // The display format gets an entry even when no back buffer could be read, and
        // CheckDeviceFormat then still accepts it as an adapter format.
        if (auto format = ParseFormat(after("backbuffer."))) m.backBuffers[*format] = FormatSet(value);
    } else if (starts("format.")) {
        m.formats[Pyx::AsciiLower(after("format."))] = FormatSet(value);
    } else if (key == "depthmatch") m.depthMatch = FormatSet(value);
    else if (key == "multisample") {
        // Cleared first because a later line replaces the set rather than adding to it; numbers
        // above 16 are dropped, not clamped.
        m.multisample.clear();
        for (const std::string& w : Words(value))
            if (auto n = Number(w); n && *n <= 16) m.multisample.insert(*n);
    } else if (key == "d3dx.check") m.d3dxCheck = Flag(value, m.d3dxCheck);
    else if (key == "ddraw.create") m.ddrawCreate = Flag(value, m.ddrawCreate);
    else if (key == "ddraw.cooperative") m.ddrawCooperative = Flag(value, m.ddrawCooperative);
    else if (key == "ddraw.agp") {
        std::vector<std::string> w = Words(value);
        auto total = w.size() == 2 ? Number(w[0]) : std::nullopt;
        auto free = w.size() == 2 ? Number(w[1]) : std::nullopt;
        // Both numbers are needed; otherwise the pair stays as it was, and if it was never set the
        // memory query fails.
        if (total && free) m.ddrawAgp = std::make_pair(*total, *free);
    } else if (starts("ddraw.device.")) {
        auto i = index("ddraw.device.");
        std::vector<std::string> f = Fields(value, '|');
        if (!i || f.size() != 2) return;
        DxDrawDevice& d = at(m.ddrawDevices, *i);
        d.monitor = Number(f[0]).value_or(0);
        d.driverName = f[1].substr(0, 511);
    } else if (starts("display.")) {
        auto i = index("display.");
        std::vector<std::string> f = Fields(value, '|');
        if (!i || f.size() != 3) return;
        DxDisplayDevice& d = at(m.displays, *i);
        d.name = f[0].substr(0, 31);
        d.id = f[1].substr(0, 127);
        d.flags = Number(f[2]).value_or(0);
    } else if (key == "dxdiag.available") m.dxdiagAvailable = Flag(value, m.dxdiagAvailable);
    else if (key == "dxdiag.init") m.dxdiagInit = Flag(value, m.dxdiagInit);
    else if (starts("dxdiag.")) {
        std::string rest = after("dxdiag.");
        // The last dot parts container from property: "DxDiag_DisplayDevices.0.name" gives the
        // path "DxDiag_DisplayDevices.0" and the property "name".
        std::size_t dot = rest.rfind('.');
        if (dot == std::string::npos) return;
        DxProperty p;
        // Only the first colon separates type from content, so a bstr text may hold colons, and
        // blanks after that colon are kept. Without a colon the type is empty and the line is
        // ignored.
        std::size_t colon = value.find(':');
        std::string type = Pyx::AsciiLower(value.substr(0, colon == std::string::npos ? 0 : colon));
        std::string content = colon == std::string::npos ? "" : value.substr(colon + 1);
        if (type == "bstr") p.type = VarType::Bstr, p.text = Bounded(content);
        else if (type == "ui4" || type == "i4" || type == "bool") {
            auto n = Number(content);
            if (!n) return;
            p.type = type == "ui4" ? VarType::UI4 : type == "i4" ? VarType::I4 : VarType::Bool;
            p.number = *n;
        } else {
            return;
        }
        // The container entry is created only once the property is valid; GetChildContainer treats
        // any stored path as an existing container.
        m.dxdiag[rest.substr(0, dot)][rest.substr(dot + 1)] = std::move(p);
    } else if (key == "wmi.available") m.wmiAvailable = Flag(value, m.wmiAvailable);
    else if (key == "wmi.connect") m.wmiConnect = Flag(value, m.wmiConnect);
    else if (starts("wmi.controller.")) {
        auto i = index("wmi.controller.");
        std::vector<std::string> f = Fields(value, '|');
        if (!i || f.size() != 2) return;
        DxVideoController& c = at(m.controllers, *i);
        c.pnpDeviceId = f[0].substr(0, 511);
        c.adapterRam = f[1] == "-" ? std::nullopt : Number(f[1]);
    } else if (key == "system.folder") {
        std::filesystem::path p(value);
        // With folder "/fix/a", the value "../sys" becomes "/fix/a/../sys" and is then normalised
        // to "/fix/sys". An empty value clears the folder instead of pointing at the fixture's
        // own.
        if (p.is_relative() && !folder.empty() && !value.empty()) p = std::filesystem::path(folder) / p;
        m.systemFolder = value.empty() ? "" : p.lexically_normal().string().substr(0, kMaxText);
    } else if (starts("file.")) {
        std::string rest = after("file.");
        // The file name may hold dots; the attribute is the last component.
        std::size_t dot = rest.rfind('.');
        if (dot == std::string::npos || dot == 0) return;
        std::string name = Pyx::AsciiLower(rest.substr(0, dot)), attribute = rest.substr(dot + 1);
        // Lines for the same file add to one record, whatever their order; "file.d3d9.dll.version"
        // goes to the record "d3d9.dll".
        DxFileInfo& file = m.files[name];
        if (attribute == "version") {
            if (Pyx::AsciiLower(value) == "none") file.hasVersion = false;
            else file.hasVersion = Version(value, file.versionMS, file.versionLS);
        } else if (attribute == "translation") {
            std::vector<std::string> w = Words(value);
            char* end = nullptr;
            if (w.size() != 2) return;
            unsigned long lang = std::strtoul(w[0].c_str(), &end, 16);
            unsigned long page = std::strtoul(w[1].c_str(), &end, 16);
            // Clamping before the narrowing cast makes 10409 hex become FFFF; the cast alone would
            // cut it to 0409.
            file.language = static_cast<uint16_t>(std::min<unsigned long>(lang, 0xFFFF));
            file.codePage = static_cast<uint16_t>(std::min<unsigned long>(page, 0xFFFF));
        } else {
            file.strings[attribute] = Bounded(value);
        }
    }
}

}  // namespace

std::optional<uint32_t> ParseFormat(const std::string& text) {
    std::string t = Trim(text);
    if (t.rfind("D3DFMT_", 0) == 0) t = t.substr(7);
    // Skips the seven characters of "D3DFMT_" in the table's names, since the prefix was already
    // removed from the text. Names are compared with exact case and tried before the numeric form.
    for (const NamedValue& f : FormatNames())
        if (t == f.name + 7) return f.value;
    return Number(t);
}

bool DxMachine::HasLibrary(const std::string& name) const { return libraries.count(LibraryKey(name)) != 0; }

// The library name is matched without regard to case or ".dll", but the export name must match
// exactly.
bool DxMachine::HasExport(const std::string& library, const std::string& name) const {
    auto it = libraries.find(LibraryKey(library));
    return it != libraries.end() && it->second.count(name) != 0;
}

DxMachine DxMachine::Parse(const std::string& text, const std::string& folder) {
    DxMachine m;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        // Splits at the first equals sign, so a value may contain more of them; a line without one
        // is skipped.
        std::size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        ParseLine(m, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)), folder);
    }
    return m;
}

DxMachine DxMachine::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return DxMachine{};
    std::ostringstream text;
    text << in.rdbuf();
    // The fixture's own folder goes along so that a relative system folder does not depend on the
    // working directory.
    return Parse(text.str(), std::filesystem::path(path).parent_path().string());
}

std::shared_ptr<const DxMachine> DxMachine::FromEnvironment() {
    const char* path = std::getenv("VELMORA_DIRECTX_MACHINE");
    // An unset and an empty variable count the same. Each call reads the file again and builds a
    // separate machine, so callers that must agree should share one pointer.
    return std::make_shared<const DxMachine>(path && *path ? Load(path) : DxMachine{});
}

}  // namespace velmora::dx
