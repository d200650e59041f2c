#pragma once
// The text attributes of our own that preparation writes into a text's attribute runs and drawing and
// range geometry read back. They ride in the runs' `extra` slot; two runs with different values are
// never merged into one glyph run.

#include "kiv-host/text/attributed_string.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_platform_macos::text {

// The attribute names, as the drawing code and diagnostics know them.
std::string_view ellipsis_key();       // "KivEllipsis": the truncation token
std::string_view underline_key();      // "KivUnderlineColor": underline drawn by the decoration pass
std::string_view background_key();     // "KivBackground": the span's background id
std::string_view decoration_key();     // "KivDecorationStyle": [style, thickness, offset]
std::string_view strikethrough_key();  // "KivStrikethroughColor": line-through

struct KivAttributes {
    std::optional<int32_t> ellipsis;
    bool underline_color = false;
    std::optional<int64_t> background;
    // Decoration style, thickness (0 when unset) and underline offset (NaN when unset).
    std::optional<std::tuple<int32_t, double, double>> decoration;
    bool strikethrough_color = false;
    // Colours come from the drawing context, not from the runs.
    bool foreground_from_context = true;
    bool operator==(const KivAttributes&) const = default;
};

// Our attributes of a run, or null when it has none.
const KivAttributes* kiv_attributes(const kiv_host::text::Attributes* attributes);

}  // namespace kiv_platform_macos::text
