// Pyx::File::Path: an engine path and the operations on it. Paths are Windows path texts
// (either separator, '\' or '/'); they are joined here and converted only when opened
// (OsPath). This is the one place that joins paths.
#pragma once

#include <string>
#include <string_view>

#include "Pyx/PyxBasis/PyxFile.h"

namespace Pyx {

class File::Path {
public:
    Path() = default;
    Path(const char16_t* text) : text_(text ? text : u"") {}  // NOLINT: paths are written as texts
    Path(std::u16string text) : text_(std::move(text)) {}     // NOLINT

    const std::u16string& Get() const { return text_; }
    operator const char16_t*() const { return text_.c_str(); }
    bool IsEmpty() const { return text_.empty(); }

    // Appends `part` with exactly one separator between the two: the separator the text
    // already uses (a backslash when it has none); no separator after an empty text.
    Path& AddPath(std::u16string_view part);
    // Removes the file name (the text after the last separator); with `dropSeparator` the
    // separator goes too, so "a\b\c.txt" becomes "a\b".
    Path& DelName(bool dropSeparator = false);
    // The text after the last separator.
    std::u16string GetFileName() const;
    // True when the file name's extension (after its last '.') is `ext` (given with or
    // without its '.'), ignoring the case of a-z.
    bool IsExt(std::u16string_view ext) const;
    // Names a new, empty, owner-only file "<prefix><random part>.tmp" in the temporary
    // folder (Pyx::CreateUniqueFile) and makes this path that file; false (path
    // unchanged) when none can be made.
    bool SetRandomTmpName(std::u16string_view prefix);

private:
    std::u16string text_;
};

}  // namespace Pyx
