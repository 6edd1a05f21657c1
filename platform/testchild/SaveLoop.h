// The saves that the kill test's child repeats, and what the test expects to find: a
// configuration file and a block file whose whole content follows from one generation
// number, so a reader can tell a complete file of any generation from anything else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/ConfigFile.h"

namespace velmora::testchild {

inline std::string BlockContent(uint32_t generation) {
    std::string s = std::to_string(generation) + "\n";
    std::mt19937 rng(generation);
    while (s.size() < 150000) s += "line " + std::to_string(rng() % 100000) + " of this generation\n";
    return s;
}

inline std::u16string LineText(uint32_t generation, int i) {
    return Pyx::Utf8ToUtf16("g" + std::to_string(generation) + "-" + std::to_string(i));
}

constexpr int kConfigLines = 400;

inline bool SaveConfig(const std::filesystem::path& file, uint32_t generation) {
    return platform::UpdateConfigFile(file, [&](Pyx::ConfigData& root) {
               Pyx::ConfigData& save = root(u"Save");
               save(u"Generation") << static_cast<int>(generation);
               std::vector<Pyx::PString> lines;
               for (int i = 0; i < kConfigLines; ++i) lines.emplace_back(LineText(generation, i));
               save(u"Lines").SetPStringArray(lines.data(), kConfigLines);
               return true;
           }) == platform::ConfigUpdate::Saved;
}

inline bool SaveBlockFile(const std::filesystem::path& file, uint32_t generation) {
    std::string bytes = BlockContent(generation);
    std::u16string path = Pyx::Utf8ToUtf16(file.string());
    Pyx::File out;
    if (out.Open(path.c_str(), Pyx::File::kWriteCompressed | Pyx::File::kCreate) != 0) return false;
    bool ok = out.Write(bytes.data(), 1, bytes.size()) == bytes.size();
    return out.Close() == 0 && ok;
}

}  // namespace velmora::testchild
