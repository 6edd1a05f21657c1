// Pyx::File::Find: the entries of one folder whose names match a pattern.
//
// The pattern is a Windows path text whose last part may hold the wildcards '*' (any run)
// and '?' (any one character), as "Plugins\Foo\*.dll"; letters a-z match either case, as on
// the original platform, and "*.*" matches every name. Files and folders are listed in name
// order; "." and ".." are left out. GetNameAndPath gives the pattern's folder part followed
// by the entry's name, in the pattern's own spelling.
#pragma once

#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxFile.h"

namespace Pyx {

class File::Find {
public:
    // True when something matched; the first match is then current.
    bool Open(const char16_t* pattern);
    // Moves to the next match; false at the end.
    bool Next();
    const std::u16string& GetName() const { return names_[index_]; }
    std::u16string GetNameAndPath() const { return folder_ + names_[index_]; }
    void Close();

    // Wildcard match of one name against one pattern part.
    static bool Match(std::u16string_view pattern, std::u16string_view name);

private:
    std::u16string folder_;
    std::vector<std::u16string> names_;
    std::size_t index_ = 0;
};

}  // namespace Pyx
