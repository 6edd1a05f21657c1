// How the graphics feature tests rate the machine from what the two probes
// answered: each interface that is not ready counts as "not supported", and a
// summary names the interface that lacks the feature, the DirectX note first.
// These are the rules alone; the tests that ask the probes are not built yet.
#pragma once

#include "compattest/DiagTypes.h"
#include "compattest/TestText.h"

namespace velmora::compat {

// One interface's answer to one question.
struct InterfaceAnswer {
    bool ready = false;  // the probe is initialised
    bool has = false;    // feature present / query succeeded
    int value = 0;       // bits, units or shader major
    int minor = 0;       // shader minor
};

TestResult RateStencil(const InterfaceAnswer& d3d, const InterfaceAnswer& gl, TestText& summary, TestText& detail);
TestResult RateTextureUnits(const InterfaceAnswer& d3d, const InterfaceAnswer& gl, TestText& summary, TestText& detail);
// Vertex (`vertex` true) or pixel shaders; `has` is the query's result.
TestResult RateShaders(bool vertex, const InterfaceAnswer& d3d, const InterfaceAnswer& gl, TestText& summary,
                       TestText& detail);
// A feature present or not; `format` takes the DirectX note and the OpenGL note.
TestResult RateFeature(const char* format, const InterfaceAnswer& d3d, const InterfaceAnswer& gl, TestText& summary);

}  // namespace velmora::compat
