#pragma once
// The colour picker on the widget stage, as its tests build it: a picker whose events are noted,
// its parts at fixed sizes, and the stage moves the tests share.

#include "kiv-base/color_picker/color_picker.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/window/keys.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::color_picker::picker_stage {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using Lines = std::vector<std::string>;

std::string event_line(std::string_view who, const builder::AnyEvent& e, const std::string& detail);

// A picker whose events are noted as "picker change #rrggbbaa formatted".
struct PickerPage {
    Hsla start{210.0f / 360.0f, 0.5f, 0.4f, 1.0f};
    ColorFormat format = ColorFormat::Hex;
    std::shared_ptr<std::optional<Signal<std::optional<Hsla>>>> value =
        std::make_shared<std::optional<Signal<std::optional<Hsla>>>>();
    std::shared_ptr<std::optional<Signal<bool>>> disabled = std::make_shared<std::optional<Signal<bool>>>();
    std::function<std::vector<ElNode>(const Notes&)> parts;
    // Controlled: the listener feeds every emitted value back as "value", as a script would.
    bool controlled = false;

    ElNode build(const Notes& notes) const;
};

// Turns the stage's layout direction right to left (or back), as the desktop's setting does, and
// settles.
void lay_out_right_to_left(WidgetStage& stage, bool rtl = true);

// A part given a fixed size: a one-cell grid stretches its only item both ways.
ElNode sized(const char* id, const char* size, ElNode part);

ElNode slider(ColorSpace space, ColorChannel channel, Axis axis = Axis::Horizontal, bool disabled = false);

// A picker around one 200-point red slider, "red".
PickerPage red_slider_page();

ElNode area(bool disabled = false);

// A picker starting at `start` around one part, "part": a 200-point slider of `channel` or a
// 200 × 100 area, disabled by its own prop when asked.
PickerPage slider_or_area_page(bool with_slider, const char* start, ColorSpace space, ColorChannel channel,
                               bool disabled = false);

ElNode swatch(const Notes& notes, const char* id, const char* text, bool disabled = false);

// The left button, held since a press, moves to a point.
bool drag_to(WidgetStage& stage, float x, float y);

// The first view whose accessibility label is `label`.
std::optional<kiv_base::testing::WidgetView> labelled(WidgetStage& stage, std::string_view label);

}  // namespace kiv_base::color_picker::picker_stage
