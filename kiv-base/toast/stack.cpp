#include "kiv-base/toast/stack.h"

#include "kiv-base/kit/status_line/status_line.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/after_layout.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/animated/spring.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/on_events.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace kiv_base::toast {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using builder::View;
using kiv_core::element::animated::AnimatedValue;
using kiv_core::element::reactive::Reactive;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::ops::EventKind;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;
namespace part = kiv_core::element::style::transform_part;

// One mounted toast as the stack keeps it.
struct StackItem {
    uint64_t id = 0;
    size_t order = 0;
    float height = 0;
    bool operator==(const StackItem&) const = default;
};
// Keyed by id (ids grow with each wrapper made): a toast finds its own entry at once, so that
// removing the oldest of a thousand, which moves every other one's place, stays linear.
using StackItems = std::map<uint64_t, StackItem>;

// Writes the item with `id` through `change`, only when it exists and `differs` says the write
// changes it: steady layouts leave the list, and what reads it, alone.
template <class Differs, class Change>
void change_item(const reactive::Signal<StackItems>& items, uint64_t id, Differs differs, Change change) {
    if (!items.handle().live()) return;
    const bool wanted = items.with_untracked([&](const StackItems& all) {
        const auto found = all.find(id);
        return found != all.end() && differs(found->second);
    });
    if (!wanted) return;
    items.update([&](StackItems& all) {
        if (auto found = all.find(id); found != all.end()) change(found->second);
    });
}

// The heights the toasts measured in the current layout pass, written to the item list once when
// the pass's reports are all in: a stack of a thousand toasts laid out for the first time then
// recomputes its table once, not once per toast.
struct StackPendingHeights {
    std::vector<std::pair<uint64_t, float>> heights;
    bool held = false;
};

void flush_heights(const reactive::Signal<StackItems>& items, StackPendingHeights& pending) {
    pending.held = false;
    auto heights = std::exchange(pending.heights, {});
    if (heights.empty() || !items.handle().live()) return;
    const bool changes = items.with_untracked([&](const StackItems& all) {
        for (const auto& [id, h] : heights)
            if (auto it = all.find(id); it != all.end() && it->second.height != h) return true;
        return false;
    });
    if (!changes) return;
    items.update([&](StackItems& all) {
        for (const auto& [id, h] : heights)
            if (auto it = all.find(id); it != all.end()) it->second.height = h;
    });
}

kiv_core::element::animated::Spring stack_spring(const ToastMotion& motion) {
    const float ms = float(motion.duration.secs) * 1000.0f + float(motion.duration.nanos) / 1'000'000.0f;
    const float period = std::max(ms, 10.0f) / 1000.0f;
    const float omega = 6.2831855f / period;
    kiv_core::element::animated::Spring spring;
    spring.stiffness = omega * omega;
    spring.damping = 2 * omega;
    spring.mass = 1;
    return spring;
}

void points_key(StyleRefinement& r, StyleKey key, float value) {
    setters::length(r, key, Reactive<Length>(Length(Points(value))));
}

ElNode pointer_tree(ToastStackProps& props, uint32_t emitter) {
    const auto hovered = reactive::Signal<bool>::new_(false);
    const auto touched = reactive::Signal<bool>::new_(false);
    const auto expanded = reactive::computed([hovered, touched] { return hovered.get() || touched.get(); });
    const auto reported = reactive::stored(false);
    const auto items = reactive::Signal<StackItems>::new_({});
    const auto next_id = reactive::stored(uint64_t(0));
    const auto table = reactive::computed([items] {
        return items.with([](const StackItems& all) {
            std::vector<const StackItem*> order;
            order.reserve(all.size());
            for (const auto& entry : all) order.push_back(&entry.second);
            const auto by_order = [](const StackItem* a, const StackItem* b) { return a->order < b->order; };
            if (!std::is_sorted(order.begin(), order.end(), by_order)) std::stable_sort(order.begin(), order.end(), by_order);
            std::vector<float> heights;
            heights.reserve(all.size());
            for (const StackItem* item : order) heights.push_back(item->height);
            return stack_heights(std::move(heights));
        });
    });
    const auto motion = props.motion;
    const auto placement = props.placement;
    const auto pending = std::make_shared<StackPendingHeights>();

    reactive::create_effect([expanded, reported, emitter] {
        const bool now = expanded.get();
        if (reported.replace(now) == now) return;
        reactive::emit(emitter, std::make_unique<ToastStackEvent>(ToastStackEvent::expanded_change(now)));
    });

    const auto children = props.children;
    const auto close = props.close_on_escape;
    auto catcher = flow::when([close, children] { return close.get() && children.get().present; }, [emitter] {
        kiv_core::element::host::Overlay overlay;
        setters::lengths(overlay.node().style, {StyleKey::Width, StyleKey::Height}, Points(0));
        return std::move(overlay)
            .pointer_events(PointerEvents::None)
            .listen(EventKind::Cancel, builder::into_listener<builder::Unit>([emitter] {
                        reactive::emit(emitter, std::make_unique<ToastStackEvent>(ToastStackEvent::cancel()));
                    }),
                    kiv_core::element::events::unit);
    });

    auto wrapper = [items, next_id, table, motion, placement, expanded, pending](const builder::AnyElement& child,
                                                                          const builder::Position& position) {
        const uint64_t id = next_id.get();
        next_id.replace(id + 1);
        const size_t first_order = reactive::untracked([&] { return position.index(); });
        items.update([&](StackItems& all) { all.emplace(id, StackItem{id, first_order, 0}); });
        reactive::create_effect([items, id, position] {
            const size_t index = position.index();
            reactive::untracked([&] {
                change_item(
                    items, id, [index](const StackItem& i) { return i.order != index; },
                    [index](StackItem& i) { i.order = index; });
            });
        });
        reactive::cleanup_boxed([items, id] {
            if (!items.handle().live()) return;
            items.update([id](StackItems& all) {
                all.erase(id);
            });
        });
        const AnimatedValue offset = ambient::animated_value(0);
        const AnimatedValue scale = ambient::animated_value(1);
        const AnimatedValue opacity = ambient::animated_value(1);
        const auto visible = reactive::Signal<bool>::new_(true);
        const auto first_run = reactive::stored(true);
        const auto last = reactive::stored(StackTarget{});
        reactive::create_effect([motion, placement, expanded, position, table, offset, scale, opacity, visible,
                                 first_run, last] {
            const ToastMotion m = motion.get();
            const StackTarget target =
                table.with([&](const StackHeights& h) {
                    return stack_target(m, placement.get(), expanded.get(), position.index(), position.count(), h);
                });
            reactive::untracked([&] {
                visible.set(target.visible);
                const bool first = first_run.replace(false);
                // A run that leaves the target where it was (another toast measured, say) starts
                // nothing.
                if (!first && last.replace(target) == target) return;
                if (first) last.replace(target);
                const float shown = target.visible ? 1.0f : 0.0f;
                if (first || ambient::reduce_motion()) {
                    offset.set(target.y);
                    scale.set(target.scale);
                    opacity.set(shown);
                    return;
                }
                const auto spring = stack_spring(m);
                offset.spring(spring, target.y);
                scale.spring(spring, target.scale);
                opacity.spring(spring, shown);
            });
        });
        return View()
            .absolute()
            .style_with([placement](StyleRefinement& r) {
                points_key(r, StyleKey::Left, 0);
                points_key(r, StyleKey::Right, 0);
                points_key(r, bottom_edge(placement.get()) ? StyleKey::Bottom : StyleKey::Top, 0);
            })
            .bind_transform(part::TRANSLATE_Y, offset)
            .bind_transform(part::SCALE_X, scale)
            .bind(StyleKey::Opacity, opacity)
            .pointer_events([visible] { return visible.get() ? PointerEvents::BoxNone : PointerEvents::None; })
            .on_layout([items, id, pending](const kiv_core::element::events::Rect& bounds) {
                pending->heights.emplace_back(id, bounds.size.height.value);
                if (std::exchange(pending->held, true)) return;
                ambient::act(kiv_core::element::task::Action::of(kiv_core::element::ambient::action::AfterLayoutReports{
                    [items, pending] { flush_heights(items, *pending); }}));
            })
            .child(child);
    };

    return View()
        .style_with([motion, table, expanded](StyleRefinement& r) {
            setters::keyword(r, StyleKey::Position, "relative");
            const float height = table.with([&](const StackHeights& h) { return stack_height(motion.get(), expanded.get(), h); });
            points_key(r, StyleKey::Height, height);
        })
        .on_mouse_enter([hovered] { hovered.set(true); })
        .on_mouse_leave([hovered] { hovered.set(false); })
        .on_touch([touched](const kiv_core::ops::TouchEvent& e) {
            using kiv_core::ops::TouchPhase;
            if (e.phase == TouchPhase::Start) touched.set(true);
            if (e.phase == TouchPhase::End || e.phase == TouchPhase::Cancel) touched.set(false);
        })
        .children_each(props.children, std::move(wrapper))
        .child(std::move(catcher));
}

ElNode cell_tree(ToastStackProps& props, uint32_t emitter) {
    const auto count = reactive::Signal<size_t>::new_(0);
    const auto owned = status_line::claim(status_line::TOAST, [count] { return count.get() != 0; });
    View row(status_line::row());
    setters::keyword(row.node().style, StyleKey::Position, "fixed");
    auto line = std::move(row)
                    .style_when([owned] { return !owned.get(); },
                                [](StyleRefinement& r) { setters::keyword(r, StyleKey::Display, "none"); })
                    .children_each(props.children, [count](const builder::AnyElement& child,
                                                          const builder::Position& position) {
                        count.set(count.get_untracked() + 1);
                        reactive::cleanup_boxed([count] {
                            if (!count.handle().live()) return;
                            const size_t n = count.get_untracked();
                            count.set(n > 0 ? n - 1 : 0);
                        });
                        View wrap;
                        StyleRefinement& r = wrap.node().style;
                        setters::number(r, StyleKey::FlexGrow, Reactive<float>(1.0f));
                        setters::number(r, StyleKey::FlexShrink, Reactive<float>(1.0f));
                        points_key(r, StyleKey::FlexBasis, 0);
                        points_key(r, StyleKey::MinWidth, 0);
                        return std::move(wrap)
                            .flex_row()
                            .items_center()
                            .pointer_events(PointerEvents::BoxNone)
                            .style_when([position] { return !position.is_last(); },
                                        [](StyleRefinement& s) { setters::keyword(s, StyleKey::Display, "none"); })
                            .child(child);
                    });
    const auto close = props.close_on_escape;
    auto catcher = flow::when([close, count] { return close.get() && count.get() != 0; }, [emitter] {
        kiv_core::element::host::Overlay overlay;
        setters::lengths(overlay.node().style, {StyleKey::Width, StyleKey::Height}, Points(0));
        return std::move(overlay)
            .pointer_events(PointerEvents::None)
            .listen(EventKind::Cancel, builder::into_listener<builder::Unit>([emitter] {
                        reactive::emit(emitter, std::make_unique<ToastStackEvent>(ToastStackEvent::cancel()));
                    }),
                    kiv_core::element::events::unit);
    });
    View root;
    setters::lengths(root.node().style, {StyleKey::Width, StyleKey::Height}, Points(0));
    return std::move(root).child(std::move(line)).child(std::move(catcher));
}

}  // namespace

KIV_PROPS_DEFINE(ToastStackProps, KIV_TOAST_STACK_PROPS)

ElNode ToastStack::view(Props& props, uint32_t emitter) {
    // The mode is the idiom's when the stack is built, for the stack's whole life.
    if (ambient::idiom() == kiv_core::platform::Idiom::Terminal) return cell_tree(props, emitter);
    return pointer_tree(props, emitter);
}

bool bottom_edge(Anchor anchor) {
    return anchor == Anchor::BottomLeft || anchor == Anchor::BottomCenter || anchor == Anchor::BottomRight;
}

KIV_EVENTS_DEFINE(ToastStackEvent, KIV_TOAST_STACK_EVENTS)

StackHeights stack_heights(std::vector<float> heights) {
    StackHeights out;
    out.after.assign(heights.size(), 0.0f);
    float sum = 0;
    for (size_t i = heights.size(); i-- > 0;) {
        out.after[i] = sum;
        sum += heights[i];
    }
    out.heights = std::move(heights);
    return out;
}

StackTarget stack_target(const ToastMotion& motion, Anchor anchor, bool expanded, size_t index, size_t count,
                         const StackHeights& heights) {
    const size_t depth = index < count ? count - 1 - index : 0;
    // The heights of the toasts in front, with the list cut or padded (zeros) to `count`.
    float ahead = 0;
    const size_t n = heights.heights.size();
    if (index + 1 < count && index < n) {
        ahead = heights.after[index];
        if (count < n) ahead -= heights.after[count - 1];
    }
    StackTarget target;
    if (expanded) {
        target.y = float(depth) * motion.expanded_gap + ahead;
    } else {
        const size_t shown = motion.collapsed_visible <= 1 ? 1 : motion.collapsed_visible;
        target.y = float(depth) * motion.collapsed_peek;
        // However many toasts are visible, the deepest is narrowed to nothing, never mirrored.
        target.scale = std::max(0.0f, 1.0f - motion.collapsed_scale_step * float(std::min(depth, shown - 1)));
        target.visible = depth < shown;
    }
    if (bottom_edge(anchor)) target.y = -target.y;
    return target;
}

float stack_height(const ToastMotion& motion, bool expanded, const StackHeights& heights) {
    const size_t n = heights.heights.size();
    if (n == 0) return 0;
    if (expanded) {
        const float sum = heights.after[0] + heights.heights[0];
        return sum + float(n - 1) * motion.expanded_gap;
    }
    float tallest = heights.heights[n - 1] + float(n - 1) * motion.collapsed_peek;
    for (size_t i = 0; i < n; ++i) tallest = std::max(tallest, heights.heights[i] + float(n - 1 - i) * motion.collapsed_peek);
    return tallest;
}

}  // namespace kiv_base::toast

namespace kiv_core::element::value {

Decoded<kiv_base::toast::Anchor> JsValue<kiv_base::toast::Anchor>::from_js(JsIn v) {
    using kiv_base::toast::Anchor;
    static constexpr std::pair<std::string_view, Anchor> NAMES[] = {
        {"topLeft", Anchor::TopLeft},         {"topCenter", Anchor::TopCenter},
        {"topRight", Anchor::TopRight},       {"bottomLeft", Anchor::BottomLeft},
        {"bottomCenter", Anchor::BottomCenter}, {"bottomRight", Anchor::BottomRight},
        {"leftCenter", Anchor::LeftCenter},   {"rightCenter", Anchor::RightCenter},
    };
    if (auto text = v.as_string())
        for (const auto& [name, anchor] : NAMES)
            if (*text == name) return anchor;
    return tl::make_unexpected(v.expected(
        R"(one of "topLeft" | "topCenter" | "topRight" | "bottomLeft" | "bottomCenter" | "bottomRight" | "leftCenter" | "rightCenter")"));
}

}  // namespace kiv_core::element::value
