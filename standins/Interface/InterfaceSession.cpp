/*
 * Reads a session script into a list of steps, or gives the first error with its line.
 * ParseSession cuts the text into lines, Words cuts a line into words, and the first word selects
 * the step whose arguments are then checked. Reading stops at the first bad line, and the session
 * is handed over only when the whole text was read, so a caller never gets half a script.
 * ReadSessionFile only loads the bytes, up to just past the size limit, and leaves the judging to
 * ParseSession.
 */
#include "standins/Interface/InterfaceSession.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::ui {

namespace {

// Splits a line into words; a word in double quotes may hold blanks (no escapes).
bool Words(std::string_view line, std::vector<std::string>& words, std::string& error) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        if (line[i] == '"') {
            std::size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                error = "quoted text without its closing quote";
                return false;
            }
            // The quotes are dropped and an empty pair gives an empty word, so "" still counts as
            // an argument.
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            // A closing quote must be followed by a blank or the end of the line; otherwise "a"b
            // would silently become two words.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                error = "text after a closing quote";
                return false;
            }
        } else {
            // A quote inside a word that did not start with one is an ordinary character.
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            words.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

// The whole word must be the number: "12x" stops at x and fails, and 2147483648 fails because it
// does not fit 32 bits.
bool Integer(const std::string& word, int32_t& value) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
}

// from_chars also accepts "nan" and "inf", hence the check for a finite value.
bool Number(const std::string& word, double& value) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

// A plain file name: no folder, drive or stream part, not "." or "..", no control
// characters. The home lands in the homes folder, whatever the session file says.
bool SaveTarget(const std::string& file) {
    if (file.empty() || file == "." || file == "..") return false;
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative there, fall
    // below 0x20 and be refused.
    for (char c : file)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// Options after the component number may come in any order, and a repeated one overrides the
// earlier.
bool Insert(const std::vector<std::string>& w, SessionStep& step, std::string& error) {
    if (w.size() < 2 || !Integer(w[1], step.component) || step.component <= 0) {
        error = "insert needs a component number";
        return false;
    }
    for (std::size_t i = 2; i < w.size();) {
        const std::string& key = w[i];
        // An option that lacks its arguments fails its size test and ends in the last branch.
        // "insert 12 at 1 2" has 5 words with "at" at index 2, and 2 + 3 < 5 is false.
        if (key == "type" && i + 1 < w.size()) {
            if (!Integer(w[i + 1], step.componentType) || step.componentType < 0) {
                error = "bad component type";
                return false;
            }
            i += 2;
        } else if (key == "room") {
            step.room = true;
            i += 1;
        } else if (key == "at" && i + 3 < w.size()) {
            for (int k = 0; k < 3; ++k) {
                double v = 0.0;
                // The range is checked on the double, before it is narrowed to float.
                if (!Number(w[i + 1 + k], v) || std::fabs(v) > 1.0e6) {
                    error = "bad position";
                    return false;
                }
                step.position[k] = static_cast<float>(v);
            }
            i += 4;
        } else if (key == "name" && i + 1 < w.size()) {
            step.name = Pyx::Utf8ToUtf16(w[i + 1]);
            i += 2;
        } else {
            error = "unknown or incomplete insert option '" + key + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

SessionReadResult ParseSession(std::string_view text) {
    SessionReadResult result;
    if (text.size() > kMaxSessionBytes) {
        result.error = {0, "session file larger than 64 KiB"};
        return result;
    }
    // Left in place, the UTF-8 byte order mark would become part of the first word, and the step
    // would be unknown.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Session session;
    int lineNumber = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // After a final newline nothing is left, so no extra empty line is read or counted.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // Accepts files with Windows line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string> w;
        std::string error;
        if (!Words(line, w, error)) {
            result.error = {lineNumber, error};
            return result;
        }
        // Skipped lines have been counted already, so error lines agree with what an editor shows,
        // but they do not use up the step limit.
        if (w.empty() || w[0].starts_with("#")) continue;
        if (session.steps.size() >= kMaxSessionSteps) {
            result.error = {lineNumber, "more than 1000 steps"};
            return result;
        }
        SessionStep step;
        if (w[0] == "insert") {
            step.kind = SessionStep::Kind::Insert;
            if (!Insert(w, step, error)) {
                result.error = {lineNumber, error};
                return result;
            }
        } else if (w[0] == "wait-download") {
            step.kind = SessionStep::Kind::WaitDownload;
            // Without a second word the step keeps its default of 120 seconds. 100000 is refused,
            // as a day has 86400.
            if (w.size() > 2 || (w.size() == 2 && (!Number(w[1], step.seconds) || step.seconds <= 0.0 ||
                                                   step.seconds > kMaxWaitSeconds))) {
                result.error = {lineNumber, "wait-download takes a time in seconds (at most a day)"};
                return result;
            }
        } else if (w[0] == "save") {
            step.kind = SessionStep::Kind::Save;
            if (w.size() != 2 || !SaveTarget(w[1])) {
                result.error = {lineNumber, "save takes a plain file name (the home goes to the homes folder)"};
                return result;
            }
            step.file = Pyx::Utf8ToUtf16(w[1]);
        } else if (w[0] == "quit") {
            // Reading goes on after quit, so a bad line below it still refuses the session.
            step.kind = SessionStep::Kind::Quit;
            if (w.size() != 1) {
                result.error = {lineNumber, "quit takes nothing"};
                return result;
            }
        } else {
            result.error = {lineNumber, "unknown step '" + w[0] + "'"};
            return result;
        }
        session.steps.push_back(std::move(step));
    }
    result.session = std::move(session);
    return result;
}

SessionReadResult ReadSessionFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {std::nullopt, {0, "cannot open the session file " + path}};
    std::string text;
    // One byte more than allowed is enough for ParseSession to see that a file is too large,
    // without loading all of it.
    text.resize(kMaxSessionBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early, so the count of bytes read sets the true
    // length.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ParseSession(text);
}

}  // namespace velmora::ui
