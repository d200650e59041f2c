#pragma once
// The text of a leaf for layout tests: words of given widths wrapped greedily at the room.

#include "kiv-layout/tree/node_tree.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_layout::testing {

// Words `widths` wide, each followed by a quarter point of space, wrapped greedily at the room (one
// per line under min-content), each line `line` high.
inline NodeTree::MeasureFunction wrapped_words(std::vector<float> widths, float line) {
    return [widths = std::move(widths), line](Size<std::optional<float>> known, Size<AvailableSpace> room) {
        const float limit = known.width                                    ? *known.width
                            : room.width.is_definite()                     ? room.width.value
                            : room.width.kind == AvailableKind::MinContent ? 0.0f
                                                                           : INFINITY;
        float widest = 0, current = 0;
        int lines = 0;
        for (float w : widths) {
            if (lines == 0 || current + w > limit) {
                ++lines;
                current = 0;
            }
            current += w + 0.25f;
            widest = std::max(widest, current);
        }
        return Size<float>{known.width.value_or(widest), known.height.value_or(line * static_cast<float>(lines))};
    };
}

}  // namespace kiv_layout::testing
