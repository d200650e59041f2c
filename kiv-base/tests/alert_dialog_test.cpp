// The script module "AlertDialog": how `show` reads its options (and the exact message of each bad
// one), the request the platform gets for them, and the answers a script receives through the
// running path: the engine's dialog request reaches the headless desktop as a sheet on the window,
// and the user's choice, or the sheet going without one, settles the call.

#include "kiv-base/alert_dialog/alert_dialog.h"

#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/core.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/system/dialogs.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::alert_dialog {
namespace {

using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;
using kiv_core::ops::DialogButtonStyle;
namespace module = kiv_core::element::module;
namespace task = kiv_core::element::task;

// What `show` makes of its arguments (a JSON array of them): the start of its work, or what it
// throws.
tl::expected<module::Starter, std::string> call_show(std::string_view args) {
    const Json parsed = Json::parse(args);
    std::vector<Json> list(parsed.begin(), parsed.end());
    JsonHost host(std::move(list));
    const auto& task = std::get<module::Task>(AlertDialog::FUNCTIONS[0].call);
    auto started = task.call(host);
    if (!started) return tl::make_unexpected(started.error().message());
    return std::move(*started);
}

TEST(AlertDialogShow, BadOptionsThrowAtOnceNamingWhereTheyWentWrong) {
    struct Case {
        const char* args;
        const char* message;  // after "AlertDialog.show: `options`: "
    };
    const Case cases[] = {
        {"[]", "expected an object, got undefined"},
        {R"(["Delete?"])", R"(expected an object, got "Delete?")"},
        {"[null]", "expected an object, got null"},
        {"[{}]", "`actions` is missing"},
        {R"([{"actions": null}])", "`actions` is missing"},
        {R"([{"actions": 3}])", "`actions`: expected an array, got 3"},
        {R"([{"actions": {"label": "OK", "id": "ok"}}])", R"(`actions`: expected an array, got {"label":"OK","id":"ok"})"},
        {R"([{"actions": [5]}])", "`actions`: [0]: expected an object, got 5"},
        {R"([{"actions": [{}]}])", "`actions`: [0]: `label` is missing"},
        // Labels are read before ids.
        {R"([{"actions": [{"label": null, "id": null}]}])", "`actions`: [0]: `label` is missing"},
        {R"([{"actions": [{"label": "OK"}]}])", "`actions`: [0]: `id` is missing"},
        {R"([{"actions": [{"label": 7, "id": "ok"}]}])", "`actions`: [0]: `label`: expected a string, got 7"},
        {R"([{"actions": [{"label": "OK", "id": 7}]}])", "`actions`: [0]: `id`: expected a string, got 7"},
        {R"([{"actions": [{"label": "OK", "id": "ok"}, {"label": "No", "id": "no", "role": "primary"}]}])",
         R"(`actions`: [1]: `role`: expected one of "default" | "cancel" | "destructive", got "primary")"},
        // The role comes before the id.
        {R"([{"actions": [{"label": "OK", "role": 1}]}])",
         R"(`actions`: [0]: `role`: expected one of "default" | "cancel" | "destructive", got 1)"},
        // Title and description come before the actions.
        {R"([{"title": 1}])", "`title`: expected a string, got 1"},
        {R"([{"description": ["a"], "actions": []}])", R"(`description`: expected a string, got ["a"])"},
        {R"([{"actions": [], "presentation": "sheet"}])",
         R"(`presentation`: expected one of "alert" | "actionSheet", got "sheet")"},
        {R"([{"actions": [], "closeOnEscape": "yes"}])", R"(`closeOnEscape`: expected a boolean, got "yes")"},
        {R"([{"actions": [], "closeOnEscape": true, "closeOnBackdropPress": 0}])",
         "`closeOnBackdropPress`: expected a boolean, got 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto started = call_show(c.args);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), std::string("AlertDialog.show: `options`: ") + c.message);
    }
}

// Every good options object, and the request the platform gets for it.
TEST(AlertDialogShow, OptionsBecomeThePlatformsRequest) {
    using kiv_core::ops::Dialog;
    const std::vector<kiv_core::ops::DialogButton> ok = {{"OK", DialogButtonStyle::Default}};
    struct Case {
        const char* options;
        Dialog request;
    };
    const Case cases[] = {
        {R"({"actions": [{"label": "OK", "id": "ok"}]})", Dialog{.buttons = ok}},
        // Null is absence; an empty text stays a text; other keys are ignored; a null role is the
        // default one.
        {R"({"title": "", "description": null, "actions": [{"label": "OK", "id": "ok", "role": null}], "tone": 3})",
         Dialog{.title = "", .buttons = ok}},
        {R"({"title": "Delete the feed?", "description": "Its articles go too.",
             "actions": [{"label": "Delete", "id": "delete", "role": "destructive"},
                         {"label": "Keep", "id": "keep", "role": "cancel"},
                         {"label": "Archive", "id": "archive", "role": "default"}]})",
         Dialog{.title = "Delete the feed?",
                .message = "Its articles go too.",
                .buttons = {{"Delete", DialogButtonStyle::Destructive},
                            {"Keep", DialogButtonStyle::Cancel},
                            {"Archive", DialogButtonStyle::Default}}}},
        // An alert is dismissible only when either option says so.
        {R"({"actions": [{"label": "OK", "id": "ok"}], "presentation": "alert", "closeOnEscape": true})",
         Dialog{.buttons = ok, .cancelable = true}},
        {R"({"actions": [{"label": "OK", "id": "ok"}], "closeOnBackdropPress": true, "closeOnEscape": false})",
         Dialog{.buttons = ok, .cancelable = true}},
        {R"({"actions": [{"label": "OK", "id": "ok"}], "closeOnEscape": false, "closeOnBackdropPress": false})",
         Dialog{.buttons = ok}},
        // An action sheet is, unless both say no.
        {R"({"actions": [{"label": "OK", "id": "ok"}], "presentation": "actionSheet"})",
         Dialog{.buttons = ok, .cancelable = true, .sheet = true}},
        {R"({"actions": [{"label": "OK", "id": "ok"}], "presentation": "actionSheet", "closeOnEscape": false})",
         Dialog{.buttons = ok, .cancelable = true, .sheet = true}},
        {R"({"actions": [{"label": "OK", "id": "ok"}], "presentation": "actionSheet", "closeOnEscape": false,
             "closeOnBackdropPress": null})",
         Dialog{.buttons = ok, .cancelable = true, .sheet = true}},
        {R"({"actions": [{"label": "OK", "id": "ok"}], "presentation": "actionSheet", "closeOnEscape": false,
             "closeOnBackdropPress": false})",
         Dialog{.buttons = ok, .sheet = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_TRUE(call_show(std::string("[") + c.options + "]"));
        JsonHost host;
        auto options = decode_options({host, host.value(Json::parse(c.options))});
        ASSERT_TRUE(options) << options.error().message();
        EXPECT_EQ(dialog_request(*options), c.request) << kiv_core::ops::debug_text(dialog_request(*options));
    }
}

// --- through the running path ---

// The application with one plain view, where the test starts `show` calls on the engine thread as
// a script's call would run and notes what each settles with.
class AlertDialogStage {
public:
    AlertDialogStage()
        : m_stage([this](const testing::Notes& notes) -> kiv_core::element::builder::ElNode {
              m_notes = notes;
              return kiv_core::element::builder::View().test_id("page").app_class(
                  kiv_core::element::SharedString("w-10 h-10"));
          }) {}

    bool started() const { return m_stage.started(); }
    kiv_host::headless::HeadlessAlertHost& alerts() { return m_stage.app().services().alerts; }
    uint64_t window() { return m_stage.app().window().id(); }
    bool settle() { return m_stage.app().settle(); }
    std::vector<std::string> settled() const { return m_notes->lines(); }

    // Calls `show` with `options` as the script would and runs its work on the engine's executor,
    // noting "<name>: <result as JSON>" or "<name> rejected: <message>" when it settles.
    bool show(std::string name, std::string options) {
        auto started = call_show("[" + options + "]");
        if (!started) return false;
        auto notes = *m_notes;
        auto start = std::make_shared<module::Starter>(std::move(*started));
        const bool ran = m_stage.app().on_engine([&](kiv_core::core::Core& core) {
            auto work = (*start)();
            task::spawn_raw(core.comps().executor, 0,
                            task::poll_fn<task::Unit>([work = std::move(work), notes, name](
                                                          task::Context& cx) mutable -> std::optional<task::Unit> {
                                auto done = work->poll(cx);
                                if (!done) return std::nullopt;
                                if (!*done) {
                                    notes.add(name + " rejected: " + done->error().message());
                                    return task::Unit{};
                                }
                                JsonHost host;
                                auto value = std::move(***done).to_js_value(host);
                                notes.add(name + ": " + (value ? host.to_json(value->raw())->dump() : value.error()));
                                return task::Unit{};
                            }));
        });
        return ran && settle();
    }

private:
    std::optional<testing::Notes> m_notes;
    testing::WidgetStage m_stage;
};

constexpr const char* LEAVE = R"({"title": "Leave?", "description": "Unsaved changes",
    "actions": [{"label": "Stay", "id": "stay", "role": "cancel"}, {"label": "Leave", "id": "leave", "role": "destructive"}]})";

TEST(AlertDialogShow, TheChosenActionSettlesTheCallWithItsId) {
    AlertDialogStage stage;
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.show("leave", LEAVE));
    auto sheet = stage.alerts().sheet(stage.window());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->message, "Leave?");
    EXPECT_EQ(sheet->informative, "Unsaved changes");
    ASSERT_EQ(sheet->buttons.size(), 2u);
    EXPECT_FALSE(sheet->cancelable);
    EXPECT_TRUE(stage.settled().empty());
    // The desktop shows "Leave" first and the cancel button last: its first button is the
    // script's second action.
    EXPECT_EQ(sheet->buttons[0].title, "Leave");
    ASSERT_TRUE(stage.alerts().answer_sheet(stage.window(), 0));
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(stage.settled(), (std::vector<std::string>{R"(leave: {"action":"leave"})"}));
}

// Whatever way the dialog goes without a button, the call settles with no action; it is never
// rejected and never left waiting.
TEST(AlertDialogShow, ADialogGoneWithoutAButtonSettlesWithNoAction) {
    struct Case {
        const char* name;
        const char* options;
        std::function<bool(AlertDialogStage&)> goes;
    };
    const char* SHARE = R"({"presentation": "actionSheet", "actions": [{"label": "Mail", "id": "mail"},
                                                                       {"label": "Copy", "id": "copy"}]})";
    const Case cases[] = {
        {"dismissed by Escape", SHARE, [](AlertDialogStage& s) { return s.alerts().escape_sheet(s.window()); }},
        {"dismissed by the close control", SHARE, [](AlertDialogStage& s) { return s.alerts().close_sheet(s.window()); }},
        {"taken down", LEAVE,
         [](AlertDialogStage& s) {
             s.alerts().end_sheet(s.window());
             return true;
         }},
        {"its window closed", LEAVE,
         [](AlertDialogStage& s) {
             kiv_platform_macos::system::dialogs().window_closed(s.window());
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertDialogStage stage;
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.show("asked", c.options));
        ASSERT_TRUE(stage.alerts().sheet(stage.window()));
        ASSERT_TRUE(c.goes(stage));
        ASSERT_TRUE(stage.settle());
        EXPECT_EQ(stage.settled(), (std::vector<std::string>{R"(asked: {"action":null})"}));
    }
}

// A dialog the user may not dismiss stays up through Escape and the close control until a button
// answers; two actions with one id both answer with it.
TEST(AlertDialogShow, OnlyAButtonAnswersADialogThatMayNotBeDismissed) {
    AlertDialogStage stage;
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.show("twin", R"({"actions": [{"label": "A", "id": "same"}, {"label": "B", "id": "same"},
                                                   {"label": "C", "id": "other"}]})"));
    EXPECT_FALSE(stage.alerts().escape_sheet(stage.window()));
    EXPECT_FALSE(stage.alerts().close_sheet(stage.window()));
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.settled().empty());
    // Three buttons keep their order on the desktop.
    ASSERT_TRUE(stage.alerts().answer_sheet(stage.window(), 1));
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(stage.settled(), (std::vector<std::string>{R"(twin: {"action":"same"})"}));
}

// No actions: nothing shows and the call is rejected. Two calls at once each get their own answer,
// the second sheet coming up when the first is answered.
TEST(AlertDialogShow, NoActionsRejectAndSeveralCallsAnswerEachTheirOwn) {
    AlertDialogStage stage;
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.show("empty", R"({"title": "Nothing to do", "actions": []})"));
    EXPECT_FALSE(stage.alerts().sheet(stage.window()));
    EXPECT_EQ(stage.settled(), (std::vector<std::string>{"empty rejected: AlertDialog.show: `actions` is empty"}));

    ASSERT_TRUE(stage.show("first", R"({"title": "First", "actions": [{"label": "One", "id": "one"}]})"));
    ASSERT_TRUE(stage.show("second", R"({"title": "Second", "actions": [{"label": "Two", "id": "two"}]})"));
    ASSERT_EQ(stage.alerts().sheet(stage.window())->message, "First");
    ASSERT_TRUE(stage.alerts().answer_sheet(stage.window(), 0));
    ASSERT_TRUE(stage.settle());
    ASSERT_EQ(stage.alerts().sheet(stage.window())->message, "Second");
    ASSERT_TRUE(stage.alerts().answer_sheet(stage.window(), 0));
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(stage.settled(), (std::vector<std::string>{"empty rejected: AlertDialog.show: `actions` is empty",
                                                         R"(first: {"action":"one"})", R"(second: {"action":"two"})"}));
}

}  // namespace
}  // namespace kiv_base::alert_dialog
