#pragma once
// The plot axis: a label at every tick of one of the plot's axes, on any side of the plotting area
// with its labels outside or inside, and, when styled, tick marks and an axis line. Also here: the
// tick label formatting function and the effect that turns tick values into label texts.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/axis/axis_side.h"
#include "kiv-base/plot/axis/axis_ticks.h"
#include "kiv-base/plot/values.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/callback.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace kiv_base::plot::axis {

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;

// A label's text from its tick's value and index in the tick list.
struct TickFormat {
    struct Script {
        kiv_core::element::callback::Callback<std::tuple<double, uint32_t>, SharedString> function;
    };
    struct Native {
        std::shared_ptr<const std::function<SharedString(double, size_t)>> function;
    };
    std::variant<Script, Native> kind;

    static TickFormat native(std::function<SharedString(double, size_t)> f) {
        return TickFormat{
            Native{std::make_shared<const std::function<SharedString(double, size_t)>>(std::move(f))}};
    }
    // Natives by their shared function; a script format equals nothing, so every assignment of one
    // formats again.
    bool operator==(const TickFormat& o) const;
};

// The style of the label texts: a `Style` of its own type.
struct AxisLabelStyle {
    Style style;
    bool operator==(const AxisLabelStyle&) const = default;
};

using OptionalTicks = std::optional<uint32_t>;
using TickList = std::optional<std::vector<double>>;

#define KIV_PLOT_AXIS_PROPS(X)                                                                       \
    X(value, placement, "placement", AxisPlacement, AxisPlacement::Bottom, "")                       \
    X(value, label_placement, "labelPlacement", AxisLabelPlacement, AxisLabelPlacement::Outside, "") \
    X(value, scale, "scale", ValueScale, ValueScale::Y, "")                                          \
    X(value, ticks, "ticks", OptionalTicks, std::nullopt, "")                                        \
    X(value, tick_values, "tickValues", TickList, std::nullopt, "")                                  \
    X(value, format, "format", std::optional<TickFormat>, std::nullopt, "")                          \
    X(value, label_class, "labelClass", std::optional<SharedString>, std::nullopt, "")               \
    X(value, label_style, "labelStyle", AxisLabelStyle, AxisLabelStyle{}, "")                        \
    X(value, tick_class, "tickClass", std::optional<SharedString>, std::nullopt, "")                 \
    X(value, tick_style, "tickStyle", Style, Style{}, "")                                            \
    X(value, line_class, "lineClass", std::optional<SharedString>, std::nullopt, "")                 \
    X(value, line_style, "lineStyle", Style, Style{}, "")

struct PlotAxisProps {
    KIV_PROPS_RECORD(PlotAxisProps, KIV_PLOT_AXIS_PROPS)
};

// Keeps `labels` equal to the label of every tick: the format's texts (a script format's once all
// its answers are in, and only while no newer run started), else the category names at integral
// indices, else the default number text. One effect under the calling owner.
void label_texts(kiv_core::element::reactive::Memo<TickValues> ticks,
                 kiv_core::element::reactive::Stored<uint64_t> runs,
                 kiv_core::element::reactive::Signal<Shared<Label>> labels,
                 kiv_core::element::reactive::Memo<Shared<SharedString>> categories,
                 kiv_core::element::prop::Prop<std::optional<TickFormat>> format);

struct PlotAxis {
    using Props = PlotAxisProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::axis::PlotAxis";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::axis

namespace kiv_core::element::value {

template <>
struct JsValue<std::optional<kiv_base::plot::axis::TickFormat>> {
    static Decoded<std::optional<kiv_base::plot::axis::TickFormat>> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::plot::axis::AxisLabelStyle> {
    static Decoded<kiv_base::plot::axis::AxisLabelStyle> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
