// Test support (tests only): an installed internal run of the main program in a
// temporary tree. Every known folder is redirected (ScopedFolders); the application
// folder holds "Data\Database\velmora.db" (the real schema), "Data\Config\config.txt",
// "Homes" and, beside the program, the recording stand-ins of the programs it starts
// ("KVRPatch", "Kickstand", and the nameless recorder as "velmoraLauncher"). Their record
// goes to Record(). Programs started meanwhile check their leaks with the project's
// suppressions of the system libraries' own (scripts/lsan-suppressions.txt).
#pragma once

#include <filesystem>
#include <string>

#include "KVR/database/KVRDatabaseTesting.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace kvr_program_testing {

namespace fs = std::filesystem;

struct ProgramTree {
    velmora::testing::ScopedFolders folders;
    velmora::testing::ScopedEnv record{"VELMORA_STANDIN_RECORD", (folders.root() / "record.txt").string()};
    velmora::testing::ScopedEnv leaks{"LSAN_OPTIONS", "suppressions=" VELMORA_LSAN_SUPPRESSIONS};

    ProgramTree() {
        fs::create_directories(Database().parent_path());
        kvrdb_testing::CreateDatabase(Database());
        fs::create_directories(ConfigFile().parent_path());
        fs::create_directories(folders.app() / "Homes");
        WriteConfig("ApplicationConfig\n{\n}\n");
        const fs::path standins = VELMORA_STANDIN_PROGRAMS;
        fs::create_symlink(standins / "KVRPatch", folders.app() / "KVRPatch");
        fs::create_symlink(standins / "Kickstand", folders.app() / "Kickstand");
        fs::create_symlink(standins / "recorder", folders.app() / "velmoraLauncher");
    }

    fs::path App() const { return folders.app(); }
    fs::path Database() const { return folders.app() / "Data" / "Database" / "velmora.db"; }
    fs::path ConfigFile() const { return folders.app() / "Data" / "Config" / "config.txt"; }
    fs::path Record() const { return folders.root() / "record.txt"; }
    fs::path Log() const { return folders.app() / "KVRLog.txt"; }
    void WriteConfig(const std::string& text) const { velmora::testing::WriteFile(ConfigFile(), "version 1.00\n" + text); }

    // "config.txt" as UTF-8 text (it is saved as UTF-16LE after FF FE).
    std::string ConfigText() const {
        const std::string bytes = velmora::testing::ReadFile(ConfigFile());
        if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF) return bytes;
        std::string text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            if (bytes[i + 1] == 0) text += bytes[i];
        return text;
    }
    std::string RecordText() const { return fs::exists(Record()) ? velmora::testing::ReadFile(Record()) : ""; }
};

}  // namespace kvr_program_testing
