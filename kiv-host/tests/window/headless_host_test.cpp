#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/window/keys.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv_host::headless {
namespace {

using geometry::Rect;
using window::Event;
using window::EventType;

struct Recorder : window::WindowDelegate {
    std::vector<std::string> log;
    bool allow_close = true;
    bool handle_input = true;
    std::vector<Event> events;
    std::vector<window::DragInfo> drops;

    bool should_close() override {
        log.push_back("should_close");
        return allow_close;
    }
    void will_close() override { log.push_back("will_close"); }
    void moved() override { log.push_back("moved"); }
    void resized() override { log.push_back("resized"); }
    void became_key() override { log.push_back("became_key"); }
    void resigned_key() override { log.push_back("resigned_key"); }
    void became_main() override { log.push_back("became_main"); }
    void resigned_main() override { log.push_back("resigned_main"); }
    void state_changed(window::WindowState) override { log.push_back("state_changed"); }
    void will_enter_full_screen() override { log.push_back("will_enter_full_screen"); }
    void did_enter_full_screen() override { log.push_back("did_enter_full_screen"); }
    void did_exit_full_screen() override { log.push_back("did_exit_full_screen"); }
    void screen_changed() override { log.push_back("screen_changed"); }
    bool input(const Event& e) override {
        events.push_back(e);
        return handle_input;
    }
    uint32_t drag_entered(const window::DragInfo&) override { return window::drag_op::COPY; }
    bool perform_drop(const window::DragInfo& d) override {
        drops.push_back(d);
        return true;
    }
};

struct HeadlessHostTest : ::testing::Test {
    HeadlessHost host;
    Recorder recorder;
    std::shared_ptr<window::HostWindow> window = make({{100, 100, 300, 200}});

    std::shared_ptr<window::HostWindow> make(window::WindowOptions options) {
        auto w = host.create_window(options);
        return w;
    }
    void SetUp() override { window->set_delegate(&recorder); }
};

TEST_F(HeadlessHostTest, ATitledWindowsFrameHoldsItsTitleBarAboveTheContent) {
    EXPECT_EQ(window->content_rect(), (Rect{100, 100, 300, 200}));
    EXPECT_EQ(window->frame(), (Rect{100, 72, 300, 228}));
    window->set_style_mask(window::style::RESIZABLE);  // borderless: the frame is the content
    EXPECT_EQ(window->frame(), (Rect{100, 100, 300, 200}));
}

TEST_F(HeadlessHostTest, FramesKeepTheContentWithinItsLimitsAndReportMovesAndResizes) {
    window->set_min_content_size({200, 150});
    window->set_max_content_size({400, 300});
    window->set_content_size({50, 1000});
    EXPECT_EQ(window->content_rect(), (Rect{100, 100, 200, 300}));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"resized"}));
    recorder.log.clear();
    window->set_frame({10, 10, 200, 328});
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"moved"}));
}

TEST_F(HeadlessHostTest, KeyStatusMovesBetweenWindowsAndPanelsNeverBecomeMain) {
    window->order_front(true);
    EXPECT_TRUE(window->is_key());
    EXPECT_TRUE(window->is_main());
    window::WindowOptions panel_options{{0, 0, 100, 100}};
    panel_options.panel = true;
    auto panel = make(panel_options);
    Recorder panel_log;
    panel->set_delegate(&panel_log);
    panel->order_front(true);
    EXPECT_TRUE(panel->is_key());
    EXPECT_FALSE(panel->is_main());
    EXPECT_EQ(recorder.log,
              (std::vector<std::string>{"became_key", "became_main", "resigned_key", "resigned_main"}));
    EXPECT_EQ(host.key_window(), panel);
    EXPECT_EQ(host.windows().front(), panel);
}

TEST_F(HeadlessHostTest, CloseAsksTheDelegateAndAWindowWithoutACloseButtonBeeps) {
    window->order_front(true);
    recorder.allow_close = false;
    window->perform_close();
    EXPECT_TRUE(window->is_visible());
    recorder.allow_close = true;
    window->perform_close();
    EXPECT_FALSE(window->is_visible());
    EXPECT_EQ(host.key_window(), nullptr);
    EXPECT_TRUE(host.windows().empty());
    EXPECT_EQ(recorder.log,
              (std::vector<std::string>{"became_key", "became_main", "should_close", "should_close",
                                        "will_close", "resigned_key", "resigned_main"}));

    window::WindowOptions plain{{0, 0, 10, 10}};
    plain.style_mask = window::style::TITLED;
    auto fixed = make(plain);
    fixed->perform_close();
    EXPECT_EQ(static_cast<HeadlessWindow&>(*fixed).beeps(), 1);
    EXPECT_FALSE(static_cast<HeadlessWindow&>(*fixed).closed());
}

TEST_F(HeadlessHostTest, ZoomFullScreenAndMiniaturizeChangeStateAndComeBack) {
    window->order_front(false);
    const Rect normal = window->frame();
    window->zoom();
    EXPECT_EQ(window->state(), window::WindowState::Maximized);
    EXPECT_EQ(window->frame(), (Rect{0, 25, 1440, 875}));
    window->zoom();
    EXPECT_EQ(window->frame(), normal);
    window->toggle_full_screen();
    EXPECT_EQ(window->frame(), (Rect{0, 0, 1440, 900}));
    EXPECT_EQ(window->content_rect(), window->frame());
    EXPECT_TRUE(window->style_mask() & window::style::FULL_SCREEN);
    window->toggle_full_screen();
    EXPECT_EQ(window->frame(), normal);
    window->miniaturize();
    EXPECT_FALSE(window->is_visible());
    window->deminiaturize();
    EXPECT_EQ(window->state(), window::WindowState::Normal);
    EXPECT_TRUE(window->is_visible());
}

TEST_F(HeadlessHostTest, InjectedKeysReachMonitorsFirstAndAPressMakesTheWindowKey) {
    window->order_front(false);
    std::vector<uint16_t> seen;
    auto id = host.key_monitor().add_key_monitor([&](window::HostWindow*, const Event& e) {
        seen.push_back(e.key_code);
        return e.key_code == window::key::ESCAPE;  // swallows Escape only
    });
    Event key;
    key.type = EventType::KeyDown;
    key.key_code = *window::key_code_for_keysym(0xff1b);
    EXPECT_TRUE(host.inject(*window, key));
    EXPECT_TRUE(recorder.events.empty());
    key.key_code = window::key::A;
    key.modifier_flags = window::modifier::COMMAND;
    EXPECT_TRUE(host.inject(*window, key));
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(host.key_monitor().current_modifiers(), window::modifier::COMMAND);
    host.key_monitor().remove_monitor(id);
    EXPECT_EQ(seen.size(), 2u);

    EXPECT_FALSE(window->is_key());
    Event press;
    press.type = EventType::LeftMouseDown;
    press.location = {5, 5};
    host.inject(*window, press);
    EXPECT_TRUE(window->is_key());
}

TEST_F(HeadlessHostTest, DragsAndDropsReachTheDelegate) {
    window::DragInfo drag{{"file:///tmp/a.txt"}, {10, 10}, window::drag_op::COPY | window::drag_op::MOVE};
    EXPECT_EQ(host.inject_drag_enter(*window, drag), window::drag_op::COPY);
    EXPECT_TRUE(host.inject_drop(*window, drag));
    ASSERT_EQ(recorder.drops.size(), 1u);
    EXPECT_EQ(recorder.drops[0].file_uris[0], "file:///tmp/a.txt");
}

TEST_F(HeadlessHostTest, FrameClocksFollowTheWindowsScreenAndTickOnDemand) {
    auto screen = HeadlessScreens::default_screen();
    screen.refresh_rate = 120;
    int changes = 0;
    host.screens().on_change([&] { ++changes; });
    host.headless_screens().set_screens({screen});
    EXPECT_EQ(changes, 1);
    auto clock = window->create_frame_clock();
    EXPECT_EQ(clock->display_rate(), 120);
    double target = 0;
    clock->set_callback([&](double t, double next) { target = next - t; });
    EXPECT_EQ(host.tick(10), 1u);
    EXPECT_NEAR(target, 1.0 / 120, 1e-12);
}

TEST_F(HeadlessHostTest, MovingAWindowToAnotherScreenReportsItAndChangesTheBackingScale) {
    auto left = HeadlessScreens::default_screen();
    auto right = left;
    right.number = 2;
    right.frame = {1440, 0, 1000, 800};
    right.visible_frame = right.frame;
    right.scale = 2;
    host.headless_screens().set_screens({left, right});
    EXPECT_EQ(window->screen_number(), 1u);
    window->set_frame({1500, 100, 300, 228});
    EXPECT_EQ(window->screen_number(), 2u);
    EXPECT_EQ(window->backing_scale(), 2);
    EXPECT_EQ(recorder.log.back(), "screen_changed");
}

TEST_F(HeadlessHostTest, AScreenshotCompositesTheRootLayerAtTheBackingScale) {
    auto root = layer::Layer::create();
    root->set_frame({0, 0, 300, 200});
    root->set_background_color({0.9, 0.9, 0.9, 1});
    auto badge = layer::Layer::create();
    badge->set_frame({10, 10, 20, 20});
    badge->set_background_color({0, 0.5, 0, 1});
    badge->set_corner_radius(10);
    root->add_sublayer(badge);
    window->set_root_layer(root);
    auto png = host.screenshot(*window);
    ASSERT_TRUE(png);
    auto image = canvas::Image::decode_png(*png);
    ASSERT_TRUE(image);
    EXPECT_EQ((*image)->width(), 300);
    EXPECT_EQ((*image)->pixel(20, 20), 0xff008000u);
    EXPECT_EQ((*image)->pixel(11, 11), 0xffe6e6e6u);  // outside the round badge
}

// The window keeps its pixels between looks and composites only what changed into them: after each
// change, a look equals the full composite a fresh image gets (taken while the look is held, which
// makes it fresh), and an image someone holds is never drawn into again.
TEST_F(HeadlessHostTest, EachLookAtTheWindowShowsWhatAFreshCompositeShowsAndAHeldOneStaysAsItWas) {
    auto root = layer::Layer::create();
    root->set_frame({0, 0, 300, 200});
    root->set_background_color({1, 1, 1, 1});
    auto badge = layer::Layer::create();
    badge->set_frame({10, 10, 40, 30});
    badge->set_background_color({0, 0.5, 0, 1});
    root->add_sublayer(badge);
    auto drawn = layer::Layer::create();
    drawn->set_frame({100, 40, 120, 80});
    int stripes = 2;
    drawn->set_draw_delegate([&stripes](canvas::Canvas2D& c, const Rect&) {
        c.set_fill_color({0.8, 0.1, 0.1, 0.6});
        for (int i = 0; i < stripes; ++i) c.fill_rect({double(i * 12), 0, 6, 80});
    });
    root->add_sublayer(drawn);
    std::vector<std::shared_ptr<layer::Layer>> dots;
    for (int i = 0; i < 40; ++i) {
        dots.push_back(layer::Layer::create());
        dots.back()->set_frame({5.0 + i * 7, 170, 4, 4});
        dots.back()->set_background_color({0.3, 0.3, 0.3, 0.7});
        root->add_sublayer(dots.back());
    }
    window->set_root_layer(root);
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"nothing", [] {}},
        {"many layers moved at once", [&] {
             for (size_t i = 0; i < dots.size(); ++i) dots[i]->set_frame({7.0 + double(i) * 7, 150.0 - double(i % 5) * 9, 4, 4});
         }},
        {"a layer moved", [&] { badge->set_frame({60, 120, 40, 30}); }},
        {"a colour", [&] { badge->set_background_color({0.1, 0.2, 0.9, 1}); }},
        {"a drawing redrawn in part", [&] {
             stripes = 6;
             drawn->set_needs_display_in_rect({0, 0, 80, 80});
         }},
        {"a layer hidden", [&] { drawn->set_hidden(true); }},
        {"a layer shown translucent", [&] {
             drawn->set_hidden(false);
             drawn->set_opacity(0.5);
         }},
        {"a layer removed", [&] { badge->remove_from_superlayer(); }},
        {"another root", [&] {
             auto other = layer::Layer::create();
             other->set_frame({0, 0, 300, 200});
             other->set_background_color({0.2, 0.2, 0.2, 1});
             window->set_root_layer(other);
         }},
    };
    for (const auto& [name, change] : changes) {
        change();
        const auto look = host.window_image(*window);
        const auto fresh = host.window_image(*window);
        ASSERT_NE(look.get(), fresh.get()) << name << ": a held image is not drawn into";
        EXPECT_TRUE(testing::images_match(*look, *fresh, {0, 0})) << name;
    }
    // An image held across a change keeps what it showed.
    const auto held = host.window_image(*window);
    const uint32_t before = held->pixel(150, 100);
    window->root_layer()->set_background_color({0, 0, 0, 1});
    const auto after = host.window_image(*window);
    EXPECT_EQ(held->pixel(150, 100), before);
    EXPECT_NE(after->pixel(150, 100), before);
}

TEST_F(HeadlessHostTest, TheEditorActsAsTheUserWould) {
    auto editor = std::static_pointer_cast<HeadlessEditor>(window->create_editor(false));
    std::vector<std::string> log;
    editor->on_change = [&] {
        const auto text = editor->text();
        log.push_back("change:" + std::string(text.begin(), text.end()));
    };
    editor->on_composition = [&](const std::u16string& m) {
        log.push_back("compose:" + std::string(m.begin(), m.end()));
    };
    editor->on_command = [&](const std::string& c) { return c == "insertNewline:"; };
    editor->on_paste = [&] { return false; };
    editor->type(u"ab\nc");
    editor->compose(u"k");
    editor->compose(u"ka");
    editor->type(u"K");
    EXPECT_TRUE(editor->command("insertNewline:"));
    editor->paste(u"zzz");  // refused by the handler
    EXPECT_TRUE(editor->command("deleteBackward:"));
    EXPECT_EQ(editor->text(), u"abc");
    EXPECT_EQ(log, (std::vector<std::string>{"change:abc", "compose:k", "compose:ka",
                                             "compose:", "change:abcK", "change:abc"}));
}

// Pixels of a screenshot inside a rectangle (in pixels) that pass a test.
int count_pixels(const canvas::Image& image, Rect area, const std::function<bool(uint32_t)>& test) {
    int n = 0;
    for (int y = int(area.y); y < int(area.y + area.height) && y < image.height(); ++y)
        for (int x = int(area.x); x < int(area.x + area.width) && x < image.width(); ++x)
            if (test(image.pixel(x, y))) ++n;
    return n;
}

bool reddish(uint32_t argb) {
    return ((argb >> 16) & 255) > 160 && ((argb >> 8) & 255) < 120 && (argb & 255) < 120;
}
bool bluish(uint32_t argb) {
    return (argb & 255) > 160 && ((argb >> 16) & 255) < 120 && ((argb >> 8) & 255) < 120;
}
bool not_white(uint32_t argb) { return (argb & 0xffffffu) != 0xffffffu; }

struct EditorPicture : HeadlessHostTest {
    std::shared_ptr<HeadlessEditor> editor;
    const Rect box{20, 20, 120, 24};

    void SetUp() override {
        HeadlessHostTest::SetUp();
        auto root = layer::Layer::create();
        root->set_frame({0, 0, 300, 200});
        root->set_background_color({1, 1, 1, 1});
        window->set_root_layer(root);
        editor = std::static_pointer_cast<HeadlessEditor>(window->create_editor(false));
        window::EditorStyle style;
        style.font_size = 14;
        style.text_rgba = 0xff0000ff;
        style.placeholder_rgba = 0x0000ffff;
        editor->set_style(style);
        editor->set_frame(box);
        editor->set_placeholder(u"Search");
    }
    std::shared_ptr<canvas::Image> shot() { return host.window_image(*window); }
    // The box's pixels, and those of the rest of the window.
    int inside(const canvas::Image& image, bool (*test)(uint32_t)) { return count_pixels(image, box, test); }
    int outside(const canvas::Image& image) {
        return count_pixels(image, {0, 0, 300, 200}, not_white) - count_pixels(image, box, not_white);
    }
};

TEST_F(EditorPicture, AScreenshotShowsThePlaceholderWhileTheTextIsEmptyAndTheTextOnceTyped) {
    auto image = shot();
    EXPECT_GT(inside(*image, bluish), 20) << "the placeholder in its colour";
    EXPECT_EQ(inside(*image, reddish), 0);
    EXPECT_EQ(outside(*image), 0);
    editor->type(u"Hello");
    image = shot();
    EXPECT_GT(inside(*image, reddish), 20) << "the text in its colour";
    EXPECT_EQ(inside(*image, bluish), 0) << "no placeholder over a text";
    EXPECT_EQ(outside(*image), 0);
}

TEST_F(EditorPicture, ATextWiderThanTheFieldIsClippedToItAndShowsItsCaretEnd) {
    editor->type(std::u16string(60, u'W'));
    const auto image = shot();
    EXPECT_EQ(outside(*image), 0) << "nothing drawn past the frame";
    EXPECT_GT(count_pixels(*image, {box.x + box.width - 30, box.y, 28, box.height}, reddish), 20)
        << "the end where the caret is shows";
    editor->set_selection({0, 0});
    const auto start = shot();
    EXPECT_GT(count_pixels(*start, {box.x, box.y, 30, box.height}, reddish), 20) << "the caret at the start";
}

TEST_F(EditorPicture, AlignmentSecureTextAndHidingChangeWhatShows) {
    editor->type(u"Hi");
    auto style = editor->style();
    style.alignment = 2;  // right
    editor->set_style(style);
    auto image = shot();
    EXPECT_EQ(count_pixels(*image, {box.x, box.y, box.width / 2, box.height}, reddish), 0);
    EXPECT_GT(count_pixels(*image, {box.x + box.width / 2, box.y, box.width / 2, box.height}, reddish), 10);
    const int plain = inside(*image, not_white);
    editor->set_secure(true);
    image = shot();
    const int dots = inside(*image, not_white);
    EXPECT_GT(dots, 0);
    EXPECT_NE(dots, plain) << "dots stand for the characters";
    editor->set_hidden(true);
    EXPECT_EQ(inside(*shot(), not_white), 0);
    editor->set_hidden(false);
    editor->remove();
    EXPECT_EQ(inside(*shot(), not_white), 0);
}

Event key_down(uint16_t code, std::string characters = {}, uint32_t modifiers = 0) {
    Event e;
    e.type = EventType::KeyDown;
    e.key_code = code;
    e.characters = characters;
    e.characters_ignoring_modifiers = characters;
    e.modifier_flags = modifiers;
    return e;
}

// The focused editor takes the keys a native field takes; the window gets the others, and all
// keys while no editor has the focus.
TEST_F(HeadlessHostTest, TheFocusedEditorTakesItsKeysBeforeTheWindow) {
    namespace key = window::key;
    auto first = std::static_pointer_cast<HeadlessEditor>(window->create_editor(false));
    auto second = std::static_pointer_cast<HeadlessEditor>(window->create_editor(false));
    std::vector<std::string> commands;
    second->on_command = [&](const std::string& c) {
        commands.push_back(c);
        return c == "insertNewline:";
    };
    EXPECT_TRUE(host.inject(*window, key_down(key::X, "x")));
    EXPECT_EQ(recorder.events.size(), 1u) << "no editor has the focus: the window has the key";
    recorder.events.clear();

    first->focus();
    second->focus();
    struct Case {
        Event event;
        bool to_window;
        std::u16string text;
    };
    const Case cases[] = {
        {key_down(key::A, "a"), false, u"a"},
        {key_down(0xFFFF, "\xC3\xA9"), false, u"a\u00E9"},
        {key_down(key::B, "B", window::modifier::SHIFT), false, u"a\u00E9B"},
        {key_down(key::LEFT), false, u"a\u00E9B"},
        {key_down(key::DELETE), false, u"aB"},
        {key_down(key::HOME), false, u"aB"},
        {key_down(key::C, "c"), false, u"caB"},
        {key_down(key::END), false, u"caB"},
        {key_down(key::FORWARD_DELETE), false, u"caB"},
        {key_down(key::RETURN, "\r"), false, u"caB"},  // the handler took it
        {key_down(key::DOWN), true, u"caB"},           // a field has no use for it
        {key_down(key::ESCAPE), true, u"caB"},
        {key_down(key::A, "a", window::modifier::COMMAND), true, u"caB"},
        {key_down(key::RETURN, "\r", window::modifier::CONTROL), true, u"caB"},  // a shortcut, no command
    };
    for (const Case& c : cases) {
        recorder.events.clear();
        EXPECT_TRUE(host.inject(*window, c.event));
        EXPECT_EQ(recorder.events.size(), c.to_window ? 1u : 0u) << "key " << c.event.key_code;
        EXPECT_EQ(second->text(), c.text) << "key " << c.event.key_code;
    }
    EXPECT_EQ(commands, (std::vector<std::string>{
                            "deleteBackward:", "insertNewline:", "moveDown:", "cancelOperation:"}));
    EXPECT_EQ(first->text(), u"") << "the editor focused earlier has no keys";

    second->unfocus();
    EXPECT_TRUE(host.inject(*window, key_down(key::Z, "z")));
    EXPECT_EQ(first->text(), u"z") << "the one still focused has them now";
    first->remove();
    recorder.events.clear();
    EXPECT_TRUE(host.inject(*window, key_down(key::Z, "z")));
    EXPECT_EQ(recorder.events.size(), 1u);
}

// The editor's keys with Shift and the primary modifier, as a Linux desktop's field takes them: each
// row starts from a text (the caret at its end, nothing to undo), presses its keys, types its text
// and reads the text, the selection, the clipboard and what the change handler was asked.
TEST_F(HeadlessHostTest, TheFocusedEditorTakesTheLinuxFieldChords) {
    namespace key = window::key;
    namespace mod = window::modifier;
    constexpr uint32_t P = mod::PRIMARY;
    struct Chord {
        uint16_t code;
        uint32_t modifiers;
    };
    struct Row {
        const char* what;
        std::u16string text;
        std::vector<Chord> chords;
        std::u16string typed;
        std::u16string shown;
        window::TextRange selection;
        std::optional<std::string> clipboard;  // what it holds after the row ("seed" before each)
        bool to_window = false;                 // the last chord reached the window
        bool type_first = false;                // typed before the chords
    };
    const std::vector<Row> rows = {
        {"shift+left twice", u"abc", {{key::LEFT, mod::SHIFT}, {key::LEFT, mod::SHIFT}}, u"", u"abc", {1, 2}, "seed"},
        {"shift+left then shift+right", u"abc", {{key::LEFT, mod::SHIFT}, {key::LEFT, mod::SHIFT}, {key::RIGHT, mod::SHIFT}},
         u"", u"abc", {2, 1}, "seed"},
        {"shift+home then typing", u"abc", {{key::HOME, mod::SHIFT}}, u"x", u"x", {1, 0}, "seed"},
        {"home then shift+end", u"abc", {{key::HOME, 0}, {key::END, mod::SHIFT}}, u"", u"abc", {0, 3}, "seed"},
        {"select all", u"abc", {{key::A, P}}, u"", u"abc", {0, 3}, "seed"},
        {"word left", u"ab cd", {{key::LEFT, P}}, u"", u"ab cd", {3, 0}, "seed"},
        {"word left twice", u"ab  cd", {{key::LEFT, P}, {key::LEFT, P}}, u"", u"ab  cd", {0, 0}, "seed"},
        {"word right from the start", u"ab cd", {{key::HOME, 0}, {key::RIGHT, P}}, u"", u"ab cd", {3, 0}, "seed"},
        {"word right selecting", u"ab cd", {{key::HOME, 0}, {key::RIGHT, P | mod::SHIFT}}, u"", u"ab cd", {0, 3}, "seed"},
        {"word backspace", u"ab cd", {{key::DELETE, P}}, u"", u"ab ", {3, 0}, "seed"},
        {"word delete", u"ab cd", {{key::HOME, 0}, {key::FORWARD_DELETE, P}}, u"", u"cd", {0, 0}, "seed"},
        {"undo the typing", u"ab", {{key::Z, P}}, u"cd", u"ab", {2, 0}, "seed", false, true},
        {"redo it", u"ab", {{key::Z, P}, {key::Z, P | mod::SHIFT}}, u"cd", u"abcd", {4, 0}, "seed", false, true},
        {"undo a word delete", u"ab cd", {{key::DELETE, P}, {key::Z, P}}, u"", u"ab cd", {5, 0}, "seed"},
        {"copy the selection", u"abc", {{key::LEFT, mod::SHIFT}, {key::C, P}}, u"", u"abc", {2, 1}, "c"},
        {"cut the selection", u"abc", {{key::HOME, mod::SHIFT}, {key::X, P}}, u"", u"", {0, 0}, "abc"},
        {"paste", u"ab", {{key::V, P}}, u"", u"abseed", {6, 0}, "seed"},
        {"paste over the selection", u"ab", {{key::A, P}, {key::V, P}}, u"", u"seed", {4, 0}, "seed"},
        {"other control chords are the window's", u"ab", {{key::Q, P}}, u"", u"ab", {2, 0}, "seed", true},
        {"super chords are the window's", u"ab", {{key::A, mod::COMMAND}}, u"", u"ab", {2, 0}, "seed", true},
    };
    auto editor = std::static_pointer_cast<HeadlessEditor>(window->create_editor(false));
    std::vector<std::u16string> asked;
    editor->on_should_change = [&](window::TextRange, const std::u16string& replacement) {
        asked.push_back(replacement);
        return true;
    };
    int changes = 0;
    editor->on_change = [&] { ++changes; };
    editor->focus();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        editor->set_text(row.text);
        editor->set_selection({uint32_t(row.text.size()), 0});
        host.clipboard().set_text("seed");
        asked.clear();
        changes = 0;
        const std::vector<Chord>& chords = row.chords;
        const bool type_first = row.type_first;
        if (type_first)
            for (char16_t c : row.typed) host.inject(*window, key_down(key::A, std::string(1, char(c))));
        for (const Chord& c : chords) {
            recorder.events.clear();
            host.inject(*window, key_down(c.code, {}, c.modifiers));
        }
        EXPECT_EQ(recorder.events.size(), row.to_window ? 1u : 0u);
        if (!type_first)
            for (char16_t c : row.typed) host.inject(*window, key_down(key::A, std::string(1, char(c))));
        EXPECT_EQ(editor->text(), row.shown);
        EXPECT_EQ(editor->selection(), row.selection);
        EXPECT_EQ(host.clipboard().text(), row.clipboard);
        // Every edit went by the change handler and was reported.
        EXPECT_EQ(size_t(changes), asked.size());
    }
    // A code-made text leaves nothing to undo.
    editor->set_text(u"ab");
    host.inject(*window, key_down(key::C, "c"));
    editor->set_text(u"xy");
    host.inject(*window, key_down(key::Z, {}, P));
    EXPECT_EQ(editor->text(), u"xy");
    // A refused paste leaves the text; the paste handler is asked first.
    bool paste_asked = false;
    editor->on_paste = [&] {
        paste_asked = true;
        return false;
    };
    host.inject(*window, key_down(key::V, {}, P));
    EXPECT_TRUE(paste_asked);
    EXPECT_EQ(editor->text(), u"xy");
    // Copy with nothing selected goes to the copy handler.
    bool copy_asked = false;
    editor->on_copy = [&] { return copy_asked = true; };
    host.inject(*window, key_down(key::C, {}, P));
    EXPECT_TRUE(copy_asked);
}

// A wheel notch scrolls as many lines as the desktop's setting says: 3 until it is changed.
TEST_F(HeadlessHostTest, AWheelNotchScrollsTheDesktopsLines) {
    EXPECT_EQ(host.wheel_scroll_lines(), 3);
    EXPECT_TRUE(host.inject_wheel(*window, {10, 20}, 0, 0, -2));
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].type, EventType::ScrollWheel);
    EXPECT_FALSE(recorder.events[0].precise_deltas);
    EXPECT_EQ(recorder.events[0].delta_y, -6);
    EXPECT_EQ(recorder.events[0].location, (geometry::Point{10, 20}));
    host.set_wheel_scroll_lines(5);
    EXPECT_TRUE(host.inject_wheel(*window, {10, 20}, 0, 1, 0));
    EXPECT_EQ(recorder.events.back().delta_x, 5);
}

TEST(KeysTest, KeySymbolsTranslateToDesktopKeyCodesAndBack) {
    struct Case {
        uint32_t keysym;
        uint16_t code;
    } cases[] = {
        {'a', window::key::A},
        {'A', window::key::A},
        {0xff0d, window::key::RETURN},
        {0xff1b, window::key::ESCAPE},
        {0xff51, window::key::LEFT},
        {0xff52, window::key::UP},
        {0xffff, window::key::FORWARD_DELETE},
        {0xff08, window::key::DELETE},
        {0xffbe, window::key::F1},
        {0xffc9, window::key::F12},
        {' ', window::key::SPACE},
        {0xff8d, window::key::KEYPAD_ENTER},
        {0xffeb, window::key::COMMAND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window::key_code_for_keysym(c.keysym), c.code) << std::hex << c.keysym;
    }
    EXPECT_EQ(window::keysym_for_key_code(window::key::Z), uint32_t('z'));
    EXPECT_FALSE(window::key_code_for_keysym(0x10000e9));
    EXPECT_EQ(window::modifier_for_keysym(0xffe9), window::modifier::OPTION);
    EXPECT_EQ(window::modifiers_for_x11_state(1 | 4 | 64),
              window::modifier::SHIFT | window::modifier::CONTROL | window::modifier::COMMAND);
}

}  // namespace
}  // namespace kiv_host::headless
