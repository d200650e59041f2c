// A popup over text fields on the desktop: a date picker's calendar opened by a click through the
// X server over a colour field and the emoji picker's "Search emoji" field, read back from the Qt
// window. Where the calendar covers the fields its own pixels show, not the fields' text.

#include "kiv-base/color_picker/color_picker.h"
#include "kiv-base/date_picker/date_picker.h"
#include "kiv-base/emoji_picker/emoji_picker.h"
#include "kiv-base/testing/desktop_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv_base::popup_over_fields_test {
namespace {

using kiv_base::testing::DesktopStage;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;
namespace builder = kiv_core::element::builder;
using PfText = Prop<std::optional<SharedString>>;

// Noon on 28 October 2026 (UTC): the month the calendar opens on.
constexpr double POPUP_FIELDS_NOW_MS = 1'793'188'800'000.0;

builder::ElNode pf_slot(const char* name, builder::ElNode child) {
    builder::ElNode slot;
    slot.kind = builder::kind::Named{name};
    slot.children.push_back(std::move(child));
    return slot;
}

// The picker's trigger at the top; below it, side by side, a colour field and the emoji picker's
// search field, both under where the calendar opens.
kiv_base::testing::WidgetStage::Build pf_page() {
    return [](const kiv_base::testing::Notes&) {
        date_picker::DatePickerProps date = date_picker::DatePickerProps::initial();
        date.accessibility_label = PfText(SharedString("Day"));
        date.popup_class = PfText(SharedString("w-[300px] bg-white border border-[#94a3b8] rounded-md p-2"));
        date.calendar_class = PfText(SharedString("w-72"));
        date.header_class = PfText(SharedString("h-8 items-center"));
        date.row_class = PfText(SharedString("gap-1"));
        date.month_class = PfText(SharedString("gap-1"));
        date.item_class = PfText(SharedString("min-w-8 h-7 px-1 items-center justify-center rounded-md text-sm "
                                              "text-[#0f172a] data-outside:text-[#94a3b8] data-today:font-bold"));
        builder::ElNode picker = ComponentElement<date_picker::DatePicker>(std::move(date)).into_element();
        picker.children.push_back(pf_slot("trigger", builder::View()
                                                        .test_id("trigger")
                                                        .app_class(SharedString("w-40 h-8 bg-[#334155] rounded-md"))
                                                        .into_element()));

        color_picker::ColorFieldProps field = color_picker::ColorFieldProps::initial();
        field.accessibility_label = PfText(SharedString("Colour"));
        builder::ElNode colour = ComponentElement<color_picker::ColorPicker>(color_picker::ColorPickerProps::initial())
                                     .into_element();
        colour.children.push_back(builder::View()
                                      .app_class(SharedString("w-[150px] h-8 border border-[#94a3b8] text-[#b91c1c]"))
                                      .child(ComponentElement<color_picker::ColorField>(std::move(field)).into_element())
                                      .into_element());

        emoji_picker::EmojiPickerProps emoji = emoji_picker::EmojiPickerProps::initial();
        emoji.searchable = Prop<bool>(true);
        emoji.placeholder = PfText(SharedString("Search emoji"));
        emoji.search_bar_class = PfText(SharedString("px-2 py-1 border border-[#94a3b8]"));
        emoji.search_class = PfText(SharedString("h-6 text-sm"));
        emoji.list_class = PfText(SharedString("h-10"));

        return builder::View()
            .app_class(SharedString("flex-col gap-2 items-start"))
            .child(std::move(picker))
            .child(builder::View()
                       .app_class(SharedString("flex-row gap-4 items-start"))
                       .child(std::move(colour))
                       .child(builder::View()
                                  .app_class(SharedString("w-[160px] h-[90px]"))
                                  .child(ComponentElement<emoji_picker::EmojiPicker>(std::move(emoji)).into_element())
                                  .into_element())
                       .into_element())
            .into_element();
    };
}

TEST(PopupOverFieldsOnDesktop, TheCalendarCoversTheColourAndSearchFields) {
    if (!DesktopStage::available()) GTEST_SKIP() << "no desktop: " << DesktopStage::problem();
    DesktopStage stage(pf_page(), {.width = 380, .height = 330, .unix_ms = POPUP_FIELDS_NOW_MS});
    ASSERT_TRUE(stage.started());
    // The fields show before the calendar opens.
    const auto closed = stage.matches("desktop_fields_under_popup_closed");
    EXPECT_TRUE(closed) << closed.message;
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(stage.wait([&] { return stage.view("trigger").has_value(); }));
    const auto open = stage.matches("desktop_popup_over_fields");
    EXPECT_TRUE(open) << open.message << "\n" << stage.listing();
}

}  // namespace
}  // namespace kiv_base::popup_over_fields_test
