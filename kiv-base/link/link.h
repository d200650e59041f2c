#pragma once
// The link: a pressable element standing for a target URL (`href`). A press tells the owner the
// target ("open", then "press") and, unless the owner opens links itself (`openWith` "app"), asks
// the system to open the target once it passes the framework's URL check. While the pointer or
// keyboard focus rests on it, a hint below it shows its title and where it leads. It has no look of
// its own apart from the pointer cursor while enabled: text, colour and underline are its content's.
// Inside a bar it joins the bar's roving focus and is disabled while the bar is.

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/value.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::link {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::prop::Prop;
using Insets = kiv_core::geometry::Edges<kiv_core::geometry::Points>;

// Who opens the target on a press: the system, or the owner from the "open" event.
enum class LinkOpenWith : uint8_t { System = 0, App = 1 };

struct LinkProps {
    Prop<std::optional<SharedString>> href;
    Prop<std::optional<SharedString>> title;
    Prop<LinkOpenWith> open_with;
    Prop<bool> disabled;
    Prop<bool> current;
    Prop<std::optional<SharedString>> accessibility_label;
    Prop<Insets> hit_slop;
    Prop<Children> children;

    static std::vector<kiv_core::element::component::PropSpec> spec(kiv_core::element::component::TsTypes&);
    static LinkProps initial();
    // The seven value props by their script names; none puts the default back.
    tl::expected<bool, kiv_core::element::PropError> set(std::string_view name,
                                                          std::optional<kiv_core::element::call::AnyValue> value);
    bool set_slot(std::string_view, std::optional<kiv_core::element::builder::Slot>) { return false; }
    void set_children(bool present);
    LinkProps held() const;
    void update_from(const LinkProps& newer);
};

struct LinkEvent : kiv_core::element::builder::AnyEvent {
    enum class Kind : uint8_t { Open = 0, Press = 1 };
    Kind kind = Kind::Press;
    // The target as it was at the press (open only).
    SharedString href;

    LinkEvent() = default;
    explicit LinkEvent(Kind k, SharedString target = {}) : kind(k), href(std::move(target)) {}
    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::component::TsTypes&);
    std::string_view name() const override;
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;
};

struct Link {
    using Props = LinkProps;
    using Event = LinkEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::link::Link";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::link

namespace kiv_core::element::value {
// "system" or "app", exactly.
template <>
struct JsValue<kiv_base::link::LinkOpenWith> {
    static Decoded<kiv_base::link::LinkOpenWith> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
