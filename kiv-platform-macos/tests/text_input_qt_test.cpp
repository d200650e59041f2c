// A text input on a real desktop (a private X server): the input method's composition reaches the
// engine through the desktop's own editor widget.

#include "kiv-platform-macos/text_input/state.h"

#include "kiv-core/mount/records.h"
#include "kiv-host/qt/qt_host.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "surface_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <initializer_list>

namespace kiv_platform_macos::testing {
namespace {

namespace t = kiv_host::qt::testing;
namespace item = kiv_core::mount::item;
using kiv_core::ops::EventKind;

// A Qt window showing one input node (id 2) of that configuration, focused.
struct QtScene {
    explicit QtScene(kiv_core::mount::InputConfig config, std::initializer_list<EventKind> kinds) {
        kiv_host::window::WindowOptions options;
        options.content_rect = {60, 60, 300, 200};
        window = host.create_window(options);
        window->order_front(true);
        surface->root->attach_to_window(window.get());
        kiv_core::mount::EventSet events;
        for (auto k : kinds) events.set(k, true);
        surface->apply({{item::Create{2, uint8_t(view::ViewKind::Input), kiv_core::ops::Tag::Input},
                         item::Insert{std::nullopt, 1, 2}, item::Frame{10, 20, 200, 60, 2}, item::Listeners{events, 2},
                         item::InputConfig{std::make_shared<const kiv_core::mount::InputConfig>(config), 2}}});
        editor = text_input::state_of(*surface->view(2))->editor.view->host();
        text_input::focus(*surface->view(2));
    }
    ~QtScene() {
        surface->root->attach_to_window(nullptr);
        window->close();
    }
    // The events posted since the last call.
    std::vector<std::string> posted() {
        std::vector<std::string> lines;
        for (size_t i = 0; i < surface->events.size(); ++i) {
            const auto& p = surface->payloads[i];
            std::string detail;
            if (auto* text = p.get_if<kiv_core::ops::payload::TextInput>())
                detail = fmt::format("\"{}\" #{}", text->text, text->revision);
            else
                detail = kiv_core::ops::debug_text(p);
            lines.push_back(fmt::format("{} {}", kiv_core::ops::prop_name(surface->events[i].second), detail));
        }
        surface->events.clear();
        surface->payloads.clear();
        return lines;
    }

    kiv_host::qt::QtHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window;
    std::shared_ptr<TestSurface> surface = TestSurface::make(300, 200, false);
    std::shared_ptr<kiv_host::window::NativeEditor> editor;
};

TEST(TextInputQt, ACompositionThroughTheDesktopsEditorIsReported) {
    if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
    QtScene s({}, {EventKind::ChangeText, EventKind::KeyPress, EventKind::CompositionChange});
    ASSERT_TRUE(s.editor);
    ASSERT_TRUE(t::pump_until([&] { return s.editor->focused() && t::focus_widget(); }));
    s.posted();

    t::send_composition(t::focus_widget(), "ni");
    t::send_composition(t::focus_widget(), "", "\xE4\xBD\xA0");  // 你

    EXPECT_EQ(s.posted(), (std::vector<std::string>{
                              "onCompositionChange Fields {composing: true, text: \"ni\"}",
                              "onChangeText \"ni\" #1",
                              "onKeyPress Fields {key: \"\xE4\xBD\xA0\"}",
                              "onChangeText \"\xE4\xBD\xA0\" #2",
                              "onCompositionChange Fields {composing: false, text: \"\"}",
                          }));
    EXPECT_EQ(s.editor->text(), u"\u4F60");
}

TEST(TextInputQt, TypedKeysPassTheLengthLimitAndShiftReturnBreaksTheLine) {
    if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
    kiv_core::mount::InputConfig config;
    config.multiline = true;
    config.max_length = 4;
    config.submit_behavior = uint8_t(kiv_core::ops::SubmitBehavior::Submit);
    QtScene s(config, {EventKind::SubmitEditing, EventKind::KeyPress});
    ASSERT_TRUE(s.editor);
    ASSERT_TRUE(t::pump_until([&] { return s.editor->focused() && t::focus_widget(); }));
    t::type_text(t::focus_widget(), "ab");
    t::send_key(t::focus_widget(), true, t::RETURN, true);
    t::type_text(t::focus_widget(), "cd");
    t::send_key(t::focus_widget(), true, t::RETURN);
    EXPECT_EQ(s.editor->text(), u"ab\nc");
    // The refused "d" reports nothing; changes of the text are always reported.
    EXPECT_EQ(s.posted(), (std::vector<std::string>{
                              "onKeyPress Fields {key: \"a\"}", "onChangeText \"a\" #1",
                              "onKeyPress Fields {key: \"b\"}", "onChangeText \"ab\" #2",
                              "onKeyPress Fields {key: \"Enter\"}", "onChangeText \"ab\n\" #3",
                              "onKeyPress Fields {key: \"c\"}", "onChangeText \"ab\nc\" #4",
                              "onKeyPress Fields {key: \"Enter\"}", "onSubmitEditing \"ab\nc\" #4"}));
}

// A click on the desktop's editor widget goes to the widget (caret, focus) and on to the window, so
// the input's node hears it as its own press.
TEST(TextInputQt, AClickOnTheEditorWidgetIsAlsoTheInputsPress) {
    if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
    QtScene s({}, {EventKind::PressDown, EventKind::PressUp, EventKind::Press});
    auto input = input::Input::create(s.surface);
    s.window->set_delegate(input.get());
    ASSERT_TRUE(s.editor);
    ASSERT_TRUE(t::pump_until([&] { return s.editor->focused() && t::focus_widget(); }));
    s.posted();
    QWidget* widget = t::focus_widget();
    t::send_mouse(widget, t::MouseAction::Press, 20, 10);
    t::send_mouse(widget, t::MouseAction::Release, 20, 10);
    std::vector<std::string> kinds;
    for (const std::string& line : s.posted()) kinds.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(kinds, (std::vector<std::string>{"onPressIn", "onPressOut", "onPress"}));
    EXPECT_TRUE(s.editor->focused());
    s.window->set_delegate(nullptr);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
