// The rating rules of the graphics feature tests over both interfaces' answers.
#include "compattest/GraphicsRules.h"

#include <gtest/gtest.h>

namespace velmora::compat {
namespace {

// Not ready and all zero, as for an interface whose probe is not initialised.
const InterfaceAnswer kAbsent{};

// The first field is always true here, so `has` alone tells whether the query succeeded.
InterfaceAnswer Ready(bool has, int value = 0, int minor = 0) { return {true, has, value, minor}; }

TEST(GraphicsRules, StencilAndTextureUnits) {
    // `stencil` picks the rule under test. A null `detail` means that the detail text is not
    // compared, whereas "" demands that it is empty.
    struct Case {
        const char* name;
        bool stencil;
        InterfaceAnswer d3d, gl;
        TestResult result;
        const char* summary;
        const char* detail;
    } cases[] = {
        {"8 bits both", true, Ready(true, 8), Ready(true, 8), kPassed, "Stencil Buffer : 8 Bits",
         "OpenGL stencil bits : 8 \r\nDirectX stencil bits : 8"},
        {"smaller wins", true, Ready(true, 4), Ready(true, 8), kPassed, "Stencil Buffer : 4 Bits", nullptr},
        {"gl only", true, Ready(true, 0), Ready(true, 8), kWarning, "Stencil Buffer : 8 Bits (DirectX failure) ",
         nullptr},
        {"d3d only, gl not ready", true, Ready(true, 8), kAbsent, kWarning,
         "Stencil Buffer : 8 Bits  (OpenGL failure)", "OpenGL stencil bits : 0 \r\nDirectX stencil bits : 8"},
        {"none", true, Ready(true, 0), Ready(true, 0), kWarning, "Stencil Buffer (DirectX failure) (OpenGL failure)",
         nullptr},
        {"neither ready", true, kAbsent, kAbsent, kCannotRun, "", ""},
        {"two units each", false, Ready(true, 2), Ready(true, 2), kPassed, "Multi-Texturing : 2 Textures ",
         "OpenGL texture count : 2 \r\nDirectX texture count : 2"},
        {"one unit each", false, Ready(true, 1), Ready(true, 1), kWarning, "", nullptr},
        {"no units", false, kAbsent, kAbsent, kCannotRun, "", "OpenGL texture count : 0 \r\nDirectX texture count : 0"},
        {"d3d 8, gl 1", false, Ready(true, 8), Ready(true, 1), kWarning, "Multi-Texturing : 8 Textures  (OpenGL failure)",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh texts for each case, so an expected "" proves that the rule wrote nothing.
        TestText summary, detail;
        // The two rules part where no count is enough: with both interfaces absent the stencil
        // rule leaves the detail empty, but the texture rule has already written its two zero
        // counts. One texture unit each is below the two needed and gives a warning without a
        // summary.
        TestResult result = c.stencil ? RateStencil(c.d3d, c.gl, summary, detail)
                                      : RateTextureUnits(c.d3d, c.gl, summary, detail);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(summary.view(), c.summary);
        if (c.detail) {
            EXPECT_EQ(detail.view(), c.detail);
        }
    }
}

// The two texts are shared by all the steps, so they are cleared in between; otherwise a step that
// should write nothing would be compared with the text of the step before.
TEST(GraphicsRules, ShadersAndFeatures) {
    TestText summary, detail;
    // Direct3D 3.0 and OpenGL 2.0: the lower one is the machine's.
    EXPECT_EQ(RateShaders(true, Ready(true, 3, 0), Ready(true, 2, 0), summary, detail), kPassed);
    EXPECT_EQ(summary.view(), "Vertex Shaders : Version 2.0");
    EXPECT_EQ(detail.view(), "OpenGL vertex shader : Version 2.0 \r\nDirectX vertex shader : Version 3.0");
    summary.Clear();
    detail.Clear();
    // An absent OpenGL does not pull the version down to 0.0: only interfaces that pass take part
    // in the choice of the lower one. The double blank before the note is where the empty DirectX
    // note was filled in.
    EXPECT_EQ(RateShaders(true, Ready(true, 2, 0), kAbsent, summary, detail), kWarning);
    EXPECT_EQ(summary.view(), "Vertex Shaders  : Version 2.0  (OpenGL failure)");
    summary.Clear();
    detail.Clear();
    // OpenGL carries version 3.0 here, but its query failed, so the version does not count and
    // both notes appear.
    EXPECT_EQ(RateShaders(false, Ready(false), Ready(false, 3, 0), summary, detail), kWarning);
    EXPECT_EQ(summary.view(), "Pixel Shaders (DirectX failure) (OpenGL failure)");
    // With no usable version on either side the rule returns before it formats the detail.
    EXPECT_EQ(detail.view(), "");
    summary.Clear();
    EXPECT_EQ(RateShaders(false, kAbsent, kAbsent, summary, detail), kCannotRun);

    summary.Clear();
    // A feature both interfaces have passes without a summary.
    EXPECT_EQ(RateFeature("Bump Mapping %s %s", Ready(true), Ready(true), summary), kPassed);
    EXPECT_EQ(summary.view(), "");
    // One interface without the feature is enough for a warning, and only that interface is named.
    EXPECT_EQ(RateFeature("Bump Mapping %s %s", Ready(true), kAbsent, summary), kWarning);
    EXPECT_EQ(summary.view(), "Bump Mapping  (OpenGL failure)");
    summary.Clear();
    // Neither interface could be asked, which is reported as kCannotRun with no summary, not as a
    // missing feature.
    EXPECT_EQ(RateFeature("Vertex Buffers %s %s", kAbsent, kAbsent, summary), kCannotRun);
    EXPECT_EQ(summary.view(), "");
}

}  // namespace
}  // namespace velmora::compat
