#include "Pyx/PyxBasis/PyxConfigScanner.h"

#include <algorithm>

#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

namespace {

constexpr int kSkip = 1000;  // an action that continues with the next match

constexpr char16_t kLF = u'\n';
constexpr char16_t kCR = u'\r';

struct WordTable {
    bool word[128];
    constexpr WordTable() : word() {
        for (int c = 0; c < 128; ++c) word[c] = true;
        for (char c : {'\0', '\t', '\n', '\r', ' ', '"', '(', ')', ',', ';', '=', '\\', '{', '}'})
            word[static_cast<unsigned char>(c)] = false;
    }
};
constexpr WordTable kWord;

inline bool IsWord(char32_t c) { return c < 128 ? kWord.word[c] : c != 0xFFFFFFFFu; }
inline bool IsBlank(char32_t c) { return c == u' ' || c == u'\t'; }
inline bool IsDigit(char32_t c) { return c >= u'0' && c <= u'9'; }
inline bool IsHex(char32_t c) {
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The character an escape (a backslash and c) stands for, or -1.
int Escape(char32_t c) {
    switch (c) {
    case u'"': return u'"';
    case u'n': case u'N': return kLF;
    case u'r': case u'R': return kCR;
    case u't': case u'T': return u'\t';
    case u'b': case u'B': return 0x08;
    case u'/': case u'\\': case u'#': case u' ': case u'`': case u';': case u'=':
    case u'(': case u')': case u'{': case u'}': case u',': case u':':
        return static_cast<int>(c);
    default: return -1;
    }
}

const char* const kTokenNames[] = {"end of file", "ASSIGN",    "CLOSE", "COMMA",     "END", "FLOAT",
                                   "FLOATIND",    "FLOATINF",  "FLOATQNAN", "HEXSTRING", "INT", "OPEN",
                                   "RAWASSIGN",   "SC",        "START", "STRING",    "VERSION"};

}  // namespace

const char* ConfigTokenName(int code) {
    if (code < 0 || code > kTokVersion) return "?";
    return kTokenNames[code];
}

ConfigParserCore::ConfigParserCore(std::u16string_view text, std::u16string fileName)
    : t_(text.data()), n_(text.size()), fileName_(std::move(fileName)) {
    stack_.reserve(25);
}

ConfigParserCore::ConfigParserCore(ConfigTextSource& source, std::u16string fileName, std::size_t window)
    : t_(nullptr), n_(0), source_(&source), ended_(false), windowSize_(std::max(window, 2 * kLookahead)),
      fileName_(std::move(fileName)) {
    window_.reset(new char16_t[windowSize_]);
    t_ = window_.get();
    stack_.reserve(25);
}

bool ConfigParserCore::MoreText() {
    if (ended_) return false;
    if (beforeMove_) beforeMove_();
    // A string value's pieces that lie in the window are copied before it moves.
    if (bufIsView_ && bufLen_ != 0) {
        buf_.assign(t_ + bufAt_, bufLen_);
        bufIsView_ = false;
    }
    bufAt_ = 0;
    // A cached line end behind the scan, or at the window's end (where the text went on),
    // is looked for again.
    if (lfValid_ && (lfCache_ < p_ || lfCache_ >= n_)) lfValid_ = false;
    lfCache_ -= lfValid_ ? p_ : 0;
    const std::size_t keep = n_ - p_;
    char16_t* to = window_.get();
    if (windowSize_ - keep < kLookahead) {  // one match's look-ahead fills the window
        std::size_t larger = 2 * windowSize_;
        std::unique_ptr<char16_t[]> grown(new char16_t[larger]);
        std::copy(t_ + p_, t_ + n_, grown.get());
        window_ = std::move(grown);
        windowSize_ = larger;
        to = window_.get();
    } else if (p_ != 0) {
        std::copy(t_ + p_, t_ + n_, to);
    }
    t_ = to;
    p_ = 0;
    n_ = keep;
    while (windowSize_ - n_ >= 4) {
        const std::size_t got = source_->Read(to + n_, windowSize_ - n_);
        if (got == 0) {
            ended_ = true;
            break;
        }
        n_ += got;
    }
    return n_ > keep;
}

std::size_t ConfigParserCore::BlankRun(std::size_t i) const {
    std::size_t j = i;
    while (j < n_ && IsBlank(t_[j])) ++j;
    return j - i;
}

std::size_t ConfigParserCore::WordRun(std::size_t i) const {
    std::size_t j = i;
    while (j < n_ && IsWord(t_[j])) ++j;
    return j - i;
}

std::size_t ConfigParserCore::LineEnd(std::size_t i) {
    // Positions only move forward, so the next line end is looked for once per line.
    if (!lfValid_ || lfCache_ < i) {
        std::size_t j = i;
        while (j < n_ && t_[j] != kLF) ++j;
        lfCache_ = j;
        lfValid_ = true;
    }
    return lfCache_;
}

std::size_t ConfigParserCore::CommentStart(std::size_t i) const {
    if (At(i) == u'#') return 1;
    if (At(i) == u'/' && At(i + 1) == u'/') return 2;
    return 0;
}

void ConfigParserCore::Pop() {
    if (stack_.empty()) {
        state_ = kMain;
        return;
    }
    state_ = stack_.back();
    stack_.pop_back();
}

void ConfigParserCore::BufStart(std::size_t at, std::size_t len) {
    bufIsView_ = true;
    bufAt_ = at;
    bufLen_ = len;
}

void ConfigParserCore::BufAppend(std::size_t at, std::size_t len) {
    if (len == 0) return;
    if (bufIsView_) {
        if (bufLen_ == 0) {
            bufAt_ = at;
            bufLen_ = len;
            return;
        }
        if (bufAt_ + bufLen_ == at) {  // adjacent pieces stay one view
            bufLen_ += len;
            return;
        }
        buf_.assign(t_ + bufAt_, bufLen_);
        bufIsView_ = false;
    }
    buf_.append(t_ + at, len);
}

void ConfigParserCore::BufAppendChar(char16_t c) {
    if (bufIsView_) {
        buf_.assign(t_ + bufAt_, bufLen_);
        bufIsView_ = false;
    }
    buf_.push_back(c);
}

int ConfigParserCore::ReturnBuffer(int code) {
    if (bufIsView_) {
        tokenText_ = std::u16string_view(t_ + bufAt_, bufLen_);
        tokenStable_ = true;
    } else {
        tokenText_ = buf_;
        tokenStable_ = false;
    }
    return code;
}

int ConfigParserCore::NextToken() {
    tokenText_ = {};
    tokenStable_ = true;
    for (;;) {
        if (n_ - p_ < kLookahead && !ended_) MoreText();
        if (p_ >= n_) return kTokEnd;
        int r;
        switch (state_) {
        case kStart: r = ScanStart(); break;
        case kComment: r = ScanComment(); break;
        case kMain: r = ScanMain(); break;
        case kString: r = ScanString(); break;
        case kQuoted: r = ScanQuoted(); break;
        default: r = ScanHex(); break;
        }
        if (r != kSkip) return r;
    }
}

// Every rule's match goes through this check before it is consumed.
#define TAKE(m)                                          \
    do {                                                 \
        if ((m) >= kMaxMatch) return kScanTooLong;       \
        p_ += (m);                                       \
    } while (0)

int ConfigParserCore::ScanStart() {
    std::size_t p = p_;
    char32_t c = t_[p];
    if (IsBlank(c)) {
        std::size_t b = BlankRun(p);
        if (At(p + b) == kLF) {  // blanks, line end, blanks
            ++line_;
            TAKE(b + 1 + BlankRun(p + b + 1));
            return kSkip;
        }
        if (std::size_t k = CommentStart(p + b)) {  // blanks, then a comment to the line end
            TAKE(LineEnd(p + b + k) - p);
            return kSkip;
        }
        TAKE(b);
        return kSkip;
    }
    if (c == u'/' && At(p + 1) == u'*') {
        TAKE(2);
        Push(kComment);
        return kSkip;
    }
    if (CommentStart(p)) {
        TAKE(LineEnd(p) - p);
        return kSkip;
    }
    if (AsciiLower(c) == u'v' && AsciiLower(At(p + 1)) == u'e' && AsciiLower(At(p + 2)) == u'r') {
        std::size_t m = 3;
        if (AsciiLower(At(p + 3)) == u's' && AsciiLower(At(p + 4)) == u'i' && AsciiLower(At(p + 5)) == u'o' &&
            AsciiLower(At(p + 6)) == u'n')
            m = 7;
        TAKE(m);
        Push(kMain);
        return kTokVersion;
    }
    if (c == kLF) {
        ++line_;
        TAKE(1 + BlankRun(p + 1));
        return kSkip;
    }
    if (c == kCR || c == 0x08) {
        TAKE(1);
        return kSkip;
    }
    TAKE(1);
    return kScanUnknownChar;
}

int ConfigParserCore::ScanComment() {
    std::size_t p = p_;
    char32_t c = t_[p];
    if (c == u'*') {
        std::size_t s = 1;
        while (At(p + s) == u'*') ++s;
        if (At(p + s) == u'/') {  // end of the comment
            TAKE(s + 1);
            Pop();
            return kSkip;
        }
        std::size_t j = p + s;
        while (j < n_ && t_[j] != u'*' && t_[j] != u'/' && t_[j] != kLF) ++j;
        std::size_t m = j - p;
        if (At(j) == kLF) {
            ++m;
            ++line_;
        }
        TAKE(m);
        return kSkip;
    }
    std::size_t j = p;
    while (j < n_ && t_[j] != u'*' && t_[j] != kLF) ++j;
    std::size_t m = j - p;
    if (At(j) == kLF) {
        ++m;
        ++line_;
    }
    TAKE(m);
    return kSkip;
}

int ConfigParserCore::NumberToken(std::size_t p, std::size_t w) const {
    char32_t first = t_[p];
    if (!IsDigit(first) && first != u'+' && first != u'-' && first != u'.') return 0;  // a plain word
    std::size_t e = p + w;
    auto at = [&](std::size_t i) -> char32_t { return i < e ? t_[i] : 0; };
    std::size_t s = (at(p) == u'+' || at(p) == u'-') ? 1 : 0;

    // FLOAT: sign, digits, '.', digits, optional exponent with at least one digit.
    {
        std::size_t i = p + s;
        while (IsDigit(at(i))) ++i;
        // Sign and digits only: an INT (the other forms all hold a '.' or an 'x').
        if (i == e && i > p + s) return kTokInt;
        if (at(i) == u'.') {
            ++i;
            while (IsDigit(at(i))) ++i;
            if (AsciiLower(at(i)) == u'e') {
                std::size_t j = i + 1;
                if (at(j) == u'+' || at(j) == u'-') ++j;
                if (IsDigit(at(j))) {
                    while (IsDigit(at(j))) ++j;
                    i = j;
                }
            }
            if (i == e) return kTokFloat;
        }
    }
    // The special float forms.
    {
        static const struct { const char* text; int code; } kSpecial[] = {
            {"1.#qnan", kTokFloatQNaN}, {"1.#inf", kTokFloatInf}, {"1.#ind", kTokFloatInd}};
        for (const auto& sp : kSpecial) {
            std::size_t len = std::char_traits<char>::length(sp.text);
            if (s + len != w) continue;
            bool same = true;
            for (std::size_t k = 0; k < len && same; ++k)
                same = AsciiLower(t_[p + s + k]) == static_cast<char32_t>(sp.text[k]);
            if (same) return sp.code;
        }
    }
    // INT: sign and digits, or 0x and hex digits.
    {
        std::size_t i = p + s;
        while (IsDigit(at(i))) ++i;
        if (i > p + s && i == e) return kTokInt;
        if (at(p) == u'0' && AsciiLower(at(p + 1)) == u'x' && IsHex(at(p + 2))) {
            std::size_t j = p + 2;
            while (IsHex(at(j))) ++j;
            if (j == e) return kTokInt;
        }
    }
    return 0;
}

int ConfigParserCore::MainWord(std::size_t p) {
    std::size_t w = WordRun(p);
    if (int code = NumberToken(p, w)) {
        TAKE(w);
        tokenText_ = std::u16string_view(t_ + p, w);
        tokenStable_ = true;
        return code;
    }
    TAKE(w);
    // A word that ends at '=', ';', '{', '(' or ')' (after blanks or not) is the whole
    // string value: return it at once rather than through the string state, which would
    // take the same blanks and end the value there.
    std::size_t b = BlankRun(p_);
    switch (At(p_ + b)) {
    case u'=': case u';': case u'{': case u'(': case u')':
        TAKE(b);
        tokenText_ = std::u16string_view(t_ + p, w);
        tokenStable_ = true;
        return kTokString;
    default: break;
    }
    BufStart(p, w);
    Push(kString);
    return kSkip;
}

bool ConfigParserCore::PastComment(std::size_t at, std::size_t& end) {
    const std::size_t lf = LineEnd(at);
    if (lf >= n_) {
        end = n_;
        return false;
    }
    ++line_;
    end = lf + 1;
    return true;
}

// A comment from `from` (its text at `text`) to the line end, the line end and the next
// line's leading blanks; the last line of the text is a comment up to the end of the text.
int ConfigParserCore::LineComment(std::size_t from, std::size_t text) {
    std::size_t end = 0;
    if (PastComment(text, end)) end += BlankRun(end);
    TAKE(end - from);
    return kSkip;
}

int ConfigParserCore::ScanMain() {
    std::size_t p = p_;
    char32_t c = t_[p];
    if (IsBlank(c)) {
        std::size_t b = BlankRun(p);
        char32_t d = At(p + b);
        switch (d) {
        case u'{': TAKE(b + 1); return kTokStart;
        case u'}': TAKE(b + 1); return kTokEndSection;
        case u'(': TAKE(b + 1); return kTokOpen;
        case u')': TAKE(b + 1); return kTokClose;
        case u';': TAKE(b + 1); return kTokSC;
        case u',': TAKE(b + 1); return kTokComma;
        case u'=': TAKE(b + 1 + BlankRun(p + b + 1)); return kTokAssign;
        case u':':
            TAKE(b + 1 + BlankRun(p + b + 1));
            BufStart(p_, 0);
            Push(kHex);
            return kTokRawAssign;
        case kLF:
            ++line_;
            TAKE(b + 1 + BlankRun(p + b + 1));
            return kSkip;
        default: break;
        }
        if (std::size_t k = CommentStart(p + b)) return LineComment(p, p + b + k);
        TAKE(b);
        return kSkip;
    }
    switch (c) {
    case u'{': TAKE(1); return kTokStart;
    case u'}': TAKE(1); return kTokEndSection;
    case u'(': TAKE(1); return kTokOpen;
    case u')': TAKE(1); return kTokClose;
    case u';': TAKE(1); return kTokSC;
    case u',': TAKE(1); return kTokComma;
    case u'=': TAKE(1 + BlankRun(p + 1)); return kTokAssign;
    case u':':
        if (IsWord(At(p + 1))) return MainWord(p);  // part of a word
        TAKE(1 + BlankRun(p + 1));
        BufStart(p_, 0);
        Push(kHex);
        return kTokRawAssign;
    case u'\\':
    case u'"':  // the string state reads the character again
        BufStart(p, 0);
        Push(kString);
        return kSkip;
    case kLF:
        ++line_;
        TAKE(1 + BlankRun(p + 1));
        return kSkip;
    case kCR: TAKE(1); return kSkip;
    case u'/':
        if (At(p + 1) == u'*' && WordRun(p) == 2) {
            TAKE(2);
            Push(kComment);
            return kSkip;
        }
        if (At(p + 1) == u'/') return LineComment(p, p + 2);
        return MainWord(p);
    case u'#': return LineComment(p, p + 1);
    case u'`': {
        // The only rule that looks to the end of the line: the window takes in the line.
        std::size_t q = p + 1;
        for (;;) {
            while (q < n_ && t_[q] != u'`' && t_[q] != kCR && t_[q] != kLF) ++q;
            if (q < n_) break;
            const std::size_t ahead = q - p;
            const bool more = MoreText();
            p = p_;  // the window moved: p was the scan position
            q = p + ahead;
            if (!more) break;
        }
        if (q < n_ && t_[q] == u'`' && q + 1 - p >= WordRun(p)) {  // ties go to the back-quoted form
            TAKE(q + 1 - p);
            tokenText_ = std::u16string_view(t_ + p + 1, q - p - 1);
            tokenStable_ = true;
            return kTokString;
        }
        return MainWord(p);
    }
    default: break;
    }
    if (IsWord(c)) return MainWord(p);
    TAKE(1);
    return kScanUnknownChar;
}

int ConfigParserCore::ScanString() {
    std::size_t p = p_;
    char32_t c = t_[p];
    // A comment after the value's pieces is skipped as everywhere. Unlike a hex value, a
    // string goes on after it: a quoted part on the next line continues the value, as a
    // quoted part after a bare line end does.
    auto comment = [&](std::size_t at) -> int {
        std::size_t end = 0;
        if (PastComment(at, end)) {
            const std::size_t b2 = BlankRun(end);
            if (At(end + b2) == u'"') {
                TAKE(end + b2 + 1 - p);
                Push(kQuoted);
                return kSkip;
            }
        }
        TAKE(end - p);
        return kSkip;
    };
    if (IsBlank(c)) {
        std::size_t b = BlankRun(p);
        char32_t d = At(p + b);
        switch (d) {
        case u'=': case u';': case u'{': case u'(': case u')':
            TAKE(b);
            Pop();
            return ReturnBuffer(kTokString);
        case u'"':
            TAKE(b + 1);
            Push(kQuoted);
            return kSkip;
        case kLF:
            ++line_;
            TAKE(b + 1 + BlankRun(p + b + 1));
            return kSkip;
        default: break;
        }
        if (std::size_t k = CommentStart(p + b)) return comment(p + b + k);
        TAKE(b);
        return kSkip;
    }
    switch (c) {
    case u'=': case u';': case u'{': case u'(': case u')':
        Pop();
        return ReturnBuffer(kTokString);
    case u'"':
        TAKE(1);
        Push(kQuoted);
        return kSkip;
    case u'#': return comment(p + 1);
    case u'/':
        if (At(p + 1) == u'/') return comment(p + 2);
        if (At(p + 1) == u'*' && WordRun(p) == 2) {
            TAKE(2);
            Push(kComment);
            return kSkip;
        }
        break;
    case kLF: {
        ++line_;
        std::size_t b2 = BlankRun(p + 1);
        if (At(p + 1 + b2) == u'"') {
            TAKE(1 + b2 + 1);
            Push(kQuoted);
            return kSkip;
        }
        TAKE(1 + b2);
        return kSkip;
    }
    case kCR: TAKE(1); return kSkip;
    case u'\\':
        // A backslash that starts no escape would make the scanner return empty strings
        // without end; it is an unknown character.
        return ScanEscape();
    default: break;
    }
    std::size_t w = WordRun(p);
    if (w >= 2) {  // a piece of one word character ends the value instead
        TAKE(w);
        BufAppend(p, w);
        return kSkip;
    }
    Pop();
    return ReturnBuffer(kTokString);
}

int ConfigParserCore::ScanEscape() {
    int e = Escape(At(p_ + 1));
    if (e < 0) {
        TAKE(1);
        return kScanUnknownChar;
    }
    TAKE(2);
    BufAppendChar(static_cast<char16_t>(e));
    return kSkip;
}

int ConfigParserCore::ScanQuoted() {
    std::size_t p = p_;
    char32_t c = t_[p];
    auto plainRun = [&](std::size_t i) {
        std::size_t j = i;
        while (j < n_ && t_[j] != kLF && t_[j] != kCR && t_[j] != u'"' && t_[j] != u'\\') ++j;
        return j - i;
    };
    switch (c) {
    case u'"':
        TAKE(1);
        Pop();
        return kSkip;
    case kLF: {  // the line end is dropped, what follows it is kept
        ++line_;
        std::size_t r = plainRun(p + 1);
        TAKE(1 + r);
        BufAppend(p + 1, r);
        return kSkip;
    }
    case kCR: TAKE(1); return kSkip;
    case u'\\': return ScanEscape();
    default: {
        std::size_t r = plainRun(p);
        TAKE(r);
        BufAppend(p, r);
        return kSkip;
    }
    }
}

int ConfigParserCore::ScanHex() {
    std::size_t p = p_;
    char32_t c = t_[p];
    auto comment = [&](std::size_t at) -> int {
        std::size_t end = 0;
        PastComment(at, end);
        TAKE(end - p);
        return kSkip;
    };
    auto bad = [&]() -> int {
        TAKE(1);
        Pop();
        BufStart(p_, 0);
        return kScanBadBinary;
    };
    if (IsBlank(c)) {
        std::size_t b = BlankRun(p);
        char32_t d = At(p + b);
        if (d == u';') {
            TAKE(b);
            Pop();
            return ReturnBuffer(kTokHexString);
        }
        if (d == u'/' && At(p + b + 1) == u'*') {
            TAKE(b + 2);
            Push(kComment);
            return kSkip;
        }
        if (std::size_t k = CommentStart(p + b)) return comment(p + b + k);
        if (d == kLF) {
            ++line_;
            TAKE(b + 1);
            return kSkip;
        }
        if (d == kCR) {
            TAKE(b + 1);
            return kSkip;
        }
        TAKE(b);
        return kSkip;
    }
    if (c == u';') {
        Pop();
        return ReturnBuffer(kTokHexString);
    }
    if (IsHex(c)) {
        if (!IsHex(At(p + 1))) return bad();
        // A run of whole pairs in one step: the same value, as pair after pair would give
        // (a lone digit after the run is refused on the next step, as it would have been).
        std::size_t m = 2;
        while (m + 2 < kMaxMatch && IsHex(At(p + m)) && IsHex(At(p + m + 1)))
            m += 2;
        TAKE(m);
        BufAppend(p, m);
        return kSkip;
    }
    if (c == u'/' && At(p + 1) == u'*') {
        TAKE(2);
        Push(kComment);
        return kSkip;
    }
    if (std::size_t k = CommentStart(p)) return comment(p + k);
    if (c == kLF) {
        ++line_;
        TAKE(1);
        return kSkip;
    }
    if (c == kCR) {
        TAKE(1);
        return kSkip;
    }
    return bad();
}

#undef TAKE

}  // namespace Pyx
