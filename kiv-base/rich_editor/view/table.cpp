#include "kiv-base/rich_editor/view/table.h"

#include "kiv-base/rich_editor/tables/cell_selection.h"
#include "kiv-base/rich_editor/tables/table_map.h"

#include <fmt/format.h>

#include <algorithm>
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

namespace {

// A length to the nearest tenth (halves away from zero) in its shortest decimal form.
std::string table_tenths(double v) {
    const double r = std::round(v * 10.0) / 10.0;
    return fmt::format("{}", r) ;
}

}  // namespace

std::optional<std::array<int16_t, 4>> placement(const model::Node& doc, size_t pos) {
    auto resolved = model::ResolvedPos::resolve(doc, pos);
    if (!resolved || resolved.value().depth() < 1) return std::nullopt;
    const model::ResolvedPos& at = resolved.value();
    const size_t d = at.depth() - 1;
    const model::Node& table = at.node(d);
    if (tables::table_role(table.type()) != tables::TableRole::Table) return std::nullopt;
    const size_t table_start = at.start(d);
    auto map = tables::TableMap::get(table);
    auto rect = map->try_find_cell(pos - table_start);
    if (!rect) return std::nullopt;
    const auto line = [](size_t v) { return int16_t(std::min<size_t>(v + 1, 32767)); };
    return std::array<int16_t, 4>{line(rect->left), line(rect->right), line(rect->top), line(rect->bottom)};
}

std::string column_template(const model::Node& table, const TableOptions& options, const std::optional<TablePreview>& preview) {
    const auto widths = tables::map_column_widths(table);
    std::string out;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i) out += ' ';
        std::optional<double> w = widths[i];
        if (preview && preview->kind == TablePreview::Kind::ResizeColumn && preview->index == i) w = preview->size;
        if (w) out += table_tenths(std::max(*w, double(options.cell_min_width))) + "px";
        else out += "minmax(" + table_tenths(options.cell_min_width) + "px,1fr)";
    }
    return out;
}

std::string row_template(const model::Node& table, const std::optional<TablePreview>& preview) {
    std::string out;
    for (size_t i = 0; i < table.child_count(); ++i) {
        if (i) out += ' ';
        if (preview && preview->kind == TablePreview::Kind::ResizeRow && preview->index == i) {
            out += "minmax(" + table_tenths(preview->size) + "px,auto)";
            continue;
        }
        const model::Json* h = table.child(i).attrs().get("height");
        if (h && h->is_number() && h->get<double>() > 0) out += "minmax(" + table_tenths(h->get<double>()) + "px,auto)";
        else out += "auto";
    }
    return out;
}

bool all_columns_sized(const model::Node& table) {
    const auto widths = tables::map_column_widths(table);
    return !widths.empty() && std::all_of(widths.begin(), widths.end(), [](const auto& w) { return w.has_value(); });
}

bool is_cell_selection(const state::Selection& selection) {
    return selection.kind() == state::Selection::Kind::Custom &&
           dynamic_cast<const tables::CellSelection*>(selection.custom_value().get()) != nullptr;
}

bool cell_selected(const state::Selection& selection, size_t pos) {
    if (selection.kind() != state::Selection::Kind::Custom) return false;
    const auto* cells = dynamic_cast<const tables::CellSelection*>(selection.custom_value().get());
    return cells && cells->contains_cell(pos);
}

}  // namespace kiv_base::rich_editor::view::table
