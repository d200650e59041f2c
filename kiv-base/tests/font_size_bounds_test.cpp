// Font sizes past any sense on the widget stage: the components that take a font size as a number
// (the data table, the code editor and the diff view) given one that is huge, infinite, negative or not a number,
// as a script can pass it, lay out nothing of infinite or absurd size: every mounted frame is finite
// and the table's header title stays in its row.

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/diff_stage_support.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/data_table_grid_support.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::font_size_bounds_test {
namespace {

using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;
using kiv_core::element::SharedString;
using kiv_core::geometry::Points;

// The sizes a script can give: a number past every font, the infinities of a too-large float, a
// negative size, zero and NaN.
const float BAD_SIZES[] = {1e38f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           -12.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()};

// No frame is non-finite or absurdly far or large (a 512-point font at most, in a 400-point window).
std::string first_bad_frame(const std::vector<WidgetView>& views) {
    constexpr double FAR = 100'000;
    for (const WidgetView& v : views) {
        const auto& f = v.frame;
        for (const double n : {double(f.x), double(f.y), double(f.width), double(f.height)})
            if (!std::isfinite(n) || std::fabs(n) > FAR)
                return fmt::format("#{} {},{} {}x{} \"{}\"", v.id, f.x, f.y, f.width, f.height, v.text);
    }
    return "";
}

struct Component {
    const char* name;
    std::function<WidgetStage::Build(float)> build;
    // What else must hold of the views (empty when all is well).
    std::function<std::string(const WidgetStage&)> check;
};

TEST(FontSizeBounds, NoComponentLaysOutAnInfiniteOrAbsurdLengthFromItsFontSize) {
    const Component components[] = {
        {"data table",
         [](float size) {
             data_table::grid_support::Grid g;
             g.more = [size](data_table::DataTableProps& props) {
                 props.font_size = Prop<Points>(Points(size));
                 props.row_header = Prop<std::optional<bool>>(true);
             };
             return g.build();
         },
         [](const WidgetStage& stage) -> std::string {
             // At 512 points the row numbers may take the whole width, and no title shows.
             const auto head = data_table::grid_support::find(stage.views(), "head:name");
             if (!head) return "";
             // A shown title's text stays about its cell of the header row.
             for (const WidgetView& v : stage.views())
                 if (v.text == "Name" && (v.frame.y < head->frame.y - 600 || v.frame.y > head->frame.y + 600))
                     return fmt::format("the title's text at y {}", v.frame.y);
             return "";
         }},
        {"code editor",
         [](float size) -> WidgetStage::Build {
             return [size](const Notes&) {
                 editor::EditorProps props = editor::EditorProps::initial();
                 props.default_value = Prop<std::optional<SharedString>>(SharedString("one\ntwo"));
                 props.font_size = Prop<Points>(Points(size));
                 return kiv_core::element::builder::View()
                     .child(ComponentElement<editor::Editor>(std::move(props)).app_class(SharedString("w-[300px] h-[160px]")))
                     .into_element();
             };
         },
         [](const WidgetStage&) { return std::string(); }},
        {"diff view",
         [](float size) {
             diff::testing::DvPage page;
             page.old_text = SharedString("one\ntwo\n");
             page.new_text = SharedString("one\nthree\n");
             page.width = 360;
             page.adjust = [size](diff::DiffViewProps& props) { props.font_size = Prop<Points>(Points(size)); };
             return page.build();
         },
         [](const WidgetStage&) { return std::string(); }},
    };
    for (const Component& c : components) {
        for (const float size : BAD_SIZES) {
            SCOPED_TRACE(fmt::format("{} with fontSize {}", c.name, size));
            WidgetStage stage(c.build(size), {.width = 400, .height = 280});
            ASSERT_TRUE(stage.started());
            EXPECT_EQ(first_bad_frame(stage.views()), "") << stage.listing();
            EXPECT_EQ(c.check(stage), "");
        }
    }
}

}  // namespace
}  // namespace kiv_base::font_size_bounds_test
