// Engine vectors: plain single-precision components, laid out as three
// (Vector3) or two (Vector2) consecutive 32-bit floats, as wire formats carry them.
#pragma once

namespace Pyx {

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;
};

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    // Component by component, in single precision.
    Vector3 operator-(const Vector3& other) const noexcept { return {x - other.x, y - other.y, z - other.z}; }
};

static_assert(sizeof(Vector2) == 8 && sizeof(Vector3) == 12);

}  // namespace Pyx
