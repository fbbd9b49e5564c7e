// How the window's controls follow its size: each keeps the place the layout rules give
// it at 650 x 400, and a window made larger moves it right or down, or makes it wider or
// taller, by what the window grew. At 650 x 400 (StartWindowSize) nothing moves.
#pragma once

namespace vk {

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// Which way a control goes when the window grows: along with its right edge (moves
// right), its bottom edge (moves down), or with both of its own edges (grows).
struct Anchor {
    bool right = false, bottom = false;
    bool wide = false, tall = false;
};

// The control's place in a window `dx` wider and `dy` taller than 650 x 400 (never
// less than that).
Rect Anchored(const Rect& base, const Anchor& anchor, int dx, int dy);

// The place of the list of failures under the job grid at 650 x 400, and how much
// shorter the grid is while it shows.
Rect FailureListPlace(const Rect& jobGrid, const Rect& gauge);
int JobGridShortening(const Rect& jobGrid, const Rect& gauge);

}  // namespace vk
