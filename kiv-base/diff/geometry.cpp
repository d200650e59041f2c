// Soft wrapping, visual lines per row and the placement of rows and annotations.
#include <algorithm>
#include <cmath>
#include <utility>

#include "kiv-base/diff/state.h"
#include "kiv-core/text/unicode.h"

namespace kiv_base::diff::geometry {

Geometry Geometry::make(const std::vector<uint32_t>& counts, const std::vector<float>& extra, float line_height) {
    Geometry g;
    g.fill(counts, extra, line_height);
    return g;
}

void Geometry::fill(const std::vector<uint32_t>& counts, const std::vector<float>& extra, float line_height) {
    tops.clear();
    heights.clear();
    tops.reserve(counts.size() + 1);
    heights.reserve(counts.size());
    float y = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        tops.push_back(y);
        const float h = line_height * float(std::max<uint32_t>(counts[i], 1));
        heights.push_back(h);
        y += h + (i < extra.size() ? extra[i] : 0.0f);
    }
    tops.push_back(y);
    // Memory kept from a far longer layout goes back.
    if (tops.capacity() > 2 * tops.size() + 4096) tops.shrink_to_fit();
    if (heights.capacity() > 2 * heights.size() + 4096) heights.shrink_to_fit();
}

std::vector<size_t> wrap_starts(std::string_view text, uint32_t columns) {
    const uint32_t limit = std::max<uint32_t>(columns, 1);
    std::vector<size_t> out{0};
    uint32_t col = 0;
    std::optional<size_t> candidate;
    for (size_t q = 0; q < text.size();) {
        const kiv_core::text::Utf8Char c = kiv_core::text::read_utf8(text, q);
        const uint32_t w = controller::char_columns(c.code_point);
        const bool white = kiv_core::text::is_white_space(c.code_point);
        if (col > 0 && !white && col + w > limit) {
            const size_t s = candidate && *candidate > out.back() ? *candidate : q;
            out.push_back(s);
            col = 0;
            for (size_t i = s; i < q;) {
                const kiv_core::text::Utf8Char carried = kiv_core::text::read_utf8(text, i);
                col += controller::char_columns(carried.code_point);
                i += carried.length;
            }
            candidate.reset();
        }
        if (white) candidate = q + c.length;
        col += w;
        q += c.length;
    }
    return out;
}

std::vector<std::vector<controller::Span>> wrap_spans(std::vector<controller::Span> spans,
                                                      const std::vector<size_t>& starts) {
    std::vector<std::vector<controller::Span>> lines(std::max<size_t>(starts.size(), 1));
    size_t p = 0;
    for (controller::Span& span : spans) {
        const size_t end = p + span.text.size();
        for (size_t f = p; f < end;) {
            const auto after = std::upper_bound(starts.begin(), starts.end(), f);
            const size_t i = after == starts.begin() ? 0 : size_t(after - starts.begin()) - 1;
            const size_t g = std::min(i + 1 < starts.size() ? starts[i + 1] : end, end);
            lines[std::min(i, lines.size() - 1)].push_back({span.text.substr(f - p, g - f), span.inline_, span.token});
            if (g <= f) break;
            f = g;
        }
        p = end;
    }
    return lines;
}

}  // namespace kiv_base::diff::geometry

namespace kiv_base::diff::controller {

void State::relayout(const RelayoutProps& props) {
    layout::Options options;
    options.headers = headers;
    options.context = props.context;
    options.layout = props.layout;
    options.expand_all = props.expand_all;
    split = props.layout == DiffLayout::Split;
    const size_t file_count = files.sections().size();
    if (file_count == 0)
        rows = layout::rows(model, old.text, new_.text, options, expansions, &pairings, std::move(rows));
    else
        rows = files.rows(props.layout, file_count >= 2 || props.file_header_renderer);
    // Memory kept from a far longer layout goes back.
    if (rows.capacity() > 2 * rows.size() + 4096) rows.shrink_to_fit();
    wrap = wrap_columns(char_width, width, props.soft_wrap);
    measure_rows();
}

bool LayoutInputs::operator==(const LayoutInputs& o) const {
    return props == o.props && line_height == o.line_height && char_width == o.char_width &&
           wrap_columns(char_width, width, props.soft_wrap) == wrap_columns(o.char_width, o.width, o.props.soft_wrap) &&
           hunk_action_rows == o.hunk_action_rows && annotations == o.annotations &&
           annotation_heights == o.annotation_heights && collapsed == o.collapsed;
}

LayoutInputs State::layout_inputs(const RelayoutProps& props) const {
    LayoutInputs in;
    in.props = props;
    in.line_height = line_height;
    in.char_width = char_width;
    in.width = width;
    in.hunk_action_rows = hunk_action_rows;
    in.annotations = annotations;
    in.annotation_heights = annotation_heights;
    in.collapsed = files.collapsed();
    return in;
}

void State::lay_out_with(const LayoutInputs& in) {
    line_height = in.line_height;
    char_width = in.char_width;
    width = in.width;
    hunk_action_rows = in.hunk_action_rows;
    annotations = in.annotations;
    annotation_heights = in.annotation_heights;
    for (const std::string& path : in.collapsed) (void)files.set_collapsed(path, true);
    relayout(in.props);
}

void State::take_layout(State& from) {
    std::swap(rows, from.rows);
    split = from.split;
    wrap = from.wrap;
    std::swap(line_counts, from.line_counts);
    std::swap(geometry, from.geometry);
    std::swap(placed, from.placed);
    std::swap(hunk_spans, from.hunk_spans);
}

void State::measure_rows() {
    line_counts.assign(rows.size(), 1);
    if (wrap && *wrap < std::max(old.widest, new_.widest)) {
        const uint32_t columns = *wrap;
        auto visual = [columns](const Side& side, std::optional<uint32_t> line) -> uint32_t {
            if (!line) return 1;
            // Wrapping counts what is drawn: the expanded text cut like the drawn line. Its first
            // `DRAWN_BYTES` bytes are all an expanded prefix of that length can come from.
            const auto expanded = expand_tabs(drawn_prefix(side.line(*line)));
            const std::string_view text = drawn_prefix(expanded_view(expanded));
            if (text.size() <= columns) return 1;
            return uint32_t(geometry::wrap_starts(text, columns).size());
        };
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto* l = std::get_if<layout::LineRow>(&rows[i]);
            if (!l) continue;
            if (split)
                line_counts[i] = std::max(visual(old, l->old), visual(new_, l->new_));
            else
                line_counts[i] = l->new_ ? visual(new_, l->new_) : visual(old, l->old);
        }
    }
    place();
}

void State::place() {
    // Room below rows only with annotations or hunk-action rows.
    std::vector<float> extra(annotations.empty() && !hunk_action_rows ? 0 : rows.size(), 0.0f);
    placed.assign(annotations.size(), std::nullopt);
    if (!annotations.empty()) {
        auto key = [](DiffSide side, uint32_t line) { return (uint64_t(line) << 1) | uint64_t(side == DiffSide::New); };
        std::unordered_map<uint64_t, std::optional<uint32_t>> shown;
        for (const DiffAnnotation& a : annotations) shown.emplace(key(a.side, a.line), std::nullopt);
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto* l = std::get_if<layout::LineRow>(&rows[r]);
            if (!l) continue;
            if (l->old)
                if (auto it = shown.find(key(DiffSide::Old, *l->old)); it != shown.end()) it->second = uint32_t(r);
            if (l->new_)
                if (auto it = shown.find(key(DiffSide::New, *l->new_)); it != shown.end()) it->second = uint32_t(r);
        }
        std::unordered_map<uint64_t, float> stacks;
        for (size_t k = 0; k < annotations.size(); ++k) {
            const DiffAnnotation& a = annotations[k];
            const std::optional<uint32_t> r = shown[key(a.side, a.line)];
            if (!r) continue;
            const DiffSide side = split ? a.side : DiffSide::New;
            float& stack = stacks[key(side, *r)];
            placed[k] = std::pair(*r, stack);
            const auto measured = annotation_heights.find(std::string(a.id.view()));
            stack += measured == annotation_heights.end() ? 0.0f : measured->second;
            extra[*r] = std::max(extra[*r], stack);
        }
    }
    if (hunk_action_rows) {
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto* l = std::get_if<layout::LineRow>(&rows[r]);
            if (!l || !l->hunk) continue;
            const auto* next = r + 1 < rows.size() ? std::get_if<layout::LineRow>(&rows[r + 1]) : nullptr;
            if (!next || next->hunk != l->hunk) extra[r] += line_height;
        }
    }
    geometry.fill(line_counts, extra, line_height);
    for (auto& p : placed)
        if (p) p->second += geometry.top(p->first) + geometry.height(p->first);
    hunk_spans = std::make_shared<const std::vector<review::HunkSpan>>(review::hunk_spans(rows, geometry.tops));
}

}  // namespace kiv_base::diff::controller
