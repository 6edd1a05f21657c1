// Resource database stand-in: a named database whose members are the files of
// one folder (the packed archives of the engine are plain folders here).
// GetLoadablePath answers the path from which a member can be loaded, or an
// empty text when the database has no such member; member names are plain
// names (a name with a folder part, "." or ".." is refused). Find walks the
// members whose names match a pattern with * and ? (letter case ignored), in
// name order. Making a database mounts its name (Pyx::File::Mount), so
// "<name>:<member>" paths open the member.
#pragma once

#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"

namespace Pyx {

class ResourceDatabase {
public:
    // `folder` is a path text (either slash).
    ResourceDatabase(const PString& name, std::u16string folder);

    const PString& GetName() const { return name_; }
    const std::u16string& GetFolder() const { return folder_; }
    PString GetLoadablePath(const char16_t* member) const;
    bool Exists(const char16_t* member) const { return !GetLoadablePath(member).IsNull(); }
    // Member names matching the pattern, in name order.
    std::vector<std::u16string> List(const char16_t* pattern) const;

    static bool Matches(std::u16string_view pattern, std::u16string_view name);

    class Find {
    public:
        // True when at least one member matched; the first is current.
        bool Open(const char16_t* pattern, const ResourceDatabase* database);
        // Moves to the next match; false at the end.
        bool Next();
        void Close();
        // Name of the current member, or null.
        PString GetName() const;
        // Loadable path of the current member, or null.
        PString GetNameAndPath() const;

    private:
        const ResourceDatabase* database_ = nullptr;
        std::vector<std::u16string> matches_;
        std::size_t index_ = 0;
    };

private:
    PString name_;
    std::u16string folder_;
};

}  // namespace Pyx
