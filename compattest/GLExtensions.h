// What the OpenGL probe decides from the driver's strings alone: the version
// numbers, whole-word extension search, the extension list of the report and
// the shader versions the extensions imply. Texts copied from the driver are
// bounded and cleaned (CopyDriverText) before anything keeps them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::compat {

struct GLVersion {
    int major = 0, minor = 0, release = 0;
};

// Up to three dot-separated decimal numbers from the start of `text`; a number
// that cannot be read leaves it and the following ones 0.
GLVersion ParseGLVersion(const char* text);

// A driver text kept by the probe: null gives "", at most `limit` bytes, and
// every control byte (below 0x20, and 0x7F) becomes a blank.
std::string CopyDriverText(const char* text, std::size_t limit);

// The extension strings of one context: the GL list and the window system's
// list (either may be absent). Names are separated by single blanks.
struct GLExtensionSet {
    const char* gl = nullptr;
    const char* platform = nullptr;

    // True when `name` is a whole word of the GL list or else of the platform list.
    bool Has(std::string_view name) const;
    // The report's text: every GL name on its own line, the platform heading,
    // then every platform name on its own line.
    std::string ReportText() const;
    // Shader versions implied by the extensions; true when the major is above 0
    // (for vertex shaders also a pixel shader version must be there).
    bool PixelShaderVersion(int& major, int& minor) const;
    bool VertexShaderVersion(int& major, int& minor) const;
};

// `name` as a whole blank-separated word of `list`.
bool HasWord(const char* list, std::string_view name);

}  // namespace velmora::compat
