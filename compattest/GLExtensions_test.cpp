/*
 * Checks the OpenGL string rules on fixed literals, so no driver or context is needed. The cases
 * lean on the edges: null and over-long numbers, names that contain other names, doubled blanks,
 * and extension lists that imply only one kind of shader.
 */
#include "compattest/GLExtensions.h"

#include <gtest/gtest.h>

namespace velmora::compat {
namespace {

TEST(GLExtensions, VersionStrings) {
    // "Mesa 1.2" gives 0.0.0 because reading starts at the first character and does not look for a
    // number further on. The twenty nines stop at nine digits, yet the .1 behind them is still
    // read.
    struct Case { const char* text; int major, minor, release; } cases[] = {
        {"1.1.0", 1, 1, 0}, {"1.0", 1, 0, 0}, {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5, 0},
        {"Mesa 1.2", 0, 0, 0}, {"2.x.7", 2, 0, 0}, {"1.2.1", 1, 2, 1}, {nullptr, 0, 0, 0},
        {"99999999999999999999.1", 999999999, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        GLVersion v = ParseGLVersion(c.text);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.release, c.release);
    }
}

TEST(GLExtensions, WholeWordSearchAndReportText) {
    // The wanted name is also the start of the first word, so the search has to reject that hit
    // and go on to the last word. The two blanks after GL_EXT_a produce the empty line expected in
    // the report below.
    GLExtensionSet set{"GL_ARB_multitexture_extra GL_EXT_a  GL_ARB_multitexture", nullptr};
    EXPECT_TRUE(set.Has("GL_ARB_multitexture"));  // found at the very end
    // Here the longer name is the only hit, so the answer is false; the second list is searched
    // when the first has no match.
    GLExtensionSet longer{"GL_ARB_multitexture_extra GL_X", "WGL_ARB_pixel_format"};
    EXPECT_FALSE(longer.Has("GL_ARB_multitexture"));
    EXPECT_TRUE(longer.Has("WGL_ARB_pixel_format"));
    EXPECT_FALSE(longer.Has(""));
    EXPECT_EQ(set.ReportText(),
              "GL_ARB_multitexture_extra\r\nGL_EXT_a\r\n\r\nGL_ARB_multitexture\r\n\r\nWindows (wgl) extensions \r\n\r\n");
    EXPECT_EQ(longer.ReportText(), "GL_ARB_multitexture_extra\r\nGL_X\r\n\r\nWindows (wgl) extensions \r\n\r\nWGL_ARB_pixel_format\r\n");
}

TEST(GLExtensions, ShaderVersions) {
    // The first row has a vertex version but no pixel version, so the query returns false while
    // 3.0 is still reported.
    struct Case { const char* list; int vMajor, vMinor; bool vertex; int pMajor, pMinor; bool pixel; } cases[] = {
        {"GL_NV_vertex_program3", 3, 0, false, 0, 0, false},
        {"GL_ARB_vertex_program GL_ARB_fragment_program", 1, 1, true, 2, 0, true},
        {"GL_NV_texture_shader GL_NV_register_combiners2 GL_NV_vertex_program2", 2, 0, true, 1, 1, true},
        {"GL_ATI_fragment_shader GL_NV_fragment_program2", 0, 0, false, 3, 0, true},
        {"", 0, 0, false, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        GLExtensionSet set{c.list, nullptr};
        // Starting at -1 shows that a query without a match sets both numbers to 0.
        int major = -1, minor = -1;
        EXPECT_EQ(set.VertexShaderVersion(major, minor), c.vertex);
        EXPECT_EQ(major, c.vMajor);
        EXPECT_EQ(minor, c.vMinor);
        EXPECT_EQ(set.PixelShaderVersion(major, minor), c.pixel);
        EXPECT_EQ(major, c.pMajor);
        EXPECT_EQ(minor, c.pMinor);
    }
}

TEST(GLExtensions, DriverTextsAreBoundedAndCleaned) {
    EXPECT_EQ(CopyDriverText(nullptr, 10), "");
    // Carriage return and line feed become one blank each, and so does 0x7F at the end; the quotes
    // stay.
    EXPECT_EQ(CopyDriverText("Mesa\r\n\"x\"\x7f", 64), "Mesa  \"x\" ");
    EXPECT_EQ(CopyDriverText("llvmpipe (LLVM 15.0.6, 256 bits)", 8), "llvmpipe");
}

}  // namespace
}  // namespace velmora::compat
