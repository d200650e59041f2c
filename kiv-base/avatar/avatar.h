#pragma once
// The picture of a person or thing: an image loaded from `src`, and a fallback (the caller's
// `fallback` slot, else the initials of `name`) that stands in while there is no picture: without a
// source, after a failed load, and while loading once `fallbackDelay` has run out. Every change of
// the loading status is reported once as "statusChange". `AvatarGroup` shows avatars up to a limit
// and an overflow element for the rest.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/asset/image_src.h"
#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/time/time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::avatar {

using kiv_core::element::SharedString;
using kiv_core::element::asset::ImageSrc;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using OptionalImageSrc = std::optional<ImageSrc>;

#define KIV_AVATAR_PROPS(X)                                                                           \
    X(value, src, "src", OptionalImageSrc, std::nullopt, "")                                          \
    X(value, name, "name", std::optional<SharedString>, std::nullopt, "")                             \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, fallback_delay, "fallbackDelay", double, 0.0, "")                                        \
    X(value, image_class, "imageClass", std::optional<SharedString>, std::nullopt, "")                \
    X(value, image_style, "imageStyle", Style, Style{}, "")                                           \
    X(value, fallback_class, "fallbackClass", std::optional<SharedString>, std::nullopt, "")          \
    X(value, fallback_style, "fallbackStyle", Style, Style{}, "")                                     \
    X(slot, fallback, "fallback")                                                                     \
    X(children, children, "children")

struct AvatarProps {
    KIV_PROPS_RECORD(AvatarProps, KIV_AVATAR_PROPS)
};

enum class AvatarStatus : uint8_t { Idle = 0, Loading = 1, Loaded = 2, Error = 3 };

// "idle", "loading", "loaded" or "error".
std::string_view status_name(AvatarStatus status);

// "statusChange", with the status entered.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_AVATAR_EVENTS(X)                                                              \
    X(StatusChange, status_change, "statusChange", "", "event", ((AvatarStatus, status)), \
      (put, "status", std::string(status_name(status))))

struct AvatarEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(AvatarEvent, KIV_AVATAR_EVENTS)
    Kind kind = Kind::StatusChange;
    AvatarStatus status = AvatarStatus::Idle;

    AvatarEvent() = default;
    explicit AvatarEvent(AvatarStatus entered) : status(entered) {}
};

// The wait before the fallback shows while an image loads: zero for a delay that is not above 0
// (NaN included), none (the fallback never shows while loading) above 2,147,483,647 ms, else the
// milliseconds to the nearest nanosecond.
std::optional<kiv_core::time::Duration> fallback_delay(double milliseconds);

// The initials of a name: the first characters of its first two words (split at Unicode white
// space), or of one word its first character and, after a cased letter, its second; upper-cased
// with the full mapping.
std::string initials(std::string_view name);

struct Avatar {
    using Props = AvatarProps;
    using Event = AvatarEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::avatar::Avatar";
    static ElNode view(Props& props, uint32_t emitter);
};

using OptionalCount = std::optional<uint32_t>;

#define KIV_AVATAR_GROUP_PROPS(X)                                                                           \
    X(value, limit, "limit", uint32_t, 3u, "")                                                              \
    X(value, total, "total", OptionalCount, std::nullopt, "")                                               \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "")       \
    X(value, overflow_class, "overflowClass", std::optional<SharedString>, std::nullopt, "")                \
    X(value, overflow_style, "overflowStyle", Style, Style{}, "")                                           \
    X(value, overflow_accessibility_label, "overflowAccessibilityLabel", std::optional<SharedString>,       \
      std::nullopt, "")                                                                                     \
    X(slot, overflow, "overflow")                                                                           \
    X(children, children, "children")

struct AvatarGroupProps {
    KIV_PROPS_RECORD(AvatarGroupProps, KIV_AVATAR_GROUP_PROPS)
};

struct AvatarGroup {
    using Props = AvatarGroupProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::avatar::AvatarGroup";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::avatar
