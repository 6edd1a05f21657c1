// The LALR(1) driver and tables that lemon generates from PyxConfigGrammar.y at build time,
// and the parse loop that feeds them.
#include <cstdlib>
#include <memory>
#include <new>

#include "Pyx/PyxBasis/PyxConfigBuilder.h"
#include "Pyx/PyxBasis/PyxConfigScanner.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include "PyxConfigGrammar.c"
#pragma GCC diagnostic pop

namespace Pyx {

int RunConfigGrammar(ConfigParserCore& core, ConfigParserBuilder& builder) {
    // Freeing the parser frees what its stack holds, also when reading the text throws.
    struct Free {
        void operator()(void* parser) const { PyxConfigGrammarFree(parser, std::free); }
    };
    std::unique_ptr<void, Free> owned(PyxConfigGrammarAlloc(std::malloc));
    void* parser = owned.get();
    if (!parser) throw std::bad_alloc();
    // One token of look-ahead tells whether a STRING stands as a name.
    int code = core.NextToken();
    ConfigToken* current = code > 0 ? builder.MakeToken(code, core) : nullptr;
    while (code > 0) {
        int next = core.NextToken();
        ConfigToken* ahead = next > 0 ? builder.MakeToken(next, core) : nullptr;
        if (code == kTokString) current->name = next == kTokAssign || next == kTokStart || next == kTokOpen;
        PyxConfigGrammar(parser, code, current, &builder);
        current = ahead;
        if (builder.error) break;  // the token after the error was never asked for
        code = next;
    }
    if (current) builder.Release(current);
    if (code == kScanBadBinary) builder.Report(core.GetLine(), u"Syntax error.");
    else if (code == kScanUnknownChar) builder.Report(core.GetLine(), u"Unknown character.");
    else if (code == kScanTooLong) builder.Report(core.GetLine(), u"Token too long.");
    // The grammar sees the end of input whatever happened before.
    builder.endLine = core.GetLine();
    PyxConfigGrammar(parser, 0, nullptr, &builder);
    return code;
}

}  // namespace Pyx
