// Test helpers shared by the bridge's tests: the room scene (a 4 x 3 x 4 room,
// a window in the front wall, three lights, an object without polygons), a
// wait for the end of a bake that follows its progress, and the outputs of a
// bake in one record.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Lumen/Lumenbridge/LightmapInterface.h"
#include "testing/Deadline.h"

namespace lmtest {

using Pyx::Vector2;
using Pyx::Vector3;

struct Released {
    void operator()(lmif::LightmapInterface* i) const {
        if (i) i->ReleaseReference();
    }
};
using InterfacePtr = std::unique_ptr<lmif::LightmapInterface, Released>;

// ---- the scene: a 4 x 3 x 4 room, a window in the front wall, three lights ----

inline void Quad(lmif::LightmapInterface& i, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n, int flags = 0) {
    ASSERT_TRUE(i.BeginPoly(4));
    const Vector3 p[4] = {a, b, c, d};
    const Vector2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(i.SetPolyVertex(k, p[k], n, uv[k], flags));
    ASSERT_TRUE(i.EndPoly());
}

inline void FeedRoom(lmif::LightmapInterface& i) {
    // A 4 x 4 checker texture for the floor.
    Pyx::Bitmap checker;
    ASSERT_TRUE(checker.Create(4, 4));
    auto* px = reinterpret_cast<uint32_t*>(checker.GetPtr());
    for (int k = 0; k < 16; ++k) px[k] = ((k + k / 4) % 2) ? 0xFFE0C080u : 0xFF806040u;
    ASSERT_TRUE(i.SetTexture(Pyx::AnsiString("floor.bmp"), checker));
    const int floor = i.SetMaterial(Pyx::AnsiString("floor"), Pyx::AnsiString("floor.bmp"), {1, 1, 1}, {0, 0, 0}, 1.0f, 0);
    const int wall = i.SetMaterial(Pyx::AnsiString("wall"), Pyx::AnsiString(""), {0.9f, 0.85f, 0.8f}, {0, 0, 0}, 0.9f, 0);
    ASSERT_EQ(floor, 1);
    ASSERT_EQ(wall, 2);

    // Sunlight through the window (a spot outside), a lamp, and a ceiling panel.
    Vector3 sun{1.0f, 0.95f, 0.8f};
    EXPECT_EQ(i.AddSpotLight({2, 4, -2}, {0, -2.5f, 2}, 12, sun, 3, 20, 40, 1), 1);
    EXPECT_EQ(i.AddOmniLight({3.2f, 2.4f, 3.2f}, {0.4f, 0.5f, 0.9f}, 5, 1.2f, 1), 2);
    const Vector3 panel[4] = {{1.7f, 2.99f, 2.7f}, {2.3f, 2.99f, 2.7f}, {2.3f, 2.99f, 3.3f}, {1.7f, 2.99f, 3.3f}};
    EXPECT_EQ(i.AddSurfaceLight(panel, 4, {0, -1, 0}, {1, 0.8f, 0.6f}, 1.5f, 6, 1), 3);

    // The shell: floor, ceiling, back, left and right walls.
    ASSERT_TRUE(i.BeginObject());
    ASSERT_TRUE(i.SetObjectLightmapResolution(4));
    ASSERT_TRUE(i.SetObjectTransformation({0, 0, 0}, {0, 0, 0}, {1, 1, 1}));
    ASSERT_TRUE(i.BeginGroup());
    ASSERT_TRUE(i.SetGroupMaterial(floor));
    Quad(i, {0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}, {0, 1, 0});
    ASSERT_TRUE(i.EndGroup());
    ASSERT_TRUE(i.BeginGroup());
    ASSERT_TRUE(i.SetGroupMaterial(wall));
    Quad(i, {0, 3, 0}, {4, 3, 0}, {4, 3, 4}, {0, 3, 4}, {0, -1, 0});
    Quad(i, {0, 0, 4}, {0, 3, 4}, {4, 3, 4}, {4, 0, 4}, {0, 0, -1});
    Quad(i, {0, 0, 0}, {0, 3, 0}, {0, 3, 4}, {0, 0, 4}, {1, 0, 0});
    Quad(i, {4, 0, 4}, {4, 3, 4}, {4, 3, 0}, {4, 0, 0}, {-1, 0, 0});
    ASSERT_TRUE(i.EndGroup());
    ASSERT_TRUE(i.EndObject());

    // The front wall around the window (x 1.5..2.5, y 1..2), built at the origin
    // and moved into place.
    ASSERT_TRUE(i.BeginObject());
    ASSERT_TRUE(i.SetObjectLightmapResolution(4));
    ASSERT_TRUE(i.SetObjectTransformation({0, 0, 0.0f}, {0, 0, 0}, {1, 1, 1}));
    ASSERT_TRUE(i.BeginGroup());
    ASSERT_TRUE(i.SetGroupMaterial(wall));
    const Vector3 in{0, 0, 1};
    Quad(i, {4, 0, 0}, {4, 1, 0}, {0, 1, 0}, {0, 0, 0}, in);            // below
    Quad(i, {4, 2, 0}, {4, 3, 0}, {0, 3, 0}, {0, 2, 0}, in);            // above
    Quad(i, {1.5f, 1, 0}, {1.5f, 2, 0}, {0, 2, 0}, {0, 1, 0}, in);      // left of it
    Quad(i, {4, 1, 0}, {4, 2, 0}, {2.5f, 2, 0}, {2.5f, 1, 0}, in);      // right of it
    ASSERT_TRUE(i.EndGroup());
    ASSERT_TRUE(i.EndObject());

    // An object without polygons: its lightmap is empty.
    ASSERT_TRUE(i.BeginObject());
    ASSERT_TRUE(i.EndObject());
}

// Waits for the end of the bake while it progresses (the sum of its stages'
// progress changes): gives up once that stood still for `quiet`, or at the
// test's deadline; a failure says which and how far the bake had got.
inline ::testing::AssertionResult WaitFinished(lmif::LightmapInterface& i, const velmora::testing::Deadline& deadline,
                                               std::chrono::milliseconds quiet = std::chrono::seconds(60)) {
    auto progress = [&] {
        int sum = 0;
        for (int s = 0; s < 10; ++s) sum += i.GetProgress(s);
        return sum;
    };
    ::testing::AssertionResult done = velmora::testing::WaitWhileProgressing(
        deadline, "the end of the bake", [&] { return i.IsProcessFinished(); }, progress, quiet);
    if (!done) done << " (its stages at " << progress() << " of 1000)";
    return done;
}
inline ::testing::AssertionResult WaitFinished(lmif::LightmapInterface& i) {
    const velmora::testing::Deadline deadline = velmora::testing::Deadline::OfThisTest();
    return WaitFinished(i, deadline);
}

// The four output arrays of GetOutputGeometry and the bitmaps.
struct Outputs {
    Pyx::Array<Pyx::Bitmap> maps;
    Pyx::Array<lmif::lmOutputObject> objects;
    Pyx::Array<lmif::lmOutputGroup> groups;
    Pyx::Array<lmif::lmOutputPoly> polys;
    Pyx::Array<lmif::lmOutputLightmap> lightmaps;
    void Read(const lmif::LightmapInterface& i) {
        i.GetOutputLightMapTextures(maps);
        i.GetOutputGeometry(objects, groups, polys, lightmaps);
    }
};


}  // namespace lmtest
