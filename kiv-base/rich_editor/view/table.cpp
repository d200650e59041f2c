#include "kiv-base/rich_editor/view/table.h"

#include <cmath>
#include <limits>

namespace kiv_base::rich_editor::view::table {

std::vector<std::pair<float, float>> edges(const std::vector<std::optional<float>>& starts,
                                           const std::vector<std::optional<float>>& ends, float low, float high) {
    const size_t n = std::min(starts.size(), ends.size());
    std::vector<std::pair<float, float>> out;
    if (n == 0) return out;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        float start, end;
        if (i == 0) {
            start = starts[0].value_or(low);
            end = ends[0] ? *ends[0] : n == 1 ? high : starts[1].value_or(nan);
        } else {
            start = starts[i] ? *starts[i] : ends[i - 1].value_or(nan);
            end = ends[i] ? *ends[i] : i + 1 < n ? starts[i + 1].value_or(nan) : high;
        }
        out[i] = {start, end};
    }
    const float span = high - low;
    if (std::isnan(out[0].first)) out[0].first = low;
    if (std::isnan(out[0].second)) out[0].second = low + span / float(n);
    for (size_t i = 1; i < n; ++i) {
        if (std::isnan(out[i].first))
            out[i].first = !std::isnan(out[i - 1].second) ? out[i - 1].second : low + span * float(i) / float(n);
        if (std::isnan(out[i].second)) out[i].second = low + span * float(i + 1) / float(n);
    }
    return out;
}

TableOptions options(const model::NodeType& type) {
    TableOptions out;
    const auto& extra = type.spec().extra;
    if (auto found = extra.find("cellMinWidth"); found != extra.end() && found->second.is_number())
        out.cell_min_width = found->second.get<float>();
    if (auto found = extra.find("resizable"); found != extra.end() && found->second.is_boolean())
        out.resizable = found->second.get<bool>();
    if (auto found = extra.find("lastColumnResizable"); found != extra.end() && found->second.is_boolean())
        out.last_column_resizable = found->second.get<bool>();
    return out;
}

}  // namespace kiv_base::rich_editor::view::table
