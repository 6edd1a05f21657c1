/*
 * Answers member lookups straight from the files of a folder, with no index kept: each lookup or
 * listing goes to the disk again. Find sits on top of this, taking one sorted list of names when
 * opened and stepping an index through it, while paths are still resolved through the database at
 * the time they are asked for.
 */
#include "standins/PyxAssets/PyxResourceDatabase.h"

#include <algorithm>
#include <filesystem>

#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileFind.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

namespace {

namespace fs = std::filesystem;

fs::path Native(const std::u16string& text) { return fs::path(Pyx::OsPath(text)); }

// Keeps a lookup inside the folder: separators, a colon, "." and ".." are refused, and so is an
// empty name, which would stand for the folder itself.
bool PlainName(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string_view::npos &&
           name.find(u'\\') == std::u16string_view::npos && name.find(u':') == std::u16string_view::npos;
}

}  // namespace

// The engine opens "<database name>:<member>" paths inside the database's folder.
ResourceDatabase::ResourceDatabase(const PString& name, std::u16string folder) : name_(name), folder_(std::move(folder)) {
    // A null or one-character name is not mounted, though lookups through this object still work.
    if (!name_.IsNull() && name_.Length() >= 2) File::Mount(name_, folder_);
}

PString ResourceDatabase::GetLoadablePath(const char16_t* member) const {
    if (!member || !PlainName(member))
        return PString();
    std::error_code ec;
    fs::path p = Native(folder_) / Utf16ToUtf8(member);
    if (!fs::is_regular_file(p, ec))
        return PString();
    return PString(Utf8ToUtf16(p.string()).c_str());
}

bool ResourceDatabase::Matches(std::u16string_view pattern, std::u16string_view name) {
    return Pyx::File::Find::Match(pattern, name);
}

std::vector<std::u16string> ResourceDatabase::List(const char16_t* pattern) const {
    std::vector<std::u16string> out;
    if (!pattern)
        return out;
    std::error_code ec;
    // A listing error ends the loop quietly, and the names found so far are returned.
    for (fs::directory_iterator it(Native(folder_), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::u16string name = Utf8ToUtf16(it->path().filename().string());
        if (Matches(pattern, name))
            out.push_back(std::move(name));
    }
    // Directory order is unspecified, hence the sort. It compares code units, so "B.jpg" comes
    // before "a.jpg" although matching ignores case.
    std::sort(out.begin(), out.end());
    return out;
}

// The database pointer is borrowed and must stay valid until Close or the next Open. Closing first
// means a failed Open leaves no current member.
bool ResourceDatabase::Find::Open(const char16_t* pattern, const ResourceDatabase* database) {
    Close();
    if (!database)
        return false;
    database_ = database;
    matches_ = database->List(pattern);
    return !matches_.empty();
}

// With two matches the index goes 0 to 1 (true), then 1 to 2 (false), and stays at 2, where both
// getters answer null.
bool ResourceDatabase::Find::Next() {
    if (index_ >= matches_.size())
        return false;
    return ++index_ < matches_.size();
}

void ResourceDatabase::Find::Close() {
    database_ = nullptr;
    matches_.clear();
    index_ = 0;
}

PString ResourceDatabase::Find::GetName() const {
    return index_ < matches_.size() ? PString(matches_[index_].c_str()) : PString();
}

// The file is checked again here, so a member removed since Open gives null even though GetName
// still answers.
PString ResourceDatabase::Find::GetNameAndPath() const {
    return index_ < matches_.size() && database_ ? database_->GetLoadablePath(matches_[index_].c_str()) : PString();
}

}  // namespace Pyx
