#pragma once
// The carousel's components. `Carousel` makes the controller and hands it to everything inside it;
// `CarouselContent` is the scrolling track and `CarouselItem` one slide in it; `CarouselPrevious`
// and `CarouselNext` step it; `CarouselPagination` groups the dots, `CarouselPaginationItem`, and
// may draw an indicator that glides to the active dot. None of them styles itself: the look is the
// application's children, classes and styles. Every part finds the carousel wherever it sits among
// its children, and a part outside any carousel shows its children and stays inert.

#include "kiv-base/carousel/controller.h"
#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/shared_string.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::ops {
struct LayoutTransition;
}

namespace kiv_base::carousel {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;
using kiv_core::element::PropError;

#define KIV_CAROUSEL_PROPS(X)                                                                          \
    X(value, index, "index", std::optional<uint32_t>, std::nullopt, "")                                \
    X(value, default_index, "defaultIndex", uint32_t, 0u, "")                                          \
    X(value, axis, "axis", Axis, Axis::Horizontal, "")                                                 \
    X(value, looping, "looping", bool, false, "")                                                      \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(children, children, "children")

struct CarouselProps {
    KIV_PROPS_RECORD(CarouselProps, KIV_CAROUSEL_PROPS)
};

// "change" with the new slide index, "dragStart", "dragEnd", "focus" and "blur".
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_CAROUSEL_EVENTS(X)                                                                        \
    X(Change, changed, "change", "", "event", ((uint32_t, index)), (put, "index", double(index)))    \
    X(DragStart, drag_start, "dragStart", "void", "value", ())                                        \
    X(DragEnd, drag_end, "dragEnd", "void", "value", ())                                              \
    X(Focus, focused, "focus", "void", "value", ())                                                   \
    X(Blur, blurred, "blur", "void", "value", ())

struct CarouselEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(CarouselEvent, KIV_CAROUSEL_EVENTS)
    Kind kind = Kind::Change;
    uint32_t index = 0;

    CarouselEvent() = default;
    explicit CarouselEvent(Kind kind, uint32_t index = 0) : kind(kind), index(index) {}
};

struct Carousel {
    using Props = CarouselProps;
    using Event = CarouselEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::carousel::Carousel";
    static ElNode view(Props& props, uint32_t emitter);
};

#define KIV_CAROUSEL_CONTENT_PROPS(X) \
    X(children, children, "children")

struct CarouselContentProps {
    KIV_PROPS_RECORD(CarouselContentProps, KIV_CAROUSEL_CONTENT_PROPS)
};

struct CarouselContent {
    using Props = CarouselContentProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::carousel::CarouselContent";
    static ElNode view(Props& props, uint32_t emitter);
};

// The props of a slide, and of the previous and next controls: a label and children.
#define KIV_LABELLED_PROPS(X)                                                                          \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(children, children, "children")

struct LabelledProps {
    KIV_PROPS_RECORD(LabelledProps, KIV_LABELLED_PROPS)
};
using CarouselItemProps = LabelledProps;
using CarouselControlProps = LabelledProps;

struct CarouselItem {
    using Props = CarouselItemProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::carousel::CarouselItem";
    static ElNode view(Props& props, uint32_t emitter);
};

// A previous or next button: disabled while the carousel has no slide that way.
ElNode control(CarouselControlProps& props, Step step);

struct CarouselPrevious {
    using Props = CarouselControlProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::carousel::CarouselPrevious";
    static ElNode view(Props& props, uint32_t) { return control(props, Step::Previous); }
};

struct CarouselNext {
    using Props = CarouselControlProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::carousel::CarouselNext";
    static ElNode view(Props& props, uint32_t) { return control(props, Step::Next); }
};

#define KIV_CAROUSEL_PAGINATION_PROPS(X)                                                               \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, indicator_class, "indicatorClass", std::optional<SharedString>, std::nullopt, "")         \
    X(value, indicator_style, "indicatorStyle", Style, Style{}, "")                                    \
    X(children, children, "children")

struct CarouselPaginationProps {
    KIV_PROPS_RECORD(CarouselPaginationProps, KIV_CAROUSEL_PAGINATION_PROPS)
};

struct CarouselPagination {
    using Props = CarouselPaginationProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::carousel::CarouselPagination";
    static ElNode view(Props& props, uint32_t emitter);
};

#define KIV_CAROUSEL_PAGINATION_ITEM_PROPS(X)                                                          \
    X(required, index, "index", uint32_t, 0u, "")                                                      \
    X(value, selected_style, "selectedStyle", Style, Style{}, "")                                      \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(children, children, "children")

struct CarouselPaginationItemProps {
    KIV_PROPS_RECORD(CarouselPaginationItemProps, KIV_CAROUSEL_PAGINATION_ITEM_PROPS)
};

struct CarouselPaginationItem {
    using Props = CarouselPaginationItemProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::carousel::CarouselPaginationItem";
    static ElNode view(Props& props, uint32_t emitter);
};

// The indicator's glide to the active dot: a spring of stiffness 503.55124, damping 38.147911 and
// mass 1 (damping ratio 0.85, period 0.28 s), about 362 ms; none under reduced motion.
std::optional<kiv_core::ops::LayoutTransition> indicator_transition(bool reduce_motion);

}  // namespace kiv_base::carousel
