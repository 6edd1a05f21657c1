// Fitting a dialog template's controls to what the window toolkit needs for
// their texts. The templates were drawn for a small dialog font and thin
// controls; this toolkit's controls are taller and wider for the same text, so
// taken as they stand labels lose their descenders, button texts are cut and
// check boxes sit on the frames around them.
//
// FitLayout takes each control's template rectangle (in pixels) and the size
// its text needs (the toolkit's natural size), and gives rectangles in which
// every text fits and nothing overlaps:
//   - a text control (label, check box, radio button, button) grows to its
//     natural size, rightwards, and stays centred on its template row, so a
//     label keeps its line with the field beside it;
//   - a field (edit box, closed combo box) takes its natural height; pushed by
//     a control that grew on its left it gives up the width needed and keeps its
//     right edge when what is left is still its natural width, and otherwise
//     keeps its width and moves right as a whole;
//   - a control pushed on its template row moves right; everything below a control that
//     grew or moved goes down by as much as needed, keeping at least `gap`
//     (or the template's own smaller gap);
//   - a group box keeps its children below its caption and grows round them,
//     and what lies below it moves down with it.
// Containment is read from the template: a control belongs to the smallest
// group box whose template rectangle holds its own.
#pragma once

#include <vector>

#include "launcher/LauncherWindows.h"

namespace velmora::launcher {

enum class LayoutKind { Text, Field, Group };

struct LayoutItem {
    LayoutKind kind = LayoutKind::Text;
    PixelRect rect;            // the template's rectangle, in pixels
    int naturalWidth = 0;      // what the control needs for its text (0: nothing)
    int naturalHeight = 0;
};

struct LayoutMetrics {
    int groupCaption = 0;  // a group box's caption band: its children start below it
    int groupPadding = 0;  // between a group box's last child and its frame
    int gap = 0;           // least room between two controls one above or beside the other
};

// The fitted rectangles, one for each item, in the items' order.
std::vector<PixelRect> FitLayout(const std::vector<LayoutItem>& items, const LayoutMetrics& metrics);

// The size that holds `rects` with `margin` to the right and below, and at
// least `least` (the template's own size).
struct PixelSize {
    int width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};
PixelSize LayoutExtent(const std::vector<PixelRect>& rects, int margin, PixelSize least);

}  // namespace velmora::launcher
