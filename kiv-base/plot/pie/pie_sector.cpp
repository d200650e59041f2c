#include "kiv-base/plot/pie/pie_sector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>

namespace kiv_base::plot::pie {

namespace {

// max(x, 0) with NaN as 0, so that no NaN reaches a path.
float sector_floor(float x) { return x > 0.0f ? x : 0.0f; }

// asin of a ratio kept within its domain.
float sector_asin(float x) { return std::asin(std::clamp(x, -1.0f, 1.0f)); }

}  // namespace

SectorShape lerp(const SectorShape& from, const SectorShape& to, float t) {
    return {from.inner + t * (to.inner - from.inner), from.outer + t * (to.outer - from.outer),
            from.start + t * (to.start - from.start), from.end + t * (to.end - from.end)};
}

namespace {

// Sines and arcsines as the library takes them.
struct PlainTrig {
    float sin(float x) const { return std::sin(x); }
    float asin(float x) const { return sector_asin(x); }
};

// The same, each call answering at once when its argument (compared by its bits) is the one the
// same call of the last outline was asked about: along a change most samples share the pad's and
// the corners' ratios, and many their span. `next` starts an outline.
class RepeatTrig {
public:
    float sin(float x) { return take(m_sin, m_next_sin, x, [](float v) { return std::sin(v); }); }
    float asin(float x) { return take(m_asin, m_next_asin, x, sector_asin); }
    void next() { m_next_sin = m_next_asin = 0; }

private:
    struct Memory {
        uint32_t bits = 0;
        float value = 0.0f;
        bool known = false;
    };
    template <size_t N, class F>
    static float take(std::array<Memory, N>& memories, size_t& next, float x, F&& f) {
        if (next >= N) return f(x);
        Memory& m = memories[next++];
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        if (m.known && m.bits == bits) return m.value;
        m = Memory{bits, f(x), true};
        return m.value;
    }
    // An outline takes two sines and at most three arcsines.
    std::array<Memory, 2> m_sin;
    std::array<Memory, 3> m_asin;
    size_t m_next_sin = 0;
    size_t m_next_asin = 0;
};

template <class Trig>
std::optional<Outline> outline_with(const SectorShape& shape, float pad, float corner, Trig& trig) {
    const float span = shape.end - shape.start;
    const float R = shape.outer;
    if (!(R >= 1e-6f) || !(span >= 1e-6f)) return std::nullopt;
    const float P = R * trig.sin(pad / 2.0f);
    const float half_sin = trig.sin(span / 2.0f);
    if (span < PI && R * half_sin <= P) return std::nullopt;
    const float r = shape.inner > 0.0f ? shape.inner : 0.0f;
    float c = 0.0f;
    if (span < FULL_RING) {
        const float room = std::min((R - r) / 2.0f, (R - P) / 2.0f);
        c = sector_floor(corner < room ? corner : room);
    }
    Outline o;
    o.start = shape.start;
    o.end = shape.end;
    o.outer_corner = span >= PI ? c : sector_floor(std::min(c, (R * half_sin - P) / (1.0f + half_sin)));
    o.outer_centre = R - o.outer_corner;
    o.outer_angle = std::min(trig.asin(std::min(1.0f, (P + o.outer_corner) / (R - o.outer_corner))), span / 2.0f);
    float q = r, a = 0.0f;
    if (P <= 0.0f || std::isnan(P)) {
        q = r;
        a = 0.0f;
    } else if (span >= PI) {
        q = std::max(r, P);
        a = trig.asin(P / q);
    } else {
        const float m = half_sin > 1e-6f ? P / half_sin : std::numeric_limits<float>::infinity();
        if (m >= R) {
            q = R;
            a = span / 2.0f;
        } else if (m > r) {
            q = m;
            a = span / 2.0f;
        } else {
            q = std::max(r, P);
            a = trig.asin(P / q);
        }
    }
    if (r > P && c > 0.0f && q == r) {
        o.inner_corner = span >= PI ? c : sector_floor(std::min(c, (r * half_sin - P) / (1.0f - half_sin)));
        o.inner_centre = r + o.inner_corner;
        o.inner_angle = std::min(trig.asin((P + o.inner_corner) / (r + o.inner_corner)), span / 2.0f);
    } else {
        o.inner_corner = 0.0f;
        o.inner_centre = q;
        o.inner_angle = a;
    }
    return o;
}

}  // namespace

std::optional<Outline> Outline::make(const SectorShape& shape, float pad, float corner) {
    PlainTrig trig;
    return outline_with(shape, pad, corner, trig);
}

namespace {

template <class Trig>
Outline sample_outline_with(const SectorShape& shape, float pad, float corner, Trig& trig) {
    if (auto o = outline_with(shape, pad, corner, trig)) return *o;
    const float h = sector_floor(shape.end - shape.start) * 0.5f;
    return Outline{shape.start, shape.end, 0.0f, shape.outer, h, 0.0f, shape.outer, h};
}

}  // namespace

Outline sample_outline(const SectorShape& shape, float pad, float corner) {
    PlainTrig trig;
    return sample_outline_with(shape, pad, corner, trig);
}

float clamp_pad(const SectorShape& shape, float pad) {
    return shape.end - shape.start >= FULL_RING ? 0.0f : std::clamp(sector_floor(pad), 0.0f, PI);
}

namespace {

// The outlines of a change from `from` to `shape` at each sample, into `out`.
void change_outlines(const SectorShape& from, const SectorShape& shape, float pad, float corner,
                     std::span<Outline, SAMPLE_COUNT> out) {
    RepeatTrig trig;
    for (size_t i = 0; i < SAMPLE_COUNT; ++i) {
        trig.next();
        out[i] = sample_outline_with(lerp(from, shape, sample_time(i)), pad, corner, trig);
    }
}

// The progress of each sample of a change.
const std::array<float, SAMPLE_COUNT>& sample_times() {
    static const std::array<float, SAMPLE_COUNT> times = [] {
        std::array<float, SAMPLE_COUNT> out;
        for (size_t i = 0; i < SAMPLE_COUNT; ++i) out[i] = sample_time(i);
        return out;
    }();
    return times;
}

// The outlines a sector draws, at rest or at each sample of a change, held in place (a change
// draws a thousand sectors at once) with the tables of the change made together: the same numbers
// `Samples` gives of them, without its lists.
class SectorSamples {
public:
    // One number of every sample, with what making its `Var` asks worked out ahead once
    // `look_ahead` saw it: whether it moves and, if so, the key its table is looked for by.
    struct Column {
        std::array<float, SAMPLE_COUNT> numbers;
        bool ahead = false;
        bool moving = false;
        uint64_t key = 0;
    };

    // None when the shape is empty at rest.
    static std::optional<SectorSamples> of(const SectorShape& shape,
                                           const std::optional<std::pair<SectorShape, AnimatedNode>>& transition,
                                           float pad, float corner) {
        std::optional<SectorSamples> out;
        if (!transition) {
            const std::optional<Outline> o = Outline::make(shape, pad, corner);
            if (!o) return std::nullopt;
            out.emplace();
            out->m_values[0] = *o;
            out->m_count = 1;
            return out;
        }
        out.emplace();
        change_outlines(transition->first, shape, pad, corner, std::span<Outline, SAMPLE_COUNT>(out->m_values));
        out->m_count = SAMPLE_COUNT;
        out->m_tables.emplace(transition->second, std::span<const float>(sample_times()));
        return out;
    }

    bool animated() const { return m_tables.has_value(); }
    std::span<const Outline> values() const { return std::span<const Outline>(m_values.data(), m_count); }

    // As `Samples::table`: a constant when no sample's number moves, otherwise a table of the
    // change.
    Var table(std::span<const float> numbers) {
        if (numbers.empty()) return Var(0.0f);
        if (!m_tables || !moves(numbers)) return Var(numbers.front());
        return Var::of(m_tables->table(numbers), numbers.back());
    }

    // Works out what `table` asks of a column, and starts fetching where its table is looked for,
    // so that a sector's look-ups wait on memory together.
    void look_ahead(Column& column) const {
        if (!m_tables) return;
        const std::span<const float> numbers = of(column);
        column.moving = moves(numbers);
        if (column.moving) column.key = m_tables->look_ahead(numbers);
        column.ahead = true;
    }
    // The same as `table` of the column's numbers.
    Var table(const Column& column) {
        const std::span<const float> numbers = of(column);
        if (!column.ahead) return table(numbers);
        if (!column.moving) return Var(numbers.front());
        return Var::of(m_tables->table(numbers, column.key), numbers.back());
    }
    // The column of `g` of every sample.
    template <class G>
    void fill(Column& column, G&& g) const {
        for (size_t i = 0; i < m_count; ++i) column.numbers[i] = static_cast<float>(g(m_values[i]));
    }

private:
    std::span<const float> of(const Column& column) const {
        return std::span<const float>(column.numbers.data(), m_count);
    }

    std::array<Outline, SAMPLE_COUNT> m_values;
    size_t m_count = 0;
    std::optional<kiv_core::element::animated::Tables> m_tables;
};

}  // namespace

std::optional<Painter> sector(Painter painter, const SectorShape& shape, const std::optional<AnimatedNode>& lift,
                              const std::optional<std::pair<SectorShape, AnimatedNode>>& transition, float cx,
                              float cy, float pad, float corner) {
    pad = clamp_pad(shape, pad);
    std::optional<SectorSamples> sampled = SectorSamples::of(shape, transition, pad, corner);
    if (!sampled) return std::nullopt;
    SectorSamples& samples = *sampled;
    if (samples.animated()) {
        // A moving rounded sector records eight ops reading up to 30 animated numbers. Room is made
        // growing at least twofold, so that many sectors recorded on one painter still copy what
        // came before only a logarithmic number of times.
        const auto room = [](auto& list, size_t more) {
            if (list.capacity() - list.size() < more) list.reserve(std::max(list.size() + more, 2 * list.capacity()));
        };
        room(painter.drawing.ops, 10);
        room(painter.drawing.slots, 32);
        room(painter.live, 32);
    }
    painter.record(kiv_core::canvas::op::BeginPath{});
    using Column = SectorSamples::Column;
    const std::optional<Var> L = lift ? std::optional<Var>(Var::of(*lift, 0.0f)) : std::nullopt;
    const float h = HALF_PI;
    const Var x0(cx), y0(cy);
    bool rounded = false;
    for (const Outline& o : samples.values())
        if (o.outer_corner > 0.0f || o.inner_corner > 0.0f) rounded = true;
    // The columns of the path are all found, and their tables looked ahead for, before any is made:
    // tables and arithmetic then take their ids in the order the path reads them.
    const auto ahead = [&](std::initializer_list<Column*> columns) {
        for (Column* c : columns) samples.look_ahead(*c);
    };

    if (!rounded) {
        Column R_, a0_, sweep_, b0_, inner_sweep_, r_;
        samples.fill(R_, [](const Outline& o) { return o.outer_centre; });
        samples.fill(a0_, [&](const Outline& o) { return o.start + o.outer_angle - h; });
        samples.fill(sweep_,
                     [](const Outline& o) { return sector_floor(o.end - o.start - 2.0f * o.outer_angle); });
        samples.fill(b0_, [&](const Outline& o) { return o.end - o.inner_angle - h; });
        samples.fill(inner_sweep_,
                     [](const Outline& o) { return sector_floor(o.end - o.start - 2.0f * o.inner_angle); });
        samples.fill(r_, [](const Outline& o) { return o.inner_centre; });
        ahead({&R_, &a0_, &sweep_, &b0_, &inner_sweep_, &r_});
        Var R = samples.table(R_);
        if (L) R = R + *L;
        const Var a0 = samples.table(a0_);
        const Var sweep = samples.table(sweep_);
        arc_into(painter, x0, y0, R, a0, a0 + sweep, false);
        const Var b0 = samples.table(b0_);
        const Var inner_sweep = samples.table(inner_sweep_);
        const Var r = samples.table(r_);
        arc_into(painter, x0, y0, r, b0, b0.sub(inner_sweep), true);
        return std::move(painter).close_path();
    }

    // The numbers of the path, each a column over the samples, found in one walk of the outlines;
    // a corner circle's centre at canvas angle φ and distance d, pushed out by the lift. (The cosine
    // and sine of each sample's angle are taken once for the four numbers that use them; a sector has
    // one sample at rest and `SAMPLE_COUNT` along a change.)
    const size_t n = samples.values().size();
    Column Ro_, Ri_, outer_turn_, inner_turn_, a1_, R_, a0_, sweep_, a2_, a3_, r_, b0_, inner_sweep_, phi4_, a4_;
    Column outer_dist_, inner_dist_;
    for (size_t i = 0; i < n; ++i) {
        const Outline& o = samples.values()[i];
        Ro_.numbers[i] = o.outer_corner;
        Ri_.numbers[i] = o.inner_corner;
        outer_turn_.numbers[i] = sector_floor(o.outer_angle + h);
        inner_turn_.numbers[i] = sector_floor(h - o.inner_angle);
        a1_.numbers[i] = (o.start - h) - h;
        R_.numbers[i] = o.outer_corner + o.outer_centre;
        a0_.numbers[i] = o.start + o.outer_angle - h;
        sweep_.numbers[i] = sector_floor(o.end - o.start - 2.0f * o.outer_angle);
        a2_.numbers[i] = o.end - o.outer_angle - h;
        a3_.numbers[i] = (o.end + h) - h;
        r_.numbers[i] = o.inner_centre - o.inner_corner;
        b0_.numbers[i] = o.end - o.inner_angle - h;
        inner_sweep_.numbers[i] = sector_floor(o.end - o.start - 2.0f * o.inner_angle);
        phi4_.numbers[i] = o.start + o.inner_angle - h;
        a4_.numbers[i] = ((o.start + o.inner_angle) + PI) - h;
        outer_dist_.numbers[i] = o.outer_centre;
        inner_dist_.numbers[i] = o.inner_centre;
    }
    // The four corner centres: their coordinates, and the cosine and sine of their angles (which
    // the lift is pushed out along, on the outer corners).
    struct Centre {
        Column xs, ys, cosines, sines;
        bool lifted = false;
    };
    const auto centre_of = [&](Centre& c, const Column& phi, const Column& dist, bool lifted) {
        for (size_t i = 0; i < n; ++i) {
            const float angle = phi.numbers[i];
            c.cosines.numbers[i] = std::cos(angle);
            c.sines.numbers[i] = std::sin(angle);
            c.xs.numbers[i] = cx + dist.numbers[i] * c.cosines.numbers[i];
            c.ys.numbers[i] = cy + dist.numbers[i] * c.sines.numbers[i];
        }
        c.lifted = lifted && L;
        ahead({&c.xs, &c.ys});
        if (c.lifted) ahead({&c.cosines, &c.sines});
    };
    Centre c1, c2, c3, c4;
    centre_of(c1, a0_, outer_dist_, true);
    centre_of(c2, a2_, outer_dist_, true);
    centre_of(c3, b0_, inner_dist_, false);
    centre_of(c4, phi4_, inner_dist_, false);
    ahead({&Ro_, &Ri_, &outer_turn_, &inner_turn_, &a1_, &R_, &a0_, &sweep_, &a2_, &a3_, &r_, &b0_,
           &inner_sweep_, &a4_});
    const auto column = [&](const Column& numbers) { return samples.table(numbers); };
    const auto centre = [&](const Centre& c) {
        Var x = column(c.xs);
        Var y = column(c.ys);
        if (c.lifted) {
            x = x + *L * column(c.cosines);
            y = y + *L * column(c.sines);
        }
        return std::pair{x, y};
    };
    const Var Ro = column(Ro_);
    const Var Ri = column(Ri_);
    const Var outer_turn = column(outer_turn_);
    const Var inner_turn = column(inner_turn_);

    // 1. The outer start corner: from the start edge to the outer circle.
    const auto [c1x, c1y] = centre(c1);
    const Var a1 = column(a1_);
    arc_into(painter, c1x, c1y, Ro, a1, a1 + outer_turn, false);
    // 2. The outer arc.
    Var R = column(R_);
    if (L) R = R + *L;
    const Var a0 = column(a0_);
    const Var sweep = column(sweep_);
    arc_into(painter, x0, y0, R, a0, a0 + sweep, false);
    // 3. The outer end corner: from the outer circle to the end edge.
    const auto [c2x, c2y] = centre(c2);
    const Var a2 = column(a2_);
    arc_into(painter, c2x, c2y, Ro, a2, a2 + outer_turn, false);
    // 4. The inner end corner: from the end edge to the inner circle.
    const auto [c3x, c3y] = centre(c3);
    const Var a3 = column(a3_);
    arc_into(painter, c3x, c3y, Ri, a3, a3 + inner_turn, false);
    // 5. The inner arc, backwards.
    const Var r = column(r_);
    const Var b0 = column(b0_);
    const Var inner_sweep = column(inner_sweep_);
    arc_into(painter, x0, y0, r, b0, b0.sub(inner_sweep), true);
    // 6. The inner start corner: from the inner circle to the start edge.
    const auto [c4x, c4y] = centre(c4);
    const Var a4 = column(a4_);
    arc_into(painter, c4x, c4y, Ri, a4, a4 + inner_turn, false);
    return std::move(painter).close_path();
}

}  // namespace kiv_base::plot::pie
