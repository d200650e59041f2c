// The handlers behind a text input's native parts, field and multi-line alike: what each of the
// host editor's callbacks does for the engine, the pad's forwarding of presses on the node's
// padding, and the layout of the editor inside the node.

#include "kiv-platform-macos/text_input/state.h"

#include "kiv-core/mount/records.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "surface_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

namespace kiv_platform_macos::testing {
namespace {

using kiv_core::ops::EventKind;
using kiv_host::headless::HeadlessEditor;
namespace item = kiv_core::mount::item;
using Lines = std::vector<std::string>;

struct Scene {
    explicit Scene(bool multiline, kiv_core::mount::FrameRect frame = {10, 20, 200, 40}) {
        kiv_core::mount::EventSet events;
        for (auto k : {EventKind::ChangeText, EventKind::Focus, EventKind::Blur, EventKind::KeyPress,
                       EventKind::CompositionChange, EventKind::Paste, EventKind::CaretMove})
            events.set(k, true);
        kiv_core::mount::InputConfig config;
        config.multiline = multiline;
        surface->apply({{item::Create{2, uint8_t(view::ViewKind::Input), kiv_core::ops::Tag::Input},
                         item::Insert{std::nullopt, 1, 2},
                         item::Frame{frame.x, frame.y, frame.width, frame.height, 2}, item::Listeners{events, 2},
                         item::InputConfig{std::make_shared<const kiv_core::mount::InputConfig>(config), 2}}});
    }
    std::shared_ptr<text_input::InputState> state() { return text_input::state_of(*surface->view(2)); }
    HeadlessEditor& editor() { return static_cast<HeadlessEditor&>(*state()->editor.view->host()); }
    Lines posted() {
        Lines out;
        for (auto& [node, kind] : surface->events) out.push_back(std::string(kiv_core::ops::prop_name(kind)));
        surface->events.clear();
        surface->payloads.clear();
        return out;
    }
    std::shared_ptr<TestSurface> surface = TestSurface::make(400, 300);
};

TEST(TextInputHandlers, EachCallbackDoesItsPartForFieldsAndTextViews) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> act;
        Lines events;  // beside onCaretMove, which both kinds report where their carets differ
        std::string text;
    } cases[] = {
        {"gaining focus reports it", [](Scene& s) { s.editor().focus(); }, {"onFocus"}, ""},
        {"losing focus commits an open composition first",
         [](Scene& s) {
             s.editor().focus();
             s.editor().compose(u"ka");
             s.posted();
             s.editor().unfocus();
         },
         {"onKeyPress", "onCompositionChange", "onBlur"}, "ka"},
        {"a paste is reported, then inserted",
         [](Scene& s) {
             s.editor().focus();
             s.posted();
             s.editor().paste(u"p");
         },
         {"onPaste", "onKeyPress", "onChangeText"}, "p"},
        {"a key the editor refuses changes nothing",
         [](Scene& s) {
             s.editor().focus();
             s.state()->config.max_length = 0;
             s.posted();
             s.editor().type(u"x");
         },
         {}, ""},
        {"callbacks after the node view is gone do nothing",
         [](Scene& s) {
             auto& e = s.editor();
             auto keep = s.state()->editor.view->host();
             s.surface->view(2)->state().parts_mut().input.reset();
             e.focus();
             e.type(u"x");
         },
         {}, "x"},
    };
    for (bool multiline : {false, true}) {
        for (const auto& c : cases) {
            Scene s(multiline);
            s.posted();
            auto host = s.state()->editor.view->host();
            c.act(s);
            Lines events;
            for (auto& e : s.posted())
                if (e != "onCaretMove") events.push_back(e);
            EXPECT_EQ(events, c.events) << c.name << (multiline ? " (multi-line)" : " (field)");
            EXPECT_EQ(kiv_host::text::utf8_from_utf16(host->text()), c.text) << c.name;
        }
    }
}

TEST(TextInputHandlers, TheCaretIsReportedInTheNodesCoordinates) {
    Scene s(false);
    s.editor().focus();
    auto& payloads = s.surface->payloads;
    ASSERT_FALSE(payloads.empty());
    // The headless editor's caret is at its frame's start, one line (1.25 × 14 points) high; the
    // field sits 2 points left of the node and is centred in its 40 points.
    EXPECT_EQ(kiv_core::ops::debug_text(payloads.back()), "Fields {bounds: (-2, 9, 1, 17.5)}");
}

TEST(TextInputPlacement, TheEditorSitsInTheContentBox) {
    struct Case {
        const char* name;
        bool multiline;
        kiv_core::mount::FrameRect frame;
        std::array<float, 4> insets;
        bool hidden;
        kiv_host::geometry::Rect editor;  // in the node view
    } cases[] = {
        // A field 22 points high in a box 40 high: 9 points down, 2 points outside on each side.
        {"a field is centred and widened", false, {10, 20, 200, 40}, {0, 0, 0, 0}, false, {-2, 9, 204, 22}},
        {"a field in a padded box", false, {10, 20, 200, 60}, {8, 10, 8, 10}, false, {6, 19, 188, 22}},
        {"a multi-line input fills its box", true, {10, 20, 200, 60}, {8, 10, 8, 10}, false, {8, 10, 184, 40}},
        {"a zero-sized view hides the pad", false, {10, 20, 0, 40}, {0, 0, 0, 0}, true, {}},
        {"so does an empty content box", true, {10, 20, 100, 40}, {50, 0, 50, 0}, true, {}},
    };
    for (const auto& c : cases) {
        Scene s(c.multiline, c.frame);
        s.surface->apply({{item::InputContent{c.insets[0], c.insets[1], c.insets[2], c.insets[3], 2}}});
        auto st = s.state();
        EXPECT_EQ(st->pad->hidden(), c.hidden) << c.name;
        if (c.hidden) {
            if (st->editor.view->host()) {
                EXPECT_TRUE(s.editor().hidden()) << c.name;
            }
            continue;
        }
        EXPECT_EQ(st->editor.view->frame(), c.editor) << c.name;
        // The host's editor is placed at the same spot of the window.
        auto want = c.editor;
        want.x += c.frame.x, want.y += c.frame.y;
        EXPECT_EQ(s.editor().frame(), want) << c.name;
        EXPECT_FALSE(s.editor().hidden()) << c.name;
    }
}

TEST(TextInputPlacement, AHiddenInputShowsAgainWhenItGrows) {
    Scene s(false, {10, 20, 0, 40});
    EXPECT_TRUE(s.state()->pad->hidden());
    s.surface->apply({{item::Frame{10, 20, 120, 40, 2}}});
    EXPECT_FALSE(s.state()->pad->hidden());
    EXPECT_FALSE(s.editor().hidden());
    EXPECT_EQ(s.editor().frame().width, 124);
}

TEST(TextInputPlacement, TheEditorFollowsItsAncestorsInTheWindow) {
    Scene s(false, {10, 20, 200, 40});
    // The input moves into a box that is then moved and scrolled.
    s.surface->apply({{item::Create{5, uint8_t(view::ViewKind::View), kiv_core::ops::Tag::View},
                       item::Insert{std::nullopt, 1, 5}, item::Frame{0, 100, 300, 100, 5}, item::Insert{std::nullopt, 5, 2}}});
    EXPECT_EQ(s.editor().frame().y, 129);  // 100 + 20 + 9
    s.surface->apply({{item::Frame{0, 50, 300, 100, 5}}});
    EXPECT_EQ(s.editor().frame().y, 79);
    s.surface->view(5)->commit_bounds_origin(0, 30);
    text_input::moved(*s.surface->root);
    EXPECT_EQ(s.editor().frame().y, 49);
}

TEST(TextInputPad, PressesOnThePaddingGoIntoTheEditor) {
    struct Case {
        const char* name;
        kiv_host::geometry::Point at;
        uint32_t clicks;
        bool focused;
        uint32_t caret;
    } cases[] = {
        {"left of the field: focus, caret at the start", {-20, 15}, 1, true, 0},
        {"right of the field: focus, caret at the end", {300, 15}, 1, true, 4},
        {"a double click focuses without moving the caret", {-20, 15}, 2, true, 4},
    };
    for (const auto& c : cases) {
        Scene s(false);
        s.surface->apply({{item::InputValue{"text", 2, 0}}});
        s.state()->pad->press(c.at, c.clicks);
        EXPECT_EQ(s.state()->editor.focused(), c.focused) << c.name;
        EXPECT_EQ(s.editor().selection().start, c.caret) << c.name;
    }
}

TEST(TextInputAutoFocus, WaitsAtMost120FramesForAWindow) {
    struct Case {
        int frames_outside;
        bool focused;
    } cases[] = {{0, true}, {119, true}, {120, false}};
    for (const auto& c : cases) {
        auto surface = TestSurface::make(400, 300);
        auto holder = view::KivView::create(9, view::ViewKind::View);
        surface->apply({{item::Create{2, uint8_t(view::ViewKind::Input), kiv_core::ops::Tag::Input},
                         item::Insert{std::nullopt, 1, 2}, item::Frame{0, 0, 100, 30, 2}}});
        auto v = surface->view(2);
        // Out of the window until the frames have passed.
        v->unparent();
        view::KivView::insert_before(v, *holder, nullptr);
        kiv_core::mount::InputConfig config;
        config.auto_focus = true;
        surface->apply({{item::InputConfig{std::make_shared<const kiv_core::mount::InputConfig>(config), 2}}});
        for (int i = 0; i < c.frames_outside; ++i) surface->tick();
        v->unparent();
        view::KivView::insert_before(v, *surface->root, nullptr);
        surface->tick();
        EXPECT_EQ(text_input::state_of(*v)->editor.focused(), c.focused) << c.frames_outside;
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
