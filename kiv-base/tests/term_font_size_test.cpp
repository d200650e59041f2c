// The terminal's font size and line height on the widget stage: sizes past any sensible font, at or
// below zero, or not numbers at all never reach the font or the layout as they are. The rows and the
// text are laid out from sizes of 1 to 512 points, and a NaN gives the prop's default.

#include "kiv-base/term/term.h"

#include "kiv-base/testing/term_calls.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::term {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;

// A terminal of the given sizes filling a 480 × 216 frame; its resizes go to the notes.
WidgetStage::Build term_sized(float font_size, float line_height) {
    return [font_size, line_height](const Notes& notes) -> builder::ElNode {
        TerminalProps props = TerminalProps::initial();
        props.font_size = Prop<Points>(Points(font_size));
        props.line_height = Prop<Points>(Points(line_height));
        return builder::View()
            .app_class(SharedString("w-[480px] h-[216px]"))
            .child(component::ComponentElement<Terminal>(std::move(props))
                       .app_class(SharedString("w-full h-full"))
                       .on_event(builder::Listener<TerminalEvent>::of_event([notes](const TerminalEvent& e) {
                           if (e.kind == TerminalEvent::Kind::Resize) notes.add(fmt::format("resize {}x{}", e.cols, e.rows));
                       }))
                       .into_element())
            .into_element();
    };
}

// The last grid size the terminal reported.
std::string term_last_resize(const WidgetStage& stage) {
    const auto notes = stage.notes();
    return notes.empty() ? std::string() : notes.back();
}

TEST(TermFontSize, NoSizeLaysOutAnInfiniteOrAbsurdLength) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // The grid the defaults (13 and 18 points) give, which a NaN must give too.
    WidgetStage plain(term_sized(13, 18), {.width = 480, .height = 216});
    ASSERT_TRUE(plain.started()) << plain.listing();
    kiv_base::testing::terminal_call(plain, "write", {kiv_core::element::Json(std::string("hello"))});
    const std::string plain_grid = term_last_resize(plain);
    ASSERT_FALSE(plain_grid.empty());

    const struct {
        const char* name;
        float font_size, line_height;
        bool as_default;
    } cases[] = {
        {"NaN", nan, nan, true},
        {"infinite", inf, inf, false},
        {"a billion", 1e9f, 1e9f, false},
        {"below zero", -40, -40, false},
        {"zero", 0, 0, false},
        {"the largest float", std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetStage stage(term_sized(c.font_size, c.line_height), {.width = 480, .height = 216});
        ASSERT_TRUE(stage.started()) << stage.listing();
        kiv_base::testing::terminal_call(stage, "write", {kiv_core::element::Json(std::string("hello"))});
        ASSERT_TRUE(stage.change([] {}));
        const std::string grid = term_last_resize(stage);
        EXPECT_FALSE(grid.empty()) << stage.listing();
        if (c.as_default) {
            EXPECT_EQ(grid, plain_grid);
        }
        // Every shown view stays finite and no larger than a row of the largest font could make it
        // (the list parks the rows it keeps for reuse far off, hidden).
        for (const auto& v : stage.views()) {
            if (v.hidden) continue;
            const auto& f = v.frame;
            for (const double n : {f.x, f.y, f.width, f.height}) EXPECT_TRUE(std::isfinite(n)) << stage.listing();
            EXPECT_LE(f.height, 1024.0) << stage.listing();
            EXPECT_LE(f.width, 8192.0) << stage.listing();
            EXPECT_LE(std::abs(f.y), 8192.0) << stage.listing();
        }
    }
}

}  // namespace
}  // namespace kiv_base::term
