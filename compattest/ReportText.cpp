/*
 * Builds the report by appending to one growing text, with the current section's entries held in a
 * list until WriteEntries has measured and laid them out.
 */
#include "compattest/ReportText.h"

#include <algorithm>

namespace velmora::compat {

void ReportText::WriteSectionHeader(const std::string& title) {
    std::string rule(title.size(), '-');
    text_ += rule + "\r\n" + title + "\r\n" + rule + "\r\n";
}

void ReportText::WriteEntries() {
    std::size_t longest = 0;
    for (const ReportEntry& e : entries_) longest = std::max(longest, e.name.size());
    // The 3 is the width of " : ". With a longest name of 4, a value's second line starts after 7
    // blanks.
    const std::string indent(longest + 3, ' ');
    for (const ReportEntry& e : entries_) {
        text_.append(longest - e.name.size(), ' ');
        text_ += e.name;
        text_ += " : ";
        std::size_t from = 0;
        while (true) {
            std::size_t end = e.value.find("\r\n", from);
            if (end == std::string::npos) {
                text_.append(e.value, from, std::string::npos);
                break;
            }
            text_.append(e.value, from, end + 2 - from);
            text_ += indent;
            from = end + 2;
        }
        text_ += "\r\n";
    }
    text_ += "\r\n";
}

void ReportText::Section(const std::string& title, std::vector<ReportEntry> entries) {
    WriteSectionHeader(title);
    // Replaces entries added earlier; the new ones stay in the list after writing.
    entries_ = std::move(entries);
    WriteEntries();
}

}  // namespace velmora::compat
