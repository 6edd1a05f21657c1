// The lightmap baker stand-in: a small deterministic baker built as a shared
// library in several processor-specific builds (LUMENCALC_BUILD names the build,
// LUMENCALC_THREADS the number of baking threads).
//
// A bake places every polygon of an object on a rectangle of the object's
// lightmap (shelf packing, rows of lightmapWidth texels), and lights each texel
// at its point of the polygon's plane: ambient, then every light (omni and
// spot lights with distance fall-off and, for spots, the cone; surface lights
// sampled at their centre and near each corner), shadowed by every polygon of
// the scene when the light and the options ask for it, times the polygon's
// albedo (material diffuse x strength x the material texture at the texel's
// interpolated uv) plus the material's emission. Texels are independent, so
// the result is the same for any number of threads.
//
// Faults for tests, from the environment variable VELMORA_LUMENCALC_FAULT:
//   crash          the bake ends the process (abort) as it starts
//   hang           the bake never finishes (until cancelled or destroyed)
//   slow           every stage of the bake takes 50 ms more
//   refuse:<Name>  the entry point lmInterface_<Name> refuses (false / 0)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "standins/Lumencalc/lmInterface.h"

#ifndef LUMENCALC_BUILD
#define LUMENCALC_BUILD "DefaultDLL"
#endif
#ifndef LUMENCALC_THREADS
#define LUMENCALC_THREADS 1
#endif

// C linkage keeps the exported names unmangled, so a program can look them up by plain name;
// default visibility exports them even from a library built with hidden symbols.
#define LM_EXPORT extern "C" __attribute__((visibility("default")))

namespace lm {

class String {
public:
    explicit String(const char* t) : text(t ? t : ""), null(t == nullptr) {}
    std::string text;
    bool null;
};

// Ties a cancel request to the state block it concerns. killRequested is atomic because the
// caller's thread sets it while the bake thread polls it; state is not owned.
class lmProcess {
public:
    explicit lmProcess(lmProcessState* s) : state(s) {}
    lmProcessState* state;
    std::atomic<bool> killRequested{false};
};

namespace {

struct V {
    float x = 0, y = 0, z = 0;
};
V Of(Vector3 v) { return {v.x, v.y, v.z}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V Mul(V a, V b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Len(V a) { return std::sqrt(Dot(a, a)); }
// A vector too short to have a direction becomes zero, so degenerate edges and normals in Place
// give zero axes rather than infinities.
V Norm(V a) {
    const float l = Len(a);
    return l > 1e-12f ? a * (1.0f / l) : V{};
}

struct Vertex {
    V pos, normal;
    float u = 0, v = 0;
    int flags = 0;
};
struct Poly {
    std::vector<Vertex> vertices;
    int group = -1;
};
// object indexes objects_; material is a one-based id from SetMaterial, with 0 for no material.
struct Group {
    int object = -1;
    int material = 0;
    void* context = nullptr;
};
struct Object {
    V translation, rotation, scale{1, 1, 1};
    // Texels per world unit; Place caps the resulting size.
    float resolution = 8.0f;
    void* context = nullptr;
};
struct Texture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
struct Material {
    std::string texture;
    V diffuse, emissive;
    float strength = 1.0f;
    int flags = 0;
};
// One record for all three kinds. Spots use dir as the beam axis and the two cosines as its cone;
// surface lights use dir as the facing direction, falloff as an exponent and samples in place of
// pos.
struct Light {
    enum Kind { Omni, Spot, Surface } kind = Omni;
    V pos, dir, colour;
    float range = 1, intensity = 1, cosInner = 1, cosOuter = 0, falloff = 1;
    int flags = 0;
    std::vector<V> samples;  // surface lights
};

// A polygon placed in world space with its plane and lightmap rectangle.
struct Placed {
    std::vector<V> world;
    std::vector<float> us, vs;  // texture uv per vertex
    // The frame of the texel grid: origin is the first vertex, axisU follows the first edge, and
    // axisV is perpendicular to that edge and the normal. A point of the plane is origin + axisU *
    // su + axisV * sv.
    V origin, axisU, axisV, normal;
    float minU = 0, minV = 0;
    int x = 0, y = 0, w = 0, h = 0;  // rectangle in the lightmap
    int lightmap = 0, group = 0, flags = 0;
    float texelSize = 1;
};

std::string Fault() {
    const char* f = std::getenv("VELMORA_LUMENCALC_FAULT");
    return f ? f : "";
}

bool Refuses(const char* entry) {
    const std::string f = Fault();
    // The text after the seven characters of the prefix must match whole, so refuse:SetTexture
    // refuses SetTexture and no other entry point.
    return f.rfind("refuse:", 0) == 0 && f.substr(7) == entry;
}

// Turns a point about x, then y, then z, with angles in degrees. The order matters: (0, 1, 0)
// turned by (90, 0, 90) ends at (0, 0, 1), while z before x would give (-1, 0, 0).
V Rotate(V p, V degrees) {
    const float k = 3.14159265358979f / 180.0f;
    const float cx = std::cos(degrees.x * k), sx = std::sin(degrees.x * k);
    const float cy = std::cos(degrees.y * k), sy = std::sin(degrees.y * k);
    const float cz = std::cos(degrees.z * k), sz = std::sin(degrees.z * k);
    p = {p.x, p.y * cx - p.z * sx, p.y * sx + p.z * cx};
    p = {p.x * cy + p.z * sy, p.y, -p.x * sy + p.z * cy};
    return {p.x * cz - p.y * sz, p.x * sz + p.y * cz, p.z};
}

// Ray-segment against a convex polygon (as a fan of triangles).
bool Blocks(const Placed& poly, V from, V to) {
    // d is left unnormalised, so t below is the fraction of the way from one end to the other.
    const V d = to - from;
    for (std::size_t i = 1; i + 1 < poly.world.size(); ++i) {
        const V a = poly.world[0], b = poly.world[i], c = poly.world[i + 1];
        const V e1 = b - a, e2 = c - a;
        const V p = Cross(d, e2);
        const float det = Dot(e1, p);
        // The segment runs parallel to the triangle, or the triangle has no area. Testing the
        // absolute value lets polygons block from both sides.
        if (std::fabs(det) < 1e-9f) continue;
        const float inv = 1.0f / det;
        const V s = from - a;
        const float u = Dot(s, p) * inv;
        if (u < 0 || u > 1) continue;
        const V q = Cross(s, e1);
        const float v = Dot(d, q) * inv;
        if (v < 0 || u + v > 1) continue;
        const float t = Dot(e2, q) * inv;
        // Hits in the first and last thousandth of the segment do not count, so a polygon touching
        // the lit point or the light does not block.
        if (t > 1e-3f && t < 1 - 1e-3f) return true;
    }
    return false;
}

}  // namespace

// One baking session: the caller builds the scene, ProcessLighting bakes it on a worker thread,
// and GetOutput hands out the results once finished is set. No lock guards the scene or output
// vectors, so the scene must stay unchanged while a bake runs.
class lmInterface {
public:
    // Uses the caller's state block when given. That block must outlive this object and arrive
    // already initialised, since only own_ is cleared here.
    explicit lmInterface(lmProcessState* external) : process_(external ? external : &own_) {
        if (!external) std::memset(&own_, 0, sizeof(own_));
    }
    ~lmInterface() { Destroy(); }

    bool Init(uint32_t init) {
        lmOptions& o = State()->options;
        std::memset(&o, 0, sizeof(o));
        o.size = sizeof(o);
        o.initValue = init;
        o.ambient[0] = o.ambient[1] = o.ambient[2] = 0.05f;
        o.shadows = 1;
        o.lightmapWidth = 128;
        o.maxPolyTexels = 64;
        // The cleared last byte stays zero, so a build name too long for the buffer is cut but
        // still terminated.
        std::strncpy(o.buildName, LUMENCALC_BUILD, sizeof(o.buildName) - 1);
        return true;
    }

    lmProcessState* State() const { return process_.state; }
    lmProcess* Process() { return &process_; }

    // ---- scene ----
    bool BeginObject() {
        objects_.push_back(Object{});
        curObject_ = static_cast<int>(objects_.size()) - 1;
        return true;
    }
    bool EndObject() {
        const bool ok = curObject_ >= 0;
        curObject_ = -1;
        return ok;
    }
    bool SetObjectUserContext(void* c) { return curObject_ >= 0 && ((objects_[curObject_].context = c), true); }
    bool SetObjectLightmapResolution(float r) {
        // Written as !(r > 0) so that NaN is refused as well as zero and negative values.
        if (curObject_ < 0 || !(r > 0) || r > 1024) return false;
        objects_[curObject_].resolution = r;
        return true;
    }
    bool SetObjectTransformation(Vector3 t, Vector3 r, Vector3 s) {
        if (curObject_ < 0) return false;
        objects_[curObject_].translation = Of(t);
        objects_[curObject_].rotation = Of(r);
        objects_[curObject_].scale = Of(s);
        return true;
    }
    bool BeginGroup() {
        if (curObject_ < 0) return false;
        groups_.push_back(Group{curObject_, 0, nullptr});
        curGroup_ = static_cast<int>(groups_.size()) - 1;
        return true;
    }
    bool EndGroup() {
        const bool ok = curGroup_ >= 0;
        curGroup_ = -1;
        return ok;
    }
    bool SetGroupMaterial(int id) {
        // Ids start at 1, hence size() is itself a valid id, and 0 takes the material off again.
        if (curGroup_ < 0 || id < 0 || id > static_cast<int>(materials_.size())) return false;
        groups_[curGroup_].material = id;
        return true;
    }
    bool SetGroupUserContext(void* c) { return curGroup_ >= 0 && ((groups_[curGroup_].context = c), true); }
    bool BeginPoly(int n) {
        // Three vertices are the least that define a plane. All n slots exist from here on,
        // zeroed, so SetPolyVertex may fill them in any order.
        if (curGroup_ < 0 || n < 3 || n > 64) return false;
        polys_.push_back(Poly{std::vector<Vertex>(static_cast<std::size_t>(n)), curGroup_});
        curPoly_ = static_cast<int>(polys_.size()) - 1;
        return true;
    }
    bool EndPoly() {
        const bool ok = curPoly_ >= 0;
        curPoly_ = -1;
        return ok;
    }
    bool SetPolyVertex(int i, Vector3 p, Vector3 n, Vector2 uv, int flags) {
        if (curPoly_ < 0 || i < 0 || i >= static_cast<int>(polys_[curPoly_].vertices.size())) return false;
        polys_[curPoly_].vertices[static_cast<std::size_t>(i)] = Vertex{Of(p), Of(n), uv.x, uv.y, flags};
        return true;
    }
    bool SetTexture(const String* name, const uint32_t* pixels, int w, int h) {
        if (!name || name->text.empty() || !pixels || w <= 0 || h <= 0 || w > 4096 || h > 4096) return false;
        // Copies the texels, so the caller may free its buffer. A repeated name replaces the
        // earlier texture. Materials refer to textures by name and are resolved during the bake,
        // so a texture may also be set after its material.
        textures_[name->text] = Texture{w, h, std::vector<uint32_t>(pixels, pixels + std::size_t(w) * h)};
        return true;
    }
    int SetMaterial(const String* name, const String* texture, Vector3 diffuse, Vector3 emissive, float strength,
                    int flags) {
        if (!name || name->text.empty()) return 0;
        materials_.push_back(Material{texture ? texture->text : std::string(), Of(diffuse), Of(emissive), strength, flags});
        // The count after appending is the one-based id; 0 is left for failure.
        return static_cast<int>(materials_.size());
    }
    int AddSpotLight(Vector3 pos, Vector3 dir, float range, Vector3* colour, float intensity, float inner, float outer,
                     int flags) {
        if (!colour || !(range > 0)) return 0;
        const float k = 3.14159265358979f / 180.0f;
        Light l;
        l.kind = Light::Spot;
        l.pos = Of(pos);
        l.dir = Norm(Of(dir));
        l.range = range;
        l.colour = Of(*colour);
        l.intensity = intensity;
        // inner and outer are full cone angles in degrees, so each is halved. Taking the smaller
        // for the inner cone keeps cosInner at or above cosOuter, which the blend in LightAt
        // needs. Inner 40 and outer 60 give about 0.940 and 0.866.
        l.cosInner = std::cos(std::min(inner, outer) * 0.5f * k);
        l.cosOuter = std::cos(outer * 0.5f * k);
        l.flags = flags;
        lights_.push_back(l);
        return static_cast<int>(lights_.size());
    }
    int AddOmniLight(Vector3 pos, Vector3 colour, float range, float intensity, int flags) {
        if (!(range > 0)) return 0;
        Light l;
        l.pos = Of(pos);
        l.colour = Of(colour);
        l.range = range;
        l.intensity = intensity;
        l.flags = flags;
        lights_.push_back(l);
        return static_cast<int>(lights_.size());
    }
    // Approximates an area light by points: the centre and one point 80% of the way to each
    // corner, so a quad gets five. Flag 1 is set, so surface lights ask for shadows without the
    // caller's say.
    int AddSurfaceLight(const Vector3* points, uint32_t count, Vector3 normal, Vector3 colour, float intensity,
                        float range, float falloff) {
        if (!points || count < 3 || count > 64 || !(range > 0)) return 0;
        Light l;
        l.kind = Light::Surface;
        l.dir = Norm(Of(normal));
        l.colour = Of(colour);
        l.intensity = intensity;
        l.range = range;
        l.falloff = falloff;
        l.flags = 1;
        V centre;
        for (uint32_t i = 0; i < count; ++i) centre = centre + Of(points[i]);
        centre = centre * (1.0f / static_cast<float>(count));
        l.pos = centre;
        l.samples.push_back(centre);
        for (uint32_t i = 0; i < count; ++i) l.samples.push_back(centre + (Of(points[i]) - centre) * 0.8f);
        lights_.push_back(l);
        return static_cast<int>(lights_.size());
    }

    // ---- the bake ----
    void ProcessLighting(const char* name) {
        // A previous bake is waited for, not cancelled. This must come first: assigning to a
        // thread that is still joinable ends the process, and clearing killRequested earlier could
        // lose a cancel meant for the old bake.
        Join();
        bakeName_ = name ? name : "";
        State()->finished = 0;
        State()->cancelled = 0;
        process_.killRequested = false;
        worker_ = std::thread([this] { Bake(); });
    }
    // Returns at once. The worker sees the flag at its next Killed() check, after placement or
    // after a polygon; past the last check the bake completes normally.
    void CancelProcess() { process_.killRequested = true; }
    // The cancel comes before the join, as a hanging bake would otherwise not end. Output pointers
    // handed out earlier become invalid; the scene stays.
    bool Destroy() {
        CancelProcess();
        Join();
        outObjects_.clear();
        outGroups_.clear();
        outPolys_.clear();
        outLightmaps_.clear();
        lightmapPixels_.clear();
        return true;
    }

    const void* GetOutput(int list, uint32_t* count) {
        if (!count) return nullptr;
        *count = 0;
        // The acquire load pairs with the release store that ends Bake, so once finished reads 1
        // the lists are complete. A running or cancelled bake gives null and a count of 0.
        if (!__atomic_load_n(&State()->finished, __ATOMIC_ACQUIRE) || State()->cancelled) return nullptr;
        switch (list) {
        case kObjects:
            *count = static_cast<uint32_t>(outObjects_.size());
            return outObjects_.data();
        case kGroups:
            *count = static_cast<uint32_t>(outGroups_.size() / 2);
            return outGroups_.data();
        // Eleven numbers a polygon: five of layout, then three u, v pairs, as Bake writes them.
        case kPolygons:
            *count = static_cast<uint32_t>(outPolys_.size() / 11);
            return outPolys_.data();
        case kLightmaps:
            *count = static_cast<uint32_t>(outLightmaps_.size());
            return outLightmaps_.data();
        default:
            return nullptr;
        }
    }

private:
    void Join() {
        if (worker_.joinable()) worker_.join();
    }
    // Polling a cancel also publishes it in the state block; on true, Bake must return without
    // setting finished.
    bool Killed() {
        if (process_.killRequested) {
            __atomic_store_n(&State()->cancelled, 1, __ATOMIC_RELEASE);
            return true;
        }
        return false;
    }
    void Stage(int s, int value) {
        if (Fault() == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The value goes in before the valid mark, so a reader that sees the mark also sees a
        // value at least that recent.
        __atomic_store_n(State()->progress.Value(s), value, __ATOMIC_RELEASE);
        __atomic_store_n(State()->progress.Valid(s), 1, __ATOMIC_RELEASE);
    }

    // Moves the polygons into world space, gives each a lightmap rectangle and allocates the
    // lightmaps. Each object has its own lightmap and shelf cursor, and the lightmap index equals
    // the object index. Rectangles are packed in scene order, without sorting by height.
    void Place(std::vector<Placed>& placed) {
        const lmOptions& o = State()->options;
        const int width = std::clamp(o.lightmapWidth, 16, 1024);
        const int maxSide = std::clamp(o.maxPolyTexels, 2, 256);
        std::vector<int> shelfX(objects_.size(), 0), shelfY(objects_.size(), 0), shelfH(objects_.size(), 0);
        std::vector<int> used(objects_.size(), 0);
        for (const Poly& poly : polys_) {
            const Group& g = groups_[static_cast<std::size_t>(poly.group)];
            const Object& obj = objects_[static_cast<std::size_t>(g.object)];
            Placed p;
            p.group = poly.group;
            p.lightmap = g.object;
            V nsum;
            for (const Vertex& v : poly.vertices) {
                // Scale, then rotation, then translation. The normals below get the rotation
                // alone.
                p.world.push_back(Rotate(Mul(v.pos, obj.scale), obj.rotation) + obj.translation);
                p.us.push_back(v.u);
                p.vs.push_back(v.v);
                nsum = nsum + Rotate(v.normal, obj.rotation);
                p.flags |= v.flags;
            }
            // Fallback when the vertex normals are missing or cancel out: the normal of the first
            // three vertices, facing by their winding.
            const V geo = Norm(Cross(p.world[1] - p.world[0], p.world[2] - p.world[0]));
            p.normal = Len(nsum) > 1e-6f ? Norm(nsum) : geo;
            p.origin = p.world[0];
            p.axisU = Norm(p.world[1] - p.world[0]);
            p.axisV = Norm(Cross(p.normal, p.axisU));
            float minU = 0, maxU = 0, minV = 0, maxV = 0;
            for (const V& w : p.world) {
                const float u = Dot(w - p.origin, p.axisU), v = Dot(w - p.origin, p.axisV);
                minU = std::min(minU, u), maxU = std::max(maxU, u), minV = std::min(minV, v), maxV = std::max(maxV, v);
            }
            p.minU = minU;
            p.minV = minV;
            const float extent = std::max(maxU - minU, maxV - minV);
            // The longer side sets the texel size and the shorter follows, so texels stay square.
            // A 4 x 2 polygon at resolution 8 has side 32 and texel size 0.125, giving 32 x 16
            // texels. With the default cap of 64, a side of 20 units wants 160 texels, gets 64,
            // and its texel size grows to 0.3125.
            int side = static_cast<int>(std::ceil(extent * obj.resolution));
            side = std::clamp(side, 2, maxSide);
            p.texelSize = extent > 0 ? extent / static_cast<float>(side) : 1.0f;
            p.w = std::clamp(static_cast<int>(std::ceil((maxU - minU) / p.texelSize)), 2, maxSide);
            p.h = std::clamp(static_cast<int>(std::ceil((maxV - minV) / p.texelSize)), 2, maxSide);
            const std::size_t o2 = static_cast<std::size_t>(g.object);
            // The rectangle does not fit in the rest of the row, so a new shelf opens below the
            // tallest one of this row. In a width of 128, 48-texel rectangles land at x 0 and 48,
            // and the third starts the next row.
            if (shelfX[o2] + p.w > width) {
                shelfX[o2] = 0;
                shelfY[o2] += shelfH[o2];
                shelfH[o2] = 0;
            }
            p.x = shelfX[o2];
            p.y = shelfY[o2];
            shelfX[o2] += p.w;
            shelfH[o2] = std::max(shelfH[o2], p.h);
            used[o2] = 1;
            placed.push_back(std::move(p));
        }
        outLightmaps_.clear();
        lightmapPixels_.assign(objects_.size(), {});
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            OutputLightmap lm{0, 0, 0, nullptr};
            if (used[i]) {
                lm.width = static_cast<uint32_t>(width);
                // The height rounds up to a multiple of 4, so 18 rows become 20. Texels outside
                // the rectangles keep the opaque black filled in next; objects without polygons
                // keep a 0 x 0 lightmap.
                lm.height = static_cast<uint32_t>((shelfY[i] + shelfH[i] + 3) / 4 * 4);
                lightmapPixels_[i].assign(std::size_t(lm.width) * lm.height, 0xFF000000u);
            }
            outLightmaps_.push_back(lm);
        }
        for (const Placed& p : placed) outLightmaps_[static_cast<std::size_t>(p.lightmap)].polygons++;
    }

    // The share of light the surface reflects at a point, per colour channel. No material means a
    // plain 0.8 grey; an unknown texture name leaves the material's own colour.
    V Albedo(const Placed& p, float su, float sv, V point) const {
        const Group& g = groups_[static_cast<std::size_t>(p.group)];
        if (g.material <= 0) return {0.8f, 0.8f, 0.8f};
        const Material& m = materials_[static_cast<std::size_t>(g.material - 1)];
        V albedo = m.diffuse * m.strength;
        auto t = textures_.find(m.texture);
        if (t != textures_.end()) {
            // Texture uv: barycentric over the fan triangle holding the point.
            float tu = p.us[0], tv = p.vs[0];
            // Walks the fan until a triangle holds the point. Lightmap rectangles also cover
            // points outside the polygon; those find no triangle and keep the first vertex's uv.
            for (std::size_t i = 1; i + 1 < p.world.size(); ++i) {
                const V a = p.world[0], b = p.world[i], c = p.world[i + 1];
                const V v0 = b - a, v1 = c - a, v2 = point - a;
                const float d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1);
                const float d20 = Dot(v2, v0), d21 = Dot(v2, v1);
                const float den = d00 * d11 - d01 * d01;
                if (std::fabs(den) < 1e-12f) continue;
                const float bv = (d11 * d20 - d01 * d21) / den, bw = (d00 * d21 - d01 * d20) / den;
                // The slack keeps points on a shared edge from falling between two triangles
                // through rounding.
                if (bv < -1e-4f || bw < -1e-4f || bv + bw > 1 + 1e-4f) continue;
                const float bu = 1 - bv - bw;
                tu = bu * p.us[0] + bv * p.us[i] + bw * p.us[i + 1];
                tv = bu * p.vs[0] + bv * p.vs[i] + bw * p.vs[i + 1];
                break;
            }
            const Texture& tex = t->second;
            // Repeats the texture outside 0 to 1. The % operator keeps the sign of its left side,
            // hence the correction below: u = -0.25 on a width of 8 gives -2, then 6.
            int x = static_cast<int>(std::floor(tu * static_cast<float>(tex.width))) % tex.width;
            int y = static_cast<int>(std::floor(tv * static_cast<float>(tex.height))) % tex.height;
            if (x < 0) x += tex.width;
            if (y < 0) y += tex.height;
            const uint32_t px = tex.pixels[std::size_t(y) * tex.width + x];
            albedo = Mul(albedo, V{((px >> 16) & 255) / 255.0f, ((px >> 8) & 255) / 255.0f, (px & 255) / 255.0f});
        }
        (void)su;
        (void)sv;
        return albedo;
    }

    // Sums the light reaching a point, before albedo. The result is not clamped; LightPolygon does
    // that after adding emission. It writes no shared data, so several threads can run it at the
    // same time.
    V LightAt(const std::vector<Placed>& scene, const Placed& p, V point) const {
        const lmOptions& o = State()->options;
        V total{o.ambient[0], o.ambient[1], o.ambient[2]};
        // Shadow rays start slightly off the surface, so neighbours lying in the same plane do not
        // darken it.
        const V lifted = point + p.normal * 1e-3f;
        for (const Light& l : lights_) {
            const std::vector<V> samples = l.kind == Light::Surface ? l.samples : std::vector<V>{l.pos};
            V sum;
            for (const V& s : samples) {
                const V toLight = s - point;
                const float d = Len(toLight);
                if (d < 1e-6f || d > l.range) continue;
                const V dirL = toLight * (1.0f / d);
                const float lambert = Dot(p.normal, dirL);
                if (lambert <= 0) continue;
                // Linear fall-off that reaches zero at the range: at distance 4 with range 10, 0.6
                // of the intensity remains before the angle factor.
                float f = l.intensity * lambert * (1.0f - d / l.range);
                if (l.kind == Light::Spot) {
                    const float c = Dot(l.dir, dirL * -1.0f);
                    // Past this test c is above cosOuter, so with equal cones the blend and its
                    // division by zero are skipped. At 25 degrees off the axis, half-angles of 20
                    // and 30 leave about 0.55.
                    if (c <= l.cosOuter) continue;
                    if (c < l.cosInner) f *= (c - l.cosOuter) / (l.cosInner - l.cosOuter);
                } else if (l.kind == Light::Surface) {
                    const float emit = Dot(l.dir, dirL * -1.0f);
                    if (emit <= 0) continue;
                    // Averaged over the samples, so a light with more corners is not brighter for
                    // it. A larger falloff concentrates the light around the surface's normal.
                    f *= std::pow(emit, l.falloff) / static_cast<float>(samples.size());
                }
                // Three switches must agree: the light casts shadows, the options allow them, and
                // the polygon has not opted out through its vertex flags.
                if ((l.flags & 1) && o.shadows && !(p.flags & 1)) {
                    bool shadowed = false;
                    for (const Placed& q : scene) {
                        // A polygon does not shadow itself. Comparing addresses works because p is
                        // an element of scene, not a copy.
                        if (&q != &p && Blocks(q, lifted, s)) {
                            shadowed = true;
                            break;
                        }
                    }
                    if (shadowed) continue;
                }
                sum = sum + l.colour * f;
            }
            total = total + sum;
        }
        return total;
    }

    // Lights every rowStep-th row of the polygon's rectangle, starting at rowFrom. Threads with
    // the same step and different starts write different texels, so no lock is needed: with four
    // threads, the second takes rows 1, 5, 9 and so on.
    void LightPolygon(const std::vector<Placed>& scene, const Placed& p, int rowFrom, int rowStep) {
        std::vector<uint32_t>& pixels = lightmapPixels_[static_cast<std::size_t>(p.lightmap)];
        const uint32_t width = outLightmaps_[static_cast<std::size_t>(p.lightmap)].width;
        const Group& g = groups_[static_cast<std::size_t>(p.group)];
        const V emissive = g.material > 0 ? materials_[static_cast<std::size_t>(g.material - 1)].emissive : V{};
        for (int ty = rowFrom; ty < p.h; ty += rowStep) {
            for (int tx = 0; tx < p.w; ++tx) {
                const float su = p.minU + (static_cast<float>(tx) + 0.5f) * p.texelSize;
                const float sv = p.minV + (static_cast<float>(ty) + 0.5f) * p.texelSize;
                const V point = p.origin + p.axisU * su + p.axisV * sv;
                const V c = Mul(LightAt(scene, p, point), Albedo(p, su, sv, point)) + emissive;
                auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
                pixels[std::size_t(p.y + ty) * width + std::size_t(p.x + tx)] =
                    0xFF000000u | byte(c.x) << 16 | byte(c.y) << 8 | byte(c.z);
            }
        }
    }

    // Runs on the worker thread in a fixed order: place, light, write the lists, set finished. An
    // early return leaves finished at 0.
    void Bake() {
        const std::string fault = Fault();
        if (fault == "crash") std::abort();
        // Marks of an earlier bake go first, or its progress would show as this one's.
        for (int s = 0; s < lmProgress::kStages; ++s) __atomic_store_n(State()->progress.Valid(s), 0, __ATOMIC_RELEASE);
        Stage(0, 100);
        if (fault == "hang") {
            while (!Killed()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        std::vector<Placed> placed;
        Place(placed);
        Stage(1, 100);
        if (Killed()) return;
        const int threads = std::max(1, LUMENCALC_THREADS);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            std::vector<std::thread> pool;
            // This thread takes share 0 itself, so only the other shares need new threads. They
            // are joined before the polygon's progress is reported.
            for (int t = 1; t < threads; ++t)
                pool.emplace_back([&, t] { LightPolygon(placed, placed[i], t, threads); });
            LightPolygon(placed, placed[i], 0, threads);
            for (auto& th : pool) th.join();
            Stage(2, static_cast<int>((i + 1) * 100 / placed.size()));
            if (Killed()) return;
        }
        // Covers a scene without polygons, where the loop reports nothing.
        Stage(2, 100);
        // Output lists.
        outObjects_.clear();
        // An object's entry is the index of its lightmap, which equals its own index, or -1 when
        // it has no polygons.
        for (std::size_t i = 0; i < objects_.size(); ++i)
            outObjects_.push_back(outLightmaps_[i].polygons ? static_cast<int32_t>(i) : -1);
        outGroups_.clear();
        for (const Group& g : groups_) {
            outGroups_.push_back(g.object);
            outGroups_.push_back(g.material);
        }
        outPolys_.clear();
        for (const Placed& p : placed) {
            const OutputLightmap& lm = outLightmaps_[static_cast<std::size_t>(p.lightmap)];
            outPolys_.insert(outPolys_.end(), {p.group, p.lightmap, p.x, p.y, static_cast<int32_t>(p.world.size())});
            // Lightmap coordinates of the first three vertices, in steps of 1/65536. The mapping
            // is affine, so three vertices not in a line fix it for the rest. A vertex 16 texels
            // into a rectangle at x 32 of a 128-wide lightmap has u = 48 / 128 = 0.375, stored as
            // 24576.
            for (int k = 0; k < 3; ++k) {
                const float su = Dot(p.world[static_cast<std::size_t>(k)] - p.origin, p.axisU) - p.minU;
                const float sv = Dot(p.world[static_cast<std::size_t>(k)] - p.origin, p.axisV) - p.minV;
                const float u = (static_cast<float>(p.x) + su / p.texelSize) / static_cast<float>(lm.width);
                const float v = (static_cast<float>(p.y) + sv / p.texelSize) / static_cast<float>(lm.height);
                outPolys_.push_back(static_cast<int32_t>(std::lround(u * 65536.0f)));
                outPolys_.push_back(static_cast<int32_t>(std::lround(v * 65536.0f)));
            }
        }
        // These point into lightmapPixels_, which must not be resized while the caller reads the
        // output.
        for (std::size_t i = 0; i < outLightmaps_.size(); ++i)
            outLightmaps_[i].pixels = lightmapPixels_[i].empty() ? nullptr : lightmapPixels_[i].data();
        for (int s = 3; s < lmProgress::kStages; ++s) Stage(s, 100);
        // Must stay last: the release makes everything written above visible to a thread that
        // reads finished as 1.
        __atomic_store_n(&State()->finished, 1, __ATOMIC_RELEASE);
    }

    lmProcessState own_;
    lmProcess process_;
    std::vector<Object> objects_;
    std::vector<Group> groups_;
    std::vector<Poly> polys_;
    std::vector<Material> materials_;
    std::map<std::string, Texture> textures_;
    std::vector<Light> lights_;
    // Index of the open object, group and polygon; -1 means none is open.
    int curObject_ = -1, curGroup_ = -1, curPoly_ = -1;
    std::string bakeName_;
    std::thread worker_;
    std::vector<int32_t> outObjects_, outGroups_, outPolys_;
    std::vector<OutputLightmap> outLightmaps_;
    std::vector<std::vector<uint32_t>> lightmapPixels_;
};

}  // namespace lm

using lm::lmInterface;

// A macro, because the return has to leave the entry point that uses it.
#define REFUSE(name, value) \
    if (lm::Refuses(name)) return value

// The caller owns the result and hands it to lmInterface_Delete, which cancels and joins a running
// bake.
LM_EXPORT lmInterface* lmInterface_New(lm::lmProcessState* state) { return new lmInterface(state); }
LM_EXPORT void lmInterface_Delete(lmInterface* i) { delete i; }
LM_EXPORT bool lmInterface_Init(lmInterface* i, void*, void*, int, void*, uint32_t init) {
    REFUSE("Init", false);
    return i->Init(init);
}
LM_EXPORT void lmInterface_ProcessLighting(lmInterface* i, const char* name) { i->ProcessLighting(name); }
LM_EXPORT void lmInterface_CancelProcess(lmInterface* i) { i->CancelProcess(); }
LM_EXPORT bool lmInterface_Destroy(lmInterface* i) { return i->Destroy(); }
LM_EXPORT bool lmInterface_BeginObject(lmInterface* i) {
    REFUSE("BeginObject", false);
    return i->BeginObject();
}
LM_EXPORT bool lmInterface_EndObject(lmInterface* i) { return i->EndObject(); }
LM_EXPORT bool lmInterface_SetObjectUserContext(lmInterface* i, void* c) { return i->SetObjectUserContext(c); }
LM_EXPORT bool lmInterface_SetObjectLightmapResolution(lmInterface* i, float r) {
    return i->SetObjectLightmapResolution(r);
}
LM_EXPORT bool lmInterface_SetObjectTransformation(lmInterface* i, lm::Vector3 t, lm::Vector3 r, lm::Vector3 s) {
    return i->SetObjectTransformation(t, r, s);
}
LM_EXPORT bool lmInterface_BeginGroup(lmInterface* i) { return i->BeginGroup(); }
LM_EXPORT bool lmInterface_EndGroup(lmInterface* i) { return i->EndGroup(); }
LM_EXPORT bool lmInterface_SetGroupMaterial(lmInterface* i, int m) { return i->SetGroupMaterial(m); }
LM_EXPORT bool lmInterface_SetGroupUserContext(lmInterface* i, void* c) { return i->SetGroupUserContext(c); }
LM_EXPORT bool lmInterface_BeginPoly(lmInterface* i, int n) { return i->BeginPoly(n); }
LM_EXPORT bool lmInterface_EndPoly(lmInterface* i) { return i->EndPoly(); }
LM_EXPORT bool lmInterface_SetPolyVertex(lmInterface* i, int k, lm::Vector3 p, lm::Vector3 n, lm::Vector2 uv, int f) {
    return i->SetPolyVertex(k, p, n, uv, f);
}
LM_EXPORT bool lmInterface_SetTexture(lmInterface* i, const lm::String* name, const uint32_t* px, int w, int h) {
    REFUSE("SetTexture", false);
    return i->SetTexture(name, px, w, h);
}
LM_EXPORT int lmInterface_SetMaterial(lmInterface* i, const lm::String* a, const lm::String* b, lm::Vector3 d,
                                      lm::Vector3 e, float s, int f) {
    REFUSE("SetMaterial", 0);
    return i->SetMaterial(a, b, d, e, s, f);
}
LM_EXPORT int lmInterface_AddSpotLight(lmInterface* i, lm::Vector3 p, lm::Vector3 d, float r, lm::Vector3* c, float in,
                                       float a, float b, int f) {
    REFUSE("AddSpotLight", 0);
    return i->AddSpotLight(p, d, r, c, in, a, b, f);
}
LM_EXPORT int lmInterface_AddOmniLight(lmInterface* i, lm::Vector3 p, lm::Vector3 c, float r, float in, int f) {
    REFUSE("AddOmniLight", 0);
    return i->AddOmniLight(p, c, r, in, f);
}
LM_EXPORT int lmInterface_AddSurfaceLight(lmInterface* i, const lm::Vector3* pts, uint32_t n, lm::Vector3 nrm,
                                          lm::Vector3 c, float in, float r, float fo) {
    REFUSE("AddSurfaceLight", 0);
    return i->AddSurfaceLight(pts, n, nrm, c, in, r, fo);
}
LM_EXPORT void lmInterface_GlobalShutdown() {}
LM_EXPORT lm::lmProcess* lmInterface_GetProcess(lmInterface* i) { return i->Process(); }
LM_EXPORT lm::lmProcessState* lmInterface_GetProcessState(lmInterface* i) { return i->State(); }
// Passes a pending cancel on to the state block without waiting for the bake to poll it. A null
// process is ignored.
LM_EXPORT void lmProcess_CheckForKillEvent(lm::lmProcess* p) {
    if (p && p->killRequested) __atomic_store_n(&p->state->cancelled, 1, __ATOMIC_RELEASE);
}
LM_EXPORT int lmProgress_GetProgress(const lm::lmProgress* p, int stage) {
    if (!p || stage < 0 || stage >= lm::lmProgress::kStages) return 0;
    // Reads the valid mark before the value, the reverse of the order in Stage; an unreported
    // stage counts as 0.
    return __atomic_load_n(p->Valid(stage), __ATOMIC_ACQUIRE) ? __atomic_load_n(p->Value(stage), __ATOMIC_ACQUIRE) : 0;
}
// Clears the caller's memory in place and returns it as a state block. It allocates nothing, so
// the memory must have room for one and stays the caller's.
LM_EXPORT lm::lmProcessState* lmProcessState_Construct(void* at) {
    return static_cast<lm::lmProcessState*>(std::memset(at, 0, sizeof(lm::lmProcessState)));
}
// Copies the text; the caller frees the result with lmString_Delete.
LM_EXPORT lm::String* lmString_New(const char* text) { return new lm::String(text); }
LM_EXPORT void lmString_Delete(lm::String* s) { delete s; }
namespace {
int g_fileDriver;
void* g_currentDriver = nullptr;
}  // namespace
LM_EXPORT void FileSys_SetDriver(void* d) { g_currentDriver = d; }
LM_EXPORT void* WinFileDevice_GetDriver() { return &g_fileDriver; }
// The returned list belongs to the interface and must not be used after the next bake starts or
// after Destroy.
LM_EXPORT const void* lmInterface_GetOutput(lmInterface* i, int list, uint32_t* count) { return i->GetOutput(list, count); }
