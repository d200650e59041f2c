#include "kiv-base/carousel/controller.h"

#include "kiv-base/carousel/carousel.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/controlled.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_base::carousel {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;
namespace setters = kiv_core::element::style::setters;
using kiv_core::animation::ops::MathOp;
using kiv_core::style::StyleKey;

namespace ctl_state {

constexpr float EPSILON = std::numeric_limits<float>::epsilon();

struct Slide {
    bool wraps = false;
    std::optional<AnimatedValue> shift_value;
    uint64_t id = 0;
    ElementRef element;
    std::optional<Span> bounds;
    float shift = NEUTRAL_SHIFT;
};

struct Geometry {
    std::optional<float> max_scroll;
    std::optional<float> viewport;
    bool dirty = false;
};

struct Request {
    bool animated = false;
    float target = 0;
};

void bump(const Signal<uint64_t>& counter) {
    if (counter.handle().live()) counter.update([](uint64_t& n) { ++n; });
}

// All writes inside `f` form one update batch: effects run once, when it ends.
template <typename F>
void batched(F&& f) {
    reactive::graph().run_updates(false, f);
}

void raise(uint32_t instance, CarouselEvent::Kind kind, uint32_t index = 0) {
    reactive::emit(instance, std::make_unique<CarouselEvent>(kind, index));
}

}  // namespace ctl_state

using namespace ctl_state;

struct Ctl::Inner {
    Axis axis = Axis::Horizontal;
    bool looping = false;
    // The `index` prop over the carousel's own index.
    kiv_base::Controlled<uint32_t> index{Prop<std::optional<uint32_t>>{std::nullopt}, {}};
    uint32_t instance = 0;
    reactive::Owner owner;
    // Never held across a signal write, an event or a scroll request.
    std::vector<Slide> slides;
    uint64_t next_slide_id = 1;
    Geometry geometry;
    Signal<uint64_t> slides_version;
    Signal<uint64_t> measure_version;
    Signal<uint64_t> track_version;
    Memo<uint32_t> count;
    Memo<Track> track;
    Signal<std::optional<uint32_t>> override_index;
    Memo<uint32_t> current;
    ElementRef root;
    ElementRef scroller;
    float position = 0;
    Request last_request;
    std::vector<float> superseded;
    std::optional<uint32_t> shown;
    std::optional<float> last_lap;
    uint64_t requests = 0;
    Signal<bool> dragging;
    Signal<uint32_t> focus_count;
    bool let_go_pending = false;
    Wrap wrap = Wrap::None;
    std::optional<AnimatedValue> position_value;
    std::optional<AnimatedValue> lap_value;
    std::shared_ptr<bool> order_watch;
    // The slide ids the order watch last listed, in the order it listed them.
    std::vector<uint64_t> listed;

    bool horizontal() const { return axis == Axis::Horizontal; }
    uint32_t current_untracked() const {
        return reactive::untracked([&] { return current.get(); });
    }
    Track track_untracked() const {
        return reactive::untracked([&] { return track.get(); });
    }
    uint32_t count_untracked() const {
        return reactive::untracked([&] { return count.get(); });
    }
    // Clears `dirty` and recomputes the track when something was measured since the last flush.
    void flush() {
        if (!geometry.dirty) return;
        geometry.dirty = false;
        bump(track_version);
    }
    void dirty() {
        geometry.dirty = true;
        bump(measure_version);
    }
};

Ctl Ctl::make(Prop<std::optional<uint32_t>> index, uint32_t default_index, Axis axis, bool looping,
              uint32_t instance) {
    auto in = std::make_shared<Inner>();
    in->axis = axis;
    in->looping = looping;
    in->instance = instance;
    in->owner = reactive::Owner::current();
    in->slides_version = Signal<uint64_t>::new_(0);
    in->measure_version = Signal<uint64_t>::new_(0);
    in->track_version = Signal<uint64_t>::new_(0);
    in->index = kiv_base::Controlled<uint32_t>::make(index, default_index);
    in->override_index = Signal<std::optional<uint32_t>>::new_(std::nullopt);
    in->dragging = Signal<bool>::new_(false);
    in->focus_count = Signal<uint32_t>::new_(0);
    in->root = ambient::element_ref();
    in->scroller = ambient::element_ref();
    in->count = reactive::computed([in] {
        (void)in->slides_version.get();
        return uint32_t(in->slides.size());
    });
    in->track = reactive::computed([in] {
        (void)in->track_version.get();
        std::vector<std::optional<Span>> spans;
        spans.reserve(in->slides.size());
        for (const Slide& s : in->slides) spans.push_back(s.bounds);
        return make_track(spans, in->geometry.max_scroll, in->geometry.viewport, in->looping);
    });
    in->current = reactive::computed([in] {
        const std::optional<uint32_t> override = in->override_index.get();
        const uint32_t chosen = in->index.get();
        const uint32_t n = in->count.get();
        const uint32_t value = override ? *override : chosen;
        return std::min(value, n > 0 ? n - 1 : 0u);
    });
    if (looping) {
        in->position_value = ambient::animated_value(0.0f);
        in->lap_value = ambient::animated_value(NEUTRAL_LAP);
    }

    in->order_watch = ambient::watch_order(
        [in] {
            std::vector<ElementRef> elements;
            in->listed.clear();
            for (const Slide& s : in->slides) {
                elements.push_back(s.element);
                in->listed.push_back(s.id);
            }
            return elements;
        },
        [in](const std::vector<size_t>& order) {
            std::vector<Slide> old = std::move(in->slides);
            in->slides.clear();
            std::vector<bool> placed(old.size(), false);
            for (const size_t p : order) {
                // An answer naming a place the listing never had is no place at all.
                if (p >= in->listed.size()) continue;
                for (size_t i = 0; i < old.size(); ++i)
                    if (!placed[i] && old[i].id == in->listed[p]) {
                        placed[i] = true;
                        in->slides.push_back(std::move(old[i]));
                        break;
                    }
            }
            // Slides that registered after the listing wait at the end for the next answer; listed
            // slides the answer left out are not in the document.
            for (size_t i = 0; i < old.size(); ++i)
                if (!placed[i] && std::find(in->listed.begin(), in->listed.end(), old[i].id) == in->listed.end())
                    in->slides.push_back(std::move(old[i]));
        });

    // Any change of the controlled index drops an override.
    reactive::create_effect([in] {
        (void)in->index.given.get();
        reactive::untracked([&] { in->override_index.set(std::nullopt); });
    });
    // Every measurement asks for one recomputation in a later turn: the reports of one turn meet
    // in it.
    reactive::create_effect([in] {
        if (in->measure_version.get() == 0) return;
        in->owner.scope([&] {
            (void)ambient::set_timeout(kiv_core::time::Duration::from_millis(0), [in] {
                batched([&] { in->flush(); });
            });
        });
    });
    Ctl ctl(in);
    if (looping) ctl.follow_track();
    return ctl;
}

// --- moving ---

void Ctl::go(uint32_t index) const {
    Inner& in = *m_inner;
    if (index == in.current_untracked()) return;
    in.index.keep(index);
    raise(in.instance, CarouselEvent::Kind::Change, index);
}

void Ctl::go_step(bool forward) const {
    Inner& in = *m_inner;
    const uint32_t cur = in.current_untracked();
    const std::optional<uint32_t> target = reactive::untracked([&] { return step(cur, forward); });
    if (!target) return;
    const bool wrapped = forward ? *target <= cur : *target >= cur;
    in.wrap = wrapped ? (forward ? Wrap::Next : Wrap::Previous) : Wrap::None;
    go(*target);
}

void Ctl::key(Step step) const {
    switch (step) {
    case Step::Previous:
    case Step::Next:
        go_step(step == Step::Next);
        return;
    case Step::First:
        if (m_inner->count_untracked() > 0) go(0);
        return;
    case Step::Last:
        if (const auto i = reactive::untracked([&] { return last(); })) go(*i);
        return;
    }
}

std::optional<uint32_t> Ctl::step(uint32_t from, bool forward) const {
    const uint32_t n = m_inner->count.get();
    const Track track = m_inner->track.get();
    const auto to = step_index(track, n, from, forward, m_inner->looping);
    if (!to) return std::nullopt;
    return uint32_t(*to);
}

std::optional<uint32_t> Ctl::last() const {
    const uint32_t n = m_inner->count.get();
    const Track track = m_inner->track.get();
    const auto to = last_index(track, n);
    if (!to) return std::nullopt;
    return uint32_t(*to);
}

// --- scrolling ---

void Ctl::scroll_to(bool animated, float offset) const {
    Inner& in = *m_inner;
    if (std::fabs(in.position - offset) <= NEAR) return;
    in.position = offset;
    ++in.requests;
    const Request previous = in.last_request;
    in.last_request = Request{animated, offset};
    if (previous.animated && std::fabs(previous.target - offset) > NEAR) {
        in.superseded.push_back(previous.target);
        if (in.superseded.size() > 3) in.superseded.erase(in.superseded.begin());
    }
    if (in.horizontal())
        (void)in.scroller.scroll_to(offset, 0, animated);
    else
        (void)in.scroller.scroll_to(0, offset, animated);
}

void Ctl::scroll_to_slide(const Track& track, bool had_shown, uint32_t shown, bool same_lap, uint32_t index) const {
    Inner& in = *m_inner;
    const size_t n = track.positions.size();
    if (index >= n) return;
    const float target = track.positions[index] + track.lap.value_or(0.0f);
    const bool changed = had_shown && shown != index;
    const Wrap wrap = in.wrap;
    in.wrap = Wrap::None;
    const bool reduce = ambient::reduce_motion();
    if (!track.lap) {
        scroll_to(changed && !reduce, target);
        return;
    }
    const float lap = *track.lap;
    if (changed && !reduce) {
        const size_t last = canonical(track, n - 1);
        int w = 0;
        if (shown == last && index == 0)
            w = n > 2 || wrap == Wrap::Next ? 1 : 0;
        else if (shown == 0 && index == last)
            w = n > 2 || wrap == Wrap::Previous ? -1 : 0;
        int k = nearest(track, in.position)->copy;
        if (std::abs(k + w) >= 2) {
            recenter();
            k = 0;
        }
        scroll_to(true, target + lap * float(k + w));
        if (k + w != 0) recenter_later();
        return;
    }
    const float d = wrap_mod(in.position - target, lap);
    const bool on_target = d <= NEAR || lap - d <= NEAR;
    if (on_target && had_shown && same_lap && shown == index) return;
    scroll_to(false, target);
}

void Ctl::measured(const kiv_core::element::scroll::ScrollEvent& metrics) const {
    Inner& in = *m_inner;
    const float content = in.horizontal() ? metrics.content_size.width.value : metrics.content_size.height.value;
    const float viewport = in.horizontal() ? metrics.size.width.value : metrics.size.height.value;
    const float max_scroll = std::max(content - viewport, 0.0f);
    Geometry& g = in.geometry;
    const bool same = g.max_scroll && g.viewport && *g.max_scroll == max_scroll && *g.viewport == viewport;
    g.max_scroll = max_scroll;
    g.viewport = viewport;
    if (same) return;
    in.dirty();
}

void Ctl::drag_began() const {
    Inner& in = *m_inner;
    in.last_request.animated = false;
    in.superseded.clear();
    if (in.dragging.get_untracked()) return;
    in.dragging.set(true);
    raise(in.instance, CarouselEvent::Kind::DragStart);
}

void Ctl::settle(float offset) const {
    Inner& in = *m_inner;
    if (in.last_request.animated && std::fabs(in.last_request.target - offset) <= NEAR) {
        // The end of the controller's own animation.
        in.last_request.animated = false;
    } else {
        for (const float replaced : in.superseded)
            if (std::fabs(replaced - offset) <= NEAR) return;
        in.last_request.animated = false;
    }
    in.superseded.clear();
    in.position = offset;
    if (in.dragging.get_untracked()) {
        in.dragging.set(false);
        raise(in.instance, CarouselEvent::Kind::DragEnd);
    }
    const Track track = in.track_untracked();
    const std::optional<Landing> land = landing(track, offset);
    if (!land) return;
    const auto e = uint32_t(land->index);
    if (land->scroll_to) {
        scroll_to(!ambient::reduce_motion(), *land->scroll_to);
        recenter_later();
    } else if (land->copy != 0) {
        recenter();
    }
    in.shown = e;
    const bool pending = in.let_go_pending;
    in.let_go_pending = false;
    const std::optional<uint32_t> controlled = in.index.given.get_untracked();
    if (pending && controlled) {
        const uint32_t n = in.count_untracked();
        if (std::min(*controlled, n > 0 ? n - 1 : 0u) == e) {
            in.override_index.set(std::nullopt);
            return;
        }
    } else if (!pending && e == in.current_untracked()) {
        return;
    }
    if (controlled) {
        in.override_index.set(e);
        raise(in.instance, CarouselEvent::Kind::Change, e);
        let_go_after_answer();
    } else {
        in.index.own.set(e);
        raise(in.instance, CarouselEvent::Kind::Change, e);
    }
}

void Ctl::follow_index() const {
    const std::shared_ptr<Inner> in = m_inner;
    reactive::create_effect([in] {
        const uint32_t cur = in->current.get();
        const Track track = in->track.get();
        if (cur >= track.positions.size()) return;
        if (track.lap && !(track.origin + NEAR >= *track.lap)) return;
        reactive::untracked([&] {
            const bool had_shown = in->shown.has_value();
            const uint32_t shown = in->shown.value_or(0);
            in->shown = cur;
            const bool same_lap = track.lap == in->last_lap;
            in->last_lap = track.lap;
            Ctl(in).scroll_to_slide(track, had_shown, shown, same_lap, cur);
        });
    });
}

kiv_core::element::host::Scroll Ctl::content(kiv_core::element::host::Scroll scroll) const {
    using kiv_core::element::events::Point;
    using kiv_core::ops::EventKind;
    const std::shared_ptr<Inner> in = m_inner;
    const ElementRef scroller = in->scroller;
    ambient::watch_scroll([scroller] { return scroller.node(); },
                          [in](const kiv_core::element::scroll::ScrollEvent& e) { Ctl(in).measured(e); });
    follow_index();
    if (in->position_value) std::move(scroll).scroll_value(*in->position_value);
    bind_ref(scroll.node(), scroller);
    const Memo<Track> track = in->track;
    std::move(scroll).snap_offsets([track] { return snap_list(track.get()); });
    kiv_core::element::host::set(
        scroll.node(), kiv_core::ops::Prop(kiv_core::ops::prop::Scroll{
                           kiv_core::ops::ScrollProp(kiv_core::ops::scroll_prop::DisableIntervalMomentum{true})}));
    const bool horizontal = in->horizontal();
    return std::move(scroll)
        .listen_scroll(EventKind::ScrollDragStart,
                       builder::Listener<Point>::without_event([in] { Ctl(in).drag_began(); }))
        .listen_scroll(EventKind::ScrollEnd, builder::Listener<Point>::of_event([in, horizontal](const Point& p) {
                           Ctl(in).settle(horizontal ? p.x.value : p.y.value);
                       }));
}

// --- slides ---

Ctl::Registration Ctl::register_slide(ElementRef element) const {
    Inner& in = *m_inner;
    Slide slide;
    slide.id = in.next_slide_id++;
    slide.element = std::move(element);
    Registration out{slide.id, std::nullopt};
    if (in.position_value && in.lap_value) {
        slide.shift_value = ambient::animated_value(NEUTRAL_SHIFT);
        slide.wraps = true;
        // translation = sum - (sum mod lap) = lap × floor(sum / lap), sum = offset + shift.
        const AnimatedNode sum = in.position_value->node().math(MathOp::Add, slide.shift_value->node());
        const AnimatedNode rest = sum.math(MathOp::Modulo, in.lap_value->node());
        out.translation = sum.math(MathOp::Subtract, rest);
    }
    in.slides.push_back(std::move(slide));
    bump(in.slides_version);
    *in.order_watch = true;
    reactive::cleanup_boxed([in = m_inner, id = out.id] { Ctl(in).unregister(id); });
    return out;
}

void Ctl::report_bounds(uint64_t id, const Bounds& bounds) const {
    Inner& in = *m_inner;
    const Span span = in.horizontal() ? Span{bounds.origin.x.value, bounds.size.width.value}
                                      : Span{bounds.origin.y.value, bounds.size.height.value};
    size_t at = in.slides.size();
    for (size_t i = 0; i < in.slides.size(); ++i)
        if (in.slides[i].id == id) at = i;
    if (at == in.slides.size()) return;
    Slide& slide = in.slides[at];
    const bool moved = !slide.bounds || std::fabs(slide.bounds->start - span.start) > EPSILON ||
                       std::fabs(slide.bounds->length - span.length) > EPSILON;
    const bool last = at + 1 == in.slides.size();
    if (moved) {
        slide.bounds = span;
        in.dirty();
    }
    // The last slide's report closes a layout pass: the track follows at once.
    if (last) in.flush();
}

void Ctl::unregister(uint64_t id) const {
    Inner& in = *m_inner;
    std::erase_if(in.slides, [id](const Slide& s) { return s.id == id; });
    bump(in.slides_version);
    in.dirty();
}

std::vector<SlideInfo> Ctl::slides() const {
    std::vector<SlideInfo> out;
    for (const Slide& s : m_inner->slides) out.push_back(SlideInfo{s.id, s.element, s.bounds});
    return out;
}

// --- focus and the host ---

void Ctl::keep_focus(Memo<bool> disabled, Signal<bool> focused) const {
    const ElementRef root = m_inner->root;
    reactive::create_effect([disabled, focused, root] {
        if (!disabled.get()) return;
        if (focused.handle().live() && focused.get_untracked()) (void)root.focus();
    });
}

void Ctl::let_go_after_answer() const {
    const std::shared_ptr<Inner> in = m_inner;
    in->owner.scope([&] {
        ambient::after_answer([in] {
            if (!in->dragging.handle().live()) return;
            if (in->dragging.get_untracked()) {
                in->let_go_pending = true;
                return;
            }
            in->override_index.try_set(std::nullopt);
        });
    });
}

// --- the looping runway ---

builder::ElNode Ctl::runway() const {
    const Memo<Track> track = m_inner->track;
    const bool horizontal = m_inner->horizontal();
    builder::View spacer;
    spacer.flex_none();
    spacer.pointer_events(kiv_core::props::PointerEvents::None);
    spacer.style_with([track, horizontal](kiv_core::element::style::StyleRefinement& r) {
        const Track t = track.get();
        if (!t.runway) {
            setters::keyword(r, StyleKey::Display, "none");
            return;
        }
        setters::length(r, horizontal ? StyleKey::Width : StyleKey::Height,
                        kiv_core::geometry::Length(kiv_core::geometry::Points(*t.runway)));
    });
    return std::move(spacer).accessibility_elements_hidden(true);
}

void Ctl::recenter() const {
    Inner& in = *m_inner;
    const Track track = in.track_untracked();
    if (!track.lap) return;
    const auto near = nearest(track, in.position);
    if (!near || near->copy == 0) return;
    scroll_to(false, in.position - *track.lap * float(near->copy));
}

void Ctl::recenter_later() const {
    const std::shared_ptr<Inner> in = m_inner;
    const uint64_t remembered = in->requests;
    in->owner.scope([&] {
        (void)ambient::set_timeout(kiv_core::time::Duration::from_millis(RECENTER_MS), [in, remembered] {
            if (in->requests != remembered) return;
            if (!in->dragging.handle().live() || in->dragging.get_untracked()) return;
            Ctl(in).recenter();
        });
    });
}

void Ctl::follow_track() const {
    const std::shared_ptr<Inner> in = m_inner;
    reactive::create_effect([in] {
        (void)in->track_version.get();
        const Track track = in->track.get();
        reactive::untracked([&] {
            if (in->lap_value) in->lap_value->set(track.lap.value_or(NEUTRAL_LAP));
            for (Slide& s : in->slides) {
                if (!s.wraps || !s.bounds) continue;
                const float shift = track.lap ? *track.lap / 2 + track.viewport / 2 - (s.bounds->start + s.bounds->length / 2)
                                              : NEUTRAL_SHIFT;
                const float old = s.shift;
                s.shift = shift;
                if (std::fabs(shift - old) > EPSILON && s.shift_value) s.shift_value->set(shift);
            }
        });
    });
}

// --- what the parts read ---

Axis Ctl::axis() const { return m_inner->axis; }
bool Ctl::looping() const { return m_inner->looping; }
uint32_t Ctl::instance() const { return m_inner->instance; }
Memo<uint32_t> Ctl::current() const { return m_inner->current; }
Memo<uint32_t> Ctl::count() const { return m_inner->count; }
Memo<Track> Ctl::track() const { return m_inner->track; }
Signal<bool> Ctl::dragging() const { return m_inner->dragging; }
Signal<uint32_t> Ctl::focus_count() const { return m_inner->focus_count; }
ElementRef Ctl::root() const { return m_inner->root; }
ElementRef Ctl::scroller() const { return m_inner->scroller; }
const std::optional<AnimatedValue>& Ctl::position_value() const { return m_inner->position_value; }
Wrap Ctl::wrap() const { return m_inner->wrap; }
void Ctl::set_wrap(Wrap wrap) const { m_inner->wrap = wrap; }

}  // namespace kiv_base::carousel
