// Cell addressing, signs, copied text with its quoting, and dumps.

#include "kiv-base/data_table/copy.h"

#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kiv_base::data_table {

namespace {

constexpr std::string_view DT_COPY_TARGET = "kiv_base::data_table::controller";

bool dt_copy_needs_quotes(std::string_view text) {
    return text.find_first_of("\t\n\r\"") != std::string_view::npos;
}

}  // namespace

const data::Cell& CellSource::at(uint64_t row, size_t column) const {
    if (row < data_start || column >= columns.size()) return data::empty_cell();
    const uint64_t local = row - data_start;
    if (local >= rows.loaded_rows()) return data::empty_cell();
    return rows.cell(static_cast<size_t>(local), columns[column].key.view(), column);
}

std::optional<bool> cell_sign(const data::Cell& cell) {
    if (const double* n = cell.as_number()) {
        if (*n > 0) return true;
        if (*n < 0) return false;
        return std::nullopt;
    }
    if (const SharedString* t = cell.as_text()) {
        const std::string_view s = t->view();
        if (s.empty()) return std::nullopt;
        if (s[0] == '+') return true;
        if (s[0] == '-' || s.starts_with("\xE2\x88\x92")) return false;
    }
    return std::nullopt;
}

void write_copied_cell(std::string_view text, std::string& out) {
    if (!dt_copy_needs_quotes(text)) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::vector<std::vector<std::string>> split_copied(std::string_view text) {
    std::vector<std::vector<std::string>> lines(1, std::vector<std::string>(1));
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        std::string& cell = lines.back().back();
        if (c == '"' && cell.empty()) {
            // A quoted cell: up to the quote that is not doubled.
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += text[i++];
            }
            continue;
        }
        if (c == '\t') lines.back().emplace_back();
        else if (c == '\n') lines.emplace_back(1);
        else cell += c;
        ++i;
    }
    return lines;
}

std::optional<CopiedText> copied_text(const Selected& selected, const std::vector<size_t>& order,
                                      const CellSource& source, uint64_t row_count) {
    CopiedText out;
    std::string cell;
    const auto put = [&](uint64_t row, size_t column) {
        cell.clear();
        source.write(row, column, cell);
        write_copied_cell(cell, out.text);
    };
    switch (selected.kind) {
        case Selected::Kind::None: return std::nullopt;
        case Selected::Kind::Row:
            for (size_t k = 0; k < order.size(); ++k) {
                if (k > 0) out.text += '\t';
                put(selected.row, order[k]);
            }
            out.rows_copied = out.rows_total = 1;
            return out;
        case Selected::Kind::Cell:
            put(selected.row, selected.column);
            out.rows_copied = out.rows_total = 1;
            return out;
        case Selected::Kind::Column: break;
    }
    out.rows_total = row_count;
    const uint64_t rows = std::min<uint64_t>(row_count, COPY_MAX_ROWS);
    for (uint64_t r = 0; r < rows; ++r) {
        const size_t before = out.text.size();
        if (r > 0) out.text += '\n';
        put(r, selected.column);
        if (out.text.size() > COPY_MAX_BYTES) {
            out.text.resize(before);
            break;
        }
        out.rows_copied = r + 1;
    }
    if (out.rows_copied < out.rows_total)
        kiv_core::log::warn(DT_COPY_TARGET, "DataTable.copy: copied {} of {} rows", out.rows_copied, out.rows_total);
    return out;
}

tl::expected<DataTableDump, std::string> dump_rows(const std::vector<size_t>& order, const CellSource& source,
                                                   uint64_t row_count, std::optional<uint64_t> start,
                                                   std::optional<uint64_t> end) {
    const uint64_t first_loaded = source.data_start;
    const uint64_t past_loaded = first_loaded + source.rows.loaded_rows();
    uint64_t e = end ? std::min(*end, past_loaded) : past_loaded;
    e = std::min(e, row_count);
    const uint64_t s = start ? std::max(*start, first_loaded) : first_loaded;
    const uint64_t count = e > s ? e - s : 0;
    if (!order.empty() && count > DUMP_MAX_CELLS / order.size())
        return tl::make_unexpected(fmt::format("DataTable.dump: {} rows of {} columns pass the limit of {} cells",
                                               count, order.size(), DUMP_MAX_CELLS));
    DataTableDump dump;
    dump.headers.reserve(order.size());
    for (const size_t c : order)
        dump.headers.push_back(c < source.columns.size() ? source.columns[c].shown_title().str() : std::string());
    dump.rows.reserve(static_cast<size_t>(count));
    for (uint64_t r = s; r < s + count; ++r) {
        auto& row = dump.rows.emplace_back();
        row.reserve(order.size());
        for (const size_t c : order) {
            std::string text;
            source.write(r, c, text);
            row.push_back(std::move(text));
        }
    }
    return dump;
}

}  // namespace kiv_base::data_table

namespace kiv_core::element::value {

Result<JsOwned> JsValue<kiv_base::data_table::DataTableDump>::to_js(const kiv_base::data_table::DataTableDump& v,
                                                                    const JsHost& host) {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    auto headers = value::to_js(v.headers, host);
    if (!headers) return tl::make_unexpected(std::move(headers.error()));
    if (auto r = host.set_field(object.raw(), "headers", std::move(*headers).into_raw()); !r)
        return tl::make_unexpected(std::move(r.error()));
    auto rows = value::to_js(v.rows, host);
    if (!rows) return tl::make_unexpected(std::move(rows.error()));
    if (auto r = host.set_field(object.raw(), "rows", std::move(*rows).into_raw()); !r)
        return tl::make_unexpected(std::move(r.error()));
    return object;
}

}  // namespace kiv_core::element::value
