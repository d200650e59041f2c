#include "kiv-base/otp_input/otp_input.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/method_rows.h"
#include "kiv-base/lib/methods_list.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/otp_input/model.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/color/color.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/prop.h"

#include <memory>

namespace kiv_base::otp_input {

namespace {

namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace host = kiv_core::element::host;
namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace ops = kiv_core::ops;
namespace setters = kiv_core::element::style::setters;
using builder::ElNode;
using builder::View;
using kiv_core::element::component::EventSpec;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::style::StyleKey;
using Points = kiv_core::geometry::Points;
using kiv_core::geometry::Length;
using kiv_core::element::reactive::Reactive;

void emit_otp(uint32_t emitter, OtpInputEvent::Kind kind, std::string code = {}) {
    reactive::emit(emitter, std::make_unique<OtpInputEvent>(kind, std::move(code)));
}

void otp_api_focus(const OtpInputApi& api) {
    if (api.focus) api.focus();
}

// What every cell reads.
struct CellKit {
    Prop<uint32_t> length;
    Prop<bool> masked;
    Prop<bool> disabled;
    Prop<OtpText> cell_class;
    Prop<TextPartStyle> cell_style;
    Prop<OtpText> caret_class;
    Prop<Style> caret_style;
    Code code;
    Blink blink;
    Signal<bool> focused;
    Signal<std::vector<Bounds>> cell_bounds;
    bool cells = false;

    size_t active() const {
        const uint32_t len = length.get();
        return active_cell(char_count(code.get().view()), len);
    }
    // The cell's character, tracked.
    std::optional<std::string> character(size_t i) const {
        const SharedString c = code.get();
        const std::string_view text = c.view();
        const size_t from = prefix_bytes(text, i);
        if (from >= text.size()) return std::nullopt;
        const size_t to = prefix_bytes(text, i + 1);
        return std::string(text.substr(from, to - from));
    }

    ElNode cell(size_t i) const {
        const CellKit k = *this;
        const auto filled = [k, i] { return k.character(i).has_value(); };
        View v = View()
                     .project_focused([k, i] { return k.focused.get() && !k.disabled.get() && k.active() == i; })
                     .project_disabled(k.disabled)
                     .project_data("filled", filled)
                     .app_class(k.cell_class)
                     .inline_style([k] { return k.cell_style.get().style; });
        if (cells) {
            const Signal<std::vector<Bounds>> list = cell_bounds;
            v = std::move(v).on_layout([list, i](const Bounds& b) { put(list, i, b); });
        }
        ElNode content = flow::dynamic(flow::render_fn([k, i]() -> flow::Elements {
            flow::Elements out;
            if (const auto ch = k.character(i)) {
                const bool masked = k.masked.get();
                std::string shown = masked ? std::string(k.cells ? "\u25cf" : "\u2022") : *ch;
                out.push_back(builder::Text(SharedString(std::move(shown))).into_element());
            } else if (k.cells) {
                out.push_back(builder::Text(SharedString("\u00b7"))
                                  .text_color([] { return theme::current()->muted_foreground; })
                                  .into_element());
            } else if (k.focused.get() && k.active() == i) {
                out.push_back(View()
                                  .app_class(k.caret_class)
                                  .inline_style(k.caret_style)
                                  .bind(StyleKey::Opacity, k.blink.opacity.node())
                                  .into_element());
            }
            return out;
        }));
        return std::move(v).child(std::move(content)).into_element();
    }
};

}  // namespace

KIV_PROPS_DEFINE(OtpInputProps, KIV_OTP_INPUT_PROPS)

KIV_EVENTS_DEFINE(OtpInputEvent, KIV_OTP_INPUT_EVENTS)

#define KIV_OTP_INPUT_METHODS(X) X("focus", otp_api_focus, nullptr)

KIV_METHODS_DEFINE(OtpInputApi, KIV_OTP_INPUT_METHODS)

ElNode OtpInput::view(Props& props, uint32_t emitter) {
    const bool cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const std::string start = [&] {
        if (auto v = props.value.get_untracked()) return v->str();
        if (auto d = props.default_value.get_untracked()) return d->str();
        return std::string();
    }();

    const Model model{Code::make(props.value, props.default_value.get_untracked().value_or(SharedString())),
                      Signal<std::string>::new_(start),
                      reactive::stored<std::string>(start),
                      reactive::stored<std::deque<std::string>>({}),
                      reactive::stored<std::optional<ambient::Spawned<ambient::Unit>>>(std::nullopt),
                      Signal<bool>::new_(false),
                      props.length,
                      emitter};

    const Blink blink = Blink::make();
    const Signal<std::vector<Bounds>> cell_bounds = Signal<std::vector<Bounds>>::new_({});
    const Signal<std::vector<Bounds>> group_bounds = Signal<std::vector<Bounds>>::new_({});
    const auto length = props.length;
    const auto groups = props.groups;
    const auto group_size_memo = reactive::computed([length, groups] { return group_size(cell_count(length.get()), groups.get()); });
    const ElementRef field_ref = ambient::element_ref();

    const CellKit kit{props.length, props.masked,     props.disabled, props.cell_class, props.cell_style,
                      props.caret_class, props.caret_style, model.code, blink, model.focused,
                      cell_bounds,  cells};
    const auto caret_point = reactive::computed([kit, cell_bounds, group_bounds, group_size_memo] {
        const size_t active = kit.active();
        const size_t size = group_size_memo.get();
        return cell_bounds.with([&](const std::vector<Bounds>& c) {
            return group_bounds.with([&](const std::vector<Bounds>& g) {
                return caret_at(c, g, active, size, ambient::text_metrics("", "0").width, terminal::line_height());
            });
        });
    });

    reactive::create_effect([model] {
        const std::string now = model.code.get().str();
        reactive::untracked([&] { model.sync(now); });
    });
    reactive::register_api(emitter, OtpInputApi{[field_ref] { field_ref.focus(); }});

    // The groups, rebuilt when the cell count or the group size changes.
    const auto group_class = props.group_class;
    const auto group_style = props.group_style;
    const auto disabled = props.disabled;
    ElNode region = flow::dynamic(flow::render_fn([=]() -> flow::Elements {
        const uint32_t n = cell_count(length.get());
        const size_t size = group_size_memo.get();
        flow::Elements out;
        for (size_t first = 0, g = 0; first < n; first += size, ++g) {
            View group = View().project_disabled(disabled).app_class(group_class).inline_style(group_style);
            if (cells) group = std::move(group).on_layout([group_bounds, g](const Bounds& b) { put(group_bounds, g, b); });
            for (size_t i = first; i < std::min<size_t>(first + size, n); ++i) group = std::move(group).child(kit.cell(i));
            ElNode node = std::move(group).into_element();
            host::set(node, ops::Prop(ops::prop::Accessibility{ops::AccessibilityProp(ops::accessibility_prop::ElementsHidden{true})}));
            out.push_back(std::move(node));
        }
        return out;
    }));

    // The hidden field over the cells.
    const auto masked = props.masked;
    const auto length_prop = props.length;
    host::Input input =
        host::Input()
            .value([model] { return model.field_text.with([](const std::string& t) { return SharedString(t); }); })
            .masked(masked)
            .disabled(disabled)
            .optional_label(props.accessibility_label)
            .keyboard_type(ops::KeyboardType::NumberPad)
            .bg(kiv_core::color::Rgba{0, 0, 0, 0})
            .text_color(kiv_core::color::Rgba{0, 0, 0, 0})
            .on_change([model, field_ref, blink, cells, emitter](const std::string& text) {
                const auto changed = model.typed(text, field_ref);
                if (!changed) return;
                if (model.focused.get_untracked()) blink.start(300'000'000u, cells);
                emit_otp(emitter, OtpInputEvent::Kind::Change, changed->code);
                if (changed->complete) emit_otp(emitter, OtpInputEvent::Kind::Complete, changed->code);
            })
            .on_focus([model, blink, cells, emitter] {
                model.focused.set(true);
                blink.start(500'000'000u, cells);
                emit_otp(emitter, OtpInputEvent::Kind::Focus);
            })
            .on_blur([model, blink, emitter] {
                model.focused.set(false);
                blink.stop();
                emit_otp(emitter, OtpInputEvent::Kind::Blur);
            });
    ElNode field = std::move(input).into_element();
    builder::listen<kiv_core::element::events::Selection>(
        field, ops::EventKind::SelectionChange,
        [model, field_ref](const kiv_core::element::events::Selection& s) { model.selected(s.start, s.end, field_ref); },
        kiv_core::element::events::selection);
    host::set(field, ops::Prop(ops::prop::Caret{false}));
    host::set(field, ops::Prop(ops::prop::CaretColor{0u}));
    host::set(field, ops::Prop(ops::prop::SelectionColor{0u}));
    host::set(field, ops::Prop(ops::prop::AutoComplete{ops::AutoFill::OneTimeCode}));
    host::set(field, ops::Prop(ops::prop::AutoCorrect{false}));
    host::set(field, ops::Prop(ops::prop::AutoCapitalize{ops::AutoCapitalize::None}));
    auto& style = field.style;
    setters::keyword(style, StyleKey::Position, "absolute");
    setters::length(style, StyleKey::Padding, Reactive<Length>(Length(Points(0))));
    setters::length(style, StyleKey::BorderWidth, Reactive<Length>(Length(Points(0))));
    if (cells) {
        const float line = terminal::line_height();
        setters::length(style, StyleKey::Left, reactive::reactive_of<Length>([caret_point] {
                            const auto p = caret_point.get();
                            return Length(Points(p ? p->x.value : 0));
                        }));
        setters::length(style, StyleKey::Top, reactive::reactive_of<Length>([caret_point] {
                            const auto p = caret_point.get();
                            return Length(Points(p ? p->y.value : 0));
                        }));
        setters::length(style, StyleKey::Width, Reactive<Length>(Length(Points(0))));
        setters::length(style, StyleKey::Height, Reactive<Length>(Length(Points(line))));
    } else {
        for (const StyleKey edge : {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left})
            setters::length(style, edge, Reactive<Length>(Length(Points(0))));
    }
    bind_ref(field, field_ref);
    (void)length_prop;

    View root = View().disabled(disabled);
    if (cells) {
        root = std::move(root).on_touch([disabled, field_ref](const kiv_core::ops::TouchEvent& t) {
            if (t.phase == ops::TouchPhase::Start && !disabled.get_untracked()) field_ref.focus();
        });
    }
    return std::move(root).child(std::move(region)).child(std::move(field)).into_element();
}

}  // namespace kiv_base::otp_input
