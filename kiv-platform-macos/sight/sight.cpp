#include "kiv-platform-macos/sight/sight.h"

#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/view/decor.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::sight {

thread_local constinit uint64_t MOVES = 0;
thread_local constinit uint32_t ROUND = 1;
thread_local constinit size_t DUE = 0;

namespace {

// IEEE minNum/maxNum: a NaN operand loses. Written out, they stay inline (the library's fmin is a
// call each, twice for every waiting view a look passes).
float min_num(float a, float b) { return std::isnan(a) ? b : (b < a ? b : a); }
float max_num(float a, float b) { return std::isnan(a) ? b : (b > a ? b : a); }

Sight unclipped(const Frame& f, bool clips, std::array<float, 2> o) {
    if (!clips) return Sight::everything();
    float w = f.x1 - f.x0, h = f.y1 - f.y0;
    if (o[0] + w > o[0] && o[1] + h > o[1]) return Sight::rect(o[0], o[1], o[0] + w, o[1] + h);
    return Sight::nothing();
}

bool plane_affine(const std::array<double, 16>& m, double& det) {
    auto small = [](double v) { return std::fabs(v) < 1e-9; };
    // Row-major: m11 = m[0], m12 = m[1], ..., m44 = m[15].
    if (!small(m[2]) || !small(m[3]) || !small(m[6]) || !small(m[7]) || !small(m[8]) || !small(m[9]) ||
        !small(m[11]) || !small(m[14]) || !small(m[10] - 1) || !small(m[15] - 1))
        return false;
    det = m[0] * m[5] - m[1] * m[4];
    return std::isnormal(det);
}

bool hidden_root(view::KivView& v) {
    return !v.window() || v.hidden_or_has_hidden_ancestor();
}

}  // namespace

Sight inner(const Sight& s, const Frame& f, bool clips, const std::optional<std::array<double, 16>>& t,
            std::array<float, 2> o) {
    if (s.kind == Sight::Kind::Nothing) return Sight::nothing();
    if (s.kind == Sight::Kind::Everything) return unclipped(f, clips, o);
    float x0 = s.x0 - f.x0, y0 = s.y0 - f.y0, x1 = s.x1 - f.x0, y1 = s.y1 - f.y0;
    if (t) {
        const auto& m = *t;
        double det = 0;
        if (!plane_affine(m, det)) return unclipped(f, clips, o);
        double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        double nx0 = INFINITY, ny0 = INFINITY, nx1 = -INFINITY, ny1 = -INFINITY;
        for (auto& c : corners) {
            double u = c[0] - m[12], v = c[1] - m[13];
            double x = (m[5] * u - m[4] * v) / det;
            double y = (m[0] * v - m[1] * u) / det;
            if (!std::isfinite(x) || !std::isfinite(y)) return unclipped(f, clips, o);
            nx0 = std::fmin(nx0, x), ny0 = std::fmin(ny0, y), nx1 = std::fmax(nx1, x), ny1 = std::fmax(ny1, y);
        }
        x0 = float(nx0), y0 = float(ny0), x1 = float(nx1), y1 = float(ny1);
    }
    x0 += o[0], x1 += o[0], y0 += o[1], y1 += o[1];
    if (!clips) return Sight::rect(x0, y0, x1, y1);
    float w = f.x1 - f.x0, h = f.y1 - f.y0;
    x0 = max_num(x0, o[0]), y0 = max_num(y0, o[1]);
    x1 = min_num(x1, o[0] + w), y1 = min_num(y1, o[1] + h);
    if (x1 > x0 && y1 > y0) return Sight::rect(x0, y0, x1, y1);
    return Sight::nothing();
}

Frame frame_of(view::KivView& v, bool planned) {
    bool current = !planned || v.id() == 1 || v.state().extras().transition.has_value();
    auto r = current ? v.frame() : v.placed_rect();
    return {float(r.x), float(r.y), float(r.x + r.width), float(r.y + r.height)};
}

std::array<float, 2> scroll_origin(const view::KivView& v) {
    if (!v.state().has_parts()) return {0, 0};
    const auto& s = v.state().parts().scroll;
    if (!s) return {0, 0};
    float x = float(s->x - s->behavior.insets.left);
    return {s->mirrored ? -x : x, float(s->y - s->behavior.insets.top)};
}

void Sights::clear() {
    m_chain.clear();
    m_used = 0;
    if (++m_generation == 0) {
        for (auto& slot : m_slots) slot.generation = 0;
        m_generation = 1;
    }
}

size_t Sights::memo_home(const view::KivView* key) const {
    const uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(key)) >> 4) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> 32) & (m_slots.size() - 1);
}

const Sight* Sights::memo_find(const view::KivView* key) const {
    if (m_slots.empty()) return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = memo_home(key);; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.generation != m_generation) return nullptr;
        if (slot.key == key) return &slot.sight;
    }
}

void Sights::memo_put(const view::KivView* key, const Sight& sight) {
    if ((m_used + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<size_t>(64, old.size() * 2), Slot{});
        m_used = 0;
        for (const Slot& slot : old)
            if (slot.generation == m_generation) memo_put(slot.key, slot.sight);
    }
    const size_t mask = m_slots.size() - 1;
    for (size_t i = memo_home(key);; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.generation != m_generation) {
            slot = Slot{key, m_generation, sight};
            ++m_used;
            return;
        }
        if (slot.key == key) {
            slot.sight = sight;
            return;
        }
    }
}

bool Sights::kept(const view::KivView& a) const { return m_every_ancestor || a.waiting_count() > 1; }

bool Sights::shows(view::KivView& v, bool planned) {
    view::KivView* parent = v.parent_view();
    if (!parent) return !hidden_root(v);

    m_chain.clear();
    Sight sight = Sight::nothing();
    bool resolved = false;
    for (view::KivView* a = parent; a; a = a->parent_view()) {
        // Only ancestors of other waiting views are kept (see below): the rest are not looked for.
        if (const Sight* known = kept(*a) ? memo_find(a) : nullptr) {
            sight = *known;
            resolved = true;
            break;
        }
        m_chain.push_back(a);
        bool top = a->parent_view() == nullptr;
        bool visible = top ? !hidden_root(*a) : !a->hidden();
        if (!visible) {
            sight = Sight::nothing();
            resolved = true;
            break;
        }
        if (top) {
            sight = Sight::everything();
            resolved = true;
            break;
        }
    }
    if (!resolved) sight = Sight::nothing();
    // Back down: the topmost recorded ancestor first. A view that ended the walk as the topmost or as
    // a hidden one gives its children what it sees itself, clipped by its own box.
    for (auto it = m_chain.rbegin(); it != m_chain.rend(); ++it) {
        view::KivView* a = *it;
        if (sight.kind != Sight::Kind::Nothing)
            sight = inner(sight, frame_of(*a, planned), view::clips(*a), a->state().transform(), scroll_origin(*a));
        // An ancestor with no other waiting view below is not asked again this pass.
        if (kept(*a)) memo_put(a, sight);
    }

    if (sight.kind == Sight::Kind::Nothing || v.hidden()) return false;
    Frame f = frame_of(v, planned);
    if (auto t = v.state().transform()) return inner(sight, f, true, t, {0, 0}).kind != Sight::Kind::Nothing;
    if (sight.kind == Sight::Kind::Everything) return true;
    return min_num(f.x1, sight.x1) > max_num(f.x0, sight.x0) && min_num(f.y1, sight.y1) > max_num(f.y0, sight.y0);
}

namespace {
thread_local Sights SIGHTS;
thread_local bool SIGHTS_BUSY = false;
// The open run of looks: how deep runs nest, its memo and the `MOVES` its memo was found at.
thread_local constinit uint32_t LOOKS_OPEN = 0;
thread_local Sights LOOKS{true};
thread_local constinit uint64_t LOOKS_MOVES = 0;
}  // namespace

Looks::Looks() {
    if (LOOKS_OPEN++ == 0) forget();
}

Looks::~Looks() {
    if (--LOOKS_OPEN == 0) LOOKS.clear();
}

void Looks::forget() {
    LOOKS.clear();
    LOOKS_MOVES = MOVES;
}

bool shown(view::KivView& v) {
    if (LOOKS_OPEN != 0 && !SIGHTS_BUSY) {
        if (LOOKS_MOVES != MOVES) Looks::forget();
        SIGHTS_BUSY = true;
        const bool answer = LOOKS.shows(v, false);
        SIGHTS_BUSY = false;
        return answer;
    }
    if (SIGHTS_BUSY) {
        Sights fresh;
        return fresh.shows(v, false);
    }
    SIGHTS_BUSY = true;
    SIGHTS.clear();
    bool answer = SIGHTS.shows(v, false);
    SIGHTS.clear();
    SIGHTS_BUSY = false;
    return answer;
}

}  // namespace kiv_platform_macos::sight
