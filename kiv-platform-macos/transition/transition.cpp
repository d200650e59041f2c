#include "kiv-platform-macos/transition/transition.h"

#include "kiv-core/text/attributed.h"
#include "kiv-platform-macos/view/pick_index.h"

namespace kiv_platform_macos::transition {

namespace ct = kiv_core::transition;
using view::ViewKind;

namespace {

ct::Frame frame_of(const view::Placement& p) { return {p.x, p.y, p.width, p.height}; }

bool reduced(SurfaceLink* surface) { return !surface || surface->reduce_motion(); }

// The view's running transitions, or none; read without making the view's rare record.
ct::Live* live_in(const KivView& view) { return view.state().extras().live.get(); }

ct::Live& live_of(KivView& view) {
    auto& live = view.state().extras_mut().live;
    if (!live) live = std::make_unique<ct::Live>();
    return *live;
}

// What the layer shows of the running transitions: their opacity, rotation, scale and shift, and the
// text colour of a colour transition.
// Whether the view takes hits elsewhere with `next` shown than with `before`: a transition moves and
// turns the view, and a leaving view takes none; opacity and colour leave hits where they are.
bool moves_hits(const view::Boxed<view::LiveTransition>& before, const view::LiveTransition* next) {
    if (!before || !next) return before.has_value() != (next != nullptr);
    return before->rotation != next->rotation || before->scale != next->scale || before->slide != next->slide ||
           before->removing != next->removing;
}

void present(KivView& view) {
    auto& s = view.state();
    if (!live_in(view)) {
        if (s.has_extras() && s.extras().transition) {
            s.extras_mut().transition.reset();
            view::pick_index::child_changed(view);
        }
        return;
    }
    auto& extras = s.extras_mut();
    const auto& l = *extras.live;
    const view::LiveTransition next{l.opacity, l.rotation, l.scale, l.shift, l.removing, l.text_color()};
    if (moves_hits(extras.transition, &next)) view::pick_index::child_changed(view);
    extras.transition = next;
}

void place(KivView& view) {
    present(view);
    view.moved();
}

// Registers the view's frame callback once; a `Live` left with nothing to run is dropped.
void enlist(SurfaceLink* surface, KivView& view) {
    if (!live_in(view)) return;
    auto& live = view.state().extras_mut().live;
    if (live->ticking) return;
    if (live->idle() || !surface) {
        live.reset();
        present(view);
        return;
    }
    live->ticking = true;
    std::weak_ptr<KivView> weak = KivView::shared(&view);
    surface->add_frame_callback([weak, surface](double seconds) {
        auto v = weak.lock();
        if (!v) return view::Next::finished();
        auto next = tick(*v, seconds * 1000.0);
        if (next.kind != view::Next::Kind::Finished && live_in(*v))
            if (auto rate = live_in(*v)->frame_rate()) surface->declare_rate(*rate);
        return next;
    });
}

}  // namespace

bool navigated(const KivView& view) {
    switch (view.kind()) {
    case ViewKind::Stack:
    case ViewKind::Screen:
    case ViewKind::Modal:
    case ViewKind::HeaderItem:
    case ViewKind::InputAccessory: return true;
    default: break;
    }
    auto* parent = view.parent_view();
    return parent && parent->kind() == ViewKind::Stack;
}

void inserted(SurfaceLink* surface, KivView& view, const std::optional<LayoutAnimation>& animation) {
    auto& s = view.state();
    if (ct::Live* live = live_in(view); live && live->removing) {
        // It was leaving and comes back.
        live->revive();
        enlist(surface, view);
        place(view);
        return;
    }
    if (animation && animation->create && frame_of(s.placement).empty_all() && !reduced(surface) && !navigated(view)) {
        live_of(view).appear(*animation->create);
        enlist(surface, view);
        place(view);
    }
}

bool removing(SurfaceLink* surface, KivView& view, const std::optional<LayoutAnimation>& animation) {
    if (!animation || !animation->remove || !view.has_parent() || reduced(surface) || navigated(view)) return false;
    if (ct::Live* live = live_in(view); live && live->removing) return true;
    live_of(view).disappear(*animation->remove);
    enlist(surface, view);
    present(view);
    return true;
}

void deleted(KivView& view) {
    if (view.state().has_extras()) view.state().extras_mut().live.reset();
    present(view);
}

void frame_changed(SurfaceLink* surface, KivView& view, const view::Placement& old,
                   const std::optional<LayoutAnimation>& animation) {
    auto& s = view.state();
    ct::Frame from = frame_of(old);
    if (animation && animation->update && !from.empty_all() && !reduced(surface) && !navigated(view)) {
        ct::Frame to = frame_of(s.placement);
        s.placement.x = old.x, s.placement.y = old.y, s.placement.width = old.width, s.placement.height = old.height;
        live_of(view).move_frame(from, to, *animation->update);
        enlist(surface, view);
        place(view);
        return;
    }
    // The view jumps to the new frame; a running move is abandoned.
    if (ct::Live* live = live_in(view)) live->frame.reset();
}

void style_changed(SurfaceLink* surface, KivView& view, const kiv_core::style::ViewStyle& old_style) {
    auto& s = view.state();
    // Only a style with transition settings can be changed by this (to the look it starts from):
    // only such a view takes a copy of its own.
    const bool reduce_motion = surface ? surface->reduce_motion() : true;
    std::optional<ct::Restyle> change;
    if (s.style->transition) {
        change = ct::restyle(old_style, s.style.edit(), reduce_motion);
    } else {
        kiv_core::style::ViewStyle unchanged = *s.style;
        change = ct::restyle(old_style, unchanged, reduce_motion);
    }
    if (!change) {
        if (ct::Live* live = live_in(view)) live->stop_style();
        return;
    }
    live_of(view).restyle(std::move(*change), *s.style);
    enlist(surface, view);
    present(view);
}

void text_changed(SurfaceLink* surface, KivView& view, const kiv_core::text::AttributedText& old_text,
                  const kiv_core::text::AttributedText& new_text) {
    auto& s = view.state();
    auto change = ct::recolor(old_text, new_text, *s.style, surface ? surface->reduce_motion() : true);
    if (change.kind != ct::ColorChange::Kind::Start) {
        if (ct::Live* live = live_in(view)) live->recolor(change);
        present(view);
        return;
    }
    live_of(view).recolor(change);
    enlist(surface, view);
    present(view);
}

std::optional<ct::Frame> frame_target(const KivView& view) {
    const ct::Live* live = live_in(view);
    if (live && live->frame) return live->frame->to;
    return std::nullopt;
}

view::Next tick(KivView& view, double now_ms) {
    auto& s = view.state();
    ct::Live* live = live_in(view);
    if (live && live->removing && live->presence && !live->presence->timing.start) {
        // A parent that leaves as well takes this view with it: its own exit would only repeat that.
        for (KivView* up = view.parent_view(); up; up = up->parent_view()) {
            if (const ct::Live* above = live_in(*up); above && above->removing) {
                live->presence.reset();
                live->removing = false;
                break;
            }
        }
    }
    if (!live) return view::Next::finished();
    ct::Frame frame = frame_of(s.placement);
    uint32_t flags = live->step(now_ms, frame, s.style.edit());
    auto deadline = live->deadline(now_ms);
    s.placement.x = frame.x, s.placement.y = frame.y, s.placement.width = frame.width, s.placement.height = frame.height;
    if (live->idle()) s.extras_mut().live.reset();
    if (flags & ct::step::REMOVE) {
        s.extras_mut().live.reset();
        present(view);
        view.unparent();
        return view::Next::finished();
    }
    place(view);
    if (flags & ct::step::REDRAW) view.redraw();
    if (flags & ct::step::IDLE) return view::Next::finished();
    if (deadline) return {view::Next::Kind::AgainBy, *deadline / 1000.0};
    return view::Next::again();
}

}  // namespace kiv_platform_macos::transition
