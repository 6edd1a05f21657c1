// The system tests of the compatibility test: operating system, internet name
// lookup, processor, memory, disk space and desktop mode (tests 0 to 4 and 7 of
// the table). Each reads the machine through SystemSources, writes its summary
// and detail, fills its fields of the run's hardware record and gives its
// result. The card type and driver age tests, which read the graphics probes,
// are in GraphicsTests.h.
#pragma once

#include "compattest/DiagTypes.h"
#include "compattest/SystemSources.h"
#include "compattest/TestSuite.h"
#include "compattest/TestText.h"

namespace velmora::compat {

TestResult TestWindowsVersion(const SystemSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail);
TestResult TestInternet(const SystemSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail);
// Counts the processor's cycles over a one-second sleep (the sleep is a seam).
TestResult TestCpu(const SystemSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail);
TestResult TestSystemMemory(const SystemSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail);
// Free space of the drive that holds the program; without it, the first fixed
// drive stands in and is judged by the same 1024 MB rule. The detail lists
// every fixed drive when that list is shorter than 1000 characters.
TestResult TestDiskSpace(const SystemSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail);
TestResult TestDesktopMode(const SystemSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail);

}  // namespace velmora::compat
