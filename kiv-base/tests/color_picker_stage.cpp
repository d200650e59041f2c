// The colour picker tests' pages and stage moves.

#include "kiv-base/tests/color_picker_stage.h"

#include "kiv-base/color_picker/color_picker.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::color_picker::picker_stage {

std::string event_line(std::string_view who, const builder::AnyEvent& e, const std::string& detail) {
    return std::string(who) + " " + std::string(e.name()) + " " + detail;
}

ElNode PickerPage::build(const Notes& notes) const {
    auto v = Signal<std::optional<Hsla>>::new_(std::nullopt);
    auto off = Signal<bool>::new_(false);
    *value = v;
    *disabled = off;
    ColorPickerProps props = ColorPickerProps::initial();
    props.default_value = Prop<Hsla>(start);
    props.format = Prop<ColorFormat>(format);
    props.value = Prop<std::optional<Hsla>>(reactive::reactive_of<std::optional<Hsla>>(v));
    props.disabled = Prop<bool>(reactive::reactive_of<bool>(off));
    ElNode el = ComponentElement<ColorPicker>(std::move(props))
                    .on_event(builder::into_listener<ColorPickerEvent>(
                        [notes, v, echo = controlled](const ColorPickerEvent& e) {
                            notes.add(event_line("picker", e, e.color.to_js_text() + " " + e.formatted));
                            if (echo) v.set(e.color);
                        }))
                    .into_element();
    ElNode column = builder::View().app_class(SharedString("flex-col gap-2")).into_element();
    for (ElNode& part : parts(notes)) column.children.push_back(std::move(part));
    el.children.push_back(std::move(column));
    return el;
}

void lay_out_right_to_left(WidgetStage& stage, bool rtl) {
    ASSERT_TRUE(stage.app().on_engine([rtl](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.layout_rtl = rtl;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.app().settle());
}

ElNode sized(const char* id, const char* size, ElNode part) {
    return builder::View()
        .test_id(id)
        .app_class(SharedString(std::string("grid grid-cols-1 grid-rows-1 ") + size))
        .child(std::move(part))
        .into_element();
}

ElNode slider(ColorSpace space, ColorChannel channel, Axis axis, bool disabled) {
    ColorSliderProps props = ColorSliderProps::initial();
    props.disabled = Prop<bool>(disabled);
    props.color_space = Prop<ColorSpace>(space);
    props.channel = Prop<ColorChannel>(channel);
    props.axis = Prop<Axis>(axis);
    props.track_class = Prop<std::optional<SharedString>>(SharedString(axis == Axis::Horizontal ? "h-4 rounded" : "w-4 h-full rounded"));
    props.thumb_class = Prop<std::optional<SharedString>>(SharedString("w-4 h-4 rounded-full border-2 border-[#ffffff]"));
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString(std::string(debug_name(channel))));
    return ComponentElement<ColorSlider>(std::move(props)).into_element();
}

PickerPage red_slider_page() {
    PickerPage page;
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        out.push_back(sized("red", "w-[200px] h-4", slider(ColorSpace::Rgb, ColorChannel::Red)));
        return out;
    };
    return page;
}

ElNode area(bool disabled) {
    ColorAreaProps props = ColorAreaProps::initial();
    props.disabled = Prop<bool>(disabled);
    props.thumb_class = Prop<std::optional<SharedString>>(SharedString("w-3 h-3 rounded-full border-2 border-[#ffffff]"));
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Area"));
    return ComponentElement<ColorArea>(std::move(props)).into_element();
}

PickerPage slider_or_area_page(bool with_slider, const char* start, ColorSpace space, ColorChannel channel,
                               bool disabled) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse(start));
    page.parts = [=](const Notes&) {
        std::vector<ElNode> out;
        if (with_slider)
            out.push_back(sized("part", "w-[200px] h-4", slider(space, channel, Axis::Horizontal, disabled)));
        else
            out.push_back(sized("part", "w-[200px] h-[100px]", area(disabled)));
        return out;
    };
    return page;
}

ElNode swatch(const Notes& notes, const char* id, const char* text, bool disabled) {
    ColorSwatchProps props = ColorSwatchProps::initial();
    props.disabled = Prop<bool>(disabled);
    props.color = Prop<std::optional<Hsla>>(Hsla::from(*kiv_core::style::Color::parse(text)));
    props.selected_style = Prop<Style>(testing::style_of(R"({"borderWidth": 2, "borderColor": "#111827"})"));
    ElNode el = ComponentElement<ColorSwatch>(std::move(props))
                    .on_event(builder::into_listener<ColorSwatchEvent>([notes, id](const ColorSwatchEvent& e) {
                        notes.add(event_line(id, e, e.color.to_js_text()));
                    }))
                    .into_element();
    el.children.push_back(builder::View().test_id(id).app_class(SharedString("w-6 h-6")).into_element());
    return el;
}

bool drag_to(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    return stage.app().advance(kiv_core::time::Duration::from_millis(16)) && stage.app().send(event);
}

std::optional<kiv_base::testing::WidgetView> labelled(WidgetStage& stage, std::string_view label) {
    for (const auto& v : stage.views())
        if (v.access.label && v.access.label->view() == label) return v;
    return std::nullopt;
}

}  // namespace kiv_base::color_picker::picker_stage
