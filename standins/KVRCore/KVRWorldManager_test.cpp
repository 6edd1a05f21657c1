#include "standins/KVRCore/KVRWorldManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The picking line runs from the near plane to the far plane through the point of
// the view, for the camera's place, heading and tilt.
TEST(KVRWorldManager, MouseLineFollowsTheCamera) {
    const float quarter = static_cast<float>(M_PI / 2), eighth = static_cast<float>(M_PI / 4);
    struct Case {
        const char* what;
        float yaw, pitch;
        Pyx::Point mouse;
        Pyx::Line expected;
    } cases[] = {
        {"the middle: the line of sight", 0, 0, {100, 50}, {{0, 2, 1}, {0, 2, 100}}},
        {"the top left corner", 0, 0, {0, 0}, {{-2, 3, 1}, {-200, 102, 100}}},
        {"the bottom right corner", 0, 0, {200, 100}, {{2, 1, 1}, {200, -98, 100}}},
        {"turned to +x", quarter, 0, {100, 50}, {{1, 2, 0}, {100, 2, 0}}},
        {"tilted up", 0, eighth, {100, 50}, {{0, 2.7071068f, 0.7071068f}, {0, 72.710678f, 70.710678f}}},
        {"looking down, right edge", 0, -quarter, {200, 50}, {{2, 1, 0}, {200, -98, 0}}},
    };
    for (const Case& c : cases) {
        KVRWorldManager world;
        KVRCamera& camera = world.GetCamera();
        camera.position = Pyx::Vector3{0, 2, 0};
        camera.yaw = c.yaw;
        camera.pitch = c.pitch;
        camera.fieldOfView = quarter;  // a 90 degree view: one unit up at one unit ahead
        camera.nearPlane = 1;
        camera.farPlane = 100;
        camera.view = Pyx::Size{200, 100};
        const Pyx::Line line = world.GetMouseLine(c.mouse);
        const Pyx::Vector3 got[] = {line.start, line.end}, want[] = {c.expected.start, c.expected.end};
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, 1e-3) << c.what;
            EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << c.what;
            EXPECT_NEAR(got[i].z, want[i].z, 1e-3) << c.what;
        }
    }
}

}  // namespace
