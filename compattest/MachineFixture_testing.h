// Fixture machines for the graphics tests: the capable DirectX 9.0c machine
// of testdata/machines/geforce_dx9c.txt, changed by later lines (a later key
// replaces an earlier one), with its system folder in a temporary folder that
// holds the display driver file with a chosen date.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "standins/DirectX/DxMachine.h"
#include "testing/TempDir.h"

namespace velmora::compat::testing {

inline std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(KVRDIAG_TESTDATA) + "/machines/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The base machine plus `changes`; its system folder lies in `folder`.
inline std::shared_ptr<const dx::DxMachine> Machine(const std::string& changes, const std::filesystem::path& folder) {
    return std::make_shared<const dx::DxMachine>(
        dx::DxMachine::Parse(ReadFixture("geforce_dx9c.txt") + "\n" + changes + "\n", folder.string()));
}

// Creates `folder`/system32/nv4_disp.dll dated `when`.
inline void PlaceDriver(const std::filesystem::path& folder, std::time_t when) {
    std::filesystem::create_directories(folder / "system32");
    std::filesystem::path file = folder / "system32" / "nv4_disp.dll";
    std::ofstream(file) << "driver";
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, file.c_str(), times, 0);
}

}  // namespace velmora::compat::testing
