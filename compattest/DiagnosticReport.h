// The diagnostic report "KVRDiag.txt": the people-readable account of a run,
// written by the test worker after the last test, under the run lock.
//
// Sections in order: "Velmora Diagnostic Tool" (version and build time),
// "System Information" (SystemInformation.h), "Test Results" (every test's
// name as the table holds it and its result's name), "Extra Details Return
// from Tests" (tests with a detail), "Running Processes" (file name and
// resident memory of every process whose program can be read, and the
// total), "System Devices" (class and description of the PCI devices and
// disks, ordered by class, then description), "OpenGL extensions" and
// "DirectX capabilities" (the probes' texts). Text in UTF-8, "\r\n" line ends.
//
// The report lies in a per-user private folder (owner-only, never a link),
// and is opened without following a link and created owner-only, so nobody
// else can read it or redirect the write. When it cannot be created the
// outcome carries "Couldn't open file: " and the reason, shown by the runner
// once the run lock is released; the report path is set either way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compattest/RunState.h"
#include "compattest/SystemInformation.h"

namespace velmora::compat {

struct ProcessInfo {
    uint32_t id = 0;
    std::string name;       // the program's path; empty when it cannot be read
    uint64_t memoryBytes = 0;  // resident set
};

struct DeviceEntry {
    std::string deviceClass;
    std::string description;
};

struct ReportSources {
    SystemInfoSources system;
    std::string compiledOn;  // "Nov  3 2016 08:40:28"
    std::function<std::vector<ProcessInfo>()> processes;
    std::function<std::vector<DeviceEntry>()> devices;

    static ReportSources Machine();
};

// The whole report's text.
std::string FormatReport(const TestTable& table, PyxExtensionCheck& suite, const ReportSources& sources);

// Writes FormatReport into `folder`/KVRDiag.txt.
class DiagnosticReportWriter : public ReportWriter {
public:
    DiagnosticReportWriter(std::filesystem::path folder, ReportSources sources)
        : folder_(std::move(folder)), sources_(std::move(sources)) {}
    Outcome Write(const TestTable& table, PyxExtensionCheck& suite) override;

private:
    std::filesystem::path folder_;
    ReportSources sources_;
};

// The user's private folder of the compatibility test (report and the
// interactive record): <user application data>/Velmora/KVRDiag.
std::filesystem::path DiagPrivateFolder();

}  // namespace velmora::compat
