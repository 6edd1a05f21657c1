// How a stand-in program was started, appended to the file named by
// VELMORA_STANDIN_RECORD (nothing when unset): "program=<name>",
// "cwd=<current folder>" and "arg=<argument>" for each argument, one per line.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>

inline void RecordStart(const char* program, int argc, char** argv) {
    const char* record = std::getenv("VELMORA_STANDIN_RECORD");
    if (!record || !*record) return;
    std::ofstream out(record, std::ios::app);
    std::error_code ec;
    out << "program=" << program << "\n" << "cwd=" << std::filesystem::current_path(ec).string() << "\n";
    for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
}
