// Writing an option set back out in the raw form the engine reads from an
// options file: "-name" for a flag, "-name=value" for the first value and
// "+name=value" for each further one, one entry a line. A value that is empty
// or holds a blank is quoted; a double quote cannot be carried by the raw form
// (quotes group, and are removed when read) and is left out of the value. The
// file's own encoding is kept (UTF-16 files get their byte-order mark).
#include <set>

#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

namespace {

std::set<std::u16string> LeaveOutKeys(const char16_t* leaveOut) {
    std::set<std::u16string> keys;
    if (!leaveOut) return keys;
    std::u16string cur;
    auto flush = [&] {
        std::size_t b = cur.find_first_not_of(u" \t");
        std::size_t e = cur.find_last_not_of(u" \t");
        if (b != std::u16string::npos) {
            keys.insert(AsciiLower(std::u16string_view(cur).substr(b, e - b + 1)));
        }
        cur.clear();
    };
    for (const char16_t* p = leaveOut; *p; ++p) {
        if (*p == u',')
            flush();
        else
            cur.push_back(*p);
    }
    flush();
    return keys;
}

std::u16string RawValue(const std::u16string& value) {
    std::u16string v;
    bool quote = value.empty();
    for (char16_t c : value) {
        if (c == u'"') continue;
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') quote = true;
        v.push_back(c);
    }
    return quote ? u"\"" + v + u"\"" : v;
}

}  // namespace

std::u16string Options::DumpText(const char16_t* leaveOut) const {
    const std::set<std::u16string> skip = LeaveOutKeys(leaveOut);
    std::u16string out;
    for (const auto& [key, entry] : options_) {
        if (skip.count(key)) continue;
        if (entry.values.empty()) {
            out += u"-" + entry.name + u"\n";
            continue;
        }
        for (std::size_t i = 0; i < entry.values.size(); ++i)
            out += (i == 0 ? u"-" : u"+") + entry.name + u"=" + RawValue(entry.values[i]) + u"\n";
    }
    return out;
}

void Options::DumpToFile(File& file, const char16_t* leaveOut) const {
    // A UTF-16 file starts with its byte-order mark, so that a reader (ReadText)
    // tells it from UTF-8.
    if (file.GetEncoding() == File::kEncodingUtf16 && file.GetPosition() == 0) {
        const uint8_t bom[2] = {0xFF, 0xFE};
        file.Write(bom, 1, 2);
    }
    const std::u16string text = DumpText(leaveOut);
    if (!text.empty()) file.WriteLine(text.c_str());
}

}  // namespace Pyx
