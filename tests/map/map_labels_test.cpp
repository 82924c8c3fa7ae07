// Where the map's numbers may go: inside the picture, off every stroke and every other number.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "map/map_labels.h"

using namespace trackrev;

// A mark is two end points and a reach on either side of the line between them, with round ends;
// equal end points make a dot. Touching counts as clear: below the stroke at 50 with reach 2, a
// box edge at 48 passes and one at 48.1 does not.
TEST(MapLabels, ABoxIsClearOnlyInsideTheRoomAndOffEveryMarkAndLabel) {
    LabelField field = make_label_field({0, 0, 100, 100});
    add_mark(field, {{10, 50}, {90, 50}, 2});   // a stroke across the middle
    add_mark(field, {{20, 20}, {20, 20}, 3});   // a dot
    add_mark(field, {{70, 0}, {70, 30}, 1});    // a stroke down from the top
    add_label(field, {40, 70, 60, 80});
    struct Case {
        const char* label;
        LabelBox box;
        bool clear;
    };
    // Distance to a dot is measured to the box's nearest corner: 2.2 off both ways is about 3.11,
    // outside the radius of 3, while 1.5 both ways is about 2.12. A NaN side compares false with
    // everything, so it must fail the room check.
    const Case cases[] = {
        {"in the open", {40, 10, 50, 20}, true},
        {"over the edge", {-1, 10, 5, 20}, false},
        {"right up to the edge", {0, 90, 10, 100}, true},
        {"not a number", {NAN, 10, 5, 20}, false},
        {"a stroke right through it, no end inside", {40, 45, 50, 55}, false},
        {"just inside a stroke's width", {40, 40, 50, 48.1}, false},
        {"a stroke's width away", {40, 40, 50, 48}, true},
        {"beyond a stroke's round end", {92.5, 48, 95, 52}, true},
        {"on a stroke's round end", {91, 48, 95, 52}, false},
        {"on a dot, its middle inside", {15, 15, 25, 25}, false},
        {"a dot's radius off, diagonally", {22.2, 22.2, 30, 30}, true},
        {"a corner inside a dot's radius", {21.5, 21.5, 30, 30}, false},
        {"a vertical stroke along its side", {71, 5, 80, 10}, true},
        {"over a vertical stroke", {65, 5, 75, 10}, false},
        {"on a label", {55, 75, 65, 85}, false},
        {"touching a label's side", {60, 70, 70, 80}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_clear(field, c.box), c.clear) << c.label;

    // The first clear place of a list, or none.
    EXPECT_EQ(first_clear(field, {{15, 15, 25, 25}, {40, 10, 50, 20}, {0, 0, 5, 5}}), std::optional<size_t>(1));
    // Both places are taken, by the dot and the stroke, so there is no index to return.
    EXPECT_EQ(first_clear(field, {{15, 15, 25, 25}, {40, 45, 50, 55}}), std::nullopt);
}

TEST(MapLabels, NumberBoxesHoldTheirDigitsWithRoomAround) {
    // 0.64 em a digit and 0.73 em high, 1.5 units round.
    LabelBox one = number_box({100, 50}, 1, 10);
    EXPECT_NEAR(one.right - one.left, 6.4 + 3, 1e-9);
    EXPECT_NEAR(one.bottom - one.top, 7.3 + 3, 1e-9);
    EXPECT_NEAR((one.left + one.right) / 2, 100, 1e-9);
    EXPECT_NEAR((one.top + one.bottom) / 2, 50, 1e-9);
    LabelBox three = number_box({0, 0}, 3, 11);
    // Width grows by digit and the margin is added once: 3 * 0.64 * 11 + 2 * 1.5 = 24.12.
    EXPECT_NEAR(three.right - three.left, 3 * 7.04 + 3, 1e-9);
}

// A step of n keeps every n-th label from the first. For lefts 0, 4, 8, 12 and boxes 10 wide, step
// 2 leaves 0 and 8 overlapping, while step 3 leaves 0 and 12 apart.
TEST(MapLabels, LabelsThinnedToTheSmallestStepThatKeepsThemApart) {
    auto row = [](std::vector<double> lefts) {
        std::vector<std::optional<LabelBox>> boxes;
        for (double left : lefts) {
            // NaN stands for a label with no box, which still takes up a place in the count. In 0,
            // NaN, 5 step 2 lands on both real boxes, so the answer is 3.
            if (std::isnan(left)) boxes.push_back(std::nullopt);
            else boxes.push_back(LabelBox{left, 0, left + 10, 10});
        }
        return boxes;
    };
    struct Case {
        const char* label;
        std::vector<std::optional<LabelBox>> boxes;
        size_t step;
    };
    const Case cases[] = {
        {"apart", row({0, 10, 20, 30}), 1},
        {"each on the next", row({0, 5, 10, 15, 20}), 2},
        {"three deep", row({0, 4, 8, 12, 16, 20}), 3},
        {"every step puts two on one another", row({0, NAN, 5}), 3},
        {"a label left out is no obstacle", row({0, 5, NAN, 15, 20}), 2},
        {"none", {}, 1},
        {"one", row({3}), 1},
        {"all on one place", row({0, 0, 0}), 3},
    };
    for (const Case& c : cases) EXPECT_EQ(label_step(c.boxes), c.step) << c.label;
}
