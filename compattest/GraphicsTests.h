// The tests that read the graphics probes: the OpenGL and DirectX version
// tests (5 and 6), which initialise the probes, the card type and driver age
// tests (8 and 9) and the graphics feature tests (10 to 21), which ask both
// probes and rate the machine by how many interfaces support a feature
// (GraphicsRules.h). They run after tests 5 and 6 on the same suite.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "compattest/DiagTypes.h"
#include "compattest/TestSuite.h"
#include "compattest/TestText.h"
#include "standins/DirectX/DxMachine.h"

namespace velmora::compat {

struct GraphicsSources {
    std::shared_ptr<const dx::DxMachine> machine;  // the Direct3D side's machine
    std::function<std::time_t()> now;              // the current time

    static GraphicsSources Machine();
};

using GraphicsTest = TestResult (*)(const GraphicsSources&, PyxExtensionCheck&, TestText&, TestText&);

TestResult TestOpenGL(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestDirectX(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestCardType(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
// Calendar months between the driver file's date and now (never below 0).
TestResult TestDriverAge(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestAGPMemory(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestVideoMemory(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestStencil(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestMultiTexture(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestDXT(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestCombiners(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestVertexShaders(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestPixelShaders(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestBumpMapping(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestSphereMap(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestCubeMap(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);
TestResult TestVertexBuffers(const GraphicsSources&, PyxExtensionCheck&, TestText& summary, TestText& detail);

// "Contact your card manufacturer[ at <host>] for the latest drivers." for a
// card name and vendor (the OpenGL renderer and vendor, else the Direct3D
// adapter's description and no vendor).
std::string DriverAdvice(std::string name, std::string vendor);

}  // namespace velmora::compat
