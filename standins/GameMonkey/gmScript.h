// The script machine's compiler: script text to a tree of statements.
//
// Compile reads the whole text (see gmMachine.h for the language) and gives
// the program, or the first syntax error with its line. Every bound is
// checked: nesting of blocks, parentheses and unary operators deeper than
// gmMachine::kMaxNesting, and expressions whose tree would be deeper than
// kMaxExpressionDepth, are syntax errors, so running and freeing the tree
// never recurse without limit. Else-if chains are kept flat.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gmscript {

constexpr int kMaxExpressionDepth = 2000;

struct Expr {
    enum Kind { Int, Str, Null, Var, Call, Unary, Binary, And, Or };
    Kind kind = Null;
    int line = 0;
    int depth = 1;      // height of this node's tree
    int32_t value = 0;  // Int
    std::string text;   // Str: the literal; Var and Call: the name; Unary and Binary: the operator
    std::unique_ptr<Expr> left, right;
    std::vector<std::unique_ptr<Expr>> args;
};

struct Stmt {
    enum Kind { Empty, Eval, Assign, If, While, Block };
    Kind kind = Empty;
    int line = 0;
    std::string name;  // Assign: the variable
    std::string op;    // Assign: "=", "+=", ...
    std::unique_ptr<Expr> expr;                                              // Eval, Assign, While (condition)
    std::vector<std::pair<std::unique_ptr<Expr>, std::unique_ptr<Stmt>>> branches;  // If: condition and body, in order
    std::unique_ptr<Stmt> otherwise;                                         // If: the final else (may be null)
    std::unique_ptr<Stmt> body;                                              // While
    std::vector<std::unique_ptr<Stmt>> list;                                 // Block
};

struct Program {
    std::vector<std::unique_ptr<Stmt>> statements;
};

struct CompileError {
    int line = 0;
    std::string message;
};

// The program, or (with a null program) the first error.
std::unique_ptr<Program> Compile(std::string_view text, CompileError& error);

}  // namespace gmscript
