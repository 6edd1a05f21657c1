/*
 * Turns calls on one bake's interface into calls on the back end behind it, which does the work.
 * The interface adds itself as first argument, so the back end knows which bake is meant. No bake
 * state is kept or checked here, so order of calls and argument ranges are the back end's concern.
 * The owner is held as a plain pointer, so it must still exist whenever a method is called.
 */
#include "Lumen/Lumenbridge/LightmapInterface.h"

namespace lmif {

// Being an out-of-line definition, this may appear in only one source file of the program.
LightmapAPI::~LightmapAPI() = default;

// Calls the owner's operation of the same name with this interface first, or
// answers `none` without an owner.
#define LMIF_FORWARD(none, call)                                  \
    if (owner_ == nullptr) return none;                           \
    return owner_->call

namespace {
// The owner's operations take a non-const interface, so const methods pass themselves through this
// cast. Writing through the result is valid only if the object was not itself created const.
auto* Self(const LightmapInterface* i) { return const_cast<LightmapInterface*>(i); }
}  // namespace

// The macro expands to two statements that form the whole body. With an owner,
// StartLightmapping("room") becomes owner_->StartLightmapping(this, "room").
bool LightmapInterface::StartLightmapping(const char* name) { LMIF_FORWARD(false, StartLightmapping(this, name)); }
bool LightmapInterface::IsProcessFinished() const { LMIF_FORWARD(false, IsProcessFinished(Self(this))); }
bool LightmapInterface::IsProcessCancelled() const { LMIF_FORWARD(false, IsProcessCancelled(Self(this))); }
// The empty first macro argument makes the early exit a plain return, as a void method needs.
void LightmapInterface::CancelProcess() { LMIF_FORWARD(, CancelProcess(this)); }
// Neither drops a reference nor clears the owner here, so the caller still has to release the
// interface.
void LightmapInterface::DestroyProcess() { LMIF_FORWARD(, DestroyProcess(this)); }
lm::lmOptions* LightmapInterface::GetOptions() { LMIF_FORWARD(nullptr, GetOptions(this)); }
// Without an owner the answer is 0 for whatever stage is asked.
int LightmapInterface::GetProgress(int stage) const { LMIF_FORWARD(0, GetProgress(Self(this), stage)); }
bool LightmapInterface::BeginObject() { LMIF_FORWARD(false, BeginObject(this)); }
bool LightmapInterface::EndObject() { LMIF_FORWARD(false, EndObject(this)); }
bool LightmapInterface::SetObjectUserContext(void* c) { LMIF_FORWARD(false, SetObjectUserContext(this, c)); }
bool LightmapInterface::SetObjectLightmapResolution(float r) {
    LMIF_FORWARD(false, SetObjectLightmapResolution(this, r));
}
// The commas sit inside the call's own parentheses, so the macro still receives two arguments.
bool LightmapInterface::SetObjectTransformation(const Pyx::Vector3& a, const Pyx::Vector3& b, const Pyx::Vector3& c) {
    LMIF_FORWARD(false, SetObjectTransformation(this, a, b, c));
}
bool LightmapInterface::BeginGroup() { LMIF_FORWARD(false, BeginGroup(this)); }
bool LightmapInterface::EndGroup() { LMIF_FORWARD(false, EndGroup(this)); }
bool LightmapInterface::SetGroupMaterial(int m) { LMIF_FORWARD(false, SetGroupMaterial(this, m)); }
bool LightmapInterface::SetGroupUserContext(void* c) { LMIF_FORWARD(false, SetGroupUserContext(this, c)); }
bool LightmapInterface::BeginPoly(int n) { LMIF_FORWARD(false, BeginPoly(this, n)); }
bool LightmapInterface::EndPoly() { LMIF_FORWARD(false, EndPoly(this)); }
bool LightmapInterface::SetPolyVertex(int index, const Pyx::Vector3& p, const Pyx::Vector3& n, const Pyx::Vector2& uv,
                                      int flags) {
    LMIF_FORWARD(false, SetPolyVertex(this, index, p, n, uv, flags));
}
bool LightmapInterface::SetTexture(const Pyx::AnsiString& name, const Pyx::Bitmap& bitmap) {
    LMIF_FORWARD(false, SetTexture(this, name, bitmap));
}
int LightmapInterface::SetMaterial(const Pyx::AnsiString& name, const Pyx::AnsiString& texture, const Pyx::Vector3& a,
                                   const Pyx::Vector3& b, float f, int n) {
    LMIF_FORWARD(0, SetMaterial(this, name, texture, a, b, f, n));
}
// The vector c is a non-const reference, so callers need a named variable, and the owner is able
// to write to it.
int LightmapInterface::AddSpotLight(const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, Pyx::Vector3& c, float f2,
                                    float f3, float f4, int n) {
    LMIF_FORWARD(0, AddSpotLight(this, a, b, f1, c, f2, f3, f4, n));
}
int LightmapInterface::AddOmniLight(const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, float f2, int n) {
    LMIF_FORWARD(0, AddOmniLight(this, a, b, f1, f2, n));
}
int LightmapInterface::AddSurfaceLight(const Pyx::Vector3* points, uint32_t count, const Pyx::Vector3& a,
                                       const Pyx::Vector3& b, float f1, float f2, float f3) {
    LMIF_FORWARD(0, AddSurfaceLight(this, points, count, a, b, f1, f2, f3));
}
// Without an owner the array is left as it was, including contents from an earlier read.
void LightmapInterface::GetOutputLightMapTextures(Pyx::Array<Pyx::Bitmap>& out) const {
    LMIF_FORWARD(, GetOutputLightMapTextures(Self(this), out));
}
void LightmapInterface::GetOutputGeometry(Pyx::Array<lmOutputObject>& objects, Pyx::Array<lmOutputGroup>& groups,
                                          Pyx::Array<lmOutputPoly>& polys,
                                          Pyx::Array<lmOutputLightmap>& lightmaps) const {
    LMIF_FORWARD(, GetOutputGeometry(Self(this), objects, groups, polys, lightmaps));
}

}  // namespace lmif
