// A bound inline style of one background colour through the engine: when only that colour changes,
// the node ends with the view record and sends the mount items a tree built with the new colour
// from the start shows, whatever class rules lie under the inline style.

#include "kiv-core/classes/style_types.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

using element::builder::Position;
using element::builder::View;
using element::reactive::Signal;
using ::kiv_core::style::Color;
using ::kiv_core::style::StyleDecl;
using ::kiv_core::style::StyleKey;

// An inline style declaring the background `rgba` alone, or with an opacity after it.
element::builder::Style background_style(uint32_t rgba, bool with_opacity = false) {
    std::vector<StyleDecl> decls{
        StyleDecl::value_of(StyleKey::BackgroundColor, ::kiv_core::classes::color_value(Color(rgba)))};
    if (with_opacity) {
        // The patch is held while its declarations are read: they live in it.
        const auto opacity = testing::CoreHarness::patch_of({{"opacity", ::kiv_core::style::StyleValue::num(0.5)}});
        for (const StyleDecl& d : opacity->decls()) decls.push_back(d);
    }
    return element::builder::Style::from_decls(decls);
}

// The inline style a cell binds: a background colour, and an opacity after it when asked.
struct CellInline {
    uint32_t rgba = 0x07C160FF;
    bool with_opacity = false;
    bool operator==(const CellInline&) const = default;
};

// A host node (#2, made by a script) under the root; a row instance renders a row of cells on it.
// Each cell is a fixed 10 × 10 view with its class string and the inline style of `colour`; the
// first cell is #3.
class CellStage {
public:
    testing::CoreHarness h;
    std::optional<Signal<CellInline>> colour;
    std::vector<const char*> classes;

    CellStage(CellInline first, std::vector<const char*> cell_classes) : classes(std::move(cell_classes)) {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        colour = element::reactive::signal(first);
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const element::builder::Position&) {
                View row = View().flex_row();
                for (const char* cls : classes) {
                    Signal<CellInline> c = *colour;
                    View cell = View().w(10).h(10);
                    if (cls) cell = std::move(cell).app_class(SharedString(cls));
                    row = std::move(row).child(std::move(cell).inline_style(
                        [c] { return background_style(c.get().rgba, c.get().with_opacity); }));
                }
                return std::move(row).into_element();
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        h.core.render_components();
        h.commit();
    }
    // Sets the colour, applies what it queued and commits; the batch's listing.
    std::string set(CellInline next) {
        {
            auto entered = h.core.comps().runtime.enter();
            colour->set(next);
        }
        h.core.render_components();
        return h.commit();
    }
    const ::kiv_core::style::ViewStyle& shown(uint32_t id) { return *h.node(id).view_style; }
    // The node of the row's `i`th cell.
    uint32_t cell(size_t i) { return h.core.node(h.node(2).children.at(i)).id; }
    // The view record the last batch sent for the node, if it sent one.
    std::optional<::kiv_core::style::ViewStyle> sent(uint32_t id) {
        std::optional<::kiv_core::style::ViewStyle> out;
        for (const auto& item : h.sink.last().items)
            if (const auto* v = std::get_if<mount::item::ViewStyle>(&item); v && v->id == id && v->style)
                out = *v->style;
        return out;
    }
};

struct RecolourCase {
    const char* name;
    const char* classes;  // the cell's class string, or none
    uint32_t from;
    uint32_t to;
};

class Recoloured : public ::testing::TestWithParam<RecolourCase> {};

// A changed colour ends as a tree built with it shows, and sends the view record such a tree's
// first batch sent for the cell.
TEST_P(Recoloured, AsATreeBuiltWithTheNewColour) {
    const RecolourCase& c = GetParam();
    CellStage changed({c.from}, {c.classes});
    const ::kiv_core::style::ViewStyle before = changed.shown(3);
    const std::string batch = changed.set({c.to});
    CellStage fresh({c.to}, {c.classes});
    const ::kiv_core::style::ViewStyle& wanted = fresh.shown(3);
    EXPECT_EQ(changed.shown(3), wanted);
    // What a fresh tree's first batch sends for the cell is the record it shows.
    if (const auto first = fresh.sent(3)) {
        EXPECT_EQ(*first, wanted);
    }
    if (wanted == before) {
        EXPECT_EQ(batch, "") << "a colour that shows as the old one sends nothing";
    } else {
        const uint32_t rgba = wanted.background_color.value;
        EXPECT_EQ(batch, fmt::format("ViewStyle #3{}\n", rgba ? fmt::format(" background {:08x}", rgba) : ""));
        EXPECT_EQ(changed.sent(3), wanted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, Recoloured,
    ::testing::Values(RecolourCase{"Plain", nullptr, 0x07C160FF, 0x2E7BE6FF},
                      RecolourCase{"HalfTransparent", nullptr, 0x07C160FF, 0x2E7BE680},
                      RecolourCase{"ToTransparent", nullptr, 0x07C160FF, 0x00000000},
                      RecolourCase{"FromTransparent", nullptr, 0x00000000, 0x2E7BE6FF},
                      RecolourCase{"TheSameColour", nullptr, 0x07C160FF, 0x07C160FF},
                      // The inline style lies over the class rules' background and beside their
                      // other declarations.
                      RecolourCase{"OverAClassBackground", "bg-[#ff0000] rounded opacity-50", 0x07C160FF,
                                   0x2E7BE6FF},
                      // An important rule lies over the inline style: the cell stays red.
                      RecolourCase{"UnderAnImportantBackground", "!bg-[#ff0000]", 0x07C160FF, 0x2E7BE6FF},
                      // A border in the current colour, which the cell's own text colour gives.
                      RecolourCase{"WithBorderInCurrentColour", "border-2 border-current text-[#123456]",
                                   0x07C160FF, 0x2E7BE6FF}),
    [](const auto& info) { return std::string(info.param.name); });

// Cells whose rules take the short way and one whose important rule sends it the whole way: alike
// but for that rule, they end alike and send alike after every change, also when the inline style
// gains and loses a declaration beside the background on the way.
TEST(RecolouredCells, EndAndSendAsACellRestyledTheWholeWay) {
    CellStage s({0x07C160FF}, {"w-[10px]", "!w-[10px]"});
    const std::vector<CellInline> steps{{0x2E7BE6FF}, {0x2E7BE6FF, true}, {0x07C160FF}, {0x11223344},
                                        {0x11223344}, {0x00000000}, {0xFFFFFFFF}};
    const uint32_t short_way = s.cell(0), whole_way = s.cell(1);
    for (const CellInline& step : steps) {
        SCOPED_TRACE(fmt::format("{:08x}{}", step.rgba, step.with_opacity ? " with opacity" : ""));
        const std::string batch = s.set(step);
        EXPECT_EQ(s.shown(short_way), s.shown(whole_way));
        EXPECT_EQ(s.sent(short_way), s.sent(whole_way)) << batch;
        // The batch holds the two cells' view records and nothing else.
        size_t shorts = 0, wholes = 0;
        for (const auto& item : s.h.sink.last().items) {
            const auto* v = std::get_if<mount::item::ViewStyle>(&item);
            ASSERT_NE(v, nullptr) << batch;
            shorts += v->id == short_way;
            wholes += v->id == whole_way;
        }
        EXPECT_EQ(shorts, wholes) << batch;
        CellStage fresh(step, {"w-[10px]", "!w-[10px]"});
        EXPECT_EQ(s.shown(short_way), fresh.shown(fresh.cell(0)));
    }
}

}  // namespace
}  // namespace kiv_core::core::components
