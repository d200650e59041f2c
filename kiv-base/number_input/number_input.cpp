#include "kiv-base/number_input/number_input.h"

#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/number_input/controller.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/prop.h"

#include <memory>
#include <span>

namespace kiv_base::number_input {

namespace {

namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace host = kiv_core::element::host;
namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace ops = kiv_core::ops;
using builder::ElNode;
using builder::Slot;
using builder::View;
using kiv_core::element::component::EventSpec;
using kiv_core::element::element_ref::ElementRef;

void emit_number_event(uint32_t emitter, NumberInputEvent::Kind kind, OptionalNumber value = std::nullopt) {
    reactive::emit(emitter, std::make_unique<NumberInputEvent>(kind, value));
}

// The slot's element where it stands; nothing while the slot is empty.
ElNode number_slot(const Prop<std::optional<Slot>>& slot) {
    return flow::dynamic(flow::render_fn([slot]() -> flow::Elements {
        flow::Elements out;
        if (auto filled = slot.get()) out.push_back(builder::SlotElement(*filled).into_element());
        return out;
    }));
}

// The keys that step while the field has focus; held keys repeat.
constexpr keys::Entry<Nudge> NUMBER_KEYS[] = {
    {"up", true, Nudge::Up},
    {"down", true, Nudge::Down},
    {"pageup", true, Nudge::PageUp},
    {"pagedown", true, Nudge::PageDown},
};

struct StepperLook {
    Prop<OptionalText> class_list;
    Prop<Style> style;
    Prop<std::optional<Slot>> content;
};

// One stepper: no key stop, pressable while the control can step that way.
ElNode stepper(const Ctl& ctl, Nudge direction, const StepperLook& look, Signal<bool> focused, ElementRef input_ref) {
    const Ctl c = ctl;
    View button = View()
                      .role(ops::AccessibilityRole::Button)
                      .disabled([c, direction] {
                          return c.disabled.get() || c.readonly.get() || !c.can_step(direction);
                      })
                      .on_press([c, direction, focused, input_ref] {
                          c.nudge(direction);
                          if (ambient::is_desktop() && !focused.get_untracked()) input_ref.focus();
                      })
                      .app_class(look.class_list)
                      .inline_style(look.style)
                      .child(number_slot(look.content));
    ElNode node = std::move(button).into_element();
    host::set(node, ops::Prop(ops::prop::Focusable{false}));
    return node;
}

}  // namespace

KIV_PROPS_DEFINE(NumberInputProps, KIV_NUMBER_INPUT_PROPS)

KIV_EVENTS_DEFINE(NumberInputEvent, KIV_NUMBER_INPUT_EVENTS)

ElNode NumberInput::view(Props& props, uint32_t emitter) {
    const bool cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const Ctl ctl = Ctl::make(props, emitter);
    const Signal<bool> focused = Signal<bool>::new_(false);
    const ElementRef input_ref = ambient::element_ref();

    const auto value = props.value;
    reactive::create_effect([ctl, value] { ctl.follow(finite(value.get())); });
    keys::bind(reactive::computed([focused] { return focused.get(); }), keys::When::Always, false,
               std::span<const keys::Entry<Nudge>>(NUMBER_KEYS), [ctl](Nudge n) { ctl.nudge(n); });

    const auto disabled = props.disabled;
    const auto readonly = props.readonly;
    const auto placeholder = props.placeholder;
    const Ctl c = ctl;
    host::Input input =
        host::Input()
            .value([c] { return c.text.with([](const std::string& t) { return SharedString(t); }); })
            .placeholder([placeholder] { return placeholder.get().value_or(SharedString()); })
            .keyboard_type([c] {
                const auto min = c.bounds().min;
                return min && *min >= 0.0 ? ops::KeyboardType::DecimalPad : ops::KeyboardType::NumbersAndPunctuation;
            })
            .readonly([disabled, readonly] { return disabled.get() || readonly.get(); })
            .disabled(disabled)
            .role(ops::AccessibilityRole::Spinbutton)
            .optional_label(props.accessibility_label)
            .accessibility_value([c] {
                ops::AccessibilityValue v;
                const Bounds b = c.bounds();
                if (b.min) v.min = float(*b.min);
                if (b.max) v.max = float(*b.max);
                c.text.with([&](const std::string& t) {
                    if (const auto now = text_number(t)) v.now = float(*now);
                    if (!t.empty()) v.text = SharedString(t);
                });
                return v;
            })
            .app_class(props.input_class)
            .inline_style(props.input_style)
            .on_change([c](const std::string& text) { c.typed(text); })
            .on_focus([focused, emitter] {
                focused.set(true);
                emit_number_event(emitter, NumberInputEvent::Kind::Focus);
            })
            .on_blur([c, focused, emitter] {
                focused.set(false);
                c.commit();
                emit_number_event(emitter, NumberInputEvent::Kind::Blur);
            })
            .on_accessibility_action([c](const std::string& name) {
                if (name == "increment")
                    c.nudge(Nudge::Up);
                else if (name == "decrement")
                    c.nudge(Nudge::Down);
            });
    ElNode field = std::move(input).into_element();
    host::set(field, ops::Prop(ops::prop::AutoCorrect{false}));
    host::set(field, ops::Prop(ops::prop::SubmitBehavior{ops::SubmitBehavior::Submit}));
    host::set(field, ops::Prop(ops::prop::Accessibility{ops::AccessibilityProp(ops::accessibility_prop::Actions{
                         {ops::AccessibilityActionDef{SharedString("increment"), std::nullopt},
                          ops::AccessibilityActionDef{SharedString("decrement"), std::nullopt}}})}));
    builder::listen<std::string>(
        field, ops::EventKind::SubmitEditing,
        [c, emitter](const std::string&) {
            const auto [ok, number] = c.commit();
            emit_number_event(emitter, NumberInputEvent::Kind::Submit, ok ? number : std::nullopt);
        },
        kiv_core::element::events::text);
    bind_ref(field, input_ref);

    ElNode decrement = stepper(ctl, Nudge::Down,
                               StepperLook{props.decrement_button_class, props.decrement_button_style, props.decrement_button},
                               focused, input_ref);
    ElNode increment = stepper(ctl, Nudge::Up,
                               StepperLook{props.increment_button_class, props.increment_button_style, props.increment_button},
                               focused, input_ref);

    View root = View().disabled(disabled);
    if (!props.controls_right.get_untracked()) {
        return std::move(root)
            .child(std::move(decrement))
            .child(number_slot(props.prefix))
            .child(std::move(field))
            .child(number_slot(props.suffix))
            .child(std::move(increment))
            .into_element();
    }
    View controls = View().project_disabled(disabled).app_class(props.controls_class).inline_style(props.controls_style);
    // Side by side in character cells, decrement first; elsewhere as the class and style lay
    // them out, increment first.
    if (cells)
        controls = std::move(controls).flex_row().child(std::move(decrement)).child(std::move(increment));
    else
        controls = std::move(controls).child(std::move(increment)).child(std::move(decrement));
    return std::move(root)
        .child(number_slot(props.prefix))
        .child(std::move(field))
        .child(number_slot(props.suffix))
        .child(std::move(controls))
        .into_element();
}

}  // namespace kiv_base::number_input
