#include "compattest/GraphicsRules.h"

namespace velmora::compat {

namespace {
constexpr const char* kDirectXNote = "(DirectX failure)";
constexpr const char* kOpenGLNote = "(OpenGL failure)";

// The stencil and multi-texturing tests rate a count the same way: each interface's count
// (0 when it is not ready) is enough from `enough` on; the smallest count that is enough is
// the machine's, and each interface whose count is not enough gets its note.
struct CountRule {
    int enough;
    const char* detail;   // (OpenGL count, DirectX count)
    const char* passed;   // (smallest): both counts enough
    const char* partial;  // (smallest, DirectX note, OpenGL note): one count enough
};
constexpr CountRule kStencilRule{1, "OpenGL stencil bits : %d \r\nDirectX stencil bits : %d",
                                 "Stencil Buffer : %d Bits", "Stencil Buffer : %d Bits %s %s"};
constexpr CountRule kTextureRule{2, "OpenGL texture count : %d \r\nDirectX texture count : %d",
                                 "Multi-Texturing : %d Textures ", "Multi-Texturing : %d Textures %s %s"};

struct CountRating {
    int d3d = 0, gl = 0;
    bool d3dEnough = false, glEnough = false;
    int smallest = 1000000;
    const char* dxNote = "";
    const char* glNote = "";
};

CountRating RateCounts(const CountRule& rule, const InterfaceAnswer& d3d, const InterfaceAnswer& gl,
                       TestText& detail) {
    CountRating r;
    r.d3d = d3d.ready ? d3d.value : 0;
    r.gl = gl.ready ? gl.value : 0;
    r.d3dEnough = r.d3d >= rule.enough;
    r.glEnough = r.gl >= rule.enough;
    if (r.glEnough) r.smallest = r.gl;
    else r.glNote = kOpenGLNote;
    if (!r.d3dEnough) r.dxNote = kDirectXNote;
    else if (r.d3d < r.smallest) r.smallest = r.d3d;
    detail.Format(rule.detail, r.gl, r.d3d);
    return r;
}

// At least one count is enough.
TestResult SummariseCounts(const CountRule& rule, const CountRating& r, TestText& summary) {
    if (r.d3dEnough && r.glEnough) {
        summary.Format(rule.passed, r.smallest);
        return kPassed;
    }
    summary.Format(rule.partial, r.smallest, r.dxNote, r.glNote);
    return kWarning;
}
}  // namespace

// The two differ, on purpose, where no count is enough: the stencil test cannot run only
// when neither interface is ready, and otherwise names both failures; the multi-texturing
// test writes no summary then, and cannot run when both counts are 0 (ready or not).
TestResult RateStencil(const InterfaceAnswer& d3d, const InterfaceAnswer& gl, TestText& summary, TestText& detail) {
    if (!d3d.ready && !gl.ready) return kCannotRun;
    const CountRating r = RateCounts(kStencilRule, d3d, gl, detail);
    if (!r.d3dEnough && !r.glEnough) {
        summary.Format("Stencil Buffer %s %s", r.dxNote, r.glNote);
        return kWarning;
    }
    return SummariseCounts(kStencilRule, r, summary);
}

TestResult RateTextureUnits(const InterfaceAnswer& d3d, const InterfaceAnswer& gl, TestText& summary, TestText& detail) {
    const CountRating r = RateCounts(kTextureRule, d3d, gl, detail);
    if (!r.d3dEnough && !r.glEnough) return r.d3d == 0 && r.gl == 0 ? kCannotRun : kWarning;
    return SummariseCounts(kTextureRule, r, summary);
}

TestResult RateShaders(bool vertex, const InterfaceAnswer& d3d, const InterfaceAnswer& gl, TestText& summary,
                       TestText& detail) {
    if (!d3d.ready && !gl.ready) return kCannotRun;
    bool dxOk = d3d.ready && d3d.has && d3d.value > 0;
    bool glOk = gl.ready && gl.has && gl.value > 0;
    const char* dxNote = dxOk ? "" : kDirectXNote;
    const char* glNote = glOk ? "" : kOpenGLNote;
    if (!dxOk && !glOk) {
        summary.Format(vertex ? "Vertex Shaders %s %s" : "Pixel Shaders %s %s", dxNote, glNote);
        return kWarning;
    }
    int d3dMajor = d3d.ready ? d3d.value : 0, d3dMinor = d3d.ready ? d3d.minor : 0;
    int glMajor = gl.ready ? gl.value : 0, glMinor = gl.ready ? gl.minor : 0;
    int bestMajor = 100000, bestMinor = 100000;
    if (dxOk) bestMajor = d3dMajor, bestMinor = d3dMinor;
    if (glOk) {
        if (glMajor < bestMajor) bestMajor = glMajor, bestMinor = glMinor;
        else if (glMajor == bestMajor && glMinor < bestMinor) bestMinor = glMinor;
    }
    detail.Format(vertex ? "OpenGL vertex shader : Version %d.%d \r\nDirectX vertex shader : Version %d.%d"
                         : "OpenGL pixel shader : Version %d.%d \r\nDirectX pixel shader : Version %d.%d",
                  glMajor, glMinor, d3dMajor, d3dMinor);
    if (dxOk && glOk) {
        summary.Format(vertex ? "Vertex Shaders : Version %d.%d" : "Pixel Shaders : Version %d.%d", bestMajor, bestMinor);
        return kPassed;
    }
    summary.Format(vertex ? "Vertex Shaders  : Version %d.%d %s %s" : "Pixel Shaders : Version %d.%d %s %s", bestMajor,
                   bestMinor, dxNote, glNote);
    return kWarning;
}

TestResult RateFeature(const char* format, const InterfaceAnswer& d3d, const InterfaceAnswer& gl, TestText& summary) {
    if (!d3d.ready && !gl.ready) return kCannotRun;
    const char* dxNote = d3d.ready && d3d.has ? "" : kDirectXNote;
    const char* glNote = gl.ready && gl.has ? "" : kOpenGLNote;
    if (!*dxNote && !*glNote) return kPassed;
    summary.Format(format, dxNote, glNote);
    return kWarning;
}

}  // namespace velmora::compat
