// The script machine: a small interpreter for the part of the GameMonkey script
// language that the program's maintenance scripts use.
//
// Language: statements end with ";" (an empty ";" is allowed); "{ ... }" blocks;
// "if (c) ... else if (c) ... else ..."; "while (c) ..."; assignments with
// "=", "+=", "-=", "*=", "/=", "%=" to a variable, optionally declared with
// "local" or "global" (one scope per script: both name the same variable);
// calls "name(a, b)"; literals: integers (decimal or 0x hex, 32 bits, larger
// values wrap), strings in double quotes (escapes \n \r \t \0 \\ \" \') or in
// back quotes (raw, no escapes), null, true (1) and false (0); operators, by
// rising precedence: || && | ^ & (== !=) (< <= > >=) (<< >>) (+ -) (* / %),
// unary - ! ~, and parentheses; comments "//" to the line end and "/* */".
//
// Values are null, 32-bit integers (arithmetic wraps), 8-bit strings and
// functions. An unknown variable reads as null. "+" joins strings, also with
// an integer on either side (in decimal); "==" and "!=" compare strings by
// content and values of different types as unequal; the orderings compare two
// integers or two strings. Conditions are false for null and 0, true for
// anything else. "&&" and "||" stop early and give 0 or 1.
//
// ExecuteString compiles the whole text first; a syntax error is logged and
// nothing runs. It then runs the statements at once. A run error (a call of a
// value that is no function, operands of the wrong type, division by zero, a
// function that returns GM_EXCEPTION, an exceeded limit) is logged and stops
// the script. The result is the number of errors (0: compiled and ran).
//
// Log entries read "line N: message"; functions may add entries of their own
// (gmThread::CheckParamCount writes "expecting N param(s)"). The log keeps
// its entries until Reset.
//
// Bound functions are C++ functions of gmThread*: they read their parameters
// from the thread, may push one result (none gives null) and answer GM_OK or
// GM_EXCEPTION. RegisterLibrary without a table name makes each entry a
// global variable holding the function.
//
// Limits keep any input bounded: nesting of blocks and expressions (a deeper
// text is a syntax error), the length of a string value (16 MiB unless set),
// and, when set, the number of steps a run may take. A machine belongs to one
// thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class gmMachine;
class gmThread;

enum gmResult : int { GM_OK = 0, GM_EXCEPTION = -1 };

enum gmType : int { GM_NULL = 0, GM_INT = 1, GM_STRING = 2, GM_FUNCTION = 3 };

using gmCFunction = int (*)(gmThread* thread);

struct gmFunctionEntry {
    const char* name;
    gmCFunction function;
};

struct gmVariable {
    gmType type = GM_NULL;
    int32_t i = 0;
    std::shared_ptr<const std::string> s;  // GM_STRING
    gmCFunction f = nullptr;               // GM_FUNCTION
    std::string fname;                     // the name the function was registered under

    static gmVariable Null() { return {}; }
    static gmVariable Int(int32_t value) {
        gmVariable v;
        v.type = GM_INT;
        v.i = value;
        return v;
    }
    static gmVariable String(std::string text) {
        gmVariable v;
        v.type = GM_STRING;
        v.s = std::make_shared<const std::string>(std::move(text));
        return v;
    }
};

class gmLog {
public:
    // Adds one entry, formatted as printf does.
    void LogEntry(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Walks the entries: the first call with first == true gives the oldest
    // entry and sets first to false; later calls give the next; null at the end.
    const char* GetEntry(bool& first);
    void Reset();
    std::size_t Count() const { return entries_.size(); }

private:
    std::deque<std::string> entries_;
    std::size_t cursor_ = 0;
};

// The state of one call of a bound function.
class gmThread {
public:
    gmThread(gmMachine& machine, std::vector<gmVariable> params) : machine_(machine), params_(std::move(params)) {}

    gmMachine* GetMachine() const { return &machine_; }
    int GetNumParams() const { return static_cast<int>(params_.size()); }
    gmType ParamType(int index) const;
    // The text of a string parameter; null when the parameter is missing or no string.
    const char* ParamString(int index) const;
    // False, with "expecting N param(s)" in the machine's log, when fewer are given.
    bool CheckParamCount(int count);

    void PushInt(int32_t value) { result_ = gmVariable::Int(value); }
    void PushNull() { result_ = gmVariable::Null(); }
    void PushNewString(std::string text) { result_ = gmVariable::String(std::move(text)); }
    const gmVariable& Result() const { return result_; }

private:
    gmMachine& machine_;
    std::vector<gmVariable> params_;
    gmVariable result_;
};

namespace gmscript {
struct Program;
}

class gmMachine {
public:
    gmMachine();
    ~gmMachine();
    gmMachine(const gmMachine&) = delete;
    gmMachine& operator=(const gmMachine&) = delete;

    // Registers `count` functions; without a table name each becomes a global.
    // Entries with a null name or function are passed over. False when a table
    // name is given (tables are not part of this machine).
    bool RegisterLibrary(const gmFunctionEntry* entries, int count, const char* tableName = nullptr);

    // Compiles and runs the text (up to its first zero byte); the number of errors.
    int ExecuteString(const char* text);
    int ExecuteString(std::string_view text);

    gmLog& GetLog() { return log_; }

    // The global of that name (null when there is none).
    gmVariable GetGlobal(const std::string& name) const;
    void SetGlobal(const std::string& name, gmVariable value);

    // Steps a run may take (0: no limit) and the longest string value.
    void SetStepLimit(uint64_t steps) { stepLimit_ = steps; }
    void SetStringLimit(std::size_t bytes) { stringLimit_ = bytes; }
    std::size_t GetStringLimit() const { return stringLimit_; }

    static constexpr int kMaxNesting = 200;

private:
    friend class gmRunner;
    std::map<std::string, gmVariable> globals_;
    gmLog log_;
    uint64_t stepLimit_ = 0;
    std::size_t stringLimit_ = 16u << 20;
};
