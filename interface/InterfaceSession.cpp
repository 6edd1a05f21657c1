// The session language.
//
//   session  := line*                      UTF-8, lines end in LF or CR LF, an optional BOM
//   line     := blank | "#" comment | step
//   step     := verb word*                 the verb and words separated by blanks or tabs
//   word     := bare | '"' text '"'         quoted text may hold blanks (no escapes)
//
// Every verb has a shape, the words it takes, checked before anything runs:
//   a|b|c      one of these words            <file>     a plain file name (no folder)
//   <int>      a whole number 0..2^31-1      <seconds>  a number above 0, at most a day
//   <text>     any word                      <id>       letters, digits and '_'
//   <keys>     key names joined by '+' (PyxInputKeys.h: "ctrl+shift+n", "page-down")
//   [shape]    optional (only at the end)
// `insert` reads its options itself ("type <int>", "room", "at <x> <y> <z>",
// "name <text>", in any order). The check fills the step's typed fields; what each verb
// does is the business of the verb files (InterfaceVerbs.h).
#include "interface/InterfaceSession.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "standins/KVRCore/KVRShareCode.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/PyxControls/PyxInputKeys.h"

namespace velmora::ui {

namespace {

using Kind = SessionStep::Kind;
using Words = std::vector<std::string>;

bool Insert(const Words& w, SessionStep& step, std::string& error);

// The verbs in the order a user meets them; `insert` has its own reader.
const std::vector<SessionVerb>& Table() {
    // The list is built on the first call and kept, so ParseSession can hold a pointer to an
    // entry. A shape serves twice: Shaped checks the words against it and quotes it as the usage
    // text. The `insert` shape must not reach Shaped, which would take its "..." for a literal
    // word.
    static const std::vector<SessionVerb> verbs = {
        {"insert", Kind::Insert, "<int> ..."},
        {"wait-download", Kind::WaitDownload, "[<seconds>]"},
        {"wait", Kind::Wait, "<seconds>"},
        {"new", Kind::New, ""},
        {"load", Kind::Load, "<file>"},
        {"merge", Kind::Merge, "<file>"},
        {"save", Kind::Save, "<file>"},
        {"add-objects", Kind::AddObjects, "<int> <int>"},
        {"undo", Kind::Undo, ""},
        {"redo", Kind::Redo, ""},
        {"tool", Kind::Tool, "Move|Rotate|Interact|Ruler|Protractor|Eyedropper|Paintbrush|Wrench"},
        {"select", Kind::Select, "<text>"},
        {"delete", Kind::Delete, ""},
        {"flip", Kind::Flip, ""},
        {"group", Kind::Group, ""},
        {"level", Kind::Level, "up|down"},
        {"display", Kind::Display, "toggle|up|down|1024|1280|1600"},
        {"dialog-mode", Kind::DialogMode, "on|off"},
        {"screenshot", Kind::Screenshot, ""},
        {"minimise", Kind::Minimise, ""},
        {"login", Kind::Login, "<int> <text> <text>"},
        {"ask", Kind::Ask, "fullscreen|tool|resolution|window|loading|deleting|welcome|restart|home|online"},
        {"options", Kind::Options, ""},
        {"get-option", Kind::GetOption, "<id>"},
        {"set-option", Kind::SetOption, "<id> <text>"},
        {"print", Kind::Print, "[portrait|landscape|view]"},
        {"slideshow", Kind::Slideshow, "<seconds> [quick]"},
        {"dialog", Kind::Dialog, "<text>"},
        {"share-upload", Kind::ShareUpload, ""},
        {"share-fetch", Kind::ShareFetch, "<home>"},
        {"upload-video", Kind::UploadVideo, "<file> <text>"},
        {"wait-video", Kind::WaitVideo, "[<seconds>]"},
        {"unit-tests", Kind::UnitTests, ""},
        {"set-slot", Kind::SetSlot, "<text> <text> <int>"},
        {"key", Kind::Key, "<keys>"},
        {"type", Kind::Type, "<text>"},
        {"move", Kind::Move, "<int> <int>"},
        {"click", Kind::Click, "<int> <int> [left|right|middle|double]"},
        {"drag", Kind::Drag, "<int> <int> <int> <int>"},
        {"wheel", Kind::Wheel, "up|down [<int>]"},
        {"window", Kind::Window, "focus|blur|minimise|maximise|restore|close|end-session"},
        {"resize", Kind::Resize, "<int> <int>"},
        {"search", Kind::Search, "<text>"},
        {"paint", Kind::Paint, "<text> <int> [<seconds>]"},
        {"quick-save", Kind::QuickSave, "[<seconds>]"},
        {"quick-load", Kind::QuickLoad, "[<seconds>]"},
        {"save-room", Kind::SaveRoom, "<file> [<seconds>]"},
        {"cancel-download", Kind::CancelDownload, "[<seconds>]"},
        {"camera", Kind::Camera, "orbit|plan|overhead|walk"},
        {"add-level", Kind::AddLevel, ""},
        {"remove-level", Kind::RemoveLevel, ""},
        {"accept-restart", Kind::AcceptRestart, ""},
        {"accept-update", Kind::AcceptUpdate, "<file>"},
        {"hide-message", Kind::HideMessage, "[<seconds>]"},
        {"test-suite", Kind::TestSuite, "<text>"},
        {"open-link", Kind::OpenLink, "<file>"},
        {"quit", Kind::Quit, ""},
    };
    return verbs;
}

// Splits a line into words; a word in double quotes may hold blanks (no escapes).
bool Split(std::string_view line, Words& words, std::string& error) {
    // `i` moves past one word per pass: `search "oak table"` gives the two words `search` and `oak
    // table`. On an error the words found so far stay in `words`, and the caller drops them.
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Blanks at the end of the line lead here; without this exit the next test would read past
        // the line.
        if (i >= line.size()) break;
        if (line[i] == '"') {
            // The search starts after the opening quote, so `""` yields an empty word, which still
            // counts as an argument.
            std::size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                error = "quoted text without its closing quote";
                return false;
            }
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            // A closing quote must be followed by a blank or the line's end: `"oak"table` is
            // refused rather than read as two words.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                error = "text after a closing quote";
                return false;
            }
        } else {
            // A quote inside a bare word has no special meaning: `a"b` is one word of three
            // characters.
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            words.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

// from_chars takes no leading blank or '+', and reports a number too large for 32 bits as an
// error. The test on `end` refuses leftovers: `12px` stops at `p`. In that case `value` already
// holds 12, so callers may use it only after true.
bool Integer(const std::string& word, int32_t& value) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
}

// from_chars reads a decimal point whatever the locale, and also accepts `inf` and `nan`; isfinite
// turns these away, so the range checks of the callers compare real numbers.
bool Number(const std::string& word, double& value) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

// A plain file name: no folder, drive or stream part, not "." or "..", no control
// characters. Files land in (and come from) the program's own folders.
bool PlainFile(const std::string& file) {
    // The limit of 255 counts UTF-8 bytes, not characters.
    if (file.empty() || file == "." || file == ".." || file.size() > 255) return false;
    // The cast matters where char is signed: the bytes of a letter such as é would be negative
    // there and be refused as control characters.
    for (char c : file)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// `seconds` is written before its range is checked, so it holds a usable time only when this
// returns true.
bool Seconds(const std::string& word, double& seconds) {
    return Number(word, seconds) && seconds > 0.0 && seconds <= kMaxWaitSeconds;
}

bool Identifier(const std::string& word) {
    if (word.empty() || word.size() > 128) return false;
    // The loop variable is unsigned because isalnum is undefined for negative values, which bytes
    // above 0x7F would be in a signed char.
    for (unsigned char c : word)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

// Key names joined by '+', each a key of the keyboard, at most four.
bool Keys(std::string_view word) {
    // `<=` lets the loop look once more when a '+' ends the word, so the empty name after it is
    // looked up too. For `ctrl+shift+n` the names start at 0, 5 and 11; then `start` becomes 13,
    // past the length of 12, and the loop ends. A fifth name is refused before it is looked up.
    int count = 0;
    for (std::size_t start = 0; start <= word.size(); ++count) {
        std::size_t plus = word.find('+', start);
        if (plus == std::string_view::npos) plus = word.size();
        if (count == 4 || Pyx::VirtualKeyFromName(word.substr(start, plus - start)) == 0) return false;
        start = plus + 1;
    }
    return true;
}

// Checks one word against one token of a shape; fills the step's typed fields.
bool Matches(std::string_view token, const std::string& word, SessionStep& step) {
    // The token comes without its brackets. Integers, texts and choices are appended in the order
    // of the words, so a verb finds them by position; `file` and `seconds` are single fields,
    // which leaves room for one of each in a shape.
    if (token == "<file>") {
        if (!PlainFile(word)) return false;
        step.file = Pyx::Utf8ToUtf16(word);
        return true;
    }
    if (token == "<int>") {
        int32_t value = 0;
        if (!Integer(word, value) || value < 0) return false;
        step.integers.push_back(value);
        return true;
    }
    if (token == "<home>") {  // a shared home's number, or its code as share-upload tells it
        int32_t value = 0;
        // The number is tried first, and the verb can tell the two forms apart by which list was
        // filled. A negative number is refused at once, while digits too large for 32 bits fall
        // through to the code check.
        if (Integer(word, value)) {
            if (value < 0) return false;
            step.integers.push_back(value);
            return true;
        }
        if (word.size() > 32 || !KVRShareCode::IsHomeCode(Pyx::Utf8ToUtf16(word))) return false;
        step.texts.push_back(word);
        return true;
    }
    if (token == "<seconds>") return Seconds(word, step.seconds);
    if (token == "<text>" || token == "<id>" || token == "<keys>") {
        if (token == "<id>" && !Identifier(word)) return false;
        if (token == "<keys>" && !Keys(word)) return false;
        step.texts.push_back(word);
        return true;
    }
    // A token not handled above is a list of literal words, compared whole and with case. For
    // `up|down` and the word `down`, the first pass compares `up`, the second starts at 3 and
    // matches.
    for (std::size_t start = 0; start <= token.size();) {  // a|b|c
        std::size_t bar = token.find('|', start);
        if (bar == std::string_view::npos) bar = token.size();
        if (token.substr(start, bar - start) == word) {
            step.choices.push_back(word);
            return true;
        }
        start = bar + 1;
    }
    return false;
}

// The views point into the shape's text and must not outlive it. Tokens are parted by exactly one
// blank: a second blank would add an empty token and shift the words after it. An empty shape
// gives no tokens.
std::vector<std::string_view> Tokens(std::string_view shape) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < shape.size()) {
        std::size_t end = shape.find(' ', i);
        if (end == std::string_view::npos) end = shape.size();
        tokens.push_back(shape.substr(i, end - i));
        i = end + 1;
    }
    return tokens;
}

// The words after the verb against the verb's shape.
bool Shaped(const SessionVerb& verb, const Words& w, SessionStep& step, std::string& error) {
    const std::string usage = std::string(verb.word) + (verb.shape.empty() ? "" : " ") + std::string(verb.shape);
    const auto tokens = Tokens(verb.shape);
    std::size_t required = 0;
    for (auto token : tokens)
        if (!token.starts_with("[")) ++required;
    // w[0] is the verb itself. Words meet tokens by position, which is why optional tokens may
    // stand only at the end. `paint oak 12` gives 2 words against 2 required and 3 possible
    // tokens, so it passes and leaves `seconds` at its default.
    const std::size_t given = w.size() - 1;
    if (given < required || given > tokens.size()) {
        error = verb.shape.empty() ? std::string(verb.word) + " takes nothing" : "usage: " + usage;
        return false;
    }
    for (std::size_t i = 0; i < given; ++i) {
        std::string_view token = tokens[i];
        // Drops the brackets: `[<seconds>]` is matched as `<seconds>`.
        if (token.starts_with("[")) token = token.substr(1, token.size() - 2);
        if (!Matches(token, w[i + 1], step)) {
            error = "bad argument '" + Printable(w[i + 1]) + "' (usage: " + usage + ")";
            return false;
        }
    }
    return true;
}

// Each option moves `i` past the words it used. In `insert 42 type 3 at 1 0 2.5` the options start
// at 2 and 4, and `i` ends at 8, the number of words. An option given twice keeps the later value.
bool Insert(const Words& w, SessionStep& step, std::string& error) {
    if (w.size() < 2 || !Integer(w[1], step.component) || step.component <= 0) {
        error = "insert needs a component number";
        return false;
    }
    for (std::size_t i = 2; i < w.size();) {
        const std::string& key = w[i];
        // The word after an option is its value whatever it says: `name room` sets the name and
        // not the `room` flag. An option short of words fails its length test and ends in the last
        // branch, hence "unknown or incomplete".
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
                // The limit is tested on the double, before it is narrowed to float.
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
            error = "unknown or incomplete insert option '" + Printable(key) + "'";
            return false;
        }
    }
    return true;
}

// The length of a valid UTF-8 sequence of printable text at `text[i]`, or 0.
std::size_t TextChar(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A tab is let through because Split treats it as a blank between words.
    if (c == '\t') return 1;
    if (c < 0x20 || c == 0x7F) return 0;
    if (c < 0x80) return 1;
    // The first byte sets the length: C3 in C3 A9 (é) gives 2. A continuation byte in first place
    // (80 to BF) gives 0, as do C0 and C1, which could only begin an overlong form.
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // A sequence cut off by the end of the text is refused here, before the loop below would read
    // past it.
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

const std::vector<SessionVerb>& SessionVerbs() { return Table(); }

std::string Printable(std::string_view text) {
    std::string out;
    // A bad byte is escaped alone and reading resumes at the next one, so the bytes C3 41 become
    // `\xC3A`.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = TextChar(text, i);
        if (n == 0) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += escape;
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

SessionReadResult ParseSession(std::string_view text) {
    SessionReadResult result;
    // The message spells the limit out, so it has to change together with kMaxSessionBytes.
    if (text.size() > kMaxSessionBytes) {
        result.error = {0, "session file larger than 64 KiB"};
        return result;
    }
    // Left in place, the mark would pass as text and become part of the first word, making its
    // verb unknown.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Session session;
    int lineNumber = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its line feed. The test for npos is needed because npos + 1 wraps
        // to 0, which would hand back the same text and loop forever. A line feed at the very end
        // adds no extra line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before anything is skipped, so blank and comment lines keep the number in step
        // with what an editor shows.
        ++lineNumber;
        // Must precede the text check, which refuses a carriage return; one elsewhere in the line
        // is an error.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (std::size_t i = 0; i < line.size();) {
            std::size_t n = TextChar(line, i);
            if (n == 0) {
                result.error = {lineNumber, "a byte that is not text (" + Printable(line.substr(i, 1)) +
                                                "): a session is UTF-8 text"};
                return result;
            }
            i += n;
        }
        Words w;
        std::string error;
        if (!Split(line, w, error)) {
            result.error = {lineNumber, error};
            return result;
        }
        // A comment takes a whole line: in `undo # twice` the `#` is an argument, and the step is
        // refused.
        if (w.empty() || w[0].starts_with("#")) continue;
        // Tested after blank and comment lines are skipped, so only steps count towards the limit.
        if (session.steps.size() >= kMaxSessionSteps) {
            result.error = {lineNumber, "more than 1000 steps"};
            return result;
        }
        const SessionVerb* verb = nullptr;
        // Words are compared whole, so `wait` and `wait-download` do not clash whatever their
        // order in the table.
        for (const SessionVerb& v : Table())
            if (v.word == w[0]) verb = &v;
        if (!verb) {
            result.error = {lineNumber, "unknown step '" + Printable(w[0]) + "'"};
            return result;
        }
        SessionStep step;
        step.kind = verb->kind;
        step.line = lineNumber;
        // Both readers fill `step` as they go; after a failure the partly filled step is dropped
        // with the return.
        if (!(verb->kind == Kind::Insert ? Insert(w, step, error) : Shaped(*verb, w, step, error))) {
            result.error = {lineNumber, error};
            return result;
        }
        session.steps.push_back(std::move(step));
    }
    // Reached by an empty file and by one that holds only blanks and comments.
    if (session.steps.empty()) {
        result.error = {0, "the session has no steps"};
        return result;
    }
    result.session = std::move(session);
    return result;
}

SessionReadResult ReadSessionFile(const std::string& path) {
    // The messages leave the path to the caller, which shows it before them.
    struct stat info {};
    // stat comes first because it leaves the cause in errno, which the message puts in words.
    if (stat(path.c_str(), &info) != 0)
        return {std::nullopt, {0, std::string("cannot read the session file: ") + std::strerror(errno)}};
    // Tested before opening, since a folder can open as a stream on some systems and a named pipe
    // could block.
    if (!S_ISREG(info.st_mode)) return {std::nullopt, {0, "is not a file (a folder?)"}};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {std::nullopt, {0, "cannot read the session file"}};
    std::string text;
    // Room for one byte over the limit: a larger file fills it and ParseSession refuses it by its
    // size, without the rest being read.
    text.resize(kMaxSessionBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the end and fail flags, which is normal here, so only
    // bad() counts as an error.
    if (in.bad()) return {std::nullopt, {0, "cannot read the session file"}};
    // Cuts the buffer to the bytes read; the zero bytes left behind them would be refused as not
    // being text.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ParseSession(text);
}

}  // namespace velmora::ui
