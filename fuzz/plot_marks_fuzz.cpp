// The chart marks' geometry on arbitrary floats: sector outlines and their tracing (at rest and
// along a change) record only finite numbers for finite, moderate inputs and never fail; the pose
// interpolations keep the target's list and never fail, whatever t is; a curve traced back has as
// many segments as traced forward, ends on the first point where the forward one ends on the last,
// and both record only finite numbers for moderate points.
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/pie/pie_sector.h"
#include "kiv-base/plot/radial/radial_line.h"

#include "kiv-core/canvas/drawing.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <variant>
#include <vector>

using namespace kiv_base::plot;

namespace {

float marks_fuzz_float(const uint8_t*& data, size_t& size) {
    float v = 0;
    if (size >= sizeof v) {
        std::memcpy(&v, data, sizeof v);
        data += sizeof v;
        size -= sizeof v;
    }
    return v;
}

bool marks_fuzz_moderate(float v) { return std::isfinite(v) && std::fabs(v) < 1e6f; }

void marks_fuzz_check_finite(const kiv_core::canvas::Drawing& d) {
    namespace path = kiv_core::canvas::path;
    const auto check = [](const kiv_core::canvas::Num& n) {
        if (n.kind == kiv_core::canvas::Num::Kind::Value && !std::isfinite(n.value)) std::abort();
    };
    for (const auto& op : d.ops)
        if (const auto* p = std::get_if<kiv_core::canvas::op::Path>(&op))
            if (const auto* a = std::get_if<path::Arc>(&p->segment)) {
                check(a->x);
                check(a->y);
                check(a->radius);
                check(a->start_angle);
                check(a->end_angle);
            }
}

// The end points of a traced curve's segments, in order; aborts on a number that is not finite.
std::vector<Point> marks_fuzz_ends(const kiv_core::canvas::Drawing& d) {
    namespace path = kiv_core::canvas::path;
    using kiv_core::canvas::Num;
    const auto at = [](const Num& n) {
        if (n.kind != Num::Kind::Value || !std::isfinite(n.value)) std::abort();
        return n.value;
    };
    std::vector<Point> ends;
    for (const auto& op : d.ops) {
        const auto* p = std::get_if<kiv_core::canvas::op::Path>(&op);
        if (!p) continue;
        if (const auto* l = std::get_if<path::LineTo>(&p->segment)) {
            ends.push_back({at(l->x), at(l->y)});
        } else if (const auto* c = std::get_if<path::BezierCurveTo>(&p->segment)) {
            (void)at(c->cp1x), (void)at(c->cp1y), (void)at(c->cp2x), (void)at(c->cp2y);
            ends.push_back({at(c->x), at(c->y)});
        } else {
            std::abort();  // a trace only continues the path it is given
        }
    }
    return ends;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pie::SectorShape shape;
    shape.inner = marks_fuzz_float(data, size);
    shape.outer = marks_fuzz_float(data, size);
    shape.start = marks_fuzz_float(data, size);
    shape.end = marks_fuzz_float(data, size);
    if (shape.end < shape.start) std::swap(shape.start, shape.end);
    const float pad = marks_fuzz_float(data, size), corner = marks_fuzz_float(data, size);
    const float t = marks_fuzz_float(data, size);
    const bool moderate = marks_fuzz_moderate(shape.inner) && marks_fuzz_moderate(shape.outer) &&
                          marks_fuzz_moderate(shape.start) && marks_fuzz_moderate(shape.end) &&
                          marks_fuzz_moderate(pad) && marks_fuzz_moderate(corner);

    const auto outline = pie::Outline::make(shape, pie::clamp_pad(shape, pad), corner);
    if (outline && moderate) {
        const float fields[] = {outline->outer_corner, outline->outer_centre, outline->outer_angle,
                                outline->inner_corner, outline->inner_centre, outline->inner_angle};
        for (float f : fields)
            if (!std::isfinite(f)) std::abort();
        if (outline->outer_corner < 0 || outline->inner_corner < 0) std::abort();
    }
    if (auto traced = pie::sector(pie::Painter{}, shape, std::nullopt, std::nullopt, 100, 100, pad, corner)) {
        if (!outline) std::abort();
        if (moderate) marks_fuzz_check_finite(traced->drawing);
    }
    // Along a change (its progress node gone, so moving numbers record 0): never none.
    const pie::SectorShape from{shape.outer, shape.inner, shape.end, shape.end};
    auto moving = pie::sector(pie::Painter{}, shape, std::nullopt, std::pair{from, pie::AnimatedNode{}}, 0, 0, pad, corner);
    if (!moving) std::abort();
    if (moderate) marks_fuzz_check_finite(moving->drawing);

    // Pose interpolations on arbitrary floats and t.
    std::vector<pie::Slice> a, b;
    std::vector<radial_line::Spoke> sa, sb;
    std::vector<Point> points;
    while (size >= 8) {
        const float x = marks_fuzz_float(data, size), y = marks_fuzz_float(data, size);
        if (marks_fuzz_moderate(x) && marks_fuzz_moderate(y)) points.push_back({x, y});
        // Reduced before the conversion: a float past the range of uint32_t has no value there.
        const uint32_t row = static_cast<uint32_t>(std::fmod(std::fabs(std::isfinite(x) ? x : 0.0f), 16.0f));
        (a.size() <= b.size() ? a : b).push_back({row, x, y});
        (sa.size() <= sb.size() ? sa : sb).push_back({static_cast<double>(x), row, y});
    }
    const pie::PiePose pa{share(a), {shape.inner, pad}, {shape.outer, corner}, shape.start};
    const pie::PiePose pb{share(b), {pad, shape.inner}, {corner, shape.outer}, shape.end};
    if (pie::lerp(pa, pb, t).slices->size() != b.size()) std::abort();
    (void)pie::lerp(pie::ArcPose{{}, {}, shape.start, shape.end}, pie::ArcPose{{}, {}, pad, corner}, t);
    const radial_line::Polar qa{std::pair<double, double>{shape.inner, shape.outer}, share(sa), {}, {}};
    const radial_line::Polar qb{std::nullopt, share(sb), {pad, 0}, {corner, 1}};
    if (radial_line::lerp(qa, qb, t).spokes.size() != sb.size()) std::abort();
    (void)radial_line::lerp(qb, qa, t).frame(PlotSize{shape.outer, shape.inner});

    // A curve forward and back through the moderate points.
    if (!points.empty()) {
        for (const line::Curve curve : {line::Curve::Natural, line::Curve::Linear, line::Curve::StepAfter}) {
            const std::vector<Point> forward = marks_fuzz_ends(line::trace(pie::Painter{}, points, curve).drawing);
            const std::vector<Point> back = marks_fuzz_ends(line::trace_back(pie::Painter{}, points, curve).drawing);
            if (forward.size() != back.size()) std::abort();
            if (forward.empty()) {
                if (points.size() != 1) std::abort();
                continue;
            }
            const auto same = [](Point p, Point q) { return p.x == q.x && p.y == q.y; };
            if (!same(forward.back(), points.back()) || !same(back.back(), points.front())) std::abort();
        }
    }
    return 0;
}
