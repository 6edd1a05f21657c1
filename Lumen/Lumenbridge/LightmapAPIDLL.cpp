/*
 * Runs bakes inside the calling process by loading a baker library at run time and calling its
 * exported functions by name. Load settles on one library file; Bind then looks up each entry
 * point when it is first needed and keeps it for later calls. CreateInterfaceIn wraps a baker
 * object in a LightmapInterfaceDLL, and every later operation unwraps it again through BakerOf and
 * passes converted arguments on. Finished, cancelled, progress and options are read from the
 * baker's process state, and the output is copied out of the baker's records. Load must have
 * succeeded before an interface is made, and interfaces must be deleted while the library is still
 * loaded.
 */
#include "Lumen/Lumenbridge/LightmapAPIDLL.h"

#include <dlfcn.h>

#include <cstring>
#include <memory>

#include "Pyx/PyxBasis/PyxDynamicLibrary.h"
#include "Pyx/PyxBasis/PyxFilePath.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace {

// Null means that Load asks the real machine; otherwise it points at g_testProcessorCopy, never at
// the caller's object.
const lmif::ProcessorInfo* g_testProcessor = nullptr;
lmif::ProcessorInfo g_testProcessorCopy;
// Empty means that relative build folders start at BridgeFolder().
std::u16string g_testBuildRoot;

Pyx::LogClient* Channel() { return Pyx::Log::GetClient(u"LightmapAPI"); }

// The bridge and the baker each have their own vector types; these overloads convert by component
// at the border.
lm::Vector3 LM(const Pyx::Vector3& v) { return {v.x, v.y, v.z}; }
lm::Vector2 LM(const Pyx::Vector2& v) { return {v.x, v.y}; }

}  // namespace

// One bake in process: holds the baker's interface object, deleted with it.
class LightmapInterfaceDLL : public lmif::LightmapInterface {
public:
    // Takes over `baker`: from here on only the destructor gives it back, through `deleter`, which
    // is the loaded build's own delete function.
    LightmapInterfaceDLL(lmif::LightmapAPI* owner, lm::lmInterface* baker, lm::InterfaceDeleteFn deleter)
        : LightmapInterface(owner), baker_(baker), deleter_(deleter) {}
    // A copy would hold the same baker pointer, and the second destructor would delete it again.
    LightmapInterfaceDLL(const LightmapInterfaceDLL&) = delete;
    LightmapInterfaceDLL& operator=(const LightmapInterfaceDLL&) = delete;

    lm::lmInterface* Baker() const { return baker_; }

protected:
    // Calls into the baker library, so it has to run before LightmapAPIDLL closes that library.
    ~LightmapInterfaceDLL() override {
        if (baker_ && deleter_) deleter_(baker_);
    }

private:
    lm::lmInterface* baker_;
    lm::InterfaceDeleteFn deleter_;
};

namespace lmif {

namespace {
// The dynamic_cast turns a null pointer, or an interface made by another back end, into null,
// which the operations answer as a failed call instead of using a foreign object as a baker.
lm::lmInterface* BakerOf(LightmapInterface* i) {
    auto* dll = dynamic_cast<LightmapInterfaceDLL*>(i);
    return dll ? dll->Baker() : nullptr;
}
}  // namespace

// Copies the description before pointing at it, so the caller's object may go out of scope right
// after the call.
void LightmapAPIDLL::SetProcessorForTesting(const ProcessorInfo* cpu) {
    if (cpu) g_testProcessorCopy = *cpu;
    g_testProcessor = cpu ? &g_testProcessorCopy : nullptr;
}

void LightmapAPIDLL::SetBuildRootForTesting(const std::u16string& root) { g_testBuildRoot = root; }

// Asks the dynamic loader which file holds this very function and cuts off the file name:
// "/opt/app/libx.so" gives "/opt/app", a bare "libx.so" gives ".". If the loader cannot tell, the
// answer is empty.
std::u16string LightmapAPIDLL::BridgeFolder() {
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void*>(&LightmapAPIDLL::BridgeFolder), &info) || !info.dli_fname) return u"";
    std::string path = info.dli_fname;
    const auto slash = path.find_last_of('/');
    path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return Pyx::Utf8ToUtf16(path);
}

// The entry points and the deleters held by interfaces lie in this library, so nothing made by it
// may be used afterwards. library_ is null after a failed Load, which both steps allow for.
LightmapAPIDLL::~LightmapAPIDLL() {
    if (library_) library_->Close();
    delete library_;
}

// Answers the entry point as a function of type F, or null without a library or without that name
// in it. Only a found address is kept, so a missing one is looked up and logged again at each
// call. The cast checks nothing: F must be the type that belongs to `entry`, or the call passes
// its arguments wrongly.
template <class F>
F LightmapAPIDLL::Bind(lm::Entry entry) {
    if (!entries_[entry] && library_) {
        entries_[entry] = library_->Import(lm::kEntryNames[entry]);
        if (!entries_[entry])
            Channel()->OutputString(1, u"The lightmapper has no entry point %hs.", lm::kEntryNames[entry]);
    }
    return reinterpret_cast<F>(entries_[entry]);
}

// Tries one build: folder plus baker file name, placed below the test root or the bridge's folder
// unless absolute. With the bridge in "/opt/app", the folder "Core/A" leads to
// "/opt/app/Core/A/libLumencalc.so". `tableRow` marks one candidate of several, whose failure is
// logged here at level 3 because the next may still load; for a requested build Load logs the
// failure itself.
bool LightmapAPIDLL::LoadBuild(const std::u16string& folder, bool tableRow) {
    Pyx::File::Path path(folder);
    path.AddPath(kBakerFileName);
    std::u16string full = path.Get();
    const bool absolute = !full.empty() && (full[0] == u'/' || full[0] == u'\\');
    if (!absolute) {
        Pyx::File::Path rooted(g_testBuildRoot.empty() ? BridgeFolder() : g_testBuildRoot);
        rooted.AddPath(full);
        full = rooted.Get();
    }
    // The platform text ("x86") of a table build names no search context here.
    if (library_->Open(full, true, nullptr)) {
        loadedPath_ = full;
        // Addresses from a previously loaded build would point into the wrong library, so Bind has
        // to look every name up afresh.
        std::memset(entries_, 0, sizeof(entries_));
        return true;
    }
    if (tableRow) Channel()->OutputString(3, u"Could not load %s: %hs", full.c_str(), library_->GetError().c_str());
    // Kept after a failure too, because Load names this path in its message; Load clears it before
    // it returns false.
    loadedPath_ = full;
    return false;
}

// A build named in the options is the only one tried: if it fails, Load fails, without falling
// back to the table. Otherwise the candidates for this processor are tried in their order and the
// first that opens is used.
bool LightmapAPIDLL::Load(Pyx::OS* os) {
    if (!os) return false;
    delete library_;
    library_ = os->CreateDynamicLibrary();
    const Pyx::Options& options = os->GetOptions();
    const std::u16string requested = RequestedBuildFolder(options);
    if (!requested.empty()) {
        if (LoadBuild(requested, false)) {
            Channel()->OutputString(3, u"Successfully loaded user requested lightmapper DLL: %s", loadedPath_.c_str());
            return true;
        }
        Channel()->OutputString(1, u"Failed to load user requested Lightmapper DLL: %s", loadedPath_.c_str());
    } else {
        // The processor set by SetProcessorForTesting goes first, so a test can get the candidates
        // of a machine it does not run on.
        const ProcessorInfo cpu = g_testProcessor ? *g_testProcessor : ProcessorInfo::OfThisMachine();
        for (const std::u16string& folder : CandidateBuildFolders(options, cpu)) {
            if (LoadBuild(folder, true)) {
                Channel()->OutputString(3, u"Using lightmapper plugin: %s", loadedPath_.c_str());
                return true;
            }
        }
        Channel()->OutputString(1, u"Failed to load any Lightmapper plugin.");
    }
    // Without a library Bind has nowhere to look up names, and GetLoadedPath answers empty as it
    // does before a Load.
    delete library_;
    library_ = nullptr;
    loadedPath_.clear();
    return false;
}

void LightmapAPIDLL::GlobalShutdown() {
    if (auto f = Bind<lm::GlobalShutdownFn>(lm::eGlobalShutdown)) f();
}

LightmapInterface* LightmapAPIDLL::CreateInterface(Pyx::OS* os, int32_t initValue) {
    return CreateInterfaceIn(os, initValue, nullptr);
}

// Makes the baker object, wraps it and then initialises it. With `stateAt` the process state is
// constructed there first and handed to the baker; without it the baker gets null and provides the
// state itself.
LightmapInterface* LightmapAPIDLL::CreateInterfaceIn(Pyx::OS* os, int32_t initValue, void* stateAt) {
    auto setDriver = Bind<lm::SetDriverFn>(lm::eSetDriver);
    auto getDriver = Bind<lm::GetDriverFn>(lm::eGetDriver);
    auto make = Bind<lm::InterfaceNewFn>(lm::eInterfaceNew);
    auto destroy = Bind<lm::InterfaceDeleteFn>(lm::eInterfaceDelete);
    auto init = Bind<lm::InitFn>(lm::eInit);
    // All five are checked before anything is made, so a build lacking one of them leaves no
    // half-made baker object behind.
    if (!setDriver || !getDriver || !make || !destroy || !init) return nullptr;
    setDriver(getDriver());
    lm::lmProcessState* state = nullptr;
    if (stateAt) {
        // Bound only on this path, so a build without this entry point still serves
        // CreateInterface.
        auto construct = Bind<lm::ProcessStateConstructFn>(lm::eProcessStateConstruct);
        if (!construct) return nullptr;
        state = construct(stateAt);
    }
    lm::lmInterface* baker = make(state);
    if (!baker) return nullptr;
    // The wrapper owns the baker object from here, together with the function that deletes it, so
    // no later step has to free it separately.
    auto* iface = new LightmapInterfaceDLL(this, baker, destroy);
    // The baker's answer to Init is not a reason to refuse the interface.
    init(baker, os, nullptr, 0, nullptr, static_cast<uint32_t>(initValue));
    return iface;
}

// Calls a baker entry point on the interface's baker object, or answers `none`.
#define LMIF_CALL(entry, Fn, none, ...)                      \
    lm::lmInterface* baker = BakerOf(i);                     \
    auto fn = Bind<lm::Fn>(lm::entry);                       \
    if (!baker || !fn) return none;                          \
    return fn(baker __VA_OPT__(, ) __VA_ARGS__)

// The answer says whether the call could be made; nothing the baker returns is passed on, unlike
// in the operations that use LMIF_CALL.
bool LightmapAPIDLL::StartLightmapping(LightmapInterface* i, const char* processName) {
    lm::lmInterface* baker = BakerOf(i);
    auto fn = Bind<lm::ProcessLightingFn>(lm::eProcessLighting);
    if (!baker || !fn) return false;
    fn(baker, processName);
    return true;
}

bool LightmapAPIDLL::IsProcessFinished(LightmapInterface* i) {
    lm::lmInterface* baker = BakerOf(i);
    auto state = Bind<lm::GetStateFn>(lm::eGetProcessState);
    if (!baker || !state) return false;
    // The bake may set the flag while this caller polls. The acquire load pairs with a release
    // store by the writer, so what was written before the flag is visible once the flag is seen.
    return __atomic_load_n(&state(baker)->finished, __ATOMIC_ACQUIRE) != 0;
}

// Cancellation is noticed in two steps: the baker is first told to look for its kill event, which
// may set the flag, and only then is the flag read. Reading it first would report a cancel one
// poll late.
bool LightmapAPIDLL::IsProcessCancelled(LightmapInterface* i) {
    lm::lmInterface* baker = BakerOf(i);
    auto process = Bind<lm::GetProcessFn>(lm::eGetProcess);
    auto check = Bind<lm::CheckForKillEventFn>(lm::eCheckForKillEvent);
    auto state = Bind<lm::GetStateFn>(lm::eGetProcessState);
    if (!baker || !process || !check || !state) return false;
    check(process(baker));
    return __atomic_load_n(&state(baker)->cancelled, __ATOMIC_ACQUIRE) != 0;
}

// The `none` argument is left empty, so the macro's early exit becomes a plain `return;`, and its
// last line returns a void call, which C++ allows in a void function.
void LightmapAPIDLL::CancelProcess(LightmapInterface* i) { LMIF_CALL(eCancelProcess, VoidFn, ); }

void LightmapAPIDLL::DestroyProcess(LightmapInterface* i) {
    lm::lmInterface* baker = BakerOf(i);
    auto fn = Bind<lm::BoolFn>(lm::eDestroy);
    if (baker && fn) fn(baker);
}

lm::lmOptions* LightmapAPIDLL::GetOptions(LightmapInterface* i) {
    lm::lmInterface* baker = BakerOf(i);
    auto state = Bind<lm::GetStateFn>(lm::eGetProcessState);
    if (!baker || !state) return nullptr;
    return &state(baker)->options;
}

// The baker works out the figure from the progress record within its process state; `stage` goes
// to it unchecked by this method.
int LightmapAPIDLL::GetProgress(LightmapInterface* i, int stage) {
    lm::lmInterface* baker = BakerOf(i);
    auto state = Bind<lm::GetStateFn>(lm::eGetProcessState);
    auto progress = Bind<lm::GetProgressFn>(lm::eGetProgress);
    if (!baker || !state || !progress) return 0;
    return progress(&state(baker)->progress, stage);
}

bool LightmapAPIDLL::BeginObject(LightmapInterface* i) { LMIF_CALL(eBeginObject, BoolFn, false); }
bool LightmapAPIDLL::EndObject(LightmapInterface* i) { LMIF_CALL(eEndObject, BoolFn, false); }
// The pointer reaches the baker as it is, since both share one address space; the server back end
// has to send a number instead.
bool LightmapAPIDLL::SetObjectUserContext(LightmapInterface* i, void* c) {
    LMIF_CALL(eSetObjectUserContext, SetPointerFn, false, c);
}
bool LightmapAPIDLL::SetObjectLightmapResolution(LightmapInterface* i, float r) {
    LMIF_CALL(eSetObjectLightmapResolution, SetFloatFn, false, r);
}
bool LightmapAPIDLL::SetObjectTransformation(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b,
                                             const Pyx::Vector3& c) {
    LMIF_CALL(eSetObjectTransformation, SetTransformFn, false, LM(a), LM(b), LM(c));
}
bool LightmapAPIDLL::BeginGroup(LightmapInterface* i) { LMIF_CALL(eBeginGroup, BoolFn, false); }
bool LightmapAPIDLL::EndGroup(LightmapInterface* i) { LMIF_CALL(eEndGroup, BoolFn, false); }
bool LightmapAPIDLL::SetGroupMaterial(LightmapInterface* i, int m) { LMIF_CALL(eSetGroupMaterial, SetIntFn, false, m); }
bool LightmapAPIDLL::SetGroupUserContext(LightmapInterface* i, void* c) {
    LMIF_CALL(eSetGroupUserContext, SetPointerFn, false, c);
}
bool LightmapAPIDLL::BeginPoly(LightmapInterface* i, int n) { LMIF_CALL(eBeginPoly, SetIntFn, false, n); }
bool LightmapAPIDLL::EndPoly(LightmapInterface* i) { LMIF_CALL(eEndPoly, BoolFn, false); }
bool LightmapAPIDLL::SetPolyVertex(LightmapInterface* i, int index, const Pyx::Vector3& p, const Pyx::Vector3& n,
                                   const Pyx::Vector2& uv, int flags) {
    LMIF_CALL(eSetPolyVertex, SetPolyVertexFn, false, index, LM(p), LM(n), LM(uv), flags);
}

bool LightmapAPIDLL::SetTexture(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::Bitmap& bitmap) {
    // The baker reads width x height 32-bit pixels: nothing else is handed on.
    if (bitmap.GetBytesPerPixel() != 4 || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0 || !bitmap.GetPtr())
        return false;
    lm::lmInterface* baker = BakerOf(i);
    auto fn = Bind<lm::SetTextureFn>(lm::eSetTexture);
    // The baker takes its own string type. Making and deleting it through the baker's entry points
    // keeps both ends of the allocation in the same library.
    auto makeString = Bind<lm::StringNewFn>(lm::eStringNew);
    auto dropString = Bind<lm::StringDeleteFn>(lm::eStringDelete);
    if (!baker || !fn || !makeString || !dropString) return false;
    lm::String* text = makeString(name.Text());
    const bool ok = fn(baker, text, reinterpret_cast<const uint32_t*>(bitmap.GetPtr()), bitmap.GetWidth(),
                       bitmap.GetHeight());
    dropString(text);
    return ok;
}

// Same string handling as SetTexture, for two strings; 0 is answered if any of the needed entry
// points is absent, before a string is made.
int LightmapAPIDLL::SetMaterial(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::AnsiString& texture,
                                const Pyx::Vector3& a, const Pyx::Vector3& b, float f, int n) {
    lm::lmInterface* baker = BakerOf(i);
    auto fn = Bind<lm::SetMaterialFn>(lm::eSetMaterial);
    auto makeString = Bind<lm::StringNewFn>(lm::eStringNew);
    auto dropString = Bind<lm::StringDeleteFn>(lm::eStringDelete);
    if (!baker || !fn || !makeString || !dropString) return 0;
    lm::String* first = makeString(name.Text());
    lm::String* second = makeString(texture.Text());
    const int result = fn(baker, first, second, LM(a), LM(b), f, n);
    dropString(first);
    dropString(second);
    return result;
}

int LightmapAPIDLL::AddSpotLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1,
                                 Pyx::Vector3& c, float f2, float f3, float f4, int n) {
    // The baker gets a pointer to this copy in its own vector type and may change it; the result
    // is written back into `c` after the call. If the call cannot be made, `c` keeps its value.
    lm::Vector3 colour = LM(c);
    lm::lmInterface* baker = BakerOf(i);
    auto fn = Bind<lm::AddSpotLightFn>(lm::eAddSpotLight);
    if (!baker || !fn) return 0;
    const int result = fn(baker, LM(a), LM(b), f1, &colour, f2, f3, f4, n);
    c = Pyx::Vector3{colour.x, colour.y, colour.z};
    return result;
}

int LightmapAPIDLL::AddOmniLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1,
                                 float f2, int n) {
    LMIF_CALL(eAddOmniLight, AddOmniLightFn, 0, LM(a), LM(b), f1, f2, n);
}

int LightmapAPIDLL::AddSurfaceLight(LightmapInterface* i, const Pyx::Vector3* points, uint32_t count,
                                    const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, float f2, float f3) {
    if (!points && count != 0) return 0;
    // The array is reinterpreted rather than converted point by point, so both vector types need
    // the same size and component order.
    static_assert(sizeof(Pyx::Vector3) == sizeof(lm::Vector3), "points are handed on as they are");
    LMIF_CALL(eAddSurfaceLight, AddSurfaceLightFn, 0, reinterpret_cast<const lm::Vector3*>(points), count, LM(a),
              LM(b), f1, f2, f3);
}

// Fetches the baker's lightmap records and their count, then turns each into a bitmap. `out` is
// left untouched if there is no baker, no entry point or no records.
void LightmapAPIDLL::GetOutputLightMapTextures(LightmapInterface* i, Pyx::Array<Pyx::Bitmap>& out) {
    lm::lmInterface* baker = BakerOf(i);
    auto output = Bind<lm::GetOutputFn>(lm::eGetOutput);
    if (!baker || !output) return;
    uint32_t count = 0;
    const auto* maps = static_cast<const lm::OutputLightmap*>(output(baker, lm::kLightmaps, &count));
    if (!maps) return;
    out.Reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        Pyx::Bitmap bitmap;
        // For a map of 256 x 128 the copy is 256 * 128 * 4 = 131072 bytes; the cast on the first
        // factor makes the whole product a size_t.
        const lm::OutputLightmap& m = maps[k];
        // The bitmap owns a copy: the baker's memory goes with its interface.
        if (m.width > 0 && m.height > 0 && m.pixels &&
            bitmap.Create(static_cast<int32_t>(m.width), static_cast<int32_t>(m.height)))
            std::memcpy(bitmap.GetPtr(), m.pixels, std::size_t(m.width) * m.height * 4);
        // Runs for an empty or failed bitmap too, so the positions still match the baker's
        // lightmap indices.
        out.Add(bitmap);
    }
}

// Asks the baker four times, once per kind of record. Each answer brings its own count in `n`, and
// a null answer skips only its own array.
void LightmapAPIDLL::GetOutputGeometry(LightmapInterface* i, Pyx::Array<lmOutputObject>& objects,
                                       Pyx::Array<lmOutputGroup>& groups, Pyx::Array<lmOutputPoly>& polys,
                                       Pyx::Array<lmOutputLightmap>& lightmaps) {
    lm::lmInterface* baker = BakerOf(i);
    auto output = Bind<lm::GetOutputFn>(lm::eGetOutput);
    if (!baker || !output) return;
    uint32_t n = 0;
    if (const auto* v = static_cast<const int32_t*>(output(baker, lm::kObjects, &n))) {
        objects.Reserve(n);
        // One 32-bit number per object, widened with its sign: -1 stays -1 in the 64-bit field.
        for (uint32_t k = 0; k < n; ++k) objects.Add(lmOutputObject{static_cast<int64_t>(v[k])});
    }
    if (const auto* v = static_cast<const int32_t*>(output(baker, lm::kGroups, &n))) {
        groups.Reserve(n);
        // Two numbers per group, so group 3 is read from v[6] and v[7].
        for (uint32_t k = 0; k < n; ++k) groups.Add(lmOutputGroup{{v[2 * k], v[2 * k + 1]}});
    }
    if (const auto* v = static_cast<const int32_t*>(output(baker, lm::kPolygons, &n))) {
        polys.Reserve(n);
        for (uint32_t k = 0; k < n; ++k) {
            lmOutputPoly p;
            // Polygon records lie 11 numbers, or 44 bytes, apart: record 2 starts at v[22]. The
            // copy takes the bytes as they are, so the fields of lmOutputPoly must follow the
            // baker's layout.
            std::memcpy(&p, v + 11 * std::size_t(k), sizeof(p));
            polys.Add(p);
        }
    }
    if (const auto* v = static_cast<const lm::OutputLightmap*>(output(baker, lm::kLightmaps, &n))) {
        lightmaps.Reserve(n);
        // Only the polygon figure is taken here; the pixels of the same records go out through
        // GetOutputLightMapTextures.
        for (uint32_t k = 0; k < n; ++k) lightmaps.Add(lmOutputLightmap{v[k].polygons});
    }
}

}  // namespace lmif
