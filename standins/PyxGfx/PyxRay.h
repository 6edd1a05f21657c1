// A ray in world space: where it starts and the unit direction it goes.
#pragma once

#include "Pyx/PyxBasis/PyxVector.h"

namespace Pyx {

struct Ray {
    Vector3 origin;
    Vector3 direction;
};

}  // namespace Pyx
