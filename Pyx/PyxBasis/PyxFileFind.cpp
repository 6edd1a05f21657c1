/*
 * Lists a folder once and then walks the result. Open reads the entries, keeps the names that
 * Match accepts and sorts them; Next only moves an index through that stored list, so later
 * changes in the folder are not seen until Open runs again. A current name exists only after Open
 * has returned true.
 */
#include "Pyx/PyxBasis/PyxFileFind.h"

#include <algorithm>
#include <dirent.h>

#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

bool File::Find::Match(std::u16string_view pattern, std::u16string_view name) {
    if (pattern == u"*.*") return true;
    // Iterative wildcard matching with one back-tracking point for the last '*'.
    std::size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            // For "a*bc" against "abbc", the star first takes nothing and "b" matches, but "c"
            // fails on the second "b"; the retry lets the star take one more character, and "bc"
            // then fits.
            star = p++;
            mark = n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

bool File::Find::Open(const char16_t* pattern) {
    Close();
    std::u16string text = pattern ? pattern : u"";
    std::size_t sep = text.find_last_of(u"\\/");
    folder_ = sep == std::u16string::npos ? std::u16string() : text.substr(0, sep + 1);
    std::u16string part = sep == std::u16string::npos ? text : text.substr(sep + 1);
    if (part.empty()) return false;
    // folder_ stays empty here, so a pattern without a folder searches "." but yields bare names.
    std::string os = OsPath(folder_.empty() ? std::u16string(u".") : folder_);
    DIR* dir = ::opendir(os.c_str());
    if (!dir) return false;
    while (dirent* e = ::readdir(dir)) {
        std::string raw = e->d_name;
        if (raw == "." || raw == "..") continue;
        std::u16string name = Utf8ToUtf16(raw);
        if (Match(part, name)) names_.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names_.begin(), names_.end());
    return !names_.empty();
}

bool File::Find::Next() {
    if (index_ + 1 >= names_.size()) return false;
    ++index_;
    return true;
}

void File::Find::Close() {
    names_.clear();
    folder_.clear();
    index_ = 0;
}

}  // namespace Pyx
