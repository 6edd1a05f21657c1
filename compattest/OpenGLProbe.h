// The OpenGL side of the graphics probe: the body of the test
// "OpenGL : Version" and the feature checks the later tests ask.
//
// Test opens the X display named by $DISPLAY, chooses a double-buffered RGBA
// visual with a 16-bit depth buffer through GLX, creates a hidden 640 x 480
// window "Pyx test" (class "PyxTest") with it, creates a context and makes it
// current on the calling thread, then reads the driver's strings (copied,
// bounded and cleaned). The context stays current on that thread until
// Release (also the destructor), which must run on the same thread. Every
// failure undoes what was made and leaves the probe uninitialised. X errors
// raised on the probe's own connection are recorded, never fatal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "compattest/DiagTypes.h"
#include "compattest/GLExtensions.h"
#include "compattest/HardwareRecord.h"
#include "compattest/TestText.h"

namespace velmora::compat {

class OpenGLProbe {
public:
    OpenGLProbe();
    ~OpenGLProbe();
    OpenGLProbe(const OpenGLProbe&) = delete;
    OpenGLProbe& operator=(const OpenGLProbe&) = delete;

    TestResult Test(HardwareRecord& record, TestText& summary, TestText& detail);
    void Release();
    bool Initialised() const { return initialised_; }

    // The report's list ("OpenGL is not init" before a passed test).
    std::string ExtensionText() const;
    bool HasExtension(std::string_view name) const { return Extensions().Has(name); }
    const std::string& Vendor() const { return vendor_; }
    const std::string& Renderer() const { return renderer_; }
    const std::string& VersionText() const { return version_; }
    GLVersion Version() const { return parsed_; }
    // No driver date is known through OpenGL.
    bool DriverDate(int64_t&) const { return false; }
    bool AGPMemory(uint32_t& bytes) const;
    int StencilBits() const;
    int TextureUnits() const;
    bool HasCombiners() const;
    bool HasDXT() const;
    bool VertexShaderVersion(int& major, int& minor) const { return Extensions().VertexShaderVersion(major, minor); }
    bool PixelShaderVersion(int& major, int& minor) const { return Extensions().PixelShaderVersion(major, minor); }
    bool HasDot3() const { return HasExtension("GL_ARB_texture_env_dot3"); }
    bool HasSphereMap() const { return true; }
    bool HasCubeMap() const;
    bool HasVertexBuffers() const;

private:
    GLExtensionSet Extensions() const;
    // Deletes the context, destroys the window and closes the display, as far as each exists.
    void Undo();

    struct X;
    std::unique_ptr<X> x_;
    bool initialised_ = false;
    std::string vendor_, renderer_, version_, extensions_, platformExtensions_;
    bool hasExtensions_ = false, hasPlatformExtensions_ = false;
    GLVersion parsed_;
};

}  // namespace velmora::compat
