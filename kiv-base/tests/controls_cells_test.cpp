// The check box and the switch in a host that lays out in character cells: the kit's check mark
// stands in a row before the label, follows `indeterminate` first, then `checked`, in the tones of
// the mark table, and the indicator box, track and thumb are not made.

#include "kiv-base/checkbox/checkbox.h"
#include "kiv-base/switch/switch.h"

#include "kiv-base/tests/terminal_stage.h"

#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace kiv_base {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::TerminalStage;
using kiv_core::element::SharedString;
using reactive::Signal;

using Texts = std::vector<std::string>;

// A control in cells: its state signals, and the texts it shows.
struct CellControl {
    TerminalStage stage;
    std::optional<Signal<bool>> checked;
    std::optional<Signal<bool>> indeterminate;

    explicit CellControl(bool with_mixed_state) {
        stage.act([&] {
            reactive::create_root([&] {
                checked = Signal<bool>::new_(false);
                indeterminate = Signal<bool>::new_(false);
            });
        });
        const auto on = *checked, mixed = *indeterminate;
        stage.view = [on, mixed, with_mixed_state]() -> builder::ElNode {
            builder::ElNode element;
            if (with_mixed_state) {
                auto props = checkbox::CheckboxProps::initial();
                props.checked = kiv_core::element::prop::Prop<bool>(reactive::reactive_of<bool>(on));
                props.indeterminate = kiv_core::element::prop::Prop<bool>(reactive::reactive_of<bool>(mixed));
                props.indicator_class =
                    kiv_core::element::prop::Prop<std::optional<SharedString>>(SharedString("w-4 h-4"));
                element = component::component_element<checkbox::Checkbox>(std::move(props));
                element.children.push_back(builder::Text("Agree"));
            } else {
                auto props = switch_::SwitchProps::initial();
                props.checked = kiv_core::element::prop::Prop<bool>(reactive::reactive_of<bool>(on));
                props.track_class =
                    kiv_core::element::prop::Prop<std::optional<SharedString>>(SharedString("w-8 h-4"));
                element = component::component_element<switch_::Switch>(std::move(props));
                element.children.push_back(builder::Text("Wi-Fi"));
            }
            return builder::View().w(200).child(std::move(element));
        };
        stage.render();
    }

    // The colour of the first text element showing `text`.
    std::optional<uint32_t> color_of(const std::string& text) {
        const auto id = stage.find_text(text);
        if (!id) return std::nullopt;
        const auto& node = stage.core().node(stage.stage.h.key(*id));
        if (!node.text_style->color) return std::nullopt;
        return node.text_style->color->value;
    }
};

TEST(ControlsInCells, TheCheckBoxMarkFollowsIndeterminateThenChecked) {
    CellControl box(true);
    const auto on = *box.checked, mixed = *box.indeterminate;
    struct MarkCase {
        const char* name;
        std::function<void()> change;
        const char* glyph;
    };
    const MarkCase cases[] = {
        {"off", [] {}, " "},
        {"checked", [on] { on.set(true); }, "\u2713"},
        {"checked and indeterminate", [mixed] { mixed.set(true); }, "\u2013"},
        {"indeterminate alone", [on] { on.set(false); }, "\u2013"},
        {"off again", [mixed] { mixed.set(false); }, " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.stage.act(c.change);
        EXPECT_EQ(box.stage.texts(), (Texts{"[", c.glyph, "]", " ", "Agree"})) << box.stage.listing();
    }
}

TEST(ControlsInCells, TheMarkAndTheLabelStandInARowInTheMarksTones) {
    for (const bool with_mixed_state : {true, false}) {
        SCOPED_TRACE(with_mixed_state ? "check box" : "switch");
        CellControl control(with_mixed_state);
        const std::string label = with_mixed_state ? "Agree" : "Wi-Fi";
        EXPECT_EQ(control.stage.texts(), (Texts{"[", " ", "]", " ", label})) << control.stage.listing();
        const auto open = control.stage.find_text("[");
        const auto text = control.stage.find_text(label);
        ASSERT_TRUE(open && text) << control.stage.listing();
        const auto mark_frame = control.stage.frame(*open);
        const auto label_frame = control.stage.frame(*text);
        // The mark, then the label on the same line: the label's frame lies in the box beside the
        // mark, the mark's glyphs in the mark's row, both in the root's row.
        const auto label_path = control.stage.path(*text);
        const auto mark_path = control.stage.path(*open);
        const auto beside = control.stage.frame(label_path[label_path.size() - 2]);
        const auto mark_row = control.stage.frame(mark_path[mark_path.size() - 2]);
        EXPECT_EQ(mark_row[0] + mark_frame[0], 0) << control.stage.listing();
        EXPECT_EQ(beside[0] + label_frame[0], mark_row[0] + mark_row[2]) << control.stage.listing();
        EXPECT_GT(mark_row[2], 0) << control.stage.listing();
        EXPECT_EQ(beside[1] + label_frame[1], mark_row[1] + mark_frame[1]) << control.stage.listing();
        // No indicator box, track or thumb: the root holds the mark's row and the box beside it.
        const auto root = label_path[label_path.size() - 3];
        EXPECT_EQ(control.stage.core().node(control.stage.stage.h.key(root)).children.size(), 2u)
            << control.stage.listing();
        // The box beside the mark takes the rest of the row.
        EXPECT_EQ(beside[0] + beside[2], 200) << control.stage.listing();

        // Off, the brackets are muted; on, they take the foreground and the check the accent blue.
        const auto muted = control.color_of("[");
        control.stage.act([&] { control.checked->set(true); });
        EXPECT_EQ(control.stage.texts(), (Texts{"[", "\u2713", "]", " ", label})) << control.stage.listing();
        const auto foreground = control.color_of("[");
        const auto accent = control.color_of("\u2713");
        ASSERT_TRUE(muted && foreground && accent) << control.stage.listing();
        EXPECT_NE(*muted, *foreground);
        EXPECT_NE(*accent, *foreground);
    }
}

}  // namespace
}  // namespace kiv_base
