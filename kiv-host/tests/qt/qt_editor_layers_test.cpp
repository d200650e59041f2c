// A native editor of a Qt layer window stands where its anchor layer stands among the window's
// layers, on the test program's own X server: a layer drawn after the anchor that overlaps the editor
// takes its part out of the editor's mask (and so shows there on screen, and takes the presses
// there), a layer drawn before it stays under it, and the mask follows the layers as they change.

#include "kiv-host/canvas/canvas.h"
#include "kiv-host/qt/layer_window.h"
#include "kiv-host/qt/qt_editor.h"
#include "kiv-host/testing/qt_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv_host::qt::editor_layers_tests {
namespace {

namespace t = testing;
using Areas = std::vector<t::WidgetArea>;

uint32_t straight(const canvas::Image& image, int x, int y) { return canvas::unpremultiply_argb(image.pixel(x, y)); }

// How many pixels of `image` in the rectangle are dark (text ink), read from the X server.
int ink(const canvas::Image& image, int x0, int y0, int width, int height) {
    int dark = 0;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x) {
            const uint32_t p = straight(image, x, y);
            if (((p >> 24) & 0xff) < 0x80 && ((p >> 16) & 0xff) < 0x80 && ((p >> 8) & 0xff) < 0x80) ++dark;
        }
    return dark;
}

struct Scene {
    std::shared_ptr<layer::Layer> root = layer::Layer::create();
    // The field's own layer, drawn before the editor: its pale fill stays under the text.
    std::shared_ptr<layer::Layer> field = layer::Layer::create();
    // A grouping layer with nothing of its own, drawn after the field: it covers nothing.
    std::shared_ptr<layer::Layer> group = layer::Layer::create();
    // A popup drawn after the field, over the editor's right part.
    std::shared_ptr<layer::Layer> popup = layer::Layer::create();
    LayerWindow window{{320, 160}, "editor layers test"};
    std::shared_ptr<window::NativeEditor> editor;

    explicit Scene(bool multi_line) {
        root->set_frame({0, 0, 320, 160});
        root->set_background_color(canvas::Color::rgba(0xffffffff));
        field->set_frame({20, 40, 240, 32});
        field->set_background_color(canvas::Color::rgba(0xfde68aff));
        root->add_sublayer(field);
        group->set_frame({0, 0, 320, 160});
        root->add_sublayer(group);
        popup->set_frame({140, 20, 160, 120});
        popup->set_background_color(canvas::Color::rgba(0x2563ebff));
        popup->set_hidden(true);
        group->add_sublayer(popup);
        window.set_root_layer(root);
        window.show();
        editor = make_qt_editor(window.widget(), multi_line);
        window::EditorStyle style;
        style.font_size = 20;
        style.text_rgba = 0x000000ff;
        editor->set_style(style);
        editor->set_text(u"WWWWWWWWWWWWWW");
        editor->set_frame({20, 40, 240, 32});
        editor->set_anchor_layer(field);
    }
    ~Scene() { editor->remove(); }

    QWidget* widget() { return t::focus_widget(); }
    // Renders the layers again and waits for the editor's mask and the X server's pixels to agree.
    std::shared_ptr<canvas::Image> shown(const Areas& areas, uint32_t popup_pixel) {
        window.set_needs_display();
        std::shared_ptr<canvas::Image> shot;
        const bool settled = t::pump_until([&] {
            if (t::shown_area(widget()) != areas) return false;
            shot = window.read_back();
            return shot && shot->width() >= 320 && straight(*shot, 290, 130) == popup_pixel;
        });
        EXPECT_TRUE(settled) << "the mask or the screen did not follow";
        return settled ? shot : nullptr;
    }
};

// A single-line field and a multi-line area alike.
struct QtEditorLayers : ::testing::TestWithParam<bool> {};

TEST_P(QtEditorLayers, LayersDrawnAfterTheAnchorCoverTheEditorAndTakeItsPresses) {
    if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
    Scene s(GetParam());
    ASSERT_TRUE(t::activate_window(s.window.widget()));
    s.editor->focus();
    ASSERT_TRUE(t::pump_until([&] { return s.editor->focused() && s.window.frames_shown() > 0; }));
    QWidget* editor = s.widget();
    ASSERT_TRUE(editor);

    // Nothing drawn after the field covers it (the grouping layer paints nothing): no mask, the text
    // shows across the field, presses anywhere on it reach it.
    auto shot = s.shown({{0, 0, 240, 32}}, 0xffffffff);
    ASSERT_TRUE(shot);
    EXPECT_GT(ink(*shot, 150, 42, 100, 28), 20) << "the text shows over the field's own layer";
    EXPECT_EQ(t::widget_at(s.window.widget(), 200, 56), editor);

    // The popup opens over the editor's right part: the mask leaves that out, the screen shows the
    // popup there with none of the text, the text still shows left of it, and a press on the covered
    // part reaches the window's content, not the editor.
    s.popup->set_hidden(false);
    shot = s.shown({{0, 0, 120, 32}}, 0x2563ebff);
    ASSERT_TRUE(shot);
    EXPECT_EQ(ink(*shot, 142, 42, 116, 28), 0) << "no text shows through the popup";
    for (int y = 42; y < 70; y += 9)
        for (int x = 142; x < 258; x += 23) EXPECT_EQ(straight(*shot, x, y), 0x2563ebffu) << x << "," << y;
    EXPECT_GT(ink(*shot, 22, 42, 116, 28), 20) << "the uncovered part still shows its text";
    EXPECT_EQ(t::widget_at(s.window.widget(), 200, 56), s.window.widget());
    EXPECT_EQ(t::widget_at(s.window.widget(), 60, 56), editor);
    // The editor keeps the keyboard while covered.
    EXPECT_TRUE(s.editor->focused());

    // The editor moves under the popup's left edge: the mask follows its frame.
    s.editor->set_frame({40, 40, 240, 32});
    EXPECT_EQ(t::shown_area(editor), (Areas{{0, 0, 100, 32}}));
    s.editor->set_frame({20, 40, 240, 32});

    // The popup closes: the whole editor shows again.
    s.popup->set_hidden(true);
    shot = s.shown({{0, 0, 240, 32}}, 0xffffffff);
    ASSERT_TRUE(shot);
    EXPECT_GT(ink(*shot, 150, 42, 100, 28), 20);
    EXPECT_EQ(t::widget_at(s.window.widget(), 200, 56), editor);
}

// Only what is drawn after the anchor covers the editor: the same popup drawn before the field (the
// field's layer moved over it) stays under the text; a ring drawn over the field covers its edges
// only; and with its anchor hidden nothing of the editor shows.
TEST_P(QtEditorLayers, WhatIsDrawnBeforeTheAnchorStaysUnderTheEditor) {
    if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
    Scene s(GetParam());
    ASSERT_TRUE(t::activate_window(s.window.widget()));
    s.editor->focus();
    ASSERT_TRUE(t::pump_until([&] { return s.editor->focused() && s.window.frames_shown() > 0; }));
    QWidget* editor = s.widget();
    ASSERT_TRUE(editor);
    s.popup->set_hidden(false);
    // The field's layer goes over the group: the popup is now drawn before it.
    s.field->remove_from_superlayer();
    s.root->add_sublayer(s.field);
    s.field->set_background_color(canvas::Color::rgba(0x00000000));
    auto shot = s.shown({{0, 0, 240, 32}}, 0x2563ebff);
    ASSERT_TRUE(shot);
    EXPECT_GT(ink(*shot, 142, 42, 116, 28), 20) << "the text shows over the popup drawn before it";

    // A frame drawn after the field that paints a 2-point ring and nothing else covers the ring
    // only: a layer's own border, a stroked shape (as a view's border is drawn), a ring filled
    // even-odd (as a border of its own per side is).
    auto border = layer::Layer::create();
    border->set_border_width(2);
    border->set_border_color(canvas::Color::rgba(0x111827ff));
    auto stroke = layer::ShapeLayer::create();
    stroke->set_fill_color(std::nullopt);
    stroke->set_stroke_color(canvas::Color::rgba(0x111827ff));
    stroke->set_line_width(2);
    stroke->set_path(canvas::Path::rounded_rect({1, 1, 238, 30}, canvas::CornerRadii::uniform(0)));
    auto ring = layer::ShapeLayer::create();
    ring->set_fill_rule(canvas::FillRule::EvenOdd);
    auto ring_path = canvas::Path::rounded_rect({0, 0, 240, 32}, canvas::CornerRadii::uniform(0));
    ring_path.add_rounded_rect({2, 2, 236, 28}, canvas::CornerRadii::uniform(0));
    ring->set_path(ring_path);
    for (const auto& frame : std::vector<std::shared_ptr<layer::Layer>>{border, stroke, ring}) {
        frame->set_frame({20, 40, 240, 32});
        s.root->add_sublayer(frame);
        EXPECT_TRUE(t::pump_until([&] {
            s.window.set_needs_display();
            return t::shown_area(editor) == Areas{{2, 2, 236, 28}};
        })) << "a ring covers its edges only";
        frame->remove_from_superlayer();
    }

    // The anchor hidden: none of the editor shows.
    s.field->set_hidden(true);
    EXPECT_TRUE(t::pump_until([&] {
        s.window.set_needs_display();
        return t::shown_area(editor).empty();
    }));
}

INSTANTIATE_TEST_SUITE_P(LineAndArea, QtEditorLayers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Area" : "Line"; });

}  // namespace
}  // namespace kiv_host::qt::editor_layers_tests
