#pragma once
// The on/off switch: a controlled, pressable control drawn as a track holding a thumb. It keeps no
// state of its own: it shows the `checked` it is given and tells its owner of each press with
// "change", carrying the opposite of `checked`; the owner sets the prop. It has no look and no
// motion of its own: the owner styles the root through `checkedStyle` and the track and thumb
// through their classes and styles, both of which carry the checked and disabled state flags. Its
// accessibility role is always "switch". In character-cell hosts it draws the cell kit's check mark
// instead of the track.
//
// `switch` is a word of the language, so the namespace is `switch_`; the type keeps its name
// "kiv_base::switch::Switch".

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::switch_ {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using Insets = kiv_core::geometry::Edges<kiv_core::geometry::Points>;

struct SwitchProps {
    Prop<bool> checked;
    Prop<bool> disabled;
    Prop<Style> checked_style;
    Prop<std::optional<SharedString>> accessibility_label;
    Prop<Insets> hit_slop;
    Prop<std::optional<SharedString>> track_class;
    Prop<Style> track_style;
    Prop<std::optional<SharedString>> thumb_class;
    Prop<Style> thumb_style;
    Prop<Children> children;

    static std::vector<kiv_core::element::component::PropSpec> spec(kiv_core::element::component::TsTypes&);
    static SwitchProps initial();
    // The nine value props by their script names; none puts the default back.
    tl::expected<bool, kiv_core::element::PropError> set(
        std::string_view name, std::optional<kiv_core::element::call::AnyValue> value);
    bool set_slot(std::string_view, std::optional<kiv_core::element::builder::Slot>) { return false; }
    void set_children(bool present);
    SwitchProps held() const;
    void update_from(const SwitchProps& newer);
};

// "change", with the value the press proposes.
struct SwitchEvent : kiv_core::element::builder::AnyEvent {
    bool checked = false;

    SwitchEvent() = default;
    explicit SwitchEvent(bool proposed) : checked(proposed) {}
    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::component::TsTypes&);
    std::string_view name() const override { return "change"; }
    // { checked }
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;
};

struct Switch {
    using Props = SwitchProps;
    using Event = SwitchEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::switch::Switch";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::switch_
