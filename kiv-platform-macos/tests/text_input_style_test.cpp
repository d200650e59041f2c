// The text style a native input shows, from the engine to the editor: the engine assembles the
// node's font, colour, alignment, writing direction and placeholder colour into the record that
// configures the input, and the platform's input takes them on.

#include "surface_support.h"

#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-platform-macos/text_input/state.h"
#include "kiv-platform-macos/text_input/text_input.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace kt = kiv_core::testing;

// The text settings a style gives, as the style engine resolves them from declarations.
struct Text {
    std::optional<float> font_size;
    std::optional<uint32_t> color, placeholder;
    uint8_t align = 0xFF;  // absent
    bool physical = false;
    std::optional<bool> rtl;
};

kiv_core::style::Style style_of(const Text& t, float width, float height) {
    auto s = kt::CoreHarness::sized(width, height);
    s.text.font_size = t.font_size;
    if (t.color) s.text.color = kiv_core::style::Color(*t.color);
    if (t.placeholder) s.text.placeholder_color = kiv_core::style::Color(*t.placeholder);
    s.text.text_align = t.align;
    s.text.text_align_physical = t.physical;
    s.direction = t.rtl;
    return s;
}

// A form (2) holding one input (3), styled as given; the record the engine sent for the input.
const kiv_core::mount::InputConfig* sent_config(kt::CoreHarness& h, const Text& form, const Text& input) {
    h.view(2, 1, 300, 100);
    h.create(3, kiv_core::ops::Tag::Input);
    h.insert(2, 3);
    h.style(2, style_of(form, 300, 100));
    h.style(3, style_of(input, 200, 30));
    h.prop(3, kiv_core::ops::prop::Placeholder{"Name"});
    h.commit();
    const kiv_core::mount::InputConfig* found = nullptr;
    for (const auto& item : h.sink.last().items)
        if (auto* c = std::get_if<kiv_core::mount::item::InputConfig>(&item); c && c->id == 3)
            found = c->config.get();
    return found;
}

TEST(InputTextStyle, TheEngineSendsTheFontColourAlignmentAndPlaceholderColour) {
    const uint32_t BLACK = 0x000000FF, RED = 0xFF0000FF, GREEN = 0x00FF00FF;
    constexpr uint8_t START = 1, CENTER = 2, RIGHT = 3;
    struct Case {
        const char* name;
        Text form, input;
        float font_size;
        uint32_t color;
        std::optional<uint32_t> placeholder;
        uint8_t align;
        bool rtl;
    };
    const Case cases[] = {
        {"nothing set: the defaults", {}, {}, 14, BLACK, std::nullopt, 0, false},
        {"the input's own font and colours",
         {},
         {.font_size = 20, .color = RED, .placeholder = GREEN},
         20,
         RED,
         GREEN,
         0,
         false},
        {"colour and alignment inherited from the form",
         {.color = RED, .align = CENTER},
         {},
         14,
         RED,
         std::nullopt,
         CENTER,
         false},
        {"the input's alignment wins over the form's",
         {.align = CENTER},
         {.align = RIGHT, .physical = true},
         14,
         BLACK,
         std::nullopt,
         RIGHT,
         false},
        {"right to left: start is the right side",
         {.rtl = true},
         {.align = START},
         14,
         BLACK,
         std::nullopt,
         RIGHT,
         true},
        {"right to left: a physical left stays left",
         {.rtl = true},
         {.align = START, .physical = true},
         14,
         BLACK,
         std::nullopt,
         START,
         true},
    };
    for (const auto& c : cases) {
        kt::CoreHarness h;
        const auto* config = sent_config(h, c.form, c.input);
        ASSERT_TRUE(config) << c.name;
        EXPECT_EQ(config->style.font_size, c.font_size) << c.name;
        EXPECT_EQ(config->style.color.value, c.color) << c.name;
        EXPECT_EQ(config->placeholder_color, c.placeholder) << c.name;
        EXPECT_EQ(config->text_align, c.align) << c.name;
        EXPECT_EQ(config->right_to_left, c.rtl) << c.name;
        EXPECT_EQ(config->placeholder, "Name") << c.name;
    }
}

TEST(InputTextStyle, ThePlatformsInputTakesOnWhatTheEngineSent) {
    kt::CoreHarness h;
    sent_config(h, {.align = 2}, {.font_size = 18, .color = 0xFF000080});
    auto surface = TestSurface::make();
    surface->apply(h.sink.last());
    auto view = surface->view(3);
    ASSERT_TRUE(view);
    auto state = text_input::state_of(*view);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->config.style.font_size, 18);
    EXPECT_EQ(state->config.text_align, 2);
    EXPECT_EQ(state->text_color(), 0xFF000080u);
    // Without a colour of its own the placeholder is the text colour at half its alpha.
    EXPECT_EQ(state->placeholder_color(), 0xFF000040u);
    EXPECT_EQ(state->config.placeholder, "Name");

    // A restyle sends the record again with the new style.
    h.style(3, style_of({.font_size = 24, .placeholder = 0x00FF00FF}, 200, 30));
    h.commit();
    surface->apply(h.sink.last());
    EXPECT_EQ(state->config.style.font_size, 24);
    EXPECT_EQ(state->placeholder_color(), 0x00FF00FFu);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
