#include "kiv-base/plot/marks/cell.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kiv_base::plot {

std::optional<scale::Domain> cell::cell_extent(std::span<const CellEntry> entries) {
    scale::Extent fold;
    for (const CellEntry& e : entries) {
        if (!e.values.handle().live()) continue;
        const Shared<double> values = e.values.get();
        if (values) fold.add(*values);
    }
    return fold.result();
}

Shared<SharedString> band_categories(std::span<const cell::CellEntry> entries, Axis axis) {
    if (axis == Axis::Y2) return nullptr;
    bool supplied = false;
    std::vector<SharedString> out;
    std::unordered_set<std::string_view> seen;
    for (const cell::CellEntry& e : entries) {
        const auto& list = axis == Axis::X ? e.x : e.y;
        if (!list.handle().live()) continue;
        const Shared<SharedString> names = list.get();
        if (!names) continue;
        supplied = true;
        for (const SharedString& n : *names)
            if (!n.empty() && seen.insert(n.view()).second) out.push_back(n);
    }
    if (!supplied) return nullptr;
    return share(std::move(out));
}

}  // namespace kiv_base::plot

// --- the cell mark's geometry ---

namespace kiv_base::plot::cell {

std::optional<std::vector<std::optional<uint32_t>>> indices(const Shared<SharedString>& texts,
                                                            const Shared<SharedString>& domain) {
    if (!texts || !domain) return std::nullopt;
    std::unordered_map<std::string_view, uint32_t> first;
    first.reserve(domain->size());
    for (size_t i = 0; i < domain->size() && i < UINT32_MAX; ++i)
        first.emplace((*domain)[i].view(), static_cast<uint32_t>(i));
    std::vector<std::optional<uint32_t>> out;
    out.reserve(texts->size());
    // Rows come in runs of one category (a heat map's line after line): a text equal to the one
    // before takes its index without a lookup.
    const SharedString* previous = nullptr;
    for (const SharedString& t : *texts) {
        if (previous && *previous == t) {
            out.push_back(out.back());
            continue;
        }
        previous = &t;
        const auto found = first.find(t.view());
        out.push_back(found == first.end() ? std::nullopt : std::optional<uint32_t>(found->second));
    }
    return out;
}

std::optional<std::pair<float, float>> band_span(size_t index, size_t count, float start, float extent, float inner,
                                                 float outer, std::optional<float> max, bool reverse) {
    if (index >= count) return std::nullopt;
    const float c = static_cast<float>(count);
    const float step = extent / std::max(c - inner + 2.0f * outer, 1.0f);
    const float offset = start + (extent - (c - inner) * step) * 0.5f;
    const float bandwidth = (1.0f - inner) * step;
    const float width = max ? std::min(bandwidth, *max) : bandwidth;
    const size_t k = reverse ? count - 1 - index : index;
    return std::pair{offset + step * static_cast<float>(k) + (bandwidth - width) * 0.5f, width};
}

std::optional<uint32_t> cell_at(std::span<const PlacedCell> cells, Point at, float radius) {
    std::optional<uint32_t> best;
    float nearest = 0.0f;
    for (const PlacedCell& c : cells) {
        const float dx = std::max({c.rect.x - at.x, at.x - (c.rect.x + c.rect.w), 0.0f});
        const float dy = std::max({c.rect.y - at.y, at.y - (c.rect.y + c.rect.h), 0.0f});
        const float d = std::hypot(dx, dy);
        if (!(d <= radius)) continue;
        if (!best || d < nearest) {
            best = c.row;
            nearest = d;
        }
    }
    return best;
}

bool is_dark(const scale::Hsla& color) {
    const kiv_core::color::Rgba rgb = kiv_core::color::Rgba::from(color);
    const auto linear = [](float c) {
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    const float r = linear(rgb.r), g = linear(rgb.g), b = linear(rgb.b);
    const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    const float lightness = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
    return lightness < 0.65f;
}

namespace {

bool cell_same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

float cell_clamped(float t) { return std::isnan(t) ? 1.0f : std::clamp(t, 0.0f, 1.0f); }

// The unit-square spans of a band map's bands, the map's start, extent and maximum ignored: worked
// out once per band, then read by every row of that column or line. A map of more bands than
// `rows` (a band count far past the data) works each row's span out on its own instead.
class CellSpans {
public:
    CellSpans(const scale::BandMap& band, size_t rows) : m_band(band) {
        if (band.count > rows) return;
        m_spans.reserve(band.count);
        for (size_t i = 0; i < band.count; ++i) m_spans.push_back(*span_of(i));
    }
    // The span of band `index` into `out`; false when there is no such band.
    bool at(const std::optional<uint32_t>& index, std::pair<float, float>& out) const {
        if (!index) return false;
        if (m_spans.empty()) {
            const auto span = span_of(*index);
            if (span) out = *span;
            return span.has_value();
        }
        if (*index >= m_spans.size()) return false;
        out = m_spans[*index];
        return true;
    }

private:
    std::optional<std::pair<float, float>> span_of(size_t index) const {
        return band_span(index, m_band.count, 0.0f, 1.0f, m_band.padding_inner, m_band.padding_outer, std::nullopt,
                         m_band.reverse);
    }
    const scale::BandMap& m_band;
    std::vector<std::pair<float, float>> m_spans;
};

// Row i's fill in a list of fills, if the list has one for it.
const std::optional<scale::Hsla>* cell_fill_at(const Shared<std::optional<scale::Hsla>>& fills, size_t i) {
    if (!fills || i >= fills->size() || !(*fills)[i]) return nullptr;
    return &(*fills)[i];
}

float cell_band_gap(const scale::AxisMap& map) {
    const auto* band = std::get_if<scale::BandMap>(&map.kind);
    if (!band || band->count == 0) return 0.0f;
    const float c = static_cast<float>(band->count);
    const float step = band->width / std::max(c - band->padding_inner + 2.0f * band->padding_outer, 1.0f);
    float drawn = (1.0f - band->padding_inner) * step;
    if (band->max_band_width) drawn = std::min(drawn, *band->max_band_width);
    const float gap = std::max(step - drawn, 0.0f);
    return std::isfinite(gap) ? gap : 0.0f;
}

}  // namespace

bool Spot::operator==(const Spot& o) const {
    return fill == o.fill && cell_same(rect.x, o.rect.x) && cell_same(rect.y, o.rect.y) &&
           cell_same(rect.w, o.rect.w) && cell_same(rect.h, o.rect.h);
}

bool CellPose::operator==(const CellPose& o) const { return same_values(spots, o.spots); }

CellPose lerp(const CellPose& from, const CellPose& to, float t) {
    const float u = cell_clamped(t);
    const size_t a_len = from.spots ? from.spots->size() : 0;
    const size_t b_len = to.spots ? to.spots->size() : 0;
    std::vector<Spot> out(std::max(a_len, b_len));
    for (size_t i = 0; i < out.size(); ++i) {
        const Spot a = i < a_len ? (*from.spots)[i] : Spot{};
        const Spot b = i < b_len ? (*to.spots)[i] : Spot{};
        const CellRect& ar = a.rect;
        const CellRect& br = b.rect;
        if (a.present() && b.present()) {
            const auto mix = [u](float p, float q) { return p + (q - p) * u; };
            out[i].rect = {mix(ar.x, br.x), mix(ar.y, br.y), mix(ar.w, br.w), mix(ar.h, br.h)};
            out[i].fill = a.fill && b.fill ? std::optional(b.fill->mix_oklab(*a.fill, u)) : b.fill;
        } else if (a.present()) {
            out[i].rect = {ar.x + ar.w * u / 2.0f, ar.y + ar.h * u / 2.0f, ar.w * (1.0f - u), ar.h * (1.0f - u)};
            out[i].fill = a.fill;
        } else if (b.present()) {
            out[i].rect = {br.x + br.w * (1.0f - u) / 2.0f, br.y + br.h * (1.0f - u) / 2.0f, br.w * u, br.h * u};
            out[i].fill = b.fill;
        }
    }
    return CellPose{share(std::move(out))};
}

Shared<Spot> spots_of(const scale::BandMap& x, const scale::BandMap& y,
                      std::span<const std::optional<uint32_t>> x_index, std::span<const std::optional<uint32_t>> y_index,
                      const Shared<std::optional<scale::Hsla>>& category_fills,
                      const Shared<std::optional<scale::Hsla>>& value_fills, bool continuous) {
    const size_t n = std::min(x_index.size(), y_index.size());
    std::vector<Spot> out(n);
    const CellSpans x_spans(x, n), y_spans(y, n);
    std::pair<float, float> xs, ys;
    for (size_t i = 0; i < n; ++i) {
        if (!x_spans.at(x_index[i], xs) || !y_spans.at(y_index[i], ys)) continue;
        const std::optional<scale::Hsla>* fill = cell_fill_at(category_fills, i);
        if (!fill) fill = cell_fill_at(value_fills, i);
        if (continuous && !fill) continue;
        Spot& spot = out[i];
        if (fill) spot.fill = *fill;
        spot.rect = CellRect{xs.first, ys.first, xs.second, ys.second};
    }
    return share(std::move(out));
}

Shared<PlacedCell> placed(std::span<const Spot> spots, float width, float height, std::optional<float> x_max,
                          std::optional<float> y_max, float x0, float y0) {
    std::vector<PlacedCell> out;
    if (!(width > 0.0f) || !(height > 0.0f)) return share(std::move(out));
    out.reserve(spots.size());
    const auto narrow = [](float& at, float& size, std::optional<float> max) {
        if (max && size > *max) {
            at += (size - *max) * 0.5f;
            size = *max;
        }
    };
    for (size_t i = 0; i < spots.size() && i < UINT32_MAX; ++i) {
        const CellRect& r = spots[i].rect;
        if (!std::isfinite(r.x) || !std::isfinite(r.y)) continue;
        CellRect p{x0 + r.x * width, y0 + r.y * height, r.w * width, r.h * height};
        narrow(p.x, p.w, x_max);
        narrow(p.y, p.h, y_max);
        out.push_back(PlacedCell{p, static_cast<uint32_t>(i)});
    }
    return share(std::move(out));
}

std::optional<uint32_t> grid_step(std::span<const PlacedCell> cells, std::optional<uint32_t> current,
                                  keys::Step step) {
    using keys::Step;
    // Kinds that look for the largest coordinate take the latest cell on ties, the others the
    // earliest.
    const bool largest = step == Step::Prev || step == Step::Last || step == Step::Up;
    const auto cx = [](const PlacedCell& c) { return c.rect.x + c.rect.w / 2.0f; };
    const auto cy = [](const PlacedCell& c) { return c.rect.y + c.rect.h / 2.0f; };
    const PlacedCell* from = nullptr;
    if (current)
        for (const PlacedCell& c : cells)
            if (c.row == *current) {
                from = &c;
                break;
            }
    if (!from) {
        const PlacedCell* best = nullptr;
        for (const PlacedCell& c : cells) {
            if (!best) {
                best = &c;
                continue;
            }
            const std::pair<float, float> key{cy(c), cx(c)}, top{cy(*best), cx(*best)};
            if (largest ? key >= top : key < top) best = &c;
        }
        return best ? std::optional<uint32_t>(best->row) : std::nullopt;
    }
    const float x0 = cx(*from), y0 = cy(*from);
    const float half_w = std::max(from->rect.w / 2.0f, 0.5f), half_h = std::max(from->rect.h / 2.0f, 0.5f);
    const bool along_row = step == Step::Prev || step == Step::Next || step == Step::First || step == Step::Last;
    const PlacedCell* best = nullptr;
    float best_at = 0.0f;
    for (const PlacedCell& c : cells) {
        const float x = cx(c), y = cy(c);
        float at = 0.0f;
        if (along_row) {
            if (!(std::abs(y - y0) < half_h)) continue;
            if ((step == Step::Prev && !(x < x0)) || (step == Step::Next && !(x > x0))) continue;
            at = x;
        } else {
            if (!(std::abs(x - x0) < half_w)) continue;
            if ((step == Step::Up && !(y < y0)) || (step == Step::Down && !(y > y0))) continue;
            at = y;
        }
        if (!best || (largest ? at >= best_at : at < best_at)) {
            best = &c;
            best_at = at;
        }
    }
    return best ? best->row : *current;
}

float hit_radius(const scale::AxisMap& x, const scale::AxisMap& y) {
    return std::max(cell_band_gap(x), cell_band_gap(y)) + 1.0f;
}

}  // namespace kiv_base::plot::cell
