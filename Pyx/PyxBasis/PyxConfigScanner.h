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
#pragma once

#include <cstddef>
#include <cstdint>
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

class ConfigParserCore {
public:
    // A single match may not reach this many characters.
    static constexpr std::size_t kMaxMatch = 16383;

    // `text` must stay valid and unchanged while the scanner is used.
    ConfigParserCore(std::u16string_view text, std::u16string fileName);

    int NextToken();

    std::u16string_view TokenText() const { return tokenText_; }
    bool TokenTextIsStable() const { return tokenStable_; }
    // Where scanning goes on: later calls read no text before it.
    std::size_t GetPosition() const { return p_; }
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

    const char16_t* t_;
    std::size_t n_;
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
