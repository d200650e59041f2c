#include "kiv-base/plot/treemap/props.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-core/element/js.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_base::plot::treemap {

bool TreemapValueLabel::operator==(const TreemapValueLabel& o) const {
    const auto* a = std::get_if<Native>(&kind);
    const auto* b = std::get_if<Native>(&o.kind);
    return a && b && a->function == b->function;
}

KIV_PROPS_DEFINE(TreemapProps, KIV_PLOT_TREEMAP_PROPS)

}  // namespace kiv_base::plot::treemap

namespace kiv_core::element::value {

using kiv_base::plot::treemap::TreemapLabelPlacement;
using kiv_base::plot::treemap::TreemapPadding;
using kiv_base::plot::treemap::TreemapSort;
using kiv_base::plot::treemap::TreemapValueLabel;

Decoded<TreemapSort> JsValue<TreemapSort>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "value") return TreemapSort::Value;
        if (*s == "data") return TreemapSort::Data;
    }
    return tl::make_unexpected(v.expected(R"(one of "value" | "data")"));
}

Decoded<TreemapLabelPlacement> JsValue<TreemapLabelPlacement>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "start") return TreemapLabelPlacement::Start;
        if (*s == "center") return TreemapLabelPlacement::Center;
    }
    return tl::make_unexpected(v.expected(R"(one of "start" | "center")"));
}

Decoded<TreemapPadding> JsValue<TreemapPadding>::from_js(JsIn v) {
    std::vector<double> numbers;
    if (auto number = v.as_number()) {
        numbers.push_back(*number);
    } else {
        auto count = v.array_len();
        if (!count) return tl::make_unexpected(PropError(std::move(count.error())));
        if (!*count) return tl::make_unexpected(v.expected("a number of points, or one per level"));
        auto list = JsValue<std::vector<double>>::from_js(v);
        if (!list) return tl::make_unexpected(std::move(list.error()));
        numbers = std::move(*list);
    }
    TreemapPadding padding;
    padding.points.reserve(numbers.size());
    for (double n : numbers) {
        if (!std::isfinite(n) || n < 0) return tl::make_unexpected(v.expected("numbers of 0 or more"));
        // Past the largest float the padding is the largest float, never an infinity.
        padding.points.push_back(static_cast<float>(std::min(n, static_cast<double>(std::numeric_limits<float>::max()))));
    }
    return padding;
}

Decoded<TreemapValueLabel> JsValue<TreemapValueLabel>::from_js(JsIn v) {
    if (v.kind() != JsKind::Function) return tl::make_unexpected(v.expected("a function of a row and its value"));
    auto handle = v.host.callback(v.raw);
    if (!handle) return tl::make_unexpected(v.expected("a function"));
    return TreemapValueLabel{TreemapValueLabel::Script{decltype(TreemapValueLabel::Script::function)(std::move(handle))}};
}

}  // namespace kiv_core::element::value
