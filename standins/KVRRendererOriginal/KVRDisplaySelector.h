// The home renderer's display selector: picks the full-screen video mode the render
// kernel switches to. It is reference counted (the creator holds the first reference).
//
// Choice: a numeric option naming a listed width (the resolution table's "-1280") takes
// the tallest mode of that width; otherwise, among the modes of the size given by the options "width" and "height" (when
// both are given and such a mode exists) or else among all modes, the largest area, then
// the most bits per pixel, then the highest refresh rate. False when the list is empty.
#pragma once

#include <vector>

#include "Pyx/PyxBasis/PyxReference.h"
#include "standins/PyxGfx/PyxDisplay.h"

class KVRDisplaySelector : public Pyx::DisplaySelector, public Pyx::ReferenceCount {
public:
    bool SelectVideoMode(const Pyx::Options& options, const std::vector<Pyx::VideoMode>& modes,
                         Pyx::VideoMode& chosen) override;
};
