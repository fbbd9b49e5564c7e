#include "main/layout_rules.h"

#include <algorithm>

namespace vk {

namespace {
// Lines of the failure list in view, and its height for them.
constexpr int kFailureListHeight = 76;
constexpr int kGap = 4;
}  // namespace

Rect Anchored(const Rect& base, const Anchor& anchor, int dx, int dy) {
    dx = std::max(dx, 0);
    dy = std::max(dy, 0);
    Rect r = base;
    if (anchor.wide)
        r.width += dx;
    else if (anchor.right)
        r.left += dx;
    if (anchor.tall)
        r.height += dy;
    else if (anchor.bottom)
        r.top += dy;
    return r;
}

Rect FailureListPlace(const Rect& jobGrid, const Rect& gauge) {
    // Just above the gauge, as wide as the grid; the grid ends a gap above it.
    return {jobGrid.left, gauge.top - 8 - kFailureListHeight, jobGrid.width, kFailureListHeight};
}

int JobGridShortening(const Rect& jobGrid, const Rect& gauge) {
    const Rect list = FailureListPlace(jobGrid, gauge);
    return std::max(0, jobGrid.top + jobGrid.height - (list.top - kGap));
}

}  // namespace vk
