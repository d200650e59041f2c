// The cartesian marks' decoders read from arbitrary JSON, and their geometry fed arbitrary
// floats: a curve traced back ends where it was traced from and stroked in runs keeps its segments,
// thinning keeps a bounded subset in order, edges and bars never place a non-finite coordinate, a
// keyboard step over cells lands on a cell or stays.
#include "kiv-base/plot/marks/area.h"
#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/marks/rule.h"
#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

using namespace kiv_base::plot;
using kiv_core::element::Json;
using kiv_core::element::json_host::from_json;

namespace {

float fuzz_float(const uint8_t* data, size_t size, size_t& at) {
    float v = 0;
    if (at + sizeof v <= size) std::memcpy(&v, data + at, sizeof v);
    at += sizeof v;
    return v;
}

// The end point of the last segment of a recorded path.
bool fuzz_end(const kiv_core::element::host::Painter& p, float& x, float& y) {
    namespace path = kiv_core::canvas::path;
    for (auto it = p.drawing.ops.rbegin(); it != p.drawing.ops.rend(); ++it) {
        const auto* seg = std::get_if<kiv_core::canvas::op::Path>(&*it);
        if (!seg) continue;
        if (const auto* l = std::get_if<path::LineTo>(&seg->segment)) {
            x = l->x.value, y = l->y.value;
            return true;
        }
        if (const auto* c = std::get_if<path::BezierCurveTo>(&seg->segment)) {
            x = c->x.value, y = c->y.value;
            return true;
        }
    }
    return false;
}

bool fuzz_same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == '{') {
        Json json = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
        if (json.is_discarded()) return 0;
        for (const char* name : {"y0", "base", "cornerRadii", "curve", "labelStyle"}) {
            if (!json.contains(name)) continue;
            const Json& v = json[name];
            (void)from_json<area::AreaY0>(v);
            (void)from_json<bar::BarBase>(v);
            (void)from_json<line::Curve>(v);
            (void)from_json<cell::CellLabelStyle>(v);
            if (auto r = from_json<bar::BarCornerRadii>(v))
                for (float c : {r->top_left, r->top_right, r->bottom_right, r->bottom_left})
                    if (!(c >= 0) || !std::isfinite(c)) std::abort();
        }
        return 0;
    }
    size_t at = 0;
    const line::Curve curve = static_cast<line::Curve>(size > 0 ? data[0] % 3 : 0);
    at = 1;
    std::vector<Point> points;
    while (at + 8 <= size && points.size() < 4096) {
        const float x = fuzz_float(data, size, at), y = fuzz_float(data, size, at);
        points.push_back({x, y});
    }
    if (!points.empty()) {
        const auto forward = line::trace(kiv_core::element::host::Painter{}, points, curve);
        const auto back = line::trace_back(kiv_core::element::host::Painter{}, points, curve);
        if (forward.drawing.ops.size() != back.drawing.ops.size()) std::abort();
        float fx = 0, fy = 0, bx = 0, by = 0;
        if (fuzz_end(forward, fx, fy) != fuzz_end(back, bx, by)) std::abort();
        if (points.size() > 1) {
            if (!fuzz_same(fx, points.back().x) || !fuzz_same(fy, points.back().y)) std::abort();
            if (!fuzz_same(bx, points.front().x) || !fuzz_same(by, points.front().y)) std::abort();
        }
        const float m = line::overflow(points, curve, 100);
        if (!(m >= 0)) std::abort();
        const float bleed = line::bleed_of(m, 8);
        if (!std::isfinite(bleed) && std::isfinite(m)) std::abort();
        const Shared<Point> all = share(points);
        const Shared<Point> kept = line::thinned(all, 2);
        if (!kept || kept->size() > all->size() || kept->empty()) std::abort();
        // Compared as numbers that may be NaN: a NaN coordinate is kept as it came.
        if (!(fuzz_same(kept->front().x, all->front().x) && fuzz_same(kept->front().y, all->front().y)) && kept != all)
            std::abort();
        // Stroked in runs, the curve keeps every segment of the single trace.
        const auto runs = line::stroke_runs(kiv_core::element::host::Painter{}, points, curve, {}, {},
                                            1 + (size > 1 ? data[1] % 8 : 0));
        size_t traced = 0, stroked = 0;
        for (const auto& o : forward.drawing.ops)
            if (std::holds_alternative<kiv_core::canvas::op::Path>(o)) ++traced;
        for (const auto& o : runs.drawing.ops)
            if (const auto* seg = std::get_if<kiv_core::canvas::op::Path>(&o))
                if (!std::holds_alternative<kiv_core::canvas::path::MoveTo>(seg->segment)) ++stroked;
        if (traced != stroked) std::abort();
        // A keyboard step over cells at these points leads to a placed row or keeps the current one.
        std::vector<cell::PlacedCell> cells;
        for (size_t i = 0; i + 1 < points.size() && cells.size() < 256; i += 2)
            cells.push_back({{points[i].x, points[i].y, points[i + 1].x, points[i + 1].y}, static_cast<uint32_t>(i)});
        const std::optional<uint32_t> current =
            size > 2 && data[2] % 2 ? std::optional<uint32_t>(data[2] % 16) : std::nullopt;
        for (uint8_t k = 0; k < 6; ++k) {
            const auto to = cell::grid_step(cells, current, static_cast<keys::Step>(k));
            bool known = to == current && current && std::any_of(cells.begin(), cells.end(), [&](const auto& c) {
                             return c.row == *current;
                         });
            for (const auto& c : cells) known = known || (to && c.row == *to);
            if (to && !known) std::abort();
            if (cells.empty() && to) std::abort();
        }
    }
    // Edges and bars over the same numbers as values: nothing non-finite is placed.
    std::vector<double> values;
    std::vector<float> xs;
    for (const Point& p : points) {
        values.push_back(static_cast<double>(p.y) * 1e30);
        xs.push_back(p.x);
    }
    const auto map = scale::AxisMap::linear(scale::LinearScale{scale::Domain{-1, 1}, false}, {0, 1}, 100, 0,
                                            std::nullopt);
    const auto edges = series::edges_of(xs, values, values.data(), values.size() / 2, map);
    for (const Point& p : *edges.top)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
    if (edges.top->size() != edges.base->size()) std::abort();
    if (points.size() >= 2) {
        scale::BandMap band;
        // Reduced before the conversion: a float past the range of size_t, or NaN, has no value there.
        band.count = std::isfinite(points[0].x) ? static_cast<size_t>(std::fmod(std::abs(points[0].x), 100000.0f)) : 0;
        band.width = points[0].y;
        band.padding_inner = std::isfinite(points[1].x) ? std::fmod(std::abs(points[1].x), 1.0f) : 0;
        band.group_padding = std::isfinite(points[1].y) ? std::fmod(std::abs(points[1].y), 1.0f) : 0;
        bar::BarPlace place;
        std::vector<std::pair<double, double>> spans;
        for (double v : values) spans.emplace_back(0.0, v);
        place.spans = share(spans);
        place.bases = share(std::vector<double>(values.size(), 0.0));
        const auto g = bar::geometry_of(scale::AxisMap{band}, map, place, 1 + data[0] % 4, false, Axis::Y);
        if (g)
            for (const auto& r : g->rects)
                if (!std::isfinite(r.pos) || !std::isfinite(r.size) || !std::isfinite(r.low) ||
                    !std::isfinite(r.high) || !std::isfinite(r.base))
                    std::abort();
        const auto [centres, step] = rule::band_centres(band, std::min<size_t>(values.size(), 1000));
        (void)step;
        (void)rule::stems_of(rule::value_pairs(values, 0.0, nullptr), centres, map, values.size(), 1, false);
        (void)rule::position_step(xs);
    }
    return 0;
}
