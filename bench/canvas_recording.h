#pragma once
// A recorded canvas as a script hands it to a canvas element: a flat JSON list of op codes and their
// arguments, in groups of fourteen operations (paths, fills and strokes with dashes, gradients,
// shadows, text) laid out over a 1180 × 760 canvas.

#include "kiv-core/element/json.h"

#include <cstdint>
#include <string>

namespace kiv_bench {

using Json = kiv_core::element::Json;

// About `count` operations. From group `animated_from` on, every fourth group reads animated values
// (sixteen of them, by group): its disc's radius and its fill.
inline Json canvas_recording(int64_t count, int64_t animated_from = 0) {
    Json ops = Json::array();
    int64_t made = 0;
    for (int64_t g = 0; made < count; ++g) {
        const double x = double(g % 59) * 20, y = double(g / 59 % 38) * 20;
        const Json animated = Json{{"__av", uint32_t(g % 16)}};
        const bool moves = g >= animated_from && g % 4 == 0;
        ops.insert(ops.end(), {0, 7, 8, x, y, 9, x + 15, y, 11, x + 18, y + 4, x + 18, y + 12, x + 15, y + 16});
        ops.insert(ops.end(), {12, x + 8, y + 8, moves ? animated : Json(6), 0, 6.2831853, false, 17});
        ops.insert(ops.end(), {24, g % 3 == 0 ? Json::array({0, x, y, x + 20, y, Json::array({0, "red", 1, "blue"})})
                                              : (moves ? animated : Json("#3366ccff"))});
        ops.insert(ops.end(), {18, nullptr, "nonzero", 30, Json::array({4, 2}), 19, Json::array({50, "M0 0 L5 5 Z"})});
        ops.insert(ops.end(), {35, 2, 40, "label " + std::to_string(g), x, y + 18, nullptr, 1});
        made += 14;
    }
    return ops;
}

}  // namespace kiv_bench
