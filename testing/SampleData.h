// Deterministic sample buffers for tests, fuzz seeds and benchmarks of coders:
// text shaped like the engine's configuration files, binary data shaped like a
// mesh (vertex records and index lists), and random bytes. The same size and
// seed always give the same bytes.
#pragma once

#include "TestSupportOnly.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velmora::testing {

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(size);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// Sections of "Key = value" lines with tab indentation, as configuration files hold.
inline std::vector<std::uint8_t> ConfigText(std::size_t size, std::uint32_t seed = 1) {
    static const char* const kSections[] = {"UserConfig", "DatabaseConfig", "OnlineConfig",
                                            "GeneralConfig", "RenderConfig", "TerrainConfig",
                                            "UIConfig", "VisibilityAndEditingConfig"};
    static const char* const kKeys[] = {"Width", "Height", "Enabled", "Path", "Name", "Scale",
                                        "Timeout", "Retries", "Quality", "Language", "Server",
                                        "Colour", "Offset", "Detail", "Shadow", "Texture"};
    static const char* const kWords[] = {"Data", "Config", "Cache", "Homes", "Textures", "Models",
                                         "Default", "Level", "Room", "Wall", "Window", "Door"};
    std::mt19937 rng(seed);
    auto pick = [&](auto& table) { return table[rng() % (sizeof(table) / sizeof(table[0]))]; };
    std::string s = "version 1.00\r\nApplicationConfig\r\n{\r\n";
    while (s.size() < size) {
        s += "\t";
        s += pick(kSections);
        s += "\r\n\t{\r\n";
        int keys = 4 + static_cast<int>(rng() % 12);
        for (int k = 0; k < keys; ++k) {
            s += "\t\t";
            s += pick(kWords);
            s += pick(kKeys);
            s += " = ";
            switch (rng() % 4) {
            case 0: s += std::to_string(rng() % 2048); break;
            case 1: s += std::to_string(rng() % 100) + "." + std::to_string(rng() % 100); break;
            case 2: s += (rng() % 2) ? "true" : "false"; break;
            default:
                s += "\".\\";
                s += pick(kWords);
                s += "\\";
                s += pick(kWords);
                s += std::to_string(rng() % 64);
                s += ".dat\"";
                break;
            }
            s += "\r\n";
        }
        s += "\t}\r\n";
    }
    s.resize(size);
    return {s.begin(), s.end()};
}

// Vertex records (position on a grid, unit normal, texture coordinates, colour)
// followed by index triples, little-endian, the way a mesh block is stored.
inline std::vector<std::uint8_t> MeshBinary(std::size_t size, std::uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v;
    v.reserve(size + 64);
    auto put = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        v.insert(v.end(), b, b + n);
    };
    static const float kNormals[][3] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    static const std::uint32_t kColours[] = {0xFFFFFFFFu, 0xFF808080u, 0xFFC0B090u, 0xFF405060u};
    while (v.size() < size) {
        int vertices = 64 + static_cast<int>(rng() % 192);
        for (int i = 0; i < vertices && v.size() < size; ++i) {
            float pos[3] = {static_cast<float>(rng() % 64) * 0.25f, static_cast<float>(rng() % 16) * 0.5f,
                            static_cast<float>(rng() % 64) * 0.25f};
            put(pos, sizeof pos);
            put(kNormals[rng() % 6], sizeof(float) * 3);
            float uv[2] = {static_cast<float>(rng() % 9) * 0.125f, static_cast<float>(rng() % 9) * 0.125f};
            put(uv, sizeof uv);
            put(&kColours[rng() % 4], 4);
        }
        for (int i = 0; i < vertices && v.size() < size; ++i) {
            std::uint16_t tri[3] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>((i + 1) % vertices),
                                    static_cast<std::uint16_t>(rng() % vertices)};
            put(tri, sizeof tri);
        }
    }
    v.resize(size);
    return v;
}

}  // namespace velmora::testing
