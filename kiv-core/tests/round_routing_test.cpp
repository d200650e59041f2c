// Command routing at the end of the round: engine-side answers, capability gates refusing with
// their messages (and answering what waits), the engine's clipboard, and the scroll conversions.

#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace kt = kiv_core::testing;
namespace cmd = ops::command;

namespace {

// Grants what the test sets and nothing else.
struct Rules final : core::CommandRules {
    bool web_input = false, webview = false, status_bar = false, clipboard = false, host = false;
    bool unrestricted() const override { return false; }
    bool allows_web_input() const override { return web_input; }
    bool allows_webview(std::string_view) const override { return webview; }
    bool allows_status_bar() const override { return status_bar; }
    bool allows_clipboard() const override { return clipboard; }
    bool allows_host(std::string_view name) const override { return host && name == "ui.open"; }
};

struct Clipboard final : core::ClipboardBackend {
    std::optional<std::string> text;
    std::optional<std::string> read() override { return text; }
    void write(std::optional<std::string> t) override { text = std::move(t); }
};

struct RoundRouting : ::testing::Test {
    kt::CoreHarness h;
    std::shared_ptr<Rules> rules = std::make_shared<Rules>();
    log::Capture logs;
    std::vector<std::string> answers;

    RoundRouting() {
        h.view(2, 1, 100, 100);
        h.commit();
        h.core.cycle.rules = rules;
        auto& a = h.core.cycle.answers;
        a.clipboard = [this](uint32_t id, std::optional<std::string> text, std::optional<std::string> error) {
            answers.push_back(fmt::format("clipboard {} {}{}", id, text.value_or("-"), error ? " error: " + *error : ""));
        };
        a.host_error = [this](uint64_t id, std::string error) {
            answers.push_back(fmt::format("host {} error: {}", id, error));
        };
        a.settle = [this](uint32_t call, std::string json) { answers.push_back(fmt::format("settle {} {}", call, json)); };
    }
    // Routes one command and answers the command items of the batch.
    std::string route(uint32_t id, ops::Command command) {
        h.core.commands.emplace_back(id, std::move(command));
        return h.commit({"Command"});
    }
};

struct GateCase {
    const char* name;
    ops::Command command;
    const char* denial;
    std::vector<std::string> answers;
};

TEST_F(RoundRouting, GatesRefuseWithTheirMessagesAndAnswerWhatWaits) {
    const std::string clipboard_denied =
        "the clipboard is not granted: add `\"clipboard\": true` to capabilities in kiv.json";
    const GateCase cases[] = {
        {"web input", cmd::SendInput{ops::WebInput{ops::WebInput::Click{}}},
         "trusted web view input is not granted: add `\"input\": true` to capabilities.webview in kiv.json", {}},
        {"status bar", cmd::StatusBar{},
         "the status bar is not granted: add `\"statusBar\": true` to capabilities in kiv.json", {}},
        {"clipboard write", cmd::SetClipboard{"x"}, clipboard_denied.c_str(), {}},
        {"clipboard read", cmd::ReadClipboard{7, false}, clipboard_denied.c_str(),
         {"clipboard 7 - error: " + clipboard_denied}},
        {"clipboard files", cmd::ReadClipboardFiles{8}, clipboard_denied.c_str(),
         {"clipboard 8 - error: " + clipboard_denied}},
        {"host call not granted", cmd::HostCall{5, "ui.close", nullptr},
         "kiv/host: `ui.close` is not granted: add it to capabilities.host in kiv.json",
         {"host 5 error: kiv/host: `ui.close` is not granted: add it to capabilities.host in kiv.json"}},
        {"host call with a bad name", cmd::HostCall{6, "a..b", nullptr},
         "kiv/host: invalid function name \"a..b\" (1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)",
         {"host 6 error: kiv/host: invalid function name \"a..b\" (1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)"}},
        {"host post", cmd::HostPost{"ui.close", nullptr},
         "kiv/host: `ui.close` is not granted: add it to capabilities.host in kiv.json", {}},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        logs.clear();
        h.core.denials.clear();
        EXPECT_EQ(route(2, c.command), "");
        EXPECT_EQ(logs.messages("js"), std::vector<std::string>{c.denial});
        EXPECT_EQ(answers, c.answers);
        EXPECT_TRUE(h.core.commands.empty());
    }
}

TEST_F(RoundRouting, AWebPageOutsideTheHostsIsRefused) {
    auto load = ops::WebLoad::make("https://example.com/x", {});
    ASSERT_TRUE(load);
    EXPECT_EQ(route(2, cmd::Load{*load}), "");
    ASSERT_EQ(h.core.denials.size(), 1u);
    EXPECT_EQ(*h.core.denials.begin(), core::not_granted("the web page", "https://example.com/x", "webview.hosts"));
}

TEST_F(RoundRouting, GrantedCommandsReachThePlatformInOrder) {
    rules->status_bar = rules->host = true;
    h.core.commands.emplace_back(2, cmd::Focus{});
    h.core.commands.emplace_back(1, cmd::StatusBar{});
    h.core.commands.emplace_back(2, cmd::HostCall{5, "ui.open", nullptr});
    h.core.commands.emplace_back(404, cmd::Blur{});  // unknown node: dropped without a word
    EXPECT_EQ(h.commit({"Command"}),
              "Command #2 Focus\n"
              "Command #1 StatusBar(StatusBarConfig { style: Default, hidden: false, animated: false })\n"
              "Command #2 HostCall { id: 5, name: \"ui.open\", args: null }\n");
    EXPECT_TRUE(h.core.denials.empty());
}

TEST_F(RoundRouting, TheEnginesClipboardServesGrantedCommands) {
    rules->clipboard = true;
    auto backend = std::make_shared<Clipboard>();
    h.core.cycle.clipboard_backend = backend;
    EXPECT_EQ(route(2, cmd::SetClipboard{"hello"}), "");
    EXPECT_EQ(backend->text, "hello");
    EXPECT_EQ(route(2, cmd::ReadClipboard{3, false}), "");
    EXPECT_EQ(route(2, cmd::ReadClipboard{4, true}), "");
    EXPECT_EQ(route(2, cmd::SetClipboardImage{"png"}), "");
    EXPECT_EQ(backend->text, std::nullopt);
    EXPECT_EQ(answers, (std::vector<std::string>{"clipboard 3 hello", "clipboard 4 "}));
}

TEST_F(RoundRouting, MeasureIsAnsweredEvenForANodeThatDoesNotExist) {
    EXPECT_EQ(route(404, cmd::Measure{12}), "");
    EXPECT_EQ(answers, std::vector<std::string>{"settle 12 null"});
}

TEST_F(RoundRouting, ScrollToEndBecomesAScrollToTheContentEnd) {
    h.view(3, 1, 100, 50, ops::Tag::Scroll);
    h.commit();
    h.node(3).scroll->content_size = std::pair{100.0f, 400.0f};
    EXPECT_EQ(route(3, cmd::ScrollToEnd{true}), "Command #3 ScrollTo { x: 0.0, y: 350.0, animated: true }\n");
    ASSERT_TRUE(h.node(3).scroll->pending_scroll);
    EXPECT_EQ(h.node(3).scroll->pending_scroll->second, 350.0f);
    // Horizontal content narrower than the view: to x = 0.
    h.node(3).scroll->horizontal = true;
    h.node(3).scroll->content_size = std::pair{60.0f, 50.0f};
    EXPECT_EQ(route(3, cmd::ScrollToEnd{false}), "Command #3 ScrollTo { x: 0.0, y: 0.0, animated: false }\n");
    // A scroll view whose content size is unknown does not scroll.
    h.node(3).scroll->content_size.reset();
    EXPECT_EQ(route(3, cmd::ScrollToEnd{false}), "");
}

TEST_F(RoundRouting, ScrollToIndexForANodeThatIsNotAListDisappears) {
    EXPECT_EQ(route(2, cmd::ScrollToIndex{3}), "");
    EXPECT_TRUE(h.core.commands.empty());
}

TEST_F(RoundRouting, ListScrollsStayForTheListMachineryBehindWhatTheRoundQueued) {
    h.view(3, 1, 100, 100, ops::Tag::List);
    h.commit();
    h.core.cycle.lists_take_scrolls = true;
    h.core.commands.emplace_back(3, cmd::ScrollToIndex{7});
    h.core.commands.emplace_back(3, cmd::Focus{});
    // The list turns the index into its own scroll in the same round; routing then leaves that
    // scroll to the list machinery instead of sending it, and sends the rest.
    EXPECT_EQ(h.commit({"Command"}), "Command #3 Focus\n");
    ASSERT_EQ(h.core.commands.size(), 1u);
    EXPECT_EQ(h.core.commands[0].first, 3u);
    EXPECT_TRUE(std::holds_alternative<cmd::ScrollTo>(h.core.commands[0].second));
}

TEST_F(RoundRouting, SecondaryWindowRequestsGoToTheEnginesHandler) {
    std::vector<uint32_t> handled;
    h.core.cycle.desktop_handler = [&](uint32_t id) { handled.push_back(id); };
    auto command = std::make_shared<const desktop::DesktopCommand>();
    EXPECT_EQ(route(2, cmd::Desktop{command}), "");
    EXPECT_EQ(handled, std::vector<uint32_t>{2});
}

}  // namespace
}  // namespace kiv_core
