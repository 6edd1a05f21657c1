#include "compattest/GraphicsRules.h"

namespace velmora::compat {

namespace {
constexpr const char* kDirectXNote = "(DirectX failure)";
constexpr const char* kOpenGLNote = "(OpenGL failure)";
}  // namespace

TestResult RateStencil(const InterfaceAnswer& d3d, const InterfaceAnswer& gl, TestText& summary, TestText& detail) {
    if (!d3d.ready && !gl.ready) return kCannotRun;
    int d3dBits = d3d.ready ? d3d.value : 0;
    int glBits = gl.ready ? gl.value : 0;
    const char* dxNote = "";
    const char* glNote = "";
    int smallest = 1000000;
    if (glBits > 0) smallest = glBits;
    else glNote = kOpenGLNote;
    if (d3dBits <= 0) dxNote = kDirectXNote;
    else if (d3dBits < smallest) smallest = d3dBits;
    detail.Format("OpenGL stencil bits : %d \r\nDirectX stencil bits : %d", glBits, d3dBits);
    if (d3dBits > 0 && glBits > 0) {
        summary.Format("Stencil Buffer : %d Bits", smallest);
        return kPassed;
    }
    if (d3dBits > 0 || glBits > 0) summary.Format("Stencil Buffer : %d Bits %s %s", smallest, dxNote, glNote);
    else summary.Format("Stencil Buffer %s %s", dxNote, glNote);
    return kWarning;
}

TestResult RateTextureUnits(const InterfaceAnswer& d3d, const InterfaceAnswer& gl, TestText& summary, TestText& detail) {
    int d3dCount = d3d.ready ? d3d.value : 0;
    int glCount = gl.ready ? gl.value : 0;
    const char* dxNote = "";
    const char* glNote = "";
    int smallest = 1000000;
    if (glCount > 1) smallest = glCount;
    else glNote = kOpenGLNote;
    if (d3dCount <= 1) dxNote = kDirectXNote;
    else if (d3dCount < smallest) smallest = d3dCount;
    detail.Format("OpenGL texture count : %d \r\nDirectX texture count : %d", glCount, d3dCount);
    if (d3dCount <= 1 && glCount <= 1) return d3dCount == 0 && glCount == 0 ? kCannotRun : kWarning;
    if (d3dCount > 1 && glCount > 1) {
        summary.Format("Multi-Texturing : %d Textures ", smallest);
        return kPassed;
    }
    summary.Format("Multi-Texturing : %d Textures %s %s", smallest, dxNote, glNote);
    return kWarning;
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
