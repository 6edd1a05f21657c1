/*
 * Turns script text into a tree of statements and expressions without running any of it. The
 * Scanner cuts the text into tokens on demand, and the Parser, which looks one token ahead, builds
 * the tree by recursive descent, with a loop for binary operators. The first error of either is
 * thrown as a Failure and caught in Compile, which hands back the line and message instead of a
 * tree. Two separate limits bound the work: one on the recursion of the parser, one on the depth
 * of the finished expressions.
 */
#include "gmScript.h"

#include <algorithm>
#include <cctype>

#include "gmMachine.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace gmscript {
namespace {

struct Token {
    enum Kind { End, Int, Str, Name, Punct, Error };
    Kind kind = End;
    int line = 1;
    int32_t value = 0;
    std::string text;  // Str: the value; Name: the identifier; Punct: the operator; Error: the message
};

// The cast matters: the <cctype> functions are undefined for negative values, which bytes above
// 127 have where char is signed.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Holds only a view, so the text must outlive the scanner. It moves forward only; a token cannot
// be put back, which is why the parser keeps the current one.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    Token Next() {
        SkipSpaceAndComments();
        Token t;
        // Taken after the skip and before the token is read, so a raw string that spans lines is
        // reported at the line where it opens.
        t.line = line_;
        // SkipSpaceAndComments cannot return a token, so it leaves its message in error_ for this
        // check. line_ has not moved past the open comment, so the error names the line where it
        // began.
        if (!error_.empty()) return Fail(t, error_);
        if (pos_ >= text_.size()) return t;
        const char c = text_[pos_];
        if (std::isdigit(static_cast<unsigned char>(c))) return Number(t);
        if (IsNameStart(c)) {
            const std::size_t start = pos_;
            while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
            t.kind = Token::Name;
            t.text = std::string(text_.substr(start, pos_ - start));
            return t;
        }
        if (c == '"') return Quoted(t);
        if (c == '`') return Raw(t);
        // The two-character operators must stay ahead of the single ones, because the first match
        // wins: with "<" first, "<=" would be read as "<" and "=".
        static const char* const kOperators[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>", "+=", "-=",
                                                 "*=", "/=", "%=", "+",  "-",  "*",  "/",  "%",  "<",  ">",
                                                 "=",  "!",  "~",  "&",  "|",  "^",  "(",  ")",  "{",  "}",
                                                 ",",  ";"};
        for (const char* op : kOperators) {
            const std::string_view o(op);
            if (text_.substr(pos_, o.size()) == o) {
                pos_ += o.size();
                t.kind = Token::Punct;
                t.text = std::string(o);
                return t;
            }
        }
        return Fail(t, "unexpected character");
    }

private:
    static Token Fail(Token t, std::string message) {
        t.kind = Token::Error;
        t.text = std::move(message);
        return t;
    }

    void SkipSpaceAndComments() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "//") {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else if (text_.substr(pos_, 2) == "/*") {
                const std::size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    error_ = "comment not closed";
                    pos_ = text_.size();
                    return;
                }
                // Newlines inside the comment are jumped over, so they are counted here to keep
                // later line numbers right.
                line_ += static_cast<int>(std::count(text_.begin() + pos_, text_.begin() + end, '\n'));
                pos_ = end + 2;
            } else {
                return;
            }
        }
    }

    // Reads a decimal or 0x number. The range is checked after each digit, so value is at most
    // 0xFFFFFFFF before the next multiplication and the 64-bit sum cannot overflow, however many
    // digits follow.
    Token Number(Token t) {
        uint64_t value = 0;
        bool any = false;
        if (text_.substr(pos_, 2) == "0x" || text_.substr(pos_, 2) == "0X") {
            pos_ += 2;
            while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
                const char d = Pyx::AsciiLower(text_[pos_++]);
                value = value * 16 + static_cast<uint64_t>(d <= '9' ? d - '0' : d - 'a' + 10);
                any = true;
                if (value > 0xFFFFFFFFull) return Fail(t, "integer constant too large");
            }
        } else {
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
                value = value * 10 + static_cast<uint64_t>(text_[pos_++] - '0');
                any = true;
                if (value > 0xFFFFFFFFull) return Fail(t, "integer constant too large");
            }
        }
        // any is false only for a bare "0x". The look at the next character refuses "12ab" and
        // "1.5" as a whole, where they would otherwise split into several tokens.
        if (!any || (pos_ < text_.size() && (IsNameChar(text_[pos_]) || text_[pos_] == '.')))
            return Fail(t, "bad number");
        t.kind = Token::Int;
        // The upper half of the 32-bit range wraps to negative values: 4294967295 becomes -1.
        t.value = static_cast<int32_t>(static_cast<uint32_t>(value));
        return t;
    }

    // Reads up to the closing quote and replaces escapes. An escaped quote is consumed inside the
    // switch, so the loop condition does not see it as the end. Since no newline is accepted, bare
    // or after a backslash, line_ needs no update here.
    Token Quoted(Token t) {
        ++pos_;
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c == '\n') return Fail(t, "string not closed");
            if (c == '\\') {
                // A backslash as the last character leaves the loop with pos_ at the end, and the
                // check below reports the string as not closed.
                if (pos_ >= text_.size()) break;
                switch (text_[pos_++]) {
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case '0': c = '\0'; break;
                    case '\\': c = '\\'; break;
                    case '"': c = '"'; break;
                    case '\'': c = '\''; break;
                    default: return Fail(t, "unknown escape in string");
                }
            }
            out += c;
        }
        if (pos_ >= text_.size()) return Fail(t, "string not closed");
        ++pos_;
        t.kind = Token::Str;
        t.text = std::move(out);
        return t;
    }

    // Takes everything up to the next back quote as it stands, newlines included, and adds those
    // to line_ for the tokens that follow.
    Token Raw(Token t) {
        const std::size_t end = text_.find('`', pos_ + 1);
        if (end == std::string_view::npos) {
            pos_ = text_.size();
            return Fail(t, "string not closed");
        }
        t.kind = Token::Str;
        t.text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
        line_ += static_cast<int>(std::count(t.text.begin(), t.text.end(), '\n'));
        pos_ = end + 1;
        return t;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::string error_;
};

struct Failure {
    int line;
    std::string message;
};

// tok_ is the first token not yet consumed: each parsing method starts on its own first token and
// leaves tok_ on the one after its construct. The constructor already reads a token and so can
// throw.
class Parser {
public:
    explicit Parser(std::string_view text) : scanner_(text) { Advance(); }

    std::unique_ptr<Program> ParseProgram() {
        auto program = std::make_unique<Program>();
        while (tok_.kind != Token::End) program->statements.push_back(Statement());
        return program;
    }

private:
    // Counts the parser's own recursion.
    struct Nest {
        // One parenthesis costs two levels, in Expression and in Unary. In "x = ((..." the
        // statement and the outer expression use three, so with a limit of 200 the 99th open
        // parenthesis fails, at level 201.
        explicit Nest(Parser& p) : p(p) {
            if (++p.nesting_ > gmMachine::kMaxNesting) p.Error("nesting too deep");
        }
        ~Nest() { --p.nesting_; }
        Parser& p;
    };

    [[noreturn]] void Error(const std::string& message) { throw Failure{tok_.line, message}; }

    // Overwrites tok_, so callers copy or move out what they need first. Scanner errors become
    // exceptions here, so the parsing methods need not check for error tokens.
    void Advance() {
        tok_ = scanner_.Next();
        if (tok_.kind == Token::Error) Error(tok_.text);
    }
    // The kind is compared as well, so a string literal such as ";" is not taken for the operator.
    bool IsPunct(const char* op) const { return tok_.kind == Token::Punct && tok_.text == op; }
    bool IsName(const char* name) const { return tok_.kind == Token::Name && tok_.text == name; }
    void Expect(const char* op) {
        if (!IsPunct(op)) Error(std::string("expected '") + op + "'");
        Advance();
    }
    // The scanner delivers these words as ordinary names; this list is what keeps them from naming
    // a variable or function.
    static bool IsKeyword(const std::string& name) {
        for (const char* k : {"if", "else", "while", "local", "global", "null", "true", "false"})
            if (name == k) return true;
        return false;
    }

    std::unique_ptr<Stmt> Statement() {
        Nest nest(*this);
        auto s = std::make_unique<Stmt>();
        s->line = tok_.line;
        if (IsPunct(";")) {
            Advance();
            return s;
        }
        if (IsPunct("{")) {
            Advance();
            s->kind = Stmt::Block;
            while (!IsPunct("}")) {
                // Without this check the end of the text would still be refused, deeper down in
                // Primary, but the message would not name the missing brace.
                if (tok_.kind == Token::End) Error("expected '}'");
                s->list.push_back(Statement());
            }
            Advance();
            return s;
        }
        if (IsName("if")) {
            s->kind = Stmt::If;
            // Each "else if" becomes another branch of the same statement, so a long chain adds no
            // nesting. A body is parsed before "else" is looked for, so in "if (a) if (b) x = 1;
            // else x = 2;" the else belongs to the inner if.
            for (;;) {
                Advance();  // "if"
                Expect("(");
                auto condition = Expression();
                Expect(")");
                auto body = Statement();
                s->branches.emplace_back(std::move(condition), std::move(body));
                if (!IsName("else")) break;
                Advance();
                if (!IsName("if")) {
                    s->otherwise = Statement();
                    break;
                }
            }
            return s;
        }
        if (IsName("while")) {
            Advance();
            s->kind = Stmt::While;
            Expect("(");
            s->expr = Expression();
            Expect(")");
            s->body = Statement();
            return s;
        }
        // An else that follows an if body is consumed by the loop above, so one that gets here has
        // no partner.
        if (IsName("else")) Error("'else' without 'if'");
        // Which of the two words was used is not recorded; both give a plain assignment. Only "="
        // may follow the name, so "local r += 1;" is an error.
        if (IsName("local") || IsName("global")) {
            Advance();
            if (tok_.kind != Token::Name || IsKeyword(tok_.text)) Error("expected a variable name");
            s->kind = Stmt::Assign;
            s->name = tok_.text;
            Advance();
            if (IsPunct(";")) {  // a declaration alone makes the variable null
                Advance();
                s->op = "=";
                s->expr = std::make_unique<Expr>();
                s->expr->line = s->line;
                return s;
            }
            if (!IsPunct("=")) Error("expected '='");
            Advance();
            s->op = "=";
            s->expr = Expression();
            Expect(";");
            return s;
        }
        // An assignment starts like an expression, so the left side is parsed as one. Binary stops
        // at "=" because that has no precedence. Only a bare variable is then accepted, which also
        // covers "(x) = 1", as parentheses leave no node.
        auto e = Expression();
        if (tok_.kind == Token::Punct && (tok_.text == "=" || tok_.text == "+=" || tok_.text == "-=" ||
                                          tok_.text == "*=" || tok_.text == "/=" || tok_.text == "%=")) {
            if (e->kind != Expr::Var) Error("cannot assign to this expression");
            s->kind = Stmt::Assign;
            s->name = e->text;
            s->op = tok_.text;
            Advance();
            s->expr = Expression();
            Expect(";");
            return s;
        }
        s->kind = Stmt::Eval;
        s->expr = std::move(e);
        Expect(";");
        return s;
    }

    // Higher numbers bind tighter. 0 means that the token is no binary operator, such as ")" or
    // ";", and ends the loop in Binary; real levels therefore start at 1.
    static int Precedence(const std::string& op) {
        static const std::pair<const char*, int> kTable[] = {
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6},
            {"<", 7},  {"<=", 7}, {">", 7},  {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},
            {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
        for (const auto& [o, p] : kTable)
            if (op == o) return p;
        return 0;
    }

    std::unique_ptr<Expr> Make(Expr::Kind kind, int line) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = line;
        return e;
    }

    // Looks at direct children only, so they must have their depth already; building from the
    // leaves up ensures that. The limit covers what Nest does not count: chains built in a loop
    // still give a deep left side, and anything that walks the tree recursively, even its
    // destruction, needs that depth bounded.
    void SetDepth(Expr& e) {
        int d = 0;
        if (e.left) d = std::max(d, e.left->depth);
        if (e.right) d = std::max(d, e.right->depth);
        for (const auto& a : e.args) d = std::max(d, a->depth);
        e.depth = d + 1;
        if (e.depth > kMaxExpressionDepth) Error("expression too deep");
    }

    std::unique_ptr<Expr> Expression() {
        Nest nest(*this);
        return Binary(1);
    }

    // Precedence climbing: a loop for operators of one level, so long chains
    // ("a + b + c ...") do not recurse.
    std::unique_ptr<Expr> Binary(int minPrecedence) {
        auto left = Unary();
        for (;;) {
            if (tok_.kind != Token::Punct) return left;
            const int p = Precedence(tok_.text);
            // An operator that binds more loosely than the caller's level is left in tok_ for an
            // outer Binary call to take.
            if (p == 0 || p < minPrecedence) return left;
            const std::string op = tok_.text;
            const int line = tok_.line;
            Advance();
            std::unique_ptr<Expr> right;
            {
                Nest nest(*this);
                // p + 1 makes operators of one level group from the left: in "8 - 4 - 2" the right
                // side takes only 4, and the loop then builds (8 - 4) - 2, which is 2. Passing p
                // would give 8 - (4 - 2), which is 6.
                right = Binary(p + 1);
            }
            // The logical operators get kinds of their own because their right side may have to
            // stay unevaluated.
            auto e = Make(op == "&&" ? Expr::And : op == "||" ? Expr::Or : Expr::Binary, line);
            e->text = op;
            e->left = std::move(left);
            e->right = std::move(right);
            SetDepth(*e);
            left = std::move(e);
        }
    }

    // The operand is again a Unary and not a Binary, so a sign binds tighter than any binary
    // operator: "-8 >> 1" is (-8) >> 1. Recursion allows "!!x", and Nest bounds long runs of
    // signs.
    std::unique_ptr<Expr> Unary() {
        Nest nest(*this);
        if (IsPunct("-") || IsPunct("!") || IsPunct("~")) {
            auto e = Make(Expr::Unary, tok_.line);
            e->text = tok_.text;
            Advance();
            e->left = Unary();
            SetDepth(*e);
            return e;
        }
        return Primary();
    }

    std::unique_ptr<Expr> Primary() {
        const int line = tok_.line;
        if (tok_.kind == Token::Int) {
            auto e = Make(Expr::Int, line);
            e->value = tok_.value;
            Advance();
            return e;
        }
        if (tok_.kind == Token::Str) {
            auto e = Make(Expr::Str, line);
            // Moving the text out is fine because Advance replaces tok_ right after.
            e->text = std::move(tok_.text);
            Advance();
            return e;
        }
        if (IsPunct("(")) {
            Advance();
            auto e = Expression();
            Expect(")");
            return e;
        }
        if (tok_.kind == Token::Name) {
            if (IsName("null")) {
                Advance();
                return Make(Expr::Null, line);
            }
            if (IsName("true") || IsName("false")) {
                auto e = Make(Expr::Int, line);
                // Has to come before Advance, while tok_ still holds the word.
                e->value = IsName("true") ? 1 : 0;
                Advance();
                return e;
            }
            // Catches the words that only make sense in statements, as in "x = while;".
            if (IsKeyword(tok_.text)) Error("unexpected '" + tok_.text + "'");
            std::string name = tok_.text;
            Advance();
            // The token after the name decides between a variable and a call. Only a name can be
            // called: "f(1)(2);" stops at the second parenthesis with "expected ';'".
            if (!IsPunct("(")) {
                auto e = Make(Expr::Var, line);
                e->text = std::move(name);
                return e;
            }
            Advance();
            auto e = Make(Expr::Call, line);
            e->text = std::move(name);
            // An empty argument list skips the loop. After a comma an expression is required, so
            // "f(a,)" is refused at the ")".
            if (!IsPunct(")")) {
                for (;;) {
                    e->args.push_back(Expression());
                    if (!IsPunct(",")) break;
                    Advance();
                }
            }
            Expect(")");
            SetDepth(*e);
            return e;
        }
        // The end token has no text to quote, so it gets a message of its own.
        if (tok_.kind == Token::End) Error("unexpected end of script");
        Error("unexpected '" + tok_.text + "'");
    }

    Scanner scanner_;
    Token tok_;
    int nesting_ = 0;
};

}  // namespace

// Null means a syntax error, described in error; on success error is left as it was, so callers
// must test the pointer. The parser is built inside the try because its constructor can throw.
// Only Failure is caught; other exceptions, such as running out of memory, pass through.
std::unique_ptr<Program> Compile(std::string_view text, CompileError& error) {
    try {
        Parser parser(text);
        return parser.ParseProgram();
    } catch (const Failure& f) {
        error.line = f.line;
        error.message = f.message;
        return nullptr;
    }
}

}  // namespace gmscript
