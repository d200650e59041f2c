// Radios as a user sees them on the widget stage: a group whose checked radio moves with a click. The
// radio is headless, so the look is the owner's content plus the checked style.

#include "kiv-base/radio/radio.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/value.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_base {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::style_of;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::reactive::Signal;

// Three radios in a column; the owner checks the radio that asks. Each shows a ring and its name.
struct Choices {
    std::vector<std::string> names{"first", "second", "third"};
    std::shared_ptr<std::vector<Signal<bool>>> checked = std::make_shared<std::vector<Signal<bool>>>();

    builder::ElNode build(const Notes& notes) const {
        checked->clear();
        builder::ElNode group = ComponentElement<radio::RadioGroup>(radio::RadioGroupProps::initial()).into_element();
        for (size_t i = 0; i < names.size(); ++i) {
            checked->push_back(Signal<bool>::new_(i == 0));
            radio::RadioProps props = radio::RadioProps::initial();
            props.checked = radio::Prop<bool>(reactive::reactive_of<bool>((*checked)[i]));
            props.checked_style = radio::Prop<builder::Style>(style_of(R"({"backgroundColor": "#dbeafe"})"));
            props.accessibility_label = radio::Prop<std::optional<SharedString>>(SharedString(names[i]));
            auto boxes = checked;
            const std::string name = names[i];
            builder::ElNode element =
                ComponentElement<radio::Radio>(std::move(props))
                    .on_event(builder::into_listener<radio::RadioEvent>([notes, boxes, i, name](const radio::RadioEvent&) {
                        notes.add(name + " change");
                        for (size_t k = 0; k < boxes->size(); ++k) (*boxes)[k].set(k == i);
                    }))
                    .into_element();
            builder::ElNode row = builder::View()
                                      .app_class(SharedString("flex-row items-center gap-2 px-2 py-1"))
                                      .into_element();
            row.children.push_back(builder::View()
                                       .test_id(name)
                                       .app_class(SharedString("w-4 h-4 rounded-full border-2 border-[#1e293b]"))
                                       .into_element());
            row.children.push_back(builder::Text(SharedString(name)).into_element());
            element.children.push_back(std::move(row));
            group.children.push_back(std::move(element));
        }
        return group;
    }
};

TEST(RadioPictures, TheCheckedStyleFollowsTheOwnersChoice) {
    Choices choices;
    WidgetStage stage([&](const Notes& notes) { return choices.build(notes); }, {.width = 160, .height = 110});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("radio_group_first");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(stage.click("second"));
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(stage.notes().back(), "second change");
    match = stage.matches("radio_group_second");
    EXPECT_TRUE(match) << match.message;
}

}  // namespace
}  // namespace kiv_base
