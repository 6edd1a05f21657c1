/*
 * Reads a file whole and trims text, each giving an empty string when nothing is left to return.
 */
#include "compattest/MachineText.h"

#include <fstream>
#include <sstream>

namespace velmora::compat {

std::string ReadMachineFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TrimBlanks(const std::string& text) {
    std::size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    // For " ab\n" the first kept index is 1 and the last is 2, so 2 characters are copied.
    return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace velmora::compat
