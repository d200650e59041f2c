#include "kiv-platform-macos/shader/propagate.h"

#include "kiv-platform-macos/shader/drive.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::shader {

namespace {

// The surfaces with picture-taking shaders or live marks (main thread only).
std::vector<std::weak_ptr<Shaders>>& picturing_list() {
    thread_local std::vector<std::weak_ptr<Shaders>> list;
    return list;
}

// The two chains a `layer_behind` test fills, reused; `in_use` answers a nested test.
struct Ways {
    std::vector<Layer*> changed;
    std::vector<Layer*> reader;
    bool in_use = false;
};
Ways& ways() {
    thread_local Ways w;
    return w;
}

void way_up(Layer* layer, std::vector<Layer*>& list) {
    list.clear();
    for (Layer* l = layer; l; l = l->superlayer()) list.push_back(l);
}

bool finite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

bool overlap(Rect a, Rect b) {
    const double w = std::min(a.max_x(), b.max_x()) - std::max(a.x, b.x);
    const double h = std::min(a.max_y(), b.max_y()) - std::max(a.y, b.y);
    return w > 0 && h > 0;
}

Rect clipped(Rect a, Rect b) {
    const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    return {x, y, std::min(a.max_x(), b.max_x()) - x, std::min(a.max_y(), b.max_y()) - y};
}

bool descends_from(const KivView& v, const KivView& ancestor) { return ancestor.contains(&v); }

const KivView* top_of(KivView& v) {
    KivView* top = &v;
    while (KivView* p = top->parent_view()) top = p;
    return top;
}

// Whether the view shows in one of the surface's windows: its tree is the surface's main tree or the
// tree of one of the surface's shader views or watched hosts.
bool in_window_of(Shaders& shaders, KivView& v) {
    if (!v.window()) return false;
    const KivView* top = top_of(v);
    auto* link = shaders.link();
    if (link && link->root_view().get() == top) return true;
    for (const auto& p : shaders.picturing)
        if (top_of(*p) == top) return true;
    for (const auto& weak : shaders.marks)
        if (auto mark = weak.lock(); mark && mark->view && top_of(*mark->view) == top) return true;
    return false;
}

}  // namespace

size_t picturing_surfaces() {
    auto& list = picturing_list();
    return size_t(std::count_if(list.begin(), list.end(), [](const auto& w) { return !w.expired(); }));
}

void changed_in_surfaces(KivView& view, bool backdrop_only) {
    // Read afresh at every index: a report may change the list.
    for (size_t i = 0; i < picturing_list().size(); ++i)
        if (auto s = picturing_list()[i].lock()) ui_changed_in(*s, view, backdrop_only);
}

void ui_changed_in(Shaders& shaders, KivView& v, bool backdrop_only) {
    if (!in_window_of(shaders, v)) return;
    if (!backdrop_only) {
        for (const auto& weak : shaders.marks)
            if (auto mark = weak.lock(); mark && mark->view && descends_from(v, *mark->view))
                mark->dirty = true;
    }
    bool queued = false;
    auto readers = shaders.picturing;
    for (const auto& p : readers) {
        if (p.get() == &v) continue;
        ShaderState* s = state_of(*p);
        if (!s) continue;
        const auto& layer = s->view.layer();
        const uint8_t flags = layer ? layer->samplers() : 0;
        bool content = false;
        if (!backdrop_only && s->kind != 0) {
            const uint8_t needed = (s->kind == 2 || s->kind == 4) ? kiv_core::shader::SAMPLES_TO
                                                                  : kiv_core::shader::SAMPLES_CONTENT;
            if (flags & needed) content = s->kind >= 3 || descends_from(v, *p);
        }
        bool backdrop = false;
        if (layer && (flags & kiv_core::shader::SAMPLES_BACKDROP)) {
            if (s->backdrop_dirty)
                backdrop = true;
            else if (v.layer() && p->layer())
                backdrop = layer_behind(*v.layer(), *p->layer(), s->view.overflow());
            else
                backdrop = true;
        }
        if (!content && !backdrop) continue;
        if (content) s->content_dirty = true;
        if (backdrop) s->backdrop_dirty = true;
        queued = tick_if(*p, true) || queued;
    }
    if (queued) start(shaders);
}

void sync_picturing(Shaders& shaders) {
    auto& marks = shaders.marks;
    marks.erase(std::remove_if(marks.begin(), marks.end(), [](const auto& m) { return m.expired(); }),
                marks.end());
    const bool counts = !shaders.picturing.empty() || !marks.empty();
    auto& list = picturing_list();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& w) {
                                  auto s = w.lock();
                                  return !s || s.get() == &shaders;
                              }),
               list.end());
    if (counts) list.push_back(shaders.weak_from_this());
}

Order order(const std::vector<Layer*>& a, const std::vector<Layer*>& b) {
    if (a.empty() || b.empty()) return Order::Apart;
    for (size_t i = 0; i < a.size(); ++i) {
        auto found = std::find(b.begin(), b.end(), a[i]);
        if (found == b.end()) continue;
        const size_t j = size_t(found - b.begin());
        if (j == 0) return Order::Front;
        if (i == 0) return Order::Behind;
        const Layer* x = a[i - 1];
        const Layer* y = b[j - 1];
        const auto& subs = a[i]->sublayers();
        if (subs.empty()) return Order::Behind;
        auto ix = std::find_if(subs.begin(), subs.end(), [&](const auto& s) { return s.get() == x; });
        auto iy = std::find_if(subs.begin(), subs.end(), [&](const auto& s) { return s.get() == y; });
        if (ix == subs.end() || iy == subs.end()) return Order::Behind;
        const double zx = x->z_position(), zy = y->z_position();
        return zy > zx || (zy == zx && ix < iy) ? Order::Behind : Order::Front;
    }
    return Order::Apart;
}

bool layer_behind(Layer& changed, Layer& reader, double ov) {
    Ways& w = ways();
    if (w.in_use) return true;
    w.in_use = true;
    way_up(&changed, w.changed);
    way_up(&reader, w.reader);
    bool answer = false;
    switch (order(w.changed, w.reader)) {
    case Order::Apart: answer = true; break;
    case Order::Front: answer = false; break;
    case Order::Behind: answer = meets_reader(w.changed, reader, ov); break;
    }
    w.changed.clear();
    w.reader.clear();
    w.in_use = false;
    return answer;
}

bool meets_reader(const std::vector<Layer*>& chain, Layer& reader, double ov) {
    if (chain.empty()) return true;
    Layer& root = *chain.back();
    const auto rf = reader.frame();
    Rect q = convert_rect({-ov, -ov, rf.width + 2 * ov, rf.height + 2 * ov}, reader, root);
    for (size_t i = 1; i < chain.size(); ++i) {
        if (!finite(q)) return true;
        if (auto c = clip_rect(*chain[i])) {
            q = clipped(q, convert_rect(*c, *chain[i], root));
            if (!(q.width > 0) || !(q.height > 0)) return false;
        }
    }
    int budget = 256;
    return reaches(*chain.front(), convert_rect(q, root, *chain.front()), budget);
}

bool reaches(Layer& layer, Rect rect, int& budget) {
    if (budget <= 0 || !finite(rect)) return true;
    --budget;
    auto d = drawn(layer);
    if (!d || !finite(*d)) return true;
    if (overlap(*d, rect)) return true;
    if (auto c = clip_rect(layer)) {
        rect = clipped(rect, *c);
        if (!(rect.width > 0) || !(rect.height > 0)) return false;
    }
    for (const auto& s : layer.sublayers())
        if (reaches(*s, convert_rect(rect, layer, *s), budget)) return true;
    return false;
}

}  // namespace kiv_platform_macos::shader
