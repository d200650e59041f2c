// A text field's keys played by the user on both hosts: the same rows as keys on the headless
// widget stage and as keys of a keyboard through the X server into the field's Qt window (where
// they land in the field's native editor). Each row puts a text in the field (its value, the caret
// at its end), types and presses its chords, and reads what the field's editor holds and what the
// field reported. Tab moves on to the next field, Shift-Tab back.

#include "kiv-base/testing/desktop_stage.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::text_field_hosts_test {
namespace {

using kiv_base::testing::Host;
using kiv_base::testing::UserStage;
using kiv_core::element::SharedString;
using TfSignal = kiv_core::element::reactive::Signal<SharedString>;
namespace host = kiv_core::element::host;
namespace builder = kiv_core::element::builder;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;

// Two fields, "first" (its value held by the page, each change noted) above "second".
struct TfPage {
    std::shared_ptr<std::optional<TfSignal>> value = std::make_shared<std::optional<TfSignal>>();
    kiv_base::testing::WidgetStage::Build build() const {
        auto slot = value;
        return [slot](const kiv_base::testing::Notes& notes) {
            const auto text = TfSignal::new_(SharedString(""));
            *slot = text;
            return builder::View()
                .app_class(SharedString("flex-col gap-4"))
                .child(host::Input()
                           .test_id("first")
                           .value([text] { return text.get(); })
                           .on_change([text, notes](const std::string& now) {
                               text.set(SharedString(now));
                               notes.add("change " + now);
                           })
                           .app_class(SharedString("w-[200px] h-[28px] px-1 border border-[#94a3b8] text-[#0f172a]"))
                           .into_element())
                .child(host::Input()
                           .test_id("second")
                           .app_class(SharedString("w-[200px] h-[28px] px-1 border border-[#94a3b8] text-[#0f172a]"))
                           .into_element())
                .into_element();
        };
    }
};

struct TfChord {
    uint16_t code;
    uint32_t modifiers;
};

struct TfRow {
    const char* what;
    const char* text;
    // Typed after the chords, or before them with `type_first`.
    const char* typed;
    std::vector<TfChord> chords;
    // What the field's editor holds after the row (null: no editor has the keyboard), and the last
    // change the field reported.
    const char* shown;
    const char* change;
    bool type_first = false;
};

const std::vector<TfRow>& tf_rows() {
    static const std::vector<TfRow> rows = {
        {"typing", "", "Hello world", {}, "Hello world", "change Hello world"},
        // Characters no key of the layout makes (the desktop's keyboard gives them a spare key).
        {"typing beyond the layout", "", "d\u00e9j\u00e0 \u20ac", {}, "d\u00e9j\u00e0 \u20ac", "change d\u00e9j\u00e0 \u20ac"},
        {"backspace", "abc", "", {{key::DELETE, 0}}, "ab", "change ab"},
        {"left, then typing", "abc", "x", {{key::LEFT, 0}}, "abxc", "change abxc"},
        {"home, then typing", "abc", "x", {{key::HOME, 0}}, "xabc", "change xabc"},
        {"home, then delete", "abc", "", {{key::HOME, 0}, {key::FORWARD_DELETE, 0}}, "bc", "change bc"},
        {"end after home", "abc", "x", {{key::HOME, 0}, {key::END, 0}}, "abcx", "change abcx"},
        {"shift+left selects what typing replaces", "abc", "x", {{key::LEFT, mod::SHIFT}, {key::LEFT, mod::SHIFT}},
         "ax", "change ax"},
        {"shift+home selects to the start", "abc", "x", {{key::HOME, mod::SHIFT}}, "x", "change x"},
        {"ctrl+a selects everything", "abc", "x", {{key::A, mod::CONTROL}}, "x", "change x"},
        {"ctrl+left moves by word", "ab cd", "x", {{key::LEFT, mod::CONTROL}}, "ab xcd", "change ab xcd"},
        {"ctrl+backspace deletes the word", "ab cd", "", {{key::DELETE, mod::CONTROL}}, "ab ", "change ab "},
        {"ctrl+z undoes the typing", "ab", "c", {{key::Z, mod::CONTROL}}, "ab", "change ab", true},
        {"super+x types nothing", "ab", "", {{key::X, mod::COMMAND}}, "ab", ""},
        {"enter ends the editing and types nothing", "ab", "", {{key::RETURN, 0}}, nullptr, ""},
    };
    return rows;
}

class TextFieldOnHosts : public ::testing::TestWithParam<Host> {};

TEST_P(TextFieldOnHosts, KeysEditTheFieldAndTabMovesOn) {
    TfPage page;
    auto stage = kiv_base::testing::make_stage(GetParam(), page.build(), {.width = 260, .height = 120});
    if (!stage) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
    ASSERT_TRUE(stage->started());
    bool clicks = false;
    for (const TfRow& row : tf_rows()) {
        SCOPED_TRACE(fmt::format("{} on the {} host", row.what, stage->host()));
        ASSERT_TRUE(stage->change([&] { (*page.value)->set(SharedString(row.text)); }));
        // A click past the text puts the caret at its end; each a little beside the last, so that
        // two are never a double click.
        clicks = !clicks;
        ASSERT_TRUE(stage->click(16 + (clicks ? 150 : 180), 16 + 14));
        stage->clear_notes();
        if (row.type_first && *row.typed) {
            ASSERT_TRUE(stage->type(row.typed));
        }
        for (const TfChord& c : row.chords) ASSERT_TRUE(stage->key(c.code, c.modifiers));
        if (!row.type_first && *row.typed) {
            ASSERT_TRUE(stage->type(row.typed));
        }
        EXPECT_EQ(stage->focused_text(), row.shown ? std::optional<std::string>(row.shown) : std::nullopt);
        const auto notes = stage->notes();
        EXPECT_EQ(notes.empty() ? std::string() : notes.back(), row.change);
    }
    // Tab goes on to the second field and Shift-Tab comes back.
    ASSERT_TRUE(stage->change([&] { (*page.value)->set(SharedString("one")); }));
    ASSERT_TRUE(stage->click(16 + 100, 16 + 14));
    ASSERT_TRUE(stage->tab());
    ASSERT_TRUE(stage->type("two"));
    EXPECT_EQ(stage->focused_text(), std::optional<std::string>("two")) << stage->host();
    ASSERT_TRUE(stage->tab(true));
    EXPECT_EQ(stage->focused_text(), std::optional<std::string>("one")) << stage->host();
}

INSTANTIATE_TEST_SUITE_P(Hosts, TextFieldOnHosts, ::testing::ValuesIn(kiv_base::testing::BOTH_HOSTS),
                         kiv_base::testing::HostName{});

}  // namespace
}  // namespace kiv_base::text_field_hosts_test
