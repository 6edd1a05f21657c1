/*
 * Runs the graphics tests of a PyxExtensionCheck suite: each asks the suite's Direct3D and OpenGL
 * probes, writes summary and detail texts and returns a TestResult. The feature, count and shader
 * tests only collect answers and leave the verdict to the rules in GraphicsRules, while card type,
 * driver age and memory are judged here. Probes are queried only when they report themselves
 * initialised, so TestOpenGL and TestDirectX, which run the probes' own tests, belong before the
 * others. Several tests also store their findings in the suite's shared HardwareRecord.
 */
#include "compattest/GraphicsTests.h"

#include <algorithm>
#include <cstring>

#include "Pyx/PyxBasis/PyxText.h"
#include "compattest/GraphicsRules.h"

namespace velmora::compat {

namespace {

constexpr uint32_t kMB = 1048576;

// A present-or-absent feature: both interfaces asked.
TestResult Feature(PyxExtensionCheck& suite, const char* format, bool (Direct3DProbe::*d3dQuery)() const,
                   bool (OpenGLProbe::*glQuery)() const, TestText& summary) {
    InterfaceAnswer d3d{suite.D3D().Initialised(), false, 0, 0};
    InterfaceAnswer gl{suite.GL().Initialised(), false, 0, 0};
    // The member pointers let one function serve every yes-or-no feature. `has` stays false for a
    // probe that is not ready, and its query is not called.
    if (d3d.ready) d3d.has = (suite.D3D().*d3dQuery)();
    if (gl.ready) gl.has = (suite.GL().*glQuery)();
    return RateFeature(format, d3d, gl, summary);
}

}  // namespace

// Takes the machine from the environment and the time from the system clock. As `now` is a
// callable, another source can supply a fixed time.
GraphicsSources GraphicsSources::Machine() {
    return GraphicsSources{dx::DxMachine::FromEnvironment(), [] { return std::time(nullptr); }};
}

TestResult TestOpenGL(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    return suite.GL().Test(suite.Record(), summary, detail);
}

TestResult TestDirectX(const GraphicsSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    return suite.D3D().Test(sources.machine, suite.Record(), summary, detail);
}

TestResult TestCardType(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText&) {
    std::string card;
    // The OpenGL renderer name comes first and the Direct3D card name is used only without it.
    // When neither is there, the record's CardType is left as it was.
    if (suite.GL().Initialised()) card = suite.GL().Renderer();
    else if (suite.D3D().Initialised()) card = suite.D3D().CardName();
    else {
        summary.Set("Card Type : Unable to be determined");
        return kCannotRun;
    }
    summary.Format("Card Type : %s", card.c_str());
    suite.Record().CardType = card;
    return kPassed;
}

// Picks the host from lower-cased copies of both names, so case does not matter. The checks run in
// sequence and a later match replaces an earlier one; without a match the sentence simply has no
// host.
std::string DriverAdvice(std::string name, std::string vendor) {
    name = Pyx::AsciiLower(name);
    vendor = Pyx::AsciiLower(vendor);
    const char* host = nullptr;
    if (vendor.find("nvidia") != std::string::npos || name.find("geforce ") != std::string::npos) host = "www.nvidia.com";
    if (vendor.find("matrox") != std::string::npos) host = "www.matrox.com";
    // The blank in "ati " matters: without it the test would also match inside the word
    // "corporation".
    if (vendor.find("ati ") != std::string::npos || name.find("radeon ") != std::string::npos) host = "www.ati.com";
    if (vendor.find("3dlabs") != std::string::npos) host = "www.3dlabs.com";
    // " at " and the longest host make 18 characters, so the cut at 19 leaves every host in the
    // table whole. A longer host added above would be shortened.
    std::string hint = host ? std::string(" at ") + host : std::string();
    return "Contact your card manufacturer" + hint.substr(0, 19) + " for the latest drivers.";
}

TestResult TestDriverAge(const GraphicsSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    std::time_t now = sources.now();
    int64_t driverTime = 0;
    std::string version;
    // DriverFileInfo fills the time and version used below, so without Direct3D the age stays
    // unknown even when OpenGL is ready.
    bool dated = suite.D3D().Initialised() && suite.D3D().DriverFileInfo(driverTime, version);
    std::tm nowTm{}, driverTm{};
    std::time_t driverSeconds = static_cast<std::time_t>(driverTime);
    // The order matters: the conversions run only once there is a date, and either of them can
    // fail by returning null for a time it cannot represent.
    if (!dated || !localtime_r(&now, &nowTm) || !localtime_r(&driverSeconds, &driverTm)) {
        summary.Set("Video Driver's Age : Unknown");
        return kCannotRun;
    }
    char date[64] = {};
    if (!asctime_r(&driverTm, date)) date[0] = '\0';
    // asctime_r ends its text with a line feed, which would break the detail line.
    if (char* end = std::strchr(date, '\n')) *end = '\0';
    std::string name, vendor;
    // Without OpenGL the vendor stays empty, so DriverAdvice can go by the card name alone.
    if (suite.GL().Initialised()) name = suite.GL().Renderer(), vendor = suite.GL().Vendor();
    else if (suite.D3D().Initialised()) name = suite.D3D().CardName();
    detail.Set(DriverAdvice(name, vendor));
    detail.Append("\r\nCard's driver date is ");
    detail.Append(date);
    if (!version.empty()) {
        detail.Append("\r\n");
        detail.Append(version);
    }
    // Counts calendar months and ignores the day: from 31 January to 1 February is 1. A driver of
    // November 2022 seen in March 2024 gives (124 * 12 + 2) - (122 * 12 + 10) = 16, which ends in
    // the warning below.
    int64_t age = (static_cast<int64_t>(nowTm.tm_year) * 12 + nowTm.tm_mon) -
                  (static_cast<int64_t>(driverTm.tm_year) * 12 + driverTm.tm_mon);
    // The upper bound also keeps the casts to uint32_t and int below from losing anything.
    age = std::clamp<int64_t>(age, 0, 1000000);  // a driver dated in the future is new
    HardwareRecord& record = suite.Record();
    record.DriverAgeRun = 1;
    record.DriverAge = static_cast<uint32_t>(age);
    // Stores the whole detail text, with advice, date and version, so it must come after the last
    // Append.
    record.DriverAgeString = std::string(detail.view());
    if (age <= 1) {
        summary.Set("Video Driver's Age : Less than 1 month");
        return kPassed;
    }
    if (age <= 12) {
        summary.Format("Video Driver's Age : %d months old", static_cast<int>(age));
        return kPassed;
    }
    summary.Format("Video Driver's Age : %d months old -Update", static_cast<int>(age));
    return kWarning;
}

TestResult TestAGPMemory(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    HardwareRecord& record = suite.Record();
    uint32_t total = 0, free = 0;
    std::string text;
    uint64_t freeBytes = 0;
    // OpenGL is asked only when Direct3D is not ready or its query fails. Direct3D gives total and
    // free memory apart: the record keeps the total, while the summary and the limit below use the
    // free amount. OpenGL gives one figure that serves for both.
    if (suite.D3D().Initialised() && suite.D3D().AGPMemory(total, free, text)) {
        summary.Format("AGP Memory : %uMB Free", free / kMB);
        record.AGPMemRun = 1;
        record.AGPMem = total / kMB;
        freeBytes = free;
    } else if (uint32_t bytes = 0; suite.GL().Initialised() && suite.GL().AGPMemory(bytes)) {
        summary.Format("AGP Memory : %uMB Free", bytes / kMB);
        record.AGPMemRun = 1;
        record.AGPMem = bytes / kMB;
        freeBytes = bytes;
    }
    if (!record.AGPMemRun) return kCannotRun;
    uint32_t freeMB = static_cast<uint32_t>(freeBytes / kMB);
    // 134217728 is 128 * kMB. Comparing bytes rather than rounded megabytes gives the same
    // verdict, since one byte less already shows as 127MB.
    if (freeBytes >= 134217728u) {
        detail.Format("Free AGP Mem : %uMB", freeMB);
        return kPassed;
    }
    detail.Format("Free AGP Mem : %uMB\r\nVelmora requires at least 128MB", freeMB);
    return kCannotRun;
}

TestResult TestVideoMemory(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    HardwareRecord& record = suite.Record();
    int32_t megabytes = 0;
    // Asks Direct3D only while the record has no video memory yet. A value stored earlier is rated
    // as it stands, and the summary is then not written here.
    if (!record.VideoMemRun && suite.D3D().Initialised() && suite.D3D().DisplayMemory(megabytes)) {
        summary.Format("Video Memory : %uMB ", static_cast<uint32_t>(megabytes));
        record.VideoMemRun = 1;
        record.VideoMem = static_cast<uint32_t>(megabytes);
    }
    if (!record.VideoMemRun) return kCannotRun;
    // Exactly 64 passes. A missing answer and too little memory both return kCannotRun, but only
    // the second writes a detail.
    if (record.VideoMem >= 64) {
        detail.Format("Total Video Mem : %uMB", record.VideoMem);
        return kPassed;
    }
    detail.Format("Total Video Mem : %uMB \r\nVelmora requires at least 64MB - suggest upgrading your video card/ video card drivers",
                  record.VideoMem);
    return kCannotRun;
}

TestResult TestStencil(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    // `has` stays false in both answers, because the stencil rule looks only at `ready` and the
    // bit count.
    InterfaceAnswer d3d{suite.D3D().Initialised(), false, 0, 0};
    InterfaceAnswer gl{suite.GL().Initialised(), false, 0, 0};
    if (d3d.ready) d3d.value = suite.D3D().StencilBits();
    if (gl.ready) gl.value = suite.GL().StencilBits();
    return RateStencil(d3d, gl, summary, detail);
}

TestResult TestMultiTexture(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    InterfaceAnswer d3d{suite.D3D().Initialised(), false, 0, 0};
    InterfaceAnswer gl{suite.GL().Initialised(), false, 0, 0};
    // A probe that is not ready is not asked and counts as 0 units; the rule needs at least 2 from
    // each interface to pass.
    if (d3d.ready) d3d.value = suite.D3D().TextureUnits();
    if (gl.ready) gl.value = suite.GL().TextureUnits();
    return RateTextureUnits(d3d, gl, summary, detail);
}

TestResult TestDXT(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText&) {
    TestResult result =
        Feature(suite, "Texture Compression DXT %s %s", &Direct3DProbe::HasDXT, &OpenGLProbe::HasDXT, summary);
    // The record is touched only when at least one interface could be asked, so its flags are not
    // set to 0 on a machine where nothing was tested. HasDXT is asked again because Feature
    // returns just the combined verdict.
    if (suite.D3D().Initialised() || suite.GL().Initialised()) {
        suite.Record().D3DTexCompress = suite.D3D().Initialised() && suite.D3D().HasDXT() ? 1 : 0;
        suite.Record().OGLTexCompress = suite.GL().Initialised() && suite.GL().HasDXT() ? 1 : 0;
    }
    return result;
}

TestResult TestCombiners(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText&) {
    return Feature(suite, "Texture Combiners %s %s", &Direct3DProbe::HasCombiners, &OpenGLProbe::HasCombiners, summary);
}

namespace {
// Serves both shader kinds. Each query writes major and minor straight into the answer and returns
// `has`; OpenGL can fill in a vertex version and still return false, and the rule then does not
// count that version as supported.
TestResult Shaders(bool vertex, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    InterfaceAnswer d3d{suite.D3D().Initialised(), false, 0, 0};
    InterfaceAnswer gl{suite.GL().Initialised(), false, 0, 0};
    if (d3d.ready)
        d3d.has = vertex ? suite.D3D().VertexShaderVersion(d3d.value, d3d.minor)
                         : suite.D3D().PixelShaderVersion(d3d.value, d3d.minor);
    if (gl.ready)
        gl.has = vertex ? suite.GL().VertexShaderVersion(gl.value, gl.minor)
                        : suite.GL().PixelShaderVersion(gl.value, gl.minor);
    return RateShaders(vertex, d3d, gl, summary, detail);
}
}  // namespace

TestResult TestVertexShaders(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    return Shaders(true, suite, summary, detail);
}
TestResult TestPixelShaders(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    return Shaders(false, suite, summary, detail);
}
TestResult TestBumpMapping(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText&) {
    return Feature(suite, "Bump Mapping %s %s", &Direct3DProbe::HasDot3, &OpenGLProbe::HasDot3, summary);
}
TestResult TestSphereMap(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText&) {
    return Feature(suite, "Spherical Environment Mapping %s %s", &Direct3DProbe::HasSphereMap,
                   &OpenGLProbe::HasSphereMap, summary);
}
TestResult TestCubeMap(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText&) {
    return Feature(suite, "Cubic Environment Mapping %s %s", &Direct3DProbe::HasCubeMap, &OpenGLProbe::HasCubeMap,
                   summary);
}
// The two interfaces are asked different questions here: hardware transform and lighting on the
// Direct3D side, vertex buffers on the OpenGL side.
TestResult TestVertexBuffers(const GraphicsSources&, PyxExtensionCheck& suite, TestText& summary, TestText&) {
    return Feature(suite, "Vertex Buffers %s %s", &Direct3DProbe::HasHardwareTnL, &OpenGLProbe::HasVertexBuffers,
                   summary);
}

}  // namespace velmora::compat
