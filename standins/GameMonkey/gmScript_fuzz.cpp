// Scripts are files from outside the program: any bytes must compile or fail
// with one logged error, and any program must run to its end or stop at a
// limit, without reading out of bounds or recursing without end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gmMachine.h"

namespace {

int Echo(gmThread* t) {
    if (!t->CheckParamCount(1)) return GM_EXCEPTION;
    if (const char* s = t->ParamString(0)) t->PushNewString(s);
    else t->PushInt(t->GetNumParams());
    return GM_OK;
}
int Throw(gmThread*) { return GM_EXCEPTION; }
const gmFunctionEntry kLibrary[] = {{"Echo", Echo}, {"Throw", Throw}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gmMachine machine;
    machine.RegisterLibrary(kLibrary, 2);
    machine.SetStepLimit(20000);
    machine.SetStringLimit(4096);
    const int errors = machine.ExecuteString(std::string_view(reinterpret_cast<const char*>(data), size));
    // Every failure leaves its reason in the log; a success leaves none of the machine's own.
    if (errors != 0 && machine.GetLog().Count() == 0) std::abort();
    if (errors < 0 || errors > 1) std::abort();
    return 0;
}
