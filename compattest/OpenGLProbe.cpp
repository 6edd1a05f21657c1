// Kept apart from other sources: Xlib and GLX define macros (None, Bool,
// Status) that clash with ordinary names.
#include "compattest/OpenGLProbe.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <link.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmora::compat {

namespace {

constexpr std::size_t kDriverStringLimit = 1024;
// The extension list gets 64 times the room of the other driver strings, because it names every
// extension in one text.
constexpr std::size_t kExtensionListLimit = 65536;
constexpr GLenum kMaxTextureUnits = 0x84E2;       // GL_MAX_TEXTURE_UNITS_ARB
constexpr GLenum kMaxTextureImageUnits = 0x8872;  // GL_MAX_TEXTURE_IMAGE_UNITS_ARB

// X errors on the probe's connections are counted; others go to the handler
// that was installed before (the toolkit's).
Pyx::CheckedMutex gErrorMutex;
// Holds a meaningful value only while gInstalled is above zero; the first WatchDisplay stores it.
int (*gPreviousHandler)(Display*, XErrorEvent*) VELMORA_GUARDED_BY(gErrorMutex) = nullptr;
// Counts watched connections: the handler goes in on the step from 0 to 1 and the previous one
// returns on the step from 1 to 0.
int gInstalled VELMORA_GUARDED_BY(gErrorMutex) = 0;
// A null slot is free. OnXError compares these pointers to tell the probe's errors from the
// toolkit's.
Display* gProbeDisplays[8] VELMORA_GUARDED_BY(gErrorMutex) = {};
// The total only grows and covers all watched connections, so a caller compares readings taken
// before and after its own requests.
int gErrors VELMORA_GUARDED_BY(gErrorMutex) = 0;

// Mesa's driver keeps a few small allocations in its globals until it is unloaded, and the GL
// dispatch library unloads it with the display the probe closes: those allocations are then
// lost (a leak check at exit reports them against a module it can no longer name). The
// drivers a probe loaded stay loaded for the program's life instead; a later probe reuses them.
void KeepDriversLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            // The main program usually has an empty name here. RTLD_NOLOAD makes dlopen find only
            // a module that is already loaded, and RTLD_NODELETE then pins it.
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero continues the walk; another value would end it at the first module.
            return 0;
        },
        nullptr);
}

// Xlib keeps one error handler for the whole process, so this is called for the toolkit's
// connections too. Returning for a probe's error matters, because Xlib's default handler would end
// the program.
int OnXError(Display* display, XErrorEvent* event) {
    // The handler before ours is read under the lock (a probe starting on another thread
    // sets it) and called outside it.
    int (*previous)(Display*, XErrorEvent*) = nullptr;
    {
        Pyx::MutexLock lock(gErrorMutex);
        for (Display* d : gProbeDisplays)
            if (d == display) {
                ++gErrors;
                return 0;
            }
        previous = gPreviousHandler;
    }
    return previous ? previous(display, event) : 0;
}

void WatchDisplay(Display* display) {
    Pyx::MutexLock lock(gErrorMutex);
    for (Display*& d : gProbeDisplays)
        if (!d) {
            d = display;
            break;
        }
    // Only the first connection installs the handler. Installing it again would store OnXError as
    // its own predecessor, and an error on a foreign display would then call itself without end.
    if (gInstalled++ == 0) gPreviousHandler = XSetErrorHandler(OnXError);
}

// Must be called once for each WatchDisplay and before the display is closed, so that the count
// stays balanced and no closed display remains in the list.
void ForgetDisplay(Display* display) {
    Pyx::MutexLock lock(gErrorMutex);
    for (Display*& d : gProbeDisplays)
        if (d == display) d = nullptr;
    if (--gInstalled == 0) XSetErrorHandler(gPreviousHandler);
}

// X requests are sent without waiting for the server, so the count covers earlier requests only
// after an XSync.
int ErrorCount() {
    Pyx::MutexLock lock(gErrorMutex);
    return gErrors;
}

}  // namespace

// Holds the Xlib and GLX handles of one probe. A null or zero field means that step was not
// reached, which is how Undo knows what to take down.
struct OpenGLProbe::X {
    Display* display = nullptr;
    XVisualInfo* visual = nullptr;
    Colormap colormap = 0;
    Window window = 0;
    GLXContext context = nullptr;
};

// Constructor and destructor are defined here, where X is a complete type, because unique_ptr must
// be able to delete it.
OpenGLProbe::OpenGLProbe() = default;
OpenGLProbe::~OpenGLProbe() {
    Release();
    Undo();
}

// Takes things down in the reverse order of their creation. It works from any stage of Test, and a
// second call finds x_ empty and does nothing.
void OpenGLProbe::Undo() {
    if (!x_) return;
    if (x_->display) {
        if (x_->context) {
            // The context is detached from the thread first, since GLX puts off destroying a
            // context that is still current.
            glXMakeCurrent(x_->display, 0, nullptr);
            glXDestroyContext(x_->display, x_->context);
            // Must come before XCloseDisplay, while the driver is still loaded and the walk can
            // find it.
            KeepDriversLoaded();
        }
        if (x_->window) XDestroyWindow(x_->display, x_->window);
        if (x_->colormap) XFreeColormap(x_->display, x_->colormap);
        if (x_->visual) XFree(x_->visual);
        // Waits for the server to handle the requests above, so that an error they raise arrives
        // while the display is still watched.
        XSync(x_->display, 0);
        ForgetDisplay(x_->display);
        XCloseDisplay(x_->display);
    }
    x_.reset();
}

// Runs in stages that each need the one before: display, visual, window, context, strings. What an
// earlier call made is dropped first, so the test can be repeated. The record is written only on
// success, and initialised_ is set only once the version has been accepted.
TestResult OpenGLProbe::Test(HardwareRecord& record, TestText& summary, TestText& detail) {
    Release();
    Undo();
    summary.Set("OpenGL -Unable to test");
    detail.Set("OpenGL -Manually forced to fail");
    auto fail = [&](const char* text) {
        Undo();
        summary.Set("OpenGL -Unable to test");
        detail.Set(text);
        return kFailed;
    };

    x_ = std::make_unique<X>();
    // The window's home: the X display. Without one no window can be made.
    x_->display = XOpenDisplay(nullptr);
    if (!x_->display) return fail("OpenGL -Window creation failed");
    // Watching starts right after the open, so later errors are counted. When the open fails,
    // display is null and Undo skips ForgetDisplay, which keeps the count balanced.
    WatchDisplay(x_->display);
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(x_->display, &errorBase, &eventBase)) return fail("OpenGL -Device context creation failure");

    // The closest format: RGBA, double-buffered, 16 depth bits, nothing else asked.
    int wanted[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, 0};
    // In the list GLX_RGBA and GLX_DOUBLEBUFFER stand alone, GLX_DEPTH_SIZE takes the next number
    // as a minimum, and 0 ends it.
    x_->visual = glXChooseVisual(x_->display, DefaultScreen(x_->display), wanted);
    if (!x_->visual) return fail("OpenGL -Pixel format failure");
    int useGL = 0, rgba = 0, doubleBuffer = 0, stereo = 0;
    // glXGetConfig returns 0 on success, so any other value means the attribute could not be read.
    if (glXGetConfig(x_->display, x_->visual, GLX_USE_GL, &useGL) != 0 ||
        glXGetConfig(x_->display, x_->visual, GLX_RGBA, &rgba) != 0 ||
        glXGetConfig(x_->display, x_->visual, GLX_DOUBLEBUFFER, &doubleBuffer) != 0 ||
        glXGetConfig(x_->display, x_->visual, GLX_STEREO, &stereo) != 0)
        return fail("OpenGL -Pixel format failure");
    // A palette-indexed visual would need a palette: refused like stereo.
    bool indexed = x_->visual->c_class == PseudoColor || x_->visual->c_class == StaticColor ||
                   x_->visual->c_class == GrayScale || x_->visual->c_class == StaticGray;
    if (!useGL || !rgba || !doubleBuffer || stereo || indexed) return fail("OpenGL -Pixel format failure");

    // The window takes the chosen format: it is made with that visual, never shown.
    int errorsBefore = ErrorCount();
    Window root = RootWindow(x_->display, x_->visual->screen);
    // The visual may differ from the root window's, and a window needs a colormap that matches its
    // own visual.
    x_->colormap = XCreateColormap(x_->display, root, x_->visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = x_->colormap;
    x_->window = XCreateWindow(x_->display, root, 0, 0, 640, 480, 0, x_->visual->depth, InputOutput,
                               x_->visual->visual, CWColormap, &attributes);
    if (x_->window) {
        XStoreName(x_->display, x_->window, "Pyx test");
        XClassHint hint{};
        // The hint's fields are plain char pointers, hence an array and not a literal. Xlib stores
        // the text as a window property, so the local array may go away.
        char name[] = "PyxTest";
        hint.res_name = name;
        hint.res_class = name;
        XSetClassHint(x_->display, x_->window, &hint);
    }
    // XCreateWindow returns an id before the server has judged the request, so a nonzero window
    // proves nothing until this round trip has delivered any error.
    XSync(x_->display, 0);
    if (!x_->window || ErrorCount() != errorsBefore) return fail("OpenGL -Set pixel format failure");

    // No context to share with, and the last argument asks for direct rendering.
    x_->context = glXCreateContext(x_->display, x_->visual, nullptr, 1);
    XSync(x_->display, 0);
    if (!x_->context || ErrorCount() != errorsBefore) return fail("OpenGL -Context creation failure");
    if (!glXMakeCurrent(x_->display, x_->window, x_->context)) return fail("OpenGL -Context init failure");

    // glGetString needs the context that was just made current; each of these pointers may be
    // null.
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const char* platform = glXQueryExtensionsString(x_->display, x_->visual->screen);
    vendor_ = CopyDriverText(vendor, kDriverStringLimit);
    renderer_ = CopyDriverText(renderer, kDriverStringLimit);
    version_ = CopyDriverText(version, kDriverStringLimit);
    // The flag keeps a missing list apart from an empty one, which the copied string alone could
    // not show.
    hasExtensions_ = extensions != nullptr;
    extensions_ = CopyDriverText(extensions, kExtensionListLimit);
    hasPlatformExtensions_ = platform != nullptr;
    platformExtensions_ = CopyDriverText(platform, kExtensionListLimit);
    parsed_ = ParseGLVersion(version_.c_str());

    // 1.0 is refused, while 1.1 and 2.0 pass; the minor number counts only when the major is 1.
    if (parsed_.major < 1 || (parsed_.major == 1 && parsed_.minor < 1)) {
        Undo();
        summary.Set("OpenGL -Invaild version");
        return kFailed;
    }
    summary.Format("OpenGL : Version %d.%d", parsed_.major, parsed_.minor);
    detail.Format("OpenGL : Version : %s\r\nVendor : %s \r\nCard : %s", version_.c_str(), vendor_.c_str(),
                  renderer_.c_str());
    initialised_ = true;
    record.InitOGL = 1;
    record.OGLString = std::string(summary.view()) + " " + std::string(detail.view());
    return kPassed;
}

// The copied strings stay readable afterwards; the queries that check initialised_ return to their
// defaults.
void OpenGLProbe::Release() {
    if (!initialised_) return;
    Undo();
    initialised_ = false;
}

// The set points into this probe's own strings, so it must not outlive the probe or a further
// Test. Uninitialised, it is left as constructed.
GLExtensionSet OpenGLProbe::Extensions() const {
    GLExtensionSet set;
    if (!initialised_) return set;
    set.gl = hasExtensions_ ? extensions_.c_str() : nullptr;
    set.platform = hasPlatformExtensions_ ? platformExtensions_.c_str() : nullptr;
    return set;
}

std::string OpenGLProbe::ExtensionText() const {
    if (!initialised_) return "OpenGL is not init";
    return Extensions().ReportText();
}

// Finds the largest block the driver will hand out by trying sizes downwards; `bytes` is written
// only on success.
bool OpenGLProbe::AGPMemory(uint32_t& bytes) const {
    if (!initialised_ || !HasExtension("GL_NV_vertex_array_range")) return false;
    using Allocate = void* (*)(GLsizei, GLfloat, GLfloat, GLfloat);
    using Free = void (*)(void*);
    // glXGetProcAddress may return a pointer even for a function the driver lacks, so the
    // extension is checked first and the null test is not enough alone.
    auto allocate = reinterpret_cast<Allocate>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXAllocateMemoryNV")));
    auto release = reinterpret_cast<Free>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXFreeMemoryNV")));
    if (!allocate || !release) return false;
    // Starts at 128 MiB and drops by 1 MiB, which makes at most 128 tries. The start is a multiple
    // of the step, so the unsigned size lands exactly on 0 and does not wrap.
    for (uint32_t size = 0x8000000; size > 0; size -= 0x100000) {
        if (void* block = allocate(static_cast<GLsizei>(size), 0.0f, 0.0f, 0.5f)) {
            release(block);
            bytes = size;
            return true;
        }
    }
    return false;
}

int OpenGLProbe::StencilBits() const {
    if (!initialised_ || !x_ || !x_->display) return 0;
    int best = 0;
    // The stencil size is a minimum and GLX prefers the smallest match, so asking for 1 alone
    // could miss a deeper buffer. With visuals of 1 and 8 bits the two requests give 1 and 8, and
    // 8 is returned.
    for (int stencil : {1, 8}) {
        int wanted[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, stencil, 0};
        XVisualInfo* visual = glXChooseVisual(x_->display, x_->visual->screen, wanted);
        if (!visual) continue;
        int bits = 0;
        if (glXGetConfig(x_->display, visual, GLX_STENCIL_SIZE, &bits) == 0 && bits > best) best = bits;
        // glXChooseVisual gives the caller ownership of each result.
        XFree(visual);
    }
    return best;
}

int OpenGLProbe::TextureUnits() const {
    if (!initialised_) return 0;
    const GLVersion& v = parsed_;
    // Multitexturing is part of OpenGL from 1.2.1 on: 1.2.0 without the extension gives 1 unit,
    // while 1.2.1 goes on to the query.
    bool below121 = v.major < 1 || (v.major == 1 && v.minor < 2) || (v.major == 1 && v.minor == 2 && v.release < 1);
    if (!HasExtension("GL_ARB_multitexture") && below121) return 1;
    // Starts at 1 because a failed query leaves the variable untouched.
    GLint units = 1;
    glGetIntegerv(kMaxTextureUnits, &units);
    if (HasExtension("GL_ARB_fragment_program") || HasExtension("GL_ARB_fragment_shader") || v.major >= 2) {
        GLint image = 0;
        glGetIntegerv(kMaxTextureImageUnits, &image);
        // Shader image units can outnumber the fixed-function ones: with 4 and 16 the result is
        // 16.
        if (image > units) units = image;
    }
    glGetError();  // a query the driver does not know leaves an error behind; clear it
    return units;
}

bool OpenGLProbe::HasCombiners() const {
    return HasExtension("GL_EXT_texture_env_combine") || HasExtension("GL_ARB_texture_env_combine");
}
bool OpenGLProbe::HasDXT() const {
    return HasExtension("GL_ARB_texture_compression") && HasExtension("GL_EXT_texture_compression_s3tc");
}
bool OpenGLProbe::HasCubeMap() const {
    return HasExtension("GL_EXT_texture_cube_map") || HasExtension("GL_ARB_texture_cube_map");
}
bool OpenGLProbe::HasVertexBuffers() const {
    return (HasExtension("GL_NV_vertex_array_range") && HasExtension("GL_NV_fence")) ||
           HasExtension("GL_ARB_vertex_buffer_object");
}

}  // namespace velmora::compat
