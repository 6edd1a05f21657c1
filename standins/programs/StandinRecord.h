// What the recording stand-in programs write about their start: to the file named by
// VELMORA_STANDIN_RECORD (nothing when unset), appended, one per line:
// "program=<name>" (when asked for: the given name, else the file name it was started by), "cwd=<current folder>", "arg=<argument>" for each argument after
// the program name, and "env:<name>=<value>" for the login variables that are set.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>

inline void RecordStart(int argc, char** argv, std::ofstream& out, bool withProgram, const char* name = nullptr) {
    const char* record = std::getenv("VELMORA_STANDIN_RECORD");
    if (record && *record) out.open(record, std::ios::app);
    if (!out) return;
    std::error_code ec;
    if (withProgram) out << "program=" << (name ? std::string(name) : std::filesystem::path(argv[0]).filename().string()) << "\n";
    out << "cwd=" << std::filesystem::current_path(ec).string() << "\n";
    for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    for (const char* name : {"VELMORA_LOGIN_USERNAME", "VELMORA_LOGIN_PASSWORD"})
        if (const char* value = std::getenv(name)) out << "env:" << name << "=" << value << "\n";
    out.flush();
}
