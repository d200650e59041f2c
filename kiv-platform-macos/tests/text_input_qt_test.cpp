// A text input on a real desktop (a private X server): the input method's composition reaches the
// engine through the desktop's own editor widget.

#include "kiv-platform-macos/text_input/state.h"

#include "kiv-core/mount/records.h"
#include "kiv-host/qt/qt_host.h"
#include "kiv-host/qt/qt_test_support.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "surface_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace t = kiv_host::qt::testing;
namespace item = kiv_core::mount::item;
using kiv_core::ops::EventKind;

TEST(TextInputQt, ACompositionThroughTheDesktopsEditorIsReported) {
    if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
    kiv_host::qt::QtHost host;
    kiv_host::window::WindowOptions options;
    options.content_rect = {60, 60, 300, 200};
    auto window = host.create_window(options);
    window->order_front(true);
    auto surface = TestSurface::make(300, 200, false);
    surface->root->attach_to_window(window.get());

    kiv_core::mount::EventSet events;
    for (auto k : {EventKind::ChangeText, EventKind::KeyPress, EventKind::CompositionChange}) events.set(k, true);
    surface->apply({{item::Create{2, uint8_t(view::ViewKind::Input), kiv_core::ops::Tag::Input},
                     item::Insert{std::nullopt, 1, 2}, item::Frame{10, 20, 200, 30, 2}, item::Listeners{events, 2},
                     item::InputConfig{std::make_shared<const kiv_core::mount::InputConfig>(), 2}}});
    auto state = text_input::state_of(*surface->view(2));
    auto editor = state->editor.view->host();
    ASSERT_TRUE(editor);
    text_input::focus(*surface->view(2));
    ASSERT_TRUE(t::pump_until([&] { return editor->focused() && t::focus_widget(); }));
    surface->events.clear();
    surface->payloads.clear();

    t::send_composition(t::focus_widget(), "ni");
    t::send_composition(t::focus_widget(), "", "\xE4\xBD\xA0");  // 你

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
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "onCompositionChange Fields {composing: true, text: \"ni\"}",
                         "onChangeText \"ni\" #1",
                         "onKeyPress Fields {key: \"\xE4\xBD\xA0\"}",
                         "onChangeText \"\xE4\xBD\xA0\" #2",
                         "onCompositionChange Fields {composing: false, text: \"\"}",
                     }));
    EXPECT_EQ(editor->text(), u"\u4F60");

    surface->root->attach_to_window(nullptr);
    window->close();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
