/*
 * Writes one line for a broken contract, flushes it because abort() need not, then aborts.
 */
#include "Pyx/PyxBasis/PyxCheck.h"

#include <cstdio>
#include <cstdlib>

namespace Pyx {

void CheckFailed(const char* file, int line, const char* condition, const char* what) noexcept {
    std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", file, line, what, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace Pyx
