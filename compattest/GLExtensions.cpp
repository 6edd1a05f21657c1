/*
 * Parses the strings an OpenGL driver reports, without calling OpenGL itself. Extension questions
 * all go through HasWord, which GLExtensionSet::Has applies to both lists, and the shader versions
 * are worked out from those answers. A vertex shader version counts as present only together with
 * a pixel shader version. Null strings are accepted throughout and act as empty ones.
 */
#include "compattest/GLExtensions.h"

#include <cstring>

namespace velmora::compat {

namespace {
// Reads a decimal number at `p`; false when none is there.
bool ReadNumber(const char*& p, int& out) {
    // On failure `out` keeps its value, which is how ParseGLVersion leaves unread numbers at 0.
    if (*p < '0' || *p > '9') return false;
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits beyond the ninth are passed over but not added, so the value stays at 999999999
        // or less and fits an int, while `p` still reaches the dot behind a very long number.
        if (value < 100000000) value = value * 10 + (*p - '0');
        ++p;
    }
    out = static_cast<int>(value);
    return true;
}

void SplitInto(const char* list, std::string& out) {
    if (!list) return;
    const char* p = list;
    while (*p) {
        const char* end = std::strchr(p, ' ');
        if (!end) end = p + std::strlen(p);
        out.append(p, static_cast<std::size_t>(end - p));
        out += "\r\n";
        // Steps over one blank only, so two blanks in a row give an empty line in the report.
        p = *end ? end + 1 : end;
    }
}
}  // namespace

GLVersion ParseGLVersion(const char* text) {
    GLVersion v;
    if (!text) return v;
    const char* p = text;
    if (!ReadNumber(p, v.major)) return v;
    if (*p != '.') return v;
    ++p;
    if (!ReadNumber(p, v.minor)) return v;
    if (*p != '.') return v;
    ++p;
    ReadNumber(p, v.release);
    return v;
}

std::string CopyDriverText(const char* text, std::size_t limit) {
    std::string out;
    if (!text) return out;
    // The limit is tested before the byte, so nothing at or beyond text[limit] is read.
    for (std::size_t i = 0; i < limit && text[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
    }
    return out;
}

bool HasWord(const char* list, std::string_view name) {
    if (!list || name.empty()) return false;
    std::string_view all(list);
    std::size_t from = 0;
    while (true) {
        std::size_t at = all.find(name, from);
        if (at == std::string_view::npos) return false;
        std::size_t end = at + name.size();
        // A hit counts only with a blank or the end of the list on both sides. Otherwise the
        // search goes on one character later, so a longer name that contains `name` does not hide
        // a whole word behind it.
        if ((at == 0 || all[at - 1] == ' ') && (end == all.size() || all[end] == ' ')) return true;
        from = at + 1;
    }
}

bool GLExtensionSet::Has(std::string_view name) const { return HasWord(gl, name) || HasWord(platform, name); }

std::string GLExtensionSet::ReportText() const {
    std::string out;
    SplitInto(gl, out);
    out += "\r\nWindows (wgl) extensions \r\n\r\n";
    SplitInto(platform, out);
    return out;
}

bool GLExtensionSet::PixelShaderVersion(int& major, int& minor) const {
    major = 0;
    minor = 0;
    // Later matches overwrite earlier ones, so the tests below must stay in rising order of
    // version: a list with both GL_ATI_fragment_shader and GL_ARB_fragment_program ends at 2.0.
    auto set = [&](int a, int b) { major = a, minor = b; };
    if (Has("GL_NV_texture_shader") && Has("GL_NV_register_combiners2")) set(1, 1);
    if (Has("GL_NV_texture_shader3") && Has("GL_NV_register_combiners2")) set(1, 3);
    if (Has("GL_ATI_fragment_shader")) set(1, 4);
    if (Has("GL_ARB_fragment_program")) set(2, 0);
    if (Has("GL_NV_fragment_program2")) set(3, 0);
    return major > 0;
}

bool GLExtensionSet::VertexShaderVersion(int& major, int& minor) const {
    major = 0;
    minor = 0;
    if (Has("GL_NV_vertex_program") || Has("GL_ARB_vertex_program")) major = 1, minor = 1;
    if (Has("GL_NV_vertex_program2")) major = 2, minor = 0;
    if (Has("GL_NV_vertex_program3")) major = 3, minor = 0;
    int pixelMajor = 0, pixelMinor = 0;
    // The outputs keep the vertex version even when the result is false: GL_NV_vertex_program3
    // alone gives 3.0 and false.
    return major > 0 && PixelShaderVersion(pixelMajor, pixelMinor);
}

}  // namespace velmora::compat
