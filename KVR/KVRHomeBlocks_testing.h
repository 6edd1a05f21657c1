// Test support: the object blocks of a home file as a test reads them back (the file's order,
// each block as its trimmed lines, without the braces that open and close it).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kvr_program_testing {

using Block = std::vector<std::string>;

inline std::vector<Block> ObjectBlocks(const std::string& home) {
    std::vector<Block> blocks;
    int depth = 0;  // inside an object block: the braces open
    bool opening = false;
    std::size_t from = 0;
    while (from < home.size()) {
        std::size_t to = home.find('\n', from);
        if (to == std::string::npos) to = home.size();
        std::string line = home.substr(from, to - from);
        from = to + 1;
        const std::size_t first = line.find_first_not_of(" \t\r");
        const std::size_t last = line.find_last_not_of(" \t\r");
        line = first == std::string::npos ? "" : line.substr(first, last - first + 1);
        if (depth == 0 && !opening) {
            if (line == "Object") {
                opening = true;
                blocks.emplace_back();
            }
            continue;
        }
        if (line == "{") {
            ++depth;
            opening = false;
            if (depth == 1) continue;
        } else if (line == "}") {
            if (--depth == 0) continue;
        }
        blocks.back().push_back(line);
    }
    return blocks;
}

}  // namespace kvr_program_testing
