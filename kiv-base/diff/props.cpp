// The diff view's props record: its rows, defaults, set by name, held copy and update.

#include "kiv-base/diff/props.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/geometry/js_value.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv_base::diff {

kiv_core::element::component::PropSpec annotations_row(std::string_view name) {
    kiv_core::element::component::PropSpec row;
    row.name = std::string(name);
    row.decode = [](kiv_core::element::JsIn in)
        -> tl::expected<kiv_core::element::call::AnyValue, kiv_core::element::PropError> {
        // The length is checked before any element is read, so a huge array costs nothing.
        if (auto count = in.array_len(); count && *count && **count > MAX_ANNOTATIONS)
            return tl::make_unexpected(kiv_core::element::PropError::expected_text(
                fmt::format("at most {} annotations", MAX_ANNOTATIONS), fmt::format("{} of them", **count)));
        auto decoded = kiv_core::element::value::from_js<DiffAnnotations>(in);
        if (!decoded) return tl::make_unexpected(std::move(decoded.error()));
        return kiv_core::element::call::AnyValue::of<DiffAnnotations>(std::move(*decoded));
    };
    return row;
}

float positive_or(Points value, float fallback) {
    return std::isfinite(value.value) && value.value > 0 ? value.value : fallback;
}

KIV_PROPS_DEFINE(DiffViewProps, KIV_DIFF_VIEW_PROPS)

}  // namespace kiv_base::diff
