// The table parts: their props and roles, and a table with a caption, a header, a body and a footer
// as the user sees it on the widget stage.

#include "kiv-base/table/table.h"

#include "kiv-base/tests/controls_support.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::table {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::component::ComponentSpec;
using kiv_core::element::reactive::Signal;
using kiv_core::ops::AccessibilityRole;
using Names = std::vector<std::string>;

TEST(TableRecords, OnlyTheTableTakesALabel) {
    TsTypes types;
    EXPECT_EQ(kiv_base::testing::row_names(TableProps::spec(types)), (Names{"accessibilityLabel", "children"}));
    EXPECT_EQ(kiv_base::testing::row_names(TablePartProps::spec(types)), Names{"children"});
    EXPECT_TRUE(ComponentSpec::of<TableCaption>()->takes_children());
    EXPECT_TRUE(ComponentSpec::of<Table>()->events.empty());

    reactive::Runtime rt;
    auto entered = rt.enter();
    auto owner = reactive::create_root([] {
        using kiv_core::element::call::AnyValue;
        TableProps table = TableProps::initial();
        EXPECT_EQ(table.set("accessibilityLabel", AnyValue::of(std::optional<SharedString>(SharedString("Prices")))), true);
        EXPECT_EQ(table.set("accessibilityLabel", std::nullopt), true);
        EXPECT_FALSE(table.accessibility_label.get_untracked());
        EXPECT_EQ(table.set("caption", std::nullopt).error().message(), "unknown prop `caption`");
        TablePartProps cell = TablePartProps::initial();
        EXPECT_EQ(cell.set("accessibilityLabel", std::nullopt).error().message(), "unknown prop `accessibilityLabel`");
    });
    owner.dispose();
}

template <class C>
builder::ElNode part(std::vector<builder::ElNode> children, const char* classes = nullptr) {
    builder::ElNode element = ComponentElement<C>(TablePartProps::initial()).into_element();
    if (classes) element = builder::View().app_class(SharedString(classes)).child(std::move(element)).into_element();
    builder::ElNode& holder = classes ? element.children.back() : element;
    for (auto& c : children) holder.children.push_back(std::move(c));
    return element;
}

builder::ElNode text(const char* t, const char* classes = "w-24 px-2 py-1 text-sm text-[#1e293b]") {
    return builder::View().app_class(SharedString(classes)).child(builder::Text(SharedString(t))).into_element();
}

template <class C>
builder::ElNode cells(std::vector<const char*> texts) {
    std::vector<builder::ElNode> out;
    for (const char* t : texts) out.push_back(part<C>({text(t)}));
    return part<TableRow>(std::move(out));
}

TEST(TableParts, RolesMarkTheTableAndItsCaptionAndFooterShow) {
    auto label = std::make_shared<std::optional<Signal<std::optional<SharedString>>>>();
    WidgetStage stage(
        [label](const Notes&) -> builder::ElNode {
            auto name = Signal<std::optional<SharedString>>::new_(std::nullopt);
            *label = name;
            TableProps props = TableProps::initial();
            props.accessibility_label = Prop<std::optional<SharedString>>(reactive::reactive_of<std::optional<SharedString>>(name));
            builder::ElNode table = ComponentElement<Table>(std::move(props)).into_element();
            table.children.push_back(part<TableCaption>({text("Fruit prices", "px-2 py-1 text-xs text-[#64748b]")}));
            table.children.push_back(part<TableHeader>({cells<TableHead>({"Fruit", "Price"})}, "bg-[#e2e8f0]"));
            table.children.push_back(part<TableBody>({cells<TableCell>({"Apple", "1.20"}), cells<TableCell>({"Pear", "0.90"})}));
            table.children.push_back(part<TableFooter>({cells<TableCell>({"Total", "2.10"})}, "border-t border-[#94a3b8]"));
            return builder::View().test_id("table").child(std::move(table)).into_element();
        },
        {.width = 240, .height = 160});
    ASSERT_TRUE(stage.started()) << stage.listing();

    std::vector<AccessibilityRole> roles;
    std::optional<WidgetView> table_view;
    for (const WidgetView& v : stage.views()) {
        if (v.access.role == AccessibilityRole::None) continue;
        roles.push_back(v.access.role);
        if (v.access.role == AccessibilityRole::Table) table_view = v;
    }
    using R = AccessibilityRole;
    EXPECT_EQ(roles, (std::vector<R>{R::Table, R::Rowgroup, R::Row, R::Columnheader, R::Columnheader, R::Rowgroup, R::Row,
                                     R::Cell, R::Cell, R::Row, R::Cell, R::Cell, R::Rowgroup, R::Row, R::Cell, R::Cell}))
        << stage.listing();
    ASSERT_TRUE(table_view);
    EXPECT_FALSE(table_view->access.label);

    // A row lays its cells side by side; the groups stack.
    const auto frames = stage.views();
    std::vector<WidgetView> cells_seen;
    for (const WidgetView& v : frames)
        if (v.access.role == R::Cell) cells_seen.push_back(v);
    ASSERT_EQ(cells_seen.size(), 6u);
    EXPECT_EQ(cells_seen[0].frame.y, cells_seen[1].frame.y);
    EXPECT_LT(cells_seen[0].frame.x, cells_seen[1].frame.x);
    EXPECT_LT(cells_seen[0].frame.y, cells_seen[2].frame.y);
    auto shot = stage.matches("table_caption_footer");
    EXPECT_TRUE(shot) << shot.message;

    // The label follows its cell without a rebuild, and goes again.
    auto name = **label;
    ASSERT_TRUE(stage.change([name] { name.set(SharedString("Prices")); }));
    for (const WidgetView& v : stage.views()) {
        if (v.access.role != R::Table) continue;
        ASSERT_TRUE(v.access.label);
        EXPECT_EQ(v.access.label->view(), "Prices");
        EXPECT_EQ(v.id, table_view->id);
    }
    ASSERT_TRUE(stage.change([name] { name.set(std::nullopt); }));
    for (const WidgetView& v : stage.views()) {
        if (v.access.role == R::Table) {
            EXPECT_FALSE(v.access.label);
        }
    }
}

}  // namespace
}  // namespace kiv_base::table
