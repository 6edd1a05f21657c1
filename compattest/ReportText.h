// The text of the diagnostic report: sections of "name : value" entries.
//
// A section is a line of '-' as long as its title, the title, another such
// line, its entries and one empty line; every line ends in "\r\n". Names are
// right-aligned to the longest name of the section; every "\r\n" inside a
// value is followed by that length plus 3 blanks, so continuation lines start
// under the value's first character.
#pragma once

#include <string>
#include <vector>

namespace velmora::compat {

struct ReportEntry {
    std::string name;
    std::string value;
};

class ReportText {
public:
    void WriteSectionHeader(const std::string& title);
    void AddEntry(std::string name, std::string value) { entries_.push_back({std::move(name), std::move(value)}); }
    void ClearEntries() { entries_.clear(); }
    std::vector<ReportEntry>& entries() { return entries_; }
    // Writes the entry list and the section's closing empty line.
    void WriteEntries();
    // A whole section: header, entries, closing line.
    void Section(const std::string& title, std::vector<ReportEntry> entries);

    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::vector<ReportEntry> entries_;
};

}  // namespace velmora::compat
