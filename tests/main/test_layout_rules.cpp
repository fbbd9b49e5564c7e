// How the controls follow a larger window, without the window: at 650 x 400 every one
// stays where the layout rules put it; a larger window moves or widens each by what
// the window grew, as its anchor says.
#include <gtest/gtest.h>

#include "main/layout_rules.h"

using namespace vk;

namespace {

TEST(Anchored, EachControlFollowsItsEdges) {
    const Rect button{330, 8, 154, 64};
    const struct {
        const char* what;
        Anchor anchor;
        int dx, dy;
        Rect place;
    } cases[] = {
        {"at the default size nothing moves", {true, true, true, true}, 0, 0, button},
        {"a grid grows both ways", {false, false, true, true}, 150, 100, {330, 8, 304, 164}},
        {"a right-hand button moves right",
         {true, false, false, false},
         150,
         100,
         {480, 8, 154, 64}},
        {"a bottom button moves down", {false, true, false, false}, 150, 100, {330, 108, 154, 64}},
        {"the gauge widens and moves down",
         {false, true, true, false},
         150,
         100,
         {330, 108, 304, 64}},
        {"a corner panel moves both ways", {true, true, false, false}, 20, 30, {350, 38, 154, 64}},
        {"the scroll bar moves right and grows taller",
         {true, false, false, true},
         20,
         30,
         {350, 8, 154, 94}},
        {"a smaller window moves nothing", {true, true, true, true}, -50, -20, button},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Anchored(button, c.anchor, c.dx, c.dy), c.place) << c.what;
}

// At 650 x 400 the job grid (8, 8, 634 x 292) and its gauge (8, 308, 634 x 20) leave the
// list of failures four lines above the gauge; the grid ends a gap above it.
TEST(FailureListPlace, SitsAboveTheGaugeAndShortensTheGrid) {
    const Rect grid{8, 8, 634, 292}, gauge{8, 308, 634, 20};
    const Rect list = FailureListPlace(grid, gauge);
    EXPECT_EQ(list, (Rect{8, 224, 634, 76}));
    const int shorter = JobGridShortening(grid, gauge);
    EXPECT_EQ(grid.top + grid.height - shorter + 4, list.top);
    EXPECT_EQ(list.top + list.height + 8, gauge.top);
}

}  // namespace
