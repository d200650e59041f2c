#include "kiv-base/toast/root.h"

#include "kiv-base/kit/popup/presence.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/on_events.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kiv_base::toast {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace aops = kiv_core::animation::ops;
namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace responder = kiv_core::element::responder;
using kiv_core::element::animated::AnimatedValue;
using kiv_core::element::component::EventSpec;
using kiv_core::element::style::transform_part::TRANSLATE_X;
using kiv_core::element::style::transform_part::TRANSLATE_Y;

// How far a finger must move along the direction before the toast takes the touch.
constexpr float TOAST_CLAIM_DISTANCE = 10;
// A release at this speed (points per second) along the direction flies the toast out at any
// distance.
constexpr float TOAST_FLICK_SPEED = 500;
// How far past its own extent a flown-out toast goes.
constexpr float TOAST_FLY_MARGIN = 16;
constexpr float TOAST_SETTLE_MS = 200;
// How long the starting class shows at most when no frame comes first.
constexpr kiv_core::time::Duration TOAST_ENTER_FALLBACK = kiv_core::time::Duration::from_millis(50);

// What one toast keeps while it is built.
struct ToastSwipe {
    reactive::Signal<bool> swiping;
    AnimatedValue offset_x;
    AnimatedValue offset_y;
    reactive::Stored<std::pair<float, float>> size;
    reactive::Stored<std::optional<std::pair<float, float>>> touch_start;

    // The finger's displacement from where the touch began (or the gesture's start).
    std::pair<float, float> displacement(const responder::ResponderEvent& e) const {
        const auto start = touch_start.get();
        const float x0 = start ? start->first : e.pan.origin.x.value;
        const float y0 = start ? start->second : e.pan.origin.y.value;
        return {e.page.x.value - x0, e.page.y.value - y0};
    }
    // Both offsets back to rest.
    void settle_back() const {
        offset_x.timing(aops::easing::EaseOut{}, 0, TOAST_SETTLE_MS);
        offset_y.timing(aops::easing::EaseOut{}, 0, TOAST_SETTLE_MS);
    }
};

float direction_sign(SwipeDirection d) { return d == SwipeDirection::Right || d == SwipeDirection::Down ? 1.0f : -1.0f; }

}  // namespace

KIV_PROPS_DEFINE(ToastProps, KIV_TOAST_PROPS)

float along(SwipeDirection direction, float dx, float dy) {
    switch (direction) {
    case SwipeDirection::Right: return dx;
    case SwipeDirection::Left: return -dx;
    case SwipeDirection::Up: return -dy;
    case SwipeDirection::Down: return dy;
    }
    return 0;
}

bool horizontal(SwipeDirection direction) {
    return direction == SwipeDirection::Right || direction == SwipeDirection::Left;
}

KIV_EVENTS_DEFINE(ToastEvent, KIV_TOAST_EVENTS)

ElNode Toast::view(Props& props, uint32_t emitter) {
    // The label is announced once, as the toast appears; later labels are not.
    if (const auto label = props.accessibility_label.get_untracked())
        ambient::act(kiv_core::element::task::Action::of(
            ambient::action::NodeCommand{1, kiv_core::ops::Command(kiv_core::ops::command::Announce{label->str()})}));

    const bool reduced = reactive::untracked([] { return ambient::reduce_motion(); });
    const auto entered = reactive::Signal<bool>::new_(reduced);
    if (!reduced) {
        // Whichever comes first, the next frame or 50 ms, ends the starting class.
        ambient::request_animation_frame([entered](kiv_core::time::Instant) {
            if (!entered.get_untracked()) entered.set(true);
        });
        ambient::set_timeout(TOAST_ENTER_FALLBACK, [entered] {
            if (!entered.get_untracked()) entered.set(true);
        });
    }
    const ToastSwipe swipe{reactive::Signal<bool>::new_(false), ambient::animated_value(0), ambient::animated_value(0),
                           reactive::stored(std::pair<float, float>(0, 0)),
                           reactive::stored(std::optional<std::pair<float, float>>())};
    const bool terminal = ambient::idiom() == kiv_core::platform::Idiom::Terminal;

    const auto status = props.transition_status;
    const auto starting = props.starting_class;
    const auto ending = props.ending_class;
    const auto swiping_class = props.swiping_class;
    const auto swiping = swipe.swiping;
    auto transition_class = [terminal, status, starting, ending, swiping_class, swiping,
                             entered]() -> std::optional<SharedString> {
        if (terminal) return std::nullopt;
        std::optional<SharedString> chosen;
        const ToastTransitionStatus s = status.get();
        if (s == ToastTransitionStatus::Ending)
            chosen = ending.get();
        else if (swiping.get())
            chosen = swiping_class.get();
        else if (s == ToastTransitionStatus::Present)
            chosen = std::nullopt;
        else if (!entered.get())
            chosen = starting.get();
        if (!chosen) return std::nullopt;
        return SharedString(popup::important(chosen->view()));
    };

    const auto direction = props.swipe_direction;
    const auto threshold = props.swipe_threshold;
    auto view = builder::View()
                    .optional_label(props.accessibility_label)
                    .app_class(std::move(transition_class))
                    .bind_transform(TRANSLATE_X, swipe.offset_x)
                    .bind_transform(TRANSLATE_Y, swipe.offset_y)
                    .on_layout([swipe](const kiv_core::element::events::Rect& bounds) {
                        swipe.size.replace({bounds.size.width.value, bounds.size.height.value});
                    })
                    .on_touch([swipe](const kiv_core::ops::TouchEvent& e) {
                        if (e.phase != kiv_core::ops::TouchPhase::Start) return;
                        if (e.touches.empty())
                            swipe.touch_start.replace(std::nullopt);
                        else
                            swipe.touch_start.replace(std::pair<float, float>(e.touches[0].pageX, e.touches[0].pageY));
                    })
                    .claim_touches(responder::TouchClaim::deciding(
                        [direction, status](const responder::ClaimRequest& request) {
                            const auto d = direction.get_untracked();
                            if (!d || status.get_untracked() == ToastTransitionStatus::Ending) return;
                            const float dx = request.pan.translation.x.value, dy = request.pan.translation.y.value;
                            if (along(*d, dx, dy) < TOAST_CLAIM_DISTANCE) return;
                            const bool dominant = horizontal(*d) ? std::abs(dx) > std::abs(dy) : std::abs(dy) > std::abs(dx);
                            if (dominant) request.claim = true;
                        },
                        responder::ClaimPhase::Move));
    responder::of(view.node()).keeps_touch = true;
    return std::move(view)
        .on_responder_grant([swipe](const responder::ResponderEvent&) { swipe.swiping.set(true); })
        .on_responder_move([swipe, direction](const responder::ResponderEvent& e) {
            const auto d = direction.get_untracked();
            const auto [dx, dy] = swipe.displacement(e);
            const float distance = std::max(d ? along(*d, dx, dy) : 0.0f, 0.0f);
            if (!d) {
                swipe.offset_x.set(0);
                swipe.offset_y.set(0);
                return;
            }
            const float moved = distance * direction_sign(*d);
            swipe.offset_x.set(horizontal(*d) ? moved : 0);
            swipe.offset_y.set(horizontal(*d) ? 0 : moved);
        })
        .on_responder_release([swipe, direction, threshold, emitter](const responder::ResponderEvent& e) {
            swipe.swiping.set(false);
            const auto d = direction.get_untracked();
            const auto [dx, dy] = swipe.displacement(e);
            const float distance = d ? along(*d, dx, dy) : 0.0f;
            const float speed = d ? along(*d, e.pan.velocity.x.value, e.pan.velocity.y.value) : 0.0f;
            if (!d || !(speed >= TOAST_FLICK_SPEED || distance >= threshold.get_untracked().value)) {
                swipe.settle_back();
                return;
            }
            const auto [width, height] = swipe.size.get();
            const float extent = horizontal(*d) ? width : height;
            const float out = (std::max(distance, extent) + TOAST_FLY_MARGIN) * direction_sign(*d);
            swipe.offset_x.timing(aops::easing::EaseOut{}, horizontal(*d) ? out : 0, TOAST_SETTLE_MS);
            swipe.offset_y.timing(aops::easing::EaseOut{}, horizontal(*d) ? 0 : out, TOAST_SETTLE_MS);
            reactive::emit(emitter, std::make_unique<ToastEvent>());
        })
        .on_responder_terminate([swipe](const responder::ResponderEvent&) {
            swipe.swiping.set(false);
            swipe.settle_back();
        })
        .child(kiv_core::element::prop::into_element(props.children));
}

}  // namespace kiv_base::toast

namespace kiv_core::element::value {

Decoded<kiv_base::toast::SwipeDirection> JsValue<kiv_base::toast::SwipeDirection>::from_js(JsIn v) {
    using kiv_base::toast::SwipeDirection;
    if (auto text = v.as_string()) {
        if (*text == "right") return SwipeDirection::Right;
        if (*text == "left") return SwipeDirection::Left;
        if (*text == "up") return SwipeDirection::Up;
        if (*text == "down") return SwipeDirection::Down;
    }
    return tl::make_unexpected(v.expected(R"(one of "right" | "left" | "up" | "down")"));
}

}  // namespace kiv_core::element::value
