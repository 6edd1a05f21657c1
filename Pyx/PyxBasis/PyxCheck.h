// PYX_CHECK(condition, what): a contract that a header states (main thread only,
// non-null, an index in range) checked where the call crosses it. In debug and
// sanitizer builds a broken contract stops the process at once: the file, the line,
// the condition and `what` go to the standard error and the process aborts, so the
// caller's fault shows where it happens instead of as a later crash or quiet
// corruption. Release builds (NDEBUG) compile the check away without evaluating
// the condition.
#pragma once

namespace Pyx {

[[noreturn]] void CheckFailed(const char* file, int line, const char* condition, const char* what) noexcept;

}  // namespace Pyx

#ifdef NDEBUG
#define PYX_CHECK(condition, what) static_cast<void>(sizeof(static_cast<bool>(condition)))
#else
#define PYX_CHECK(condition, what) \
    (static_cast<bool>(condition) ? static_cast<void>(0) : ::Pyx::CheckFailed(__FILE__, __LINE__, #condition, what))
#endif
