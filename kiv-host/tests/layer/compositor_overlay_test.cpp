// What the host draws among the layers (a native editor): drawn right after its anchor layer, under
// the layers drawn later, nowhere while its anchor is hidden or out of the tree, and redrawn where it
// was and is on every render, the kept pixels included.

#include "kiv-host/canvas/canvas.h"
#include "kiv-host/layer/compositor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kiv_host::layer::overlay_tests {
namespace {

using canvas::Color;
using canvas::Image;
using geometry::Rect;

constexpr uint32_t WHITE = 0xffffffff, RED = 0xffff0000, BLUE = 0xff0000ff, YELLOW = 0xffffff00;

std::shared_ptr<Layer> filled(Rect frame, Color background) {
    auto l = Layer::create();
    l->set_frame(frame);
    l->set_background_color(background);
    return l;
}

uint32_t at(const Image& image, int x, int y) {
    image.flush();
    return image.pixel(x, y);
}

// A red overlay over the anchor's whole box.
Overlay red_over(const Layer& anchor, Rect frame) {
    return {&anchor, frame, [frame](canvas::Canvas2D& canvas) {
                canvas.set_fill_color(Color{1, 0, 0, 1});
                canvas.fill_rect(frame);
            }};
}

TEST(CompositorOverlay, ItShowsAfterItsAnchorAndUnderTheLayersAfterIt) {
    auto root = filled({0, 0, 60, 40}, {1, 1, 1, 1});
    auto under = filled({0, 0, 20, 40}, {1, 1, 0, 1});  // drawn before the anchor
    auto anchor = Layer::create();                       // a field's own layer, drawing nothing
    anchor->set_frame({10, 10, 40, 20});
    auto popup = filled({40, 0, 20, 40}, {0, 0, 1, 1});  // drawn after it
    root->add_sublayer(under);
    root->add_sublayer(anchor);
    root->add_sublayer(popup);
    Compositor compositor(2);
    Image image(120, 80, 2);
    const std::vector<Overlay> overlays{red_over(*anchor, {10, 10, 40, 20})};

    compositor.render(*root, image, 0, overlays);
    EXPECT_EQ(at(image, 30, 40), RED) << "over the layer drawn before its anchor";
    EXPECT_EQ(at(image, 60, 40), RED);
    EXPECT_EQ(at(image, 90, 40), BLUE) << "under the layer drawn after its anchor";
    EXPECT_EQ(at(image, 10, 10), YELLOW);
    EXPECT_EQ(at(image, 60, 10), WHITE);

    // The anchor hidden: nothing of it shows, and the kept pixels it drew are redrawn.
    anchor->set_hidden(true);
    compositor.render(*root, image, 0, overlays);
    EXPECT_EQ(at(image, 30, 40), YELLOW);
    EXPECT_EQ(at(image, 60, 40), WHITE);
    anchor->set_hidden(false);
    compositor.render(*root, image, 0, overlays);
    EXPECT_EQ(at(image, 60, 40), RED);

    // Gone from the list with no layer changed: where it was is drawn again without it.
    compositor.render(*root, image, 0, {});
    EXPECT_EQ(at(image, 60, 40), WHITE);

    // The anchor out of the tree: not drawn, though it still lives.
    compositor.render(*root, image, 0, overlays);
    anchor->remove_from_superlayer();
    compositor.render(*root, image, 0, overlays);
    EXPECT_EQ(at(image, 60, 40), WHITE);
    EXPECT_EQ(at(image, 30, 40), YELLOW);
}

// What covers an anchor's area: the layers after it that paint, within their clips; before it and
// transparent grouping layers cover nothing; none for an anchor not shown.
TEST(CompositorOverlay, CoveringListsWhatLayersAfterTheAnchorPaintOverItsArea) {
    auto root = filled({0, 0, 200, 100}, {1, 1, 1, 1});
    auto before = filled({0, 0, 200, 100}, {0, 1, 0, 1});
    auto anchor = Layer::create();
    anchor->set_frame({20, 20, 100, 30});
    auto group = Layer::create();  // paints nothing of its own
    group->set_frame({0, 0, 200, 100});
    auto clip = Layer::create();  // clips its sublayer to x < 90
    clip->set_frame({0, 0, 90, 100});
    clip->set_masks_to_bounds(true);
    auto popup = filled({60, 10, 100, 60}, {0, 0, 1, 1});
    root->add_sublayer(before);
    root->add_sublayer(anchor);
    root->add_sublayer(group);
    group->add_sublayer(clip);
    clip->add_sublayer(popup);
    const Layer* gone = nullptr;
    const auto covered = Compositor::covering(
        *root, {{anchor.get(), {20, 20, 100, 30}}, {before.get(), {0, 0, 10, 10}}, {gone, {0, 0, 10, 10}}});
    ASSERT_EQ(covered.size(), 3u);
    ASSERT_TRUE(covered[0]);
    EXPECT_EQ(*covered[0], (std::vector<Rect>{{60, 20, 30, 30}}));
    // Nothing after the bottom layer paints over its corner: the anchor and the groups paint
    // nothing, the popup lies elsewhere.
    ASSERT_TRUE(covered[1]);
    EXPECT_TRUE(covered[1]->empty());
    EXPECT_FALSE(covered[2]);
    anchor->set_hidden(true);
    EXPECT_FALSE(Compositor::covering(*root, {{anchor.get(), {20, 20, 100, 30}}})[0]);
}

}  // namespace
}  // namespace kiv_host::layer::overlay_tests
