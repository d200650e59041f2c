#pragma once
// Plot labels: free texts placed at data coordinates (an x value and a value on the y or the
// secondary y axis), each starting at, centred on or ending at its point.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/values.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::plot::label {

using kiv_core::element::builder::ElNode;

enum class PlotTextAlign : uint8_t { Left = 0, Center = 1, Right = 2 };

struct PlotText {
    SharedString text;
    double x = 0.0;
    double y = 0.0;
    PlotTextAlign align = PlotTextAlign::Left;
    std::optional<SharedString> class_;
    kiv_core::element::builder::TextPartStyle style;
    bool operator==(const PlotText& o) const;
};

using PlotTexts = std::vector<PlotText>;

#define KIV_PLOT_LABEL_PROPS(X)                          \
    X(value, texts, "texts", PlotTexts, PlotTexts{}, "") \
    X(value, scale, "scale", ValueScale, ValueScale::Y, "")

struct PlotLabelProps {
    KIV_PROPS_RECORD(PlotLabelProps, KIV_PLOT_LABEL_PROPS)
};

struct PlotLabel {
    using Props = PlotLabelProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::label::PlotLabel";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::label

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::label::PlotText> {
    static Decoded<kiv_base::plot::label::PlotText> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
