// The desktop's modifiers on the application stage: Ctrl is the primary modifier (it selects all of
// and copies the pointer's text selection; Super does not), and a Ctrl-click is a click holding
// Control, not the secondary click it is on a one-button mouse.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/style/parse.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using kiv_core::element::SharedString;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;
using kiv_host::window::EventType;

// A selectable line of text over a box that tells the last press or context menu it heard.
struct ModifiersPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::ModifiersPage";
    static builder::ElNode view(Props&, uint32_t) {
        auto heard = kiv_core::element::reactive::signal(SharedString("nothing"));
        return builder::View()
            .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexGrow, 1); })
            .bg(AdaptiveColor::rgb(0xffffff, 0xffffff))
            .child(builder::Text(SharedString("hello world")).selectable(true).h(30))
            .child(builder::View()
                       .w(160)
                       .h(60)
                       .bg(AdaptiveColor::rgb(0xd0d8f0, 0xd0d8f0))
                       .on_press([heard](const kiv_core::ops::PressEvent& e) {
                           heard.set(SharedString(e.modifiers.control ? "press holding control" : "press"));
                       })
                       .on_context_menu([heard] { heard.set(SharedString("context menu")); })
                       .child(builder::Text([heard] { return heard.get(); })));
    }
};

StageOptions modifiers_window() {
    StageOptions options;
    options.width = 320;
    options.height = 200;
    return options;
}

std::string clipboard_text(AppStage& stage) {
    auto bytes = stage.services().clipboard.read(kiv_host::system::TEXT_TYPE);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

kiv_host::window::Event pointer(EventType type, double x, double y, uint32_t modifiers = 0) {
    kiv_host::window::Event e;
    e.type = type;
    e.location = {x, y};
    e.modifier_flags = modifiers;
    e.click_count = 1;
    e.button_number = type == EventType::RightMouseDown || type == EventType::RightMouseUp ? 1 : 0;
    e.pressed_buttons = type == EventType::LeftMouseUp || type == EventType::RightMouseUp ? 0
                        : type == EventType::RightMouseDown                              ? 2
                                                                                         : 1;
    return e;
}

TEST(DesktopModifiersStage, ThePrimaryModifierSelectsAllAndCopiesThePointersSelection) {
    AppStage stage(component::Root::of<ModifiersPage>([] { return component::NoProps{}; }), modifiers_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto line = stage.find_text("hello world");
    ASSERT_TRUE(line) << stage.listing();
    const double y = line->frame.y + line->frame.height / 2;
    // A double click selects the first word.
    for (int count : {1, 2}) {
        auto down = pointer(EventType::LeftMouseDown, line->frame.x + 8, y);
        down.click_count = count;
        ASSERT_TRUE(stage.send(down));
        auto up = pointer(EventType::LeftMouseUp, line->frame.x + 8, y);
        up.click_count = count;
        ASSERT_TRUE(stage.send(up));
    }

    struct Case {
        const char* name;
        uint16_t code;
        const char* characters;
        uint32_t modifiers;
        std::string clipboard;
    };
    const std::vector<Case> cases = {
        {"Super+C copies nothing", key::C, "c", mod::COMMAND, ""},
        {"Ctrl+C copies the selection", key::C, "c", mod::CONTROL, "hello"},
        {"Super+A selects nothing more", key::A, "a", mod::COMMAND, "hello"},
        {"Ctrl+A selects the whole text", key::A, "a", mod::CONTROL, "hello"},
        {"Ctrl+C then copies all of it", key::C, "c", mod::CONTROL, "hello world"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(stage.key(c.code, c.characters, c.modifiers)) << c.name;
        EXPECT_EQ(clipboard_text(stage), c.clipboard) << c.name;
    }
}

TEST(DesktopModifiersStage, AControlClickIsAClickHoldingControlAndNoSecondaryClick) {
    AppStage stage(component::Root::of<ModifiersPage>([] { return component::NoProps{}; }), modifiers_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto box = stage.find_text("nothing");
    ASSERT_TRUE(box) << stage.listing();
    const double x = box->frame.x + 20, y = box->frame.y + 5;
    struct Case {
        const char* name;
        EventType down, up;
        uint32_t modifiers;
        const char* heard;
    };
    const std::vector<Case> cases = {
        {"a Control-click", EventType::LeftMouseDown, EventType::LeftMouseUp, mod::CONTROL, "press holding control"},
        {"a right click", EventType::RightMouseDown, EventType::RightMouseUp, 0, "context menu"},
        {"a plain click", EventType::LeftMouseDown, EventType::LeftMouseUp, 0, "press"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(stage.send(pointer(c.down, x, y, c.modifiers))) << c.name;
        ASSERT_TRUE(stage.send(pointer(c.up, x, y, c.modifiers))) << c.name;
        EXPECT_TRUE(stage.find_text(c.heard)) << c.name << "\n" << stage.listing();
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
