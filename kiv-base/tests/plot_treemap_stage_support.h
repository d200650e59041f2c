#pragma once
// What the treemap's stage tests share: rows of two groups, their motion, and a treemap page on
// the widget stage (`TreemapPage`).

#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/treemap/treemap.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/plot_support.h"

#include "kiv-core/element/reactive/runtime.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kiv_base::plot {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::rows::RowText;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;

inline Rows treemap_rows(std::vector<double> values) {
    const std::vector<const char*> ids = {"fruit", "veg", "apple", "pear", "plum", "kale", "leek"};
    const std::vector<const char*> parents = {"", "", "fruit", "fruit", "fruit", "veg", "veg"};
    Rows rows = Rows::from_columns({{"value", std::move(values)}});
    std::vector<SharedString> id, parent;
    for (size_t i = 0; i < ids.size(); ++i) id.emplace_back(ids[i]), parent.emplace_back(parents[i]);
    rows.texts.emplace_back(SharedString("id"), std::make_shared<const std::vector<SharedString>>(id));
    rows.texts.emplace_back(SharedString("parent"),
                            std::make_shared<const std::vector<SharedString>>(parent));
    return rows;
}

inline Rows treemap_many(size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<double>(1 + i % 13);
    Rows rows = Rows::from_columns({{"value", std::move(v)}});
    std::vector<SharedString> id, parent;
    id.reserve(n);
    parent.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        id.emplace_back(i < 10 ? fmt::format("g{}", i) : fmt::format("r{}", i));
        parent.emplace_back(i < 10 ? std::string() : fmt::format("g{}", i % 10));
    }
    rows.texts.emplace_back(SharedString("id"), std::make_shared<const std::vector<SharedString>>(id));
    rows.texts.emplace_back(SharedString("parent"),
                            std::make_shared<const std::vector<SharedString>>(parent));
    return rows;
}

inline Rows treemap_flat(size_t n, double base) {
    std::vector<double> v(n, base);
    Rows rows = Rows::from_columns({{"value", std::move(v)}});
    std::vector<SharedString> id, parent(n);
    id.reserve(n);
    for (size_t i = 0; i < n; ++i) id.emplace_back(fmt::format("r{}", i));
    rows.texts.emplace_back(SharedString("id"), std::make_shared<const std::vector<SharedString>>(id));
    rows.texts.emplace_back(SharedString("parent"),
                            std::make_shared<const std::vector<SharedString>>(parent));
    return rows;
}

inline PlotMotion treemap_motion(float update_ms) {
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = update_ms;
    m.update = t;
    return m;
}

struct TreemapPage {
    std::shared_ptr<std::optional<Signal<Rows>>> rows = std::make_shared<std::optional<Signal<Rows>>>();
    Rows first = treemap_rows({0, 0, 6, 3, 2, 4, 2});
    std::optional<PlotMotion> motion;
    bool labels = true;
    float width = 260, height = 160;
    // The frame takes the window's size less the margin (and follows it on a resize).
    bool fill = false;
    // A tooltip box ("tip") placed beside the pointer.
    bool tooltip = false;
    // Every corner radius of the cells, in place of 3.
    float radius = 3;
    // The group cells' inline style in place of their class.
    std::optional<kiv_core::element::builder::Style> group_style;
    // The plot's colour scale; with `colored` the leaves take their colours from the rows' "kind"
    // texts and "shade" numbers (see `treemap_colored`) in place of a class fill, and the labels
    // turn white on dark cells.
    std::optional<scale::ColorScale> color_scale;
    bool colored = false;
    treemap::TreemapLabelPlacement placement = treemap::TreemapLabelPlacement::Start;
    // The plot's appear generation (set: the enter animation plays) and the treemap's stagger.
    std::optional<appear::AppearKey> generation;
    float stagger = 0;
    // The value labels' formatter in place of the plain total.
    std::function<SharedString(size_t, double)> value_label = [](size_t, double v) {
        return SharedString(fmt::format("{}", v));
    };

    WidgetStage::Build build() const {
        const TreemapPage page = *this;
        return [page](const Notes& notes) -> builder::ElNode {
            *page.rows = Signal<Rows>::new_(page.first);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(reactive::reactive_of<Rows>(**page.rows));
            props.motion = Prop<std::optional<PlotMotion>>(page.motion);
            if (page.tooltip) {
                props.tooltip_placement = Prop<TooltipPlacement>(TooltipPlacement::Pointer);
                props.tooltip_offset = Prop<Points>(Points(8));
            }
            props.color_scale = Prop<std::optional<scale::ColorScale>>(page.color_scale);
            props.appear_generation = Prop<std::optional<appear::AppearKey>>(page.generation);
            auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
                notes.add(e.index ? fmt::format("hoverChange {}", *e.index)
                                  : std::string("hoverChange none"));
            });
            treemap::TreemapProps t = treemap::TreemapProps::initial();
            t.id = Prop<std::optional<RowText>>(RowText::field(SharedString("id")));
            t.parent = Prop<std::optional<RowText>>(RowText::field(SharedString("parent")));
            t.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("value")));
            t.padding_inner = Prop<treemap::TreemapPadding>(treemap::TreemapPadding{{2}});
            t.padding_outer = Prop<treemap::TreemapPadding>(treemap::TreemapPadding{{0, 2}});
            t.padding_top = Prop<treemap::TreemapPadding>(treemap::TreemapPadding{{14}});
            t.corner_radii = Prop<bar::BarCornerRadii>(
                bar::BarCornerRadii{page.radius, page.radius, page.radius, page.radius});
            if (page.group_style)
                t.group_style = Prop<kiv_core::element::builder::Style>(*page.group_style);
            else
                t.group_class =
                    Prop<std::optional<RowClass>>(RowClass::classes(SharedString("fill-[#cbd5e1]")));
            if (page.colored) {
                t.color = Prop<std::optional<RowText>>(RowText::field(SharedString("kind")));
                t.color_value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("shade")));
                t.leaf_class =
                    Prop<std::optional<RowClass>>(RowClass::classes(SharedString("stroke-[#ffffff]")));
            } else {
                t.leaf_class = Prop<std::optional<RowClass>>(RowClass::native([](size_t row) {
                    return SharedString(row < 5 ? "fill-[#2563eb] stroke-[#ffffff]"
                                                : "fill-[#16a34a] stroke-[#ffffff]");
                }));
            }
            t.label_placement = Prop<treemap::TreemapLabelPlacement>(page.placement);
            t.stagger = Prop<kiv_core::geometry::Percentage>(kiv_core::geometry::Percentage(page.stagger));
            t.inactive_opacity =
                Prop<std::optional<kiv_core::geometry::Percentage>>(kiv_core::geometry::Percentage(0.3f));
            t.hover_class =
                Prop<std::optional<SharedString>>(SharedString("border-2 border-[#f97316] rounded-[3px]"));
            if (page.labels) {
                t.label = Prop<std::optional<RowText>>(RowText::field(SharedString("id")));
                t.group_label = Prop<std::optional<RowText>>(RowText::field(SharedString("id")));
                t.value_label = Prop<std::optional<treemap::TreemapValueLabel>>(
                    treemap::TreemapValueLabel::native(page.value_label));
                t.label_class = Prop<std::optional<SharedString>>(
                    SharedString(page.colored ? "text-[9px] text-[#0f172a] data-dark:text-[#ffffff] p-[2px]"
                                              : "text-[9px] text-white p-[2px]"));
                t.group_label_class =
                    Prop<std::optional<SharedString>>(SharedString("text-[9px] text-[#0f172a] px-[2px]"));
                if (!page.colored)
                    t.value_label_class = Prop<std::optional<SharedString>>(SharedString("text-[#dbeafe]"));
            }
            auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
            plot.children.push_back(ComponentElement<treemap::Treemap>(std::move(t)).into_element());
            if (page.tooltip) {
                // A 60 by 24 box beside the pointer, on the side facing the middle.
                builder::ElNode tip;
                tip.kind = builder::kind::Named{"tooltipContent"};
                tip.children.push_back(builder::View()
                                           .test_id("tip")
                                           .app_class(SharedString("w-[60px] h-[24px] bg-[#7c3aed]"))
                                           .into_element());
                plot.children.push_back(std::move(tip));
            }
            if (page.fill)
                return builder::View()
                    .app_class(SharedString("flex w-full h-full p-[20px] bg-white"))
                    .child(builder::View()
                               .test_id("frame")
                               .app_class(SharedString("grid flex-1"))
                               .child(std::move(plot)))
                    .into_element();
            return builder::View()
                .app_class(SharedString(
                    fmt::format("w-[{}px] h-[{}px] p-[20px] bg-white", page.width + 40, page.height + 40)))
                .child(builder::View()
                           .test_id("frame")
                           .app_class(
                               SharedString(fmt::format("grid w-[{}px] h-[{}px]", page.width, page.height)))
                           .child(std::move(plot)))
                .into_element();
        };
    }
};

}  // namespace kiv_base::plot
