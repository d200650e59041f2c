#include "kiv-base/carousel/carousel.h"

#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/follow_target.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <array>
#include <memory>
#include <utility>

namespace kiv_base::carousel {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::View;
using kiv_core::ops::AccessibilityRole;
using kiv_core::style::StyleKey;

using Label = std::optional<SharedString>;

constexpr std::array<keys::Entry<Step>, 4> ROW_KEYS = {{
    {"left", true, Step::Previous},
    {"right", true, Step::Next},
    {"home", false, Step::First},
    {"end", false, Step::Last},
}};
constexpr std::array<keys::Entry<Step>, 4> COLUMN_KEYS = {{
    {"up", true, Step::Previous},
    {"down", true, Step::Next},
    {"home", false, Step::First},
    {"end", false, Step::Last},
}};

template <typename F>
void in_batch(F&& f) {
    reactive::graph().run_updates(false, f);
}

void raise_event(uint32_t instance, CarouselEvent::Kind kind) {
    reactive::emit(instance, std::make_unique<CarouselEvent>(kind));
}

// One more focused part of the carousel, or one fewer (never below none).
void count_focus(const Signal<uint32_t>& count, bool gained) {
    if (!count.handle().live()) return;
    const uint32_t n = count.get_untracked();
    count.set(gained ? n + 1 : (n > 0 ? n - 1 : 0));
}

// A control's or dot's focus: its own flag, then the carousel's count.
template <class B>
B counted_focus(B view, const Ctl& ctl, Signal<bool> focused) {
    const Signal<uint32_t> count = ctl.focus_count();
    return std::move(view)
        .on_focus([focused, count] {
            focused.try_set(true);
            count_focus(count, true);
        })
        .on_blur([focused, count] {
            focused.try_set(false);
            count_focus(count, false);
        });
}

// The follow target of an element reference, or none while it names no element.
void follow(builder::ElNode& element, Memo<std::optional<ElementRef>> target) {
    element.bind_attr<std::optional<ElementRef>>(
        reactive::Reactive<std::optional<ElementRef>>(
            std::make_shared<std::function<std::optional<ElementRef>()>>([target] { return target.get(); })),
        [](builder::Attrs& attrs, std::optional<ElementRef> ref) {
            std::shared_ptr<const kiv_core::element::FollowTarget> follow;
            if (ref)
                if (auto at = ref->target())
                    follow = std::make_shared<const kiv_core::element::FollowTarget>(
                        kiv_core::element::element_ref::FollowTarget{*at});
            builder::host::set_in(attrs.props, kiv_core::ops::Prop(kiv_core::ops::prop::Follow{follow}));
        });
    element.bind_attr<std::optional<kiv_core::ops::LayoutTransition>>(
        reactive::Reactive<std::optional<kiv_core::ops::LayoutTransition>>(
            std::make_shared<std::function<std::optional<kiv_core::ops::LayoutTransition>()>>(
                [] { return indicator_transition(ambient::reduce_motion()); })),
        [](builder::Attrs& attrs, std::optional<kiv_core::ops::LayoutTransition> transition) {
            builder::host::set_in(attrs.props,
                                  kiv_core::ops::Prop(kiv_core::ops::prop::FollowTransition{std::move(transition)}));
        });
}

}  // namespace

// --- Carousel ---

KIV_PROPS_DEFINE(CarouselProps, KIV_CAROUSEL_PROPS)

KIV_EVENTS_DEFINE(CarouselEvent, KIV_CAROUSEL_EVENTS)

ElNode Carousel::view(Props& props, uint32_t emitter) {
    // The axis, the loop and the start are taken once: they shape what the carousel builds.
    const Axis axis = props.axis.get_untracked();
    const bool looping = props.looping.get_untracked();
    const uint32_t start = props.default_index.get_untracked();
    const Ctl ctl = Ctl::make(props.index, start, axis, looping, emitter);
    reactive::provide_context(CarouselContext{ctl});
    keys::bind_while_directed(ctl.focus_count(),
                              std::span<const keys::Entry<Step>>(axis == Axis::Vertical ? COLUMN_KEYS : ROW_KEYS),
                              [ctl](Step step) { in_batch([&] { ctl.key(step); }); });
    const ElementRef root = ctl.root();
    ambient::watch_focus([root] { return root.node(); },
                         [emitter](bool in) { raise_event(emitter, in ? CarouselEvent::Kind::Focus : CarouselEvent::Kind::Blur); });
    View region;
    bind_ref(region.node(), root);
    const Signal<uint32_t> count = ctl.focus_count();
    return std::move(region)
        .role(AccessibilityRole::Region)
        .focusable(true)
        .optional_label(props.accessibility_label)
        .on_focus([count] { count_focus(count, true); })
        .on_blur([count] { count_focus(count, false); })
        .child(props.children);
}

// --- CarouselContent ---

KIV_PROPS_DEFINE(CarouselContentProps, KIV_CAROUSEL_CONTENT_PROPS)

ElNode CarouselContent::view(Props& props, uint32_t) {
    using kiv_core::element::host::Scroll;
    const auto context = reactive::use_context<CarouselContext>();
    Scroll scroll;
    if (!context || context->ctl.axis() == Axis::Horizontal) std::move(scroll).horizontal();
    std::move(scroll).scrollbar(false);
    if (!context) return std::move(scroll).child(props.children);
    const Ctl& ctl = context->ctl;
    scroll = ctl.content(std::move(scroll));
    if (!ctl.looping()) return std::move(scroll).child(props.children);
    return std::move(scroll).child(ctl.runway()).child(props.children).child(ctl.runway());
}

// --- CarouselItem, CarouselPrevious, CarouselNext ---

KIV_PROPS_DEFINE(LabelledProps, KIV_LABELLED_PROPS)

ElNode CarouselItem::view(Props& props, uint32_t) {
    namespace part = kiv_core::element::style::transform_part;
    const auto context = reactive::use_context<CarouselContext>();
    const ElementRef ref = ambient::element_ref();
    View slide;
    bind_ref(slide.node(), ref);
    std::move(slide).role(AccessibilityRole::Group).optional_label(props.accessibility_label);
    if (context) {
        const Ctl ctl = context->ctl;
        const Ctl::Registration registered = ctl.register_slide(ref);
        if (registered.translation)
            std::move(slide).bind_transform(ctl.axis() == Axis::Horizontal ? part::TRANSLATE_X : part::TRANSLATE_Y,
                                                    *registered.translation);
        const uint64_t id = registered.id;
        std::move(slide).on_layout([ctl, id](const Bounds& bounds) { ctl.report_bounds(id, bounds); });
    }
    return std::move(slide).child(props.children);
}

ElNode control(CarouselControlProps& props, Step step) {
    const auto context = reactive::use_context<CarouselContext>();
    const bool forward = step == Step::Next;
    Memo<bool> disabled = reactive::computed([context, forward] {
        if (!context) return true;
        const Ctl& ctl = context->ctl;
        return !ctl.step(ctl.current().get(), forward).has_value();
    });
    View button = View().role(AccessibilityRole::Button).optional_label(props.accessibility_label).disabled(disabled);
    if (context) {
        const Ctl ctl = context->ctl;
        const Signal<bool> focused = Signal<bool>::new_(false);
        ctl.keep_focus(disabled, focused);
        std::move(button).on_press([ctl, forward, step] {
            const uint32_t current = reactive::untracked([&] { return ctl.current().get(); });
            const auto target = reactive::untracked([&] { return ctl.step(current, forward); });
            if (!target) return;
            const bool onward = forward ? *target > current : *target < current;
            ctl.set_wrap(onward ? Wrap::None : (step == Step::Next ? Wrap::Next : Wrap::Previous));
            ctl.go(*target);
        });
        button = counted_focus(std::move(button), ctl, focused);
    }
    return std::move(button).child(props.children);
}

// --- CarouselPagination, CarouselPaginationItem ---

KIV_PROPS_DEFINE(CarouselPaginationProps, KIV_CAROUSEL_PAGINATION_PROPS)

KIV_PROPS_DEFINE(CarouselPaginationItemProps, KIV_CAROUSEL_PAGINATION_ITEM_PROPS)

std::optional<kiv_core::ops::LayoutTransition> indicator_transition(bool reduce_motion) {
    if (reduce_motion) return std::nullopt;
    kiv_core::ops::Spring spring;
    spring.stiffness = 503.55124f;
    spring.damping = 38.147911f;
    spring.mass = 1.0f;
    return kiv_core::ops::LayoutTransition::spring(spring);
}

ElNode CarouselPagination::view(Props& props, uint32_t) {
    const PaginationContext dots{std::make_shared<std::vector<PaginationEntry>>(), std::make_shared<uint64_t>(1),
                                 Signal<uint64_t>::new_(0)};
    reactive::provide_context(dots);
    const auto context = reactive::use_context<CarouselContext>();
    const Memo<std::optional<ElementRef>> active = reactive::computed([dots, context]() -> std::optional<ElementRef> {
        (void)dots.dots_version.get();
        if (!context) return std::nullopt;
        const uint32_t current = context->ctl.current().get();
        const std::vector<PaginationEntry> entries = *dots.dots;
        for (const PaginationEntry& entry : entries)
            if (entry.index.get() == current) return entry.element;
        return std::nullopt;
    });
    const auto classes = props.indicator_class;
    const auto style = props.indicator_style;
    auto shown = [classes, style] {
        if (classes.get()) return true;
        return !(style.get() == Style{});
    };
    auto indicator = [active, classes, style] {
        View mark;
        mark.absolute();
        mark.pointer_events(kiv_core::props::PointerEvents::None);
        mark.style_when([active] { return !active.get().has_value(); },
                        [](kiv_core::element::style::StyleRefinement& r) { setters::keyword(r, StyleKey::Display, "none"); });
        follow(mark.node(), active);
        return std::move(mark).accessibility_elements_hidden(true).app_class(classes).inline_style(style);
    };
    return View()
        .role(AccessibilityRole::Group)
        .optional_label(props.accessibility_label)
        .child(kiv_core::element::flow::when(shown, indicator))
        .child(props.children);
}

ElNode CarouselPaginationItem::view(Props& props, uint32_t) {
    const auto context = reactive::use_context<CarouselContext>();
    const ElementRef ref = ambient::element_ref();
    const Prop<uint32_t> index = props.index;
    if (const auto dots = reactive::use_context<PaginationContext>()) {
        const uint64_t id = (*dots->next_dot_id)++;
        dots->dots->push_back(PaginationEntry{id, ref, index});
        dots->dots_version.update([](uint64_t& n) { ++n; });
        reactive::cleanup_boxed([list = dots->dots, version = dots->dots_version, id] {
            std::erase_if(*list, [id](const PaginationEntry& e) { return e.id == id; });
            if (version.handle().live()) version.update([](uint64_t& n) { ++n; });
        });
    }
    const Memo<bool> active = reactive::computed([context, index] {
        if (!context) return false;
        const uint32_t current = context->ctl.current().get();
        return current == index.get();
    });
    const Memo<bool> disabled = reactive::computed([context, index] {
        if (!context) return true;
        const uint32_t count = context->ctl.count().get();
        return index.get() >= count;
    });
    View dot;
    bind_ref(dot.node(), ref);
    std::move(dot)
              .role(AccessibilityRole::Button)
              .optional_label(props.accessibility_label)
              .disabled(disabled)
              .accessibility_state([active] {
                  kiv_core::ops::AccessibilityState state;
                  state.selected = active.get();
                  return state;
              })
              .selected_style(props.selected_style);
    if (context) {
        const Ctl ctl = context->ctl;
        const Signal<bool> focused = Signal<bool>::new_(false);
        ctl.keep_focus(disabled, focused);
        std::move(dot).on_press([ctl, index] { ctl.go(index.get_untracked()); });
        dot = counted_focus(std::move(dot), ctl, focused);
    }
    return std::move(dot).child(props.children);
}

}  // namespace kiv_base::carousel
