// The configuration grammar: LALR(1), turned into C by lemon at build time
// (PyxConfigGrammar.cpp compiles the result). The actions live in ConfigParserBuilder.

%include {
#include "Pyx/PyxBasis/PyxConfigBuilder.h"
}

%name PyxConfigGrammar
%token_prefix CFG_
%token_type { Pyx::ConfigToken* }
%token_destructor { ctx->DestroyToken(yymajor, $$); }
%extra_argument { Pyx::ConfigParserBuilder* ctx }
%stack_size 500

// The first error empties the stack (every entry goes through its destructor); the end of
// input that the parse loop feeds afterwards then gives up.
%syntax_error {
    ctx->SyntaxError(yymajor, yyminor);
    while (yypParser->yytos > yypParser->yystack) yy_pop_parser_stack(yypParser);
}
%parse_failure { ctx->GiveUp(); }
%stack_overflow { ctx->StackOverflow(); }
%parse_accept { ctx->Accepted(); }

%token ASSIGN CLOSE COMMA END FLOAT FLOATIND FLOATINF FLOATQNAN HEXSTRING INT OPEN RAWASSIGN SC START STRING VERSION.

%type node { Pyx::ConfigData* }
%destructor node { ctx->DeleteNode($$); }
%type dataNode { Pyx::ConfigData* }
%destructor dataNode { ctx->DeleteNode($$); }
%type nodeList { Pyx::ConfigNodeList* }
%destructor nodeList { ctx->DeleteList($$); }
%type compoundNodeList { Pyx::ConfigNodeList* }
%destructor compoundNodeList { ctx->DeleteList($$); }
%type dataArray { Pyx::ConfigItemList* }
%destructor dataArray { ctx->DeleteItems($$); }
%type item { Pyx::ConfigItem }
%destructor item { ctx->DeleteItem($$); }
%type stringItem { Pyx::ConfigToken* }
%destructor stringItem { ctx->Release($$); }
%type stringNode { Pyx::ConfigToken* }
%destructor stringNode { ctx->Release($$); }

main ::= version nodeList(L). { ctx->MoveToRoot(L); }

version ::= VERSION FLOAT(F). { ctx->SetVersion(F); }

node(A) ::= dataNode(B). { A = B; }
node(A) ::= ASSIGN dataNode(B). { A = B; }
node(A) ::= STRING(N) ASSIGN dataNode(B). { A = ctx->Named(B, N); }
node(A) ::= STRING(N) ASSIGN SC. { A = ctx->Empty(N); }
node(A) ::= STRING(N) compoundNodeList(L). { A = ctx->Section(N, nullptr, L); }
node(A) ::= STRING(N) OPEN STRING(B) CLOSE compoundNodeList(L). { A = ctx->Section(N, B, L); }

dataNode(A) ::= INT(T) SC. { A = ctx->IntNode(T); }
dataNode(A) ::= FLOAT(T) SC. { A = ctx->FloatNode(T); }
dataNode(A) ::= FLOATQNAN(T) SC. { A = ctx->SpecialNode(T, 0x7FE00000u); }
dataNode(A) ::= FLOATINF(T) SC. { A = ctx->SpecialNode(T, 0x7F800000u); }
dataNode(A) ::= FLOATIND(T) SC. { A = ctx->SpecialNode(T, 0x7FC00000u); }

node(A) ::= STRING(N) ASSIGN RAWASSIGN dataNode(B). { A = ctx->Named(B, N); }

dataNode(A) ::= HEXSTRING(T) SC. { A = ctx->BinaryNode(T); }

stringItem(A) ::= STRING(T). { A = T; }
stringNode(A) ::= stringItem(B). { A = B; }
stringNode(A) ::= stringNode(B) stringItem(C). { A = ctx->Join(B, C); }

dataNode(A) ::= stringNode(B) SC. { A = ctx->StringNode(B); }
dataNode(A) ::= OPEN dataArray(L) CLOSE SC. { A = ctx->ArrayNode(L); }
dataNode(A) ::= dataArray(L) SC. { A = ctx->ArrayNode(L); }

dataArray(A) ::= dataArray(B) COMMA item(C). { A = B; A->push_back(C); }
dataArray(A) ::= item(B) COMMA item(C). { A = ctx->NewItems(B); A->push_back(C); }
dataArray(A) ::= OPEN item(B) CLOSE. { A = ctx->NewItems(B); }

compoundNodeList(A) ::= START nodeList(B) END. { A = B; }
compoundNodeList(A) ::= START END. { A = new Pyx::ConfigNodeList(); }

nodeList(A) ::= node(B). { A = ctx->NewList(B); }
nodeList(A) ::= nodeList(B) node(C). { A = ctx->Append(B, C); }

item(A) ::= INT(T). { A = ctx->IntItem(T); }
item(A) ::= FLOAT(T). { A = ctx->FloatItem(T); }
item(A) ::= FLOATQNAN(T). { A = ctx->SpecialItem(T, 0x7FE00000u); }
item(A) ::= FLOATINF(T). { A = ctx->SpecialItem(T, 0x7F800000u); }
item(A) ::= FLOATIND(T). { A = ctx->SpecialItem(T, 0x7FC00000u); }
item(A) ::= STRING(T). { A = ctx->StringItem(T); }
