/*
 * Compiles and runs scripts against a table of global variables. ExecuteString turns the text into
 * a program and gives it to a gmRunner, which walks the statement tree and reads and writes the
 * machine's globals. Registered functions live in the same table; a call hands them a gmThread
 * with the arguments and takes the result from it. A runtime error travels as a RunError up to
 * ExecuteString, which logs it and returns 1, while globals assigned before the error keep their
 * new values.
 */
#include "gmMachine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gmScript.h"

// ---------------------------------------------------------------- log

void gmLog::LogEntry(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs a copy taken beforehand.
    va_list again;
    va_copy(again, args);
    // With no buffer this only returns the length, without the terminator. A negative result, a
    // format error, ends as an empty entry.
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The extra byte is for the terminator, which lands on the string's own: a text of 2
    // characters writes 3 bytes.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    entries_.push_back(std::move(text));
}

// Callers set first to true to start at the oldest entry; the call clears it, and later calls move
// on until null. The pointer refers to the stored entry, so do not keep it across Reset or another
// LogEntry.
const char* gmLog::GetEntry(bool& first) {
    if (first) {
        cursor_ = 0;
        first = false;
    }
    if (cursor_ >= entries_.size()) return nullptr;
    return entries_[cursor_++].c_str();
}

void gmLog::Reset() {
    entries_.clear();
    cursor_ = 0;
}

// ---------------------------------------------------------------- thread

gmType gmThread::ParamType(int index) const {
    // An index out of range reads as GM_NULL, so a missing argument looks the same as a null one.
    return index >= 0 && index < GetNumParams() ? params_[static_cast<std::size_t>(index)].type : GM_NULL;
}

const char* gmThread::ParamString(int index) const {
    // This also covers a bad index, whose type is GM_NULL, so the access below stays in range.
    if (ParamType(index) != GM_STRING) return nullptr;
    return params_[static_cast<std::size_t>(index)].s->c_str();
}

bool gmThread::CheckParamCount(int count) {
    // This is a minimum: extra arguments are accepted.
    if (GetNumParams() >= count) return true;
    machine_.GetLog().LogEntry("expecting %d param(s)", count);
    return false;
}

// ---------------------------------------------------------------- runner

namespace {

struct RunError {
    int line;
    std::string message;
};

const char* TypeName(gmType t) {
    switch (t) {
        case GM_NULL: return "null";
        case GM_INT: return "int";
        case GM_STRING: return "string";
        case GM_FUNCTION: return "function";
    }
    return "unknown";
}

// Only null and 0 are false; an empty string is true.
bool Truth(const gmVariable& v) {
    switch (v.type) {
        case GM_NULL: return false;
        case GM_INT: return v.i != 0;
        default: return true;
    }
}

// Integer arithmetic on 32 bits that wraps, without undefined behaviour.
int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

class gmRunner {
public:
    explicit gmRunner(gmMachine& machine) : m_(machine) {}

    void Run(const gmscript::Program& program) {
        for (const auto& s : program.statements) Exec(*s);
    }

private:
    using Expr = gmscript::Expr;
    using Stmt = gmscript::Stmt;

    // A limit of 0 means no limit; with a limit of 3 the fourth step throws. Statements, calls and
    // loop passes count, plain operators do not.
    void Step(int line) {
        if (m_.stepLimit_ != 0 && ++steps_ > m_.stepLimit_) throw RunError{line, "step limit reached"};
    }

    void Exec(const Stmt& s) {
        Step(s.line);
        switch (s.kind) {
            case Stmt::Empty: break;
            case Stmt::Eval: Eval(*s.expr); break;
            case Stmt::Assign: {
                gmVariable value = Eval(*s.expr);
                // A compound assignment applies the first character of its operator: with x at 5,
                // x += 2 computes 5 + 2 and stores 7. An unset name counts as null, so += on it
                // throws.
                if (s.op != "=") {
                    auto it = m_.globals_.find(s.name);
                    const gmVariable old = it == m_.globals_.end() ? gmVariable::Null() : it->second;
                    value = Apply(std::string_view(s.op).substr(0, 1), old, value, s.line);
                }
                m_.globals_[s.name] = std::move(value);
                break;
            }
            case Stmt::If: {
                // The first condition that holds decides, and the ones after it are not evaluated.
                for (const auto& [condition, body] : s.branches) {
                    if (Truth(Eval(*condition))) {
                        Exec(*body);
                        return;
                    }
                }
                if (s.otherwise) Exec(*s.otherwise);
                break;
            }
            case Stmt::While:
                while (Truth(Eval(*s.expr))) {
                    Exec(*s.body);
                    Step(s.line);
                }
                break;
            case Stmt::Block:
                for (const auto& child : s.list) Exec(*child);
                break;
        }
    }

    gmVariable Eval(const Expr& e) {
        switch (e.kind) {
            case Expr::Int: return gmVariable::Int(e.value);
            case Expr::Str: return gmVariable::String(e.text);
            case Expr::Null: return gmVariable::Null();
            case Expr::Var: {
                auto it = m_.globals_.find(e.text);
                return it == m_.globals_.end() ? gmVariable::Null() : it->second;
            }
            // The C++ operator short-circuits, so the right side is not evaluated when the left is
            // false. The result is 1 or 0, not one of the operands.
            case Expr::And: return gmVariable::Int(Truth(Eval(*e.left)) && Truth(Eval(*e.right)) ? 1 : 0);
            case Expr::Or: return gmVariable::Int(Truth(Eval(*e.left)) || Truth(Eval(*e.right)) ? 1 : 0);
            case Expr::Unary: {
                const gmVariable v = Eval(*e.left);
                if (e.text == "!") return gmVariable::Int(Truth(v) ? 0 : 1);
                if (v.type != GM_INT)
                    throw RunError{e.line, "operator " + e.text + " needs an int, not " + TypeName(v.type)};
                const uint32_t u = static_cast<uint32_t>(v.i);
                // Negating in unsigned arithmetic makes INT32_MIN wrap to itself, where a signed
                // negation would overflow.
                return gmVariable::Int(Wrap(e.text == "-" ? 0u - u : ~u));
            }
            case Expr::Binary: {
                // Two statements fix the order from left to right; evaluating both inside the
                // argument list of Apply would leave it open.
                const gmVariable a = Eval(*e.left);
                const gmVariable b = Eval(*e.right);
                return Apply(e.text, a, b, e.line);
            }
            case Expr::Call: return Call(e);
        }
        return gmVariable::Null();
    }

    gmVariable Call(const Expr& e) {
        Step(e.line);
        auto it = m_.globals_.find(e.text);
        if (it == m_.globals_.end() || it->second.type != GM_FUNCTION)
            throw RunError{e.line, "'" + e.text + "' is not a function"};
        // A copy keeps the call independent of the table entry while the arguments and the
        // function itself run.
        const gmVariable function = it->second;
        std::vector<gmVariable> params;
        params.reserve(e.args.size());
        for (const auto& a : e.args) params.push_back(Eval(*a));
        gmThread thread(m_, std::move(params));
        // Whatever the function logged, such as "expecting 2 param(s)", comes before the entry
        // ExecuteString adds for this error.
        if (function.f(&thread) != GM_OK) throw RunError{e.line, "exception in '" + function.fname + "'"};
        const gmVariable& result = thread.Result();
        // A function can return a string that never passed through Apply, so the limit is enforced
        // here too.
        if (result.type == GM_STRING) CheckLength(result.s->size(), e.line);
        return result;
    }

    void CheckLength(std::size_t n, int line) const {
        if (n > m_.stringLimit_) throw RunError{line, "string too long"};
    }

    static std::string Text(const gmVariable& v) { return v.type == GM_STRING ? *v.s : std::to_string(v.i); }

    gmVariable Apply(std::string_view op, const gmVariable& a, const gmVariable& b, int line) {
        // Values of different types are unequal rather than an error: 1 == "1" gives 0, and null
        // == null gives 1.
        if (op == "==" || op == "!=") {
            bool equal = a.type == b.type;
            if (equal) {
                switch (a.type) {
                    case GM_NULL: break;
                    case GM_INT: equal = a.i == b.i; break;
                    case GM_STRING: equal = *a.s == *b.s; break;
                    case GM_FUNCTION: equal = a.f == b.f; break;
                }
            }
            // One expression serves both operators: for != with unequal values it compares false
            // with false and gives 1.
            return gmVariable::Int((op == "==") == equal ? 1 : 0);
        }
        // One string is enough to join, with an int written in decimal: "a" + 1 gives "a1". Null
        // or a function beside a string falls through to the type error.
        if (op == "+" && (a.type == GM_STRING || b.type == GM_STRING) &&
            (a.type == GM_STRING || a.type == GM_INT) && (b.type == GM_STRING || b.type == GM_INT)) {
            const std::string left = Text(a);
            const std::string right = Text(b);
            // Checked before joining, so an oversized string is not built first.
            CheckLength(left.size() + right.size(), line);
            return gmVariable::String(left + right);
        }
        // The order is by bytes, so "10" < "9" holds. Other operators on two strings go on to the
        // type error.
        if (a.type == GM_STRING && b.type == GM_STRING) {
            const int c = a.s->compare(*b.s);
            if (op == "<") return gmVariable::Int(c < 0);
            if (op == "<=") return gmVariable::Int(c <= 0);
            if (op == ">") return gmVariable::Int(c > 0);
            if (op == ">=") return gmVariable::Int(c >= 0);
        }
        if (a.type != GM_INT || b.type != GM_INT)
            throw RunError{line, "operator " + std::string(op) + " cannot take " + TypeName(a.type) + " and " +
                                     TypeName(b.type)};
        const int32_t x = a.i, y = b.i;
        // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 + 1 gives
        // -2147483648.
        const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
        if (op == "+") return gmVariable::Int(Wrap(ux + uy));
        if (op == "-") return gmVariable::Int(Wrap(ux - uy));
        if (op == "*") return gmVariable::Int(Wrap(ux * uy));
        if (op == "/" || op == "%") {
            if (y == 0) throw RunError{line, "division by zero"};
            // The quotient 2147483648 does not fit, and in C++ both / and % are undefined for this
            // pair, so the results are given directly.
            if (x == INT32_MIN && y == -1) return gmVariable::Int(op == "/" ? INT32_MIN : 0);
            return gmVariable::Int(op == "/" ? x / y : x % y);
        }
        // The mask keeps the count within 0 to 31, since a larger shift is undefined: 1 << 33
        // shifts by 1 and gives 2.
        if (op == "<<") return gmVariable::Int(Wrap(ux << (uy & 31)));
        if (op == ">>") return gmVariable::Int(x >> (uy & 31));  // arithmetic shift of a signed value
        if (op == "&") return gmVariable::Int(x & y);
        if (op == "|") return gmVariable::Int(x | y);
        if (op == "^") return gmVariable::Int(x ^ y);
        if (op == "<") return gmVariable::Int(x < y);
        if (op == "<=") return gmVariable::Int(x <= y);
        if (op == ">") return gmVariable::Int(x > y);
        if (op == ">=") return gmVariable::Int(x >= y);
        throw RunError{line, "unknown operator " + std::string(op)};
    }

    gmMachine& m_;
    uint64_t steps_ = 0;
};

// ---------------------------------------------------------------- machine

gmMachine::gmMachine() = default;
gmMachine::~gmMachine() = default;

// A table name is refused, as functions are registered as globals only. Entries without a name or
// function are skipped, and a repeated name replaces the earlier global.
bool gmMachine::RegisterLibrary(const gmFunctionEntry* entries, int count, const char* tableName) {
    if (tableName != nullptr) return false;
    for (int n = 0; entries && n < count; ++n) {
        if (!entries[n].name || !entries[n].function) continue;
        gmVariable v;
        v.type = GM_FUNCTION;
        v.f = entries[n].function;
        v.fname = entries[n].name;
        globals_[entries[n].name] = std::move(v);
    }
    return true;
}

int gmMachine::ExecuteString(const char* text) {
    // A null pointer becomes an empty text, because a string_view cannot be built from null.
    return ExecuteString(std::string_view(text ? text : ""));
}

int gmMachine::ExecuteString(std::string_view text) {
    gmscript::CompileError error;
    std::unique_ptr<gmscript::Program> program = gmscript::Compile(text, error);
    // Nothing has run at this point, so a compile error leaves the globals as they were.
    if (!program) {
        log_.LogEntry("line %d: %s", error.line, error.message.c_str());
        return 1;
    }
    try {
        // Each run gets a new runner, so the step count restarts at 0 while globals carry over
        // from one script to the next.
        gmRunner(*this).Run(*program);
    } catch (const RunError& e) {
        log_.LogEntry("line %d: %s", e.line, e.message.c_str());
        return 1;
    }
    return 0;
}

// An unknown name and a global holding null give the same answer.
gmVariable gmMachine::GetGlobal(const std::string& name) const {
    auto it = globals_.find(name);
    return it == globals_.end() ? gmVariable::Null() : it->second;
}

// The old value is replaced whatever its type, so a registered function can be overwritten;
// calling it then fails with "is not a function".
void gmMachine::SetGlobal(const std::string& name, gmVariable value) { globals_[name] = std::move(value); }
