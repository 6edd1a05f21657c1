/*
 * Runs a function under a catch-all guard and turns an escaping exception into a line on stderr,
 * an optional crash file and an immediate exit. Init and ReportPath share the report path under
 * one mutex, so threads may set and read it concurrently.
 */
#include "Pyx/PyxBasis/PyxExceptionHandler.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {

namespace {

CheckedMutex g_mutex;
std::string g_reportPath VELMORA_GUARDED_BY(g_mutex);

[[noreturn]] void Report(const char* what) {
    std::string path = ExceptionHandler::ReportPath();
    std::fprintf(stderr, "Unhandled exception: %s\n", what);
    std::fflush(stderr);
    if (!path.empty()) {
        // Replaced whole: the report of an earlier crash stays until this one is complete.
        AtomicFile::Replace(path, std::string("Unhandled exception: ") + what + "\n");
    }
    // _Exit runs no static destructors or atexit handlers and need not flush streams, hence the
    // explicit fflush above.
    std::_Exit(ExceptionHandler::kCrashExitCode);
}

}  // namespace

int ExceptionHandler::Main(Function function, void* argument) {
    if (!function)
        return -1;
    try {
        return function(argument);
    } catch (const std::exception& e) {
        Report(e.what());
    } catch (...) {
        Report("unknown exception");
    }
}

void ExceptionHandler::Init(const Options& options) {
    std::u16string prefix;
    Pyx::MutexLock lock(g_mutex);
    // A missing or empty prefix clears a path set by an earlier Init.
    if (options.Get(u"CorePrefix", prefix, u"") && !prefix.empty())
        g_reportPath = OsPath(prefix) + "Crash.txt";
    else
        g_reportPath.clear();
}

std::string ExceptionHandler::ReportPath() {
    Pyx::MutexLock lock(g_mutex);
    return g_reportPath;
}

}  // namespace Pyx
