// What the user reads: the notification keys and the preferences of the program in
// words, and the cause of a failure as the program's log tells it.
//
// UserText gives the plain-English text of a notification key; a key it does not know
// is never shown (the user reads that the program gave no description). PreferenceText
// gives a preference's name or one of its option values in words; any other value text
// (a number, a size, a display interface) stays as it is.
//
// LogWatch keeps the log lines that name something a user can act on (it installs
// itself as the log's debug output while it lives; any thread may log): the web service
// cannot be reached or refused the account, the catalogue has no such component, a home
// file is missing or damaged, a folder is not writable, the disk is full. Mark numbers
// the lines heard so far; CauseSince(mark) reads the newest cause logged after it, so a
// step is told only what went wrong while it ran. Empty when no line says. WithCause tells
// a failure with its cause, whoever knows the cause (the log, or the part that failed).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::ui {

std::string UserText(std::u16string_view key);
std::string PreferenceText(std::u16string_view idOrValue);

// Lines the user reads are joined here, so that what they join reads as sentences.
// Sentences: two sentences in one line; the first ends with a period (unless it ends a
// sentence already: ".", "!", "?", also inside a closing bracket or quote), one space, the
// second begins with a capital letter and ends with a period too. Either may be empty.
std::string Sentences(const std::string& first, const std::string& second);
// A line and a clause that goes on from it: "; " and the clause while the line ends within
// a sentence ("quitting; the changes ... were not saved"), a sentence of its own after a
// line that ends one ("... not a regular file. The changes ... were not saved.").
std::string Continued(const std::string& line, const std::string& clause);
// What a failure is told with: the program's text and "Cause: " with the cause, as
// sentences ("The home could not be written. Cause: the disk is full."); the cause alone as
// a clause ("the file does not exist.") when there is no text, empty without either.
std::string WithCause(const std::string& text, const std::string& cause);

class LogWatch {
public:
    LogWatch();
    ~LogWatch();
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    void Add(std::u16string_view line);
    // Lines heard so far (those with a cause and those without).
    std::size_t Mark() const;
    std::string CauseSince(std::size_t mark) const { return CauseBetween(mark, SIZE_MAX); }
    // The newest cause among the lines numbered from `from` up to (not with) `to`.
    std::string CauseBetween(std::size_t from, std::size_t to) const;
    std::string Cause() const { return CauseSince(0); }

    // The cause that one log line names, or empty.
    static std::string CauseOf(std::string_view line);
    // The watch of the program's log (the user interface's), or null when none hears it.
    static const LogWatch* Current();

private:
    static constexpr std::size_t kLines = 64;
    mutable Pyx::CheckedMutex lock_;
    std::size_t heard_ VELMORA_GUARDED_BY(lock_) = 0;
    // The lines that name a cause, each with its number among the lines heard.
    std::deque<std::pair<std::size_t, std::string>> lines_ VELMORA_GUARDED_BY(lock_);
};

}  // namespace velmora::ui
