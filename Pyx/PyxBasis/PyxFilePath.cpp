/*
 * Joins and splits paths purely as text: nothing here asks the disk whether a path exists. A file
 * name is what follows the last separator of either kind, and the operations that change the path
 * return it, so calls can be chained.
 */
#include "Pyx/PyxBasis/PyxFilePath.h"

#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::size_t LastSeparator(const std::u16string& text) { return text.find_last_of(u"\\/"); }

}  // namespace

File::Path& File::Path::AddPath(std::u16string_view part) {
    if (text_.empty()) {
        text_ = part;
        return *this;
    }
    bool leftEnds = IsSeparator(text_.back());
    bool rightStarts = !part.empty() && IsSeparator(part.front());
    if (leftEnds && rightStarts) {
        part.remove_prefix(1);
    } else if (!leftEnds && !rightStarts) {
        // The text's last separator wins, then the first one in `part`, then a backslash:
        // "Plugins" plus "Foo/x.dll" gives "Plugins/Foo/x.dll". An empty part still adds the
        // separator.
        std::size_t sep = LastSeparator(text_);
        char16_t use = sep != std::u16string::npos ? text_[sep] : u'\\';
        if (sep == std::u16string::npos) {
            std::size_t inPart = part.find_first_of(u"\\/");
            if (inPart != std::u16string_view::npos) use = part[inPart];
        }
        text_.push_back(use);
    }
    text_.append(part);
    return *this;
}

File::Path& File::Path::DelName(bool dropSeparator) {
    std::size_t sep = LastSeparator(text_);
    if (sep == std::u16string::npos) text_.clear();
    else text_.resize(dropSeparator ? sep : sep + 1);
    return *this;
}

std::u16string File::Path::GetFileName() const {
    std::size_t sep = LastSeparator(text_);
    return sep == std::u16string::npos ? text_ : text_.substr(sep + 1);
}

bool File::Path::IsExt(std::u16string_view ext) const {
    if (!ext.empty() && ext.front() == u'.') ext.remove_prefix(1);
    std::u16string name = GetFileName();
    // Searching the name alone keeps a dot in a folder, as in "a.b\c", from counting as an
    // extension.
    std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) return false;
    return WCompareNoCase(std::u16string_view(name).substr(dot + 1), ext) == 0;
}

}  // namespace Pyx
