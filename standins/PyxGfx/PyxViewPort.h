// A view port of the render kernel: keeps the render hint its owner set (a level of
// material detail the renderer aims for).
#pragma once

#include <cstdint>

namespace Pyx {

class ViewPort {
public:
    void SetRenderHint(uint32_t hint) { hint_ = hint; }
    uint32_t GetRenderHint() const { return hint_; }

private:
    uint32_t hint_ = 0;
};

}  // namespace Pyx
