// Pyx::ConfigParserCore: the scanner of the configuration text format.
//
// It turns UTF-16 text into the tokens of the configuration grammar. Six states (start,
// comment, main, string, quoted, hex) with a state stack; in each state the longest stretch
// that one of the state's rules matches wins, ties going to the rule listed first. String
// values are collected from unquoted words, quoted parts and escapes (blanks, line ends and
// comments between the pieces are dropped); binary values are collected as hex-digit pairs
// after a lone ':'. The text must begin with the version keyword.
//
// NextToken returns a token code (ConfigTokenCode), 0 at the end of the text (in any state;
// an unfinished string or binary value is dropped), or a negative code:
//   kScanBadBinary (-1)   a character in a binary value that is not a hex-digit pair,
//   kScanUnknownChar (-2) an unknown character (before the version keyword, a bad escape,
//                         a control character where no rule takes it),
//   kScanTooLong (-3)     a single match of 16,383 characters or more.
// After a negative code the scanner is not used again.
//
// The token's text (for FLOAT, FLOATIND, FLOATINF, FLOATQNAN, HEXSTRING, INT and STRING) is
// available through TokenText until the next call; TokenTextIsStable tells whether it points
// into the input text itself (valid as long as the input) rather than into the scanner's
// own buffer.
//
// The text is either given whole or read from a ConfigTextSource a window at a time, so a
// large file is never held whole: the window keeps at least kLookahead characters ahead of
// the scan (twice the longest match), which every rule's look-ahead stays within, so both
// forms give the same tokens. When the window moves on, what lay before the scan position
// is gone: the scanner calls the function given to SetBeforeMove first, for the caller to
// copy the texts it still holds (TokenTextIsStable texts then count as stable until then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Pyx {

enum ConfigTokenCode : int {
    kTokEnd = 0,
    kTokAssign = 1,
    kTokClose = 2,
    kTokComma = 3,
    kTokEndSection = 4,
    kTokFloat = 5,
    kTokFloatInd = 6,
    kTokFloatInf = 7,
    kTokFloatQNaN = 8,
    kTokHexString = 9,
    kTokInt = 10,
    kTokOpen = 11,
    kTokRawAssign = 12,
    kTokSC = 13,
    kTokStart = 14,
    kTokString = 15,
    kTokVersion = 16,
    kScanBadBinary = -1,
    kScanUnknownChar = -2,
    kScanTooLong = -3,
};

// The grammar's name of a terminal ("end of file" for 0), for messages.
const char* ConfigTokenName(int code);

// Text handed to the scanner piece by piece.
class ConfigTextSource {
public:
    virtual ~ConfigTextSource() = default;
    // Writes at most `room` characters (room is 4 or more) to `to` and returns how many;
    // 0 only at the end of the text. May throw (a damaged file).
    virtual std::size_t Read(char16_t* to, std::size_t room) = 0;
};

class ConfigParserCore {
public:
    // A single match may not reach this many characters.
    static constexpr std::size_t kMaxMatch = 16383;
    // Characters a window keeps ahead of the scan position, and a window's usual size.
    static constexpr std::size_t kLookahead = 2 * kMaxMatch + 64;
    static constexpr std::size_t kWindow = std::size_t{1} << 18;

    // `text` must stay valid and unchanged while the scanner is used.
    ConfigParserCore(std::u16string_view text, std::u16string fileName);
    // The text of `source`, read a window of `window` characters at a time (at least
    // twice kLookahead); `source` must outlive the scanner.
    ConfigParserCore(ConfigTextSource& source, std::u16string fileName, std::size_t window = kWindow);
    // Called before the window moves on (see above).
    void SetBeforeMove(std::function<void()> beforeMove) { beforeMove_ = std::move(beforeMove); }

    int NextToken();

    std::u16string_view TokenText() const { return tokenText_; }
    bool TokenTextIsStable() const { return tokenStable_; }
    int GetLine() const { return line_; }
    const std::u16string& GetFileName() const { return fileName_; }

private:
    enum State : uint8_t { kStart, kComment, kMain, kString, kQuoted, kHex };

    int ScanStart();
    int ScanComment();
    int ScanMain();
    int ScanString();
    int ScanQuoted();
    int ScanHex();
    int ScanEscape();  // a backslash in a string value
    int MainWord(std::size_t p);
    int LineComment(std::size_t from, std::size_t text);
    // Where a comment that starts at `at` ends: just past its line end, which is counted as a
    // line (true), or at the end of the text when it is on the last line (false).
    bool PastComment(std::size_t at, std::size_t& end);
    int NumberToken(std::size_t p, std::size_t w) const;

    char32_t At(std::size_t i) const { return i < n_ ? t_[i] : 0xFFFFFFFFu; }
    std::size_t BlankRun(std::size_t i) const;
    std::size_t WordRun(std::size_t i) const;
    std::size_t LineEnd(std::size_t i);  // index of the next LF at or after i, or n_
    std::size_t CommentStart(std::size_t i) const;

    void Push(State next) {
        stack_.push_back(state_);
        state_ = next;
    }
    void Pop();

    void BufStart(std::size_t at, std::size_t len);
    void BufAppend(std::size_t at, std::size_t len);
    void BufAppendChar(char16_t c);
    int ReturnBuffer(int code);
    // Moves the window on to start at the scan position and fills it from the source (a
    // window that the scan position's text fills already is made larger). False when the
    // source has no more.
    bool MoreText();

    const char16_t* t_;
    std::size_t n_;
    ConfigTextSource* source_ = nullptr;
    bool ended_ = true;  // the text from t_ to n_ is all there is
    std::unique_ptr<char16_t[]> window_;
    std::size_t windowSize_ = 0;
    std::function<void()> beforeMove_;
    std::size_t p_ = 0;
    std::size_t lfCache_ = 0;
    bool lfValid_ = false;
    State state_ = kStart;
    std::vector<State> stack_;
    int line_ = 1;
    std::u16string fileName_;

    // String buffer: a view of the input while it is one contiguous piece, else `buf_`.
    bool bufIsView_ = true;
    std::size_t bufAt_ = 0, bufLen_ = 0;
    std::u16string buf_;

    std::u16string_view tokenText_;
    bool tokenStable_ = true;
};

}  // namespace Pyx
