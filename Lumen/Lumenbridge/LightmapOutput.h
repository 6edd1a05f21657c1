// The output records of a bake, in the byte layout in which the lightmap server
// also sends them. Values come from the baker's output lists unchanged (see the
// baker's interface for what they mean).
#pragma once

#include <cstdint>

namespace lmif {

struct lmOutputObject {
    int64_t value;  // the baker's 32-bit per-object value, widened with its sign
};
struct lmOutputGroup {
    int32_t values[2];
};
struct lmOutputPoly {
    int32_t first[2];
    int32_t second[3];
    int32_t pairs[3][2];
};
struct lmOutputLightmap {
    int32_t value;
};

static_assert(sizeof(lmOutputObject) == 8 && sizeof(lmOutputGroup) == 8 && sizeof(lmOutputPoly) == 44 &&
                  sizeof(lmOutputLightmap) == 4,
              "output record sizes are part of the calling and wire interface");

}  // namespace lmif
