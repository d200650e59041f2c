// Command routing at the end of the round: engine-side answers, capability gates refusing with
// their messages (and answering what waits), the engine's clipboard, and the scroll conversions.

#include "kiv-core/access/access.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv_core {
namespace kt = kiv_core::testing;
namespace cmd = ops::command;

namespace {

// What the application is granted: nothing at all unless the test grants it.
struct Grants {
    bool status_bar = false, clipboard = false, host = false;
    std::shared_ptr<const access::Access> access() const {
        access::Capabilities caps;
        caps.status_bar = status_bar;
        caps.clipboard = clipboard;
        if (host) caps.host = {"ui.open"};
        return std::make_shared<const access::Access>(caps, std::nullopt);
    }
};

using HostOutput = element::task::Output<tl::expected<element::Json, element::system::JsError>>;

struct RoundRouting : ::testing::Test {
    kt::CoreHarness h;
    log::Capture logs;
    // What the waiting sides heard, through the core's own answer tables.
    std::vector<std::string> answers;
    std::vector<std::shared_ptr<HostOutput>> host_calls;

    RoundRouting() {
        h.view(2, 1, 100, 100);
        h.commit();
        grant(Grants{});
    }
    void grant(const Grants& grants) { h.core.set_access(grants.access()); }
    // A clipboard read that waits for its answer, as a component's read files it.
    uint32_t waiting_read() {
        core::events::ClipboardRead read;
        auto* out = &answers;
        read.deliver = [out](const core::events::ClipboardAnswer& a) {
            out->push_back(fmt::format("clipboard {} {}", a.has, a.text.value_or("-")));
        };
        return h.core.event_state().clipboard_reads.file(std::move(read));
    }
    // A host call that waits for its answer.
    uint64_t waiting_host_call() {
        auto output = std::make_shared<HostOutput>();
        host_calls.push_back(output);
        return h.core.event_state().host_calls.file(output);
    }
    std::vector<std::string> host_answers() {
        std::vector<std::string> out;
        for (auto& call : host_calls) {
            element::task::Context cx;
            if (auto got = call->poll(cx)) out.push_back(*got ? "ok" : "error: " + got->error().message());
        }
        return out;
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
    const std::string host_denied = "kiv/host: `ui.close` is not granted: add it to capabilities.host in kiv.json";
    const std::string bad_name =
        "kiv/host: invalid function name \"a..b\" (1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)";
    enum class Waits { Nothing, ClipboardRead, HostCall };
    struct Case {
        const char* name;
        std::function<ops::Command(uint32_t read, uint64_t call)> command;
        std::string denial;
        Waits waits;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"web input", [](uint32_t, uint64_t) { return ops::Command(cmd::SendInput{ops::WebInput{ops::WebInput::Click{}}}); },
         "trusted web view input is not granted: add `\"input\": true` to capabilities.webview in kiv.json",
         Waits::Nothing, {}},
        {"status bar", [](uint32_t, uint64_t) { return ops::Command(cmd::StatusBar{}); },
         "the status bar is not granted: add `\"statusBar\": true` to capabilities in kiv.json", Waits::Nothing, {}},
        {"clipboard write", [](uint32_t, uint64_t) { return ops::Command(cmd::SetClipboard{"x"}); }, clipboard_denied,
         Waits::Nothing, {}},
        {"clipboard read", [](uint32_t read, uint64_t) { return ops::Command(cmd::ReadClipboard{read, false}); },
         clipboard_denied, Waits::ClipboardRead, {"clipboard false -"}},
        {"clipboard files", [](uint32_t read, uint64_t) { return ops::Command(cmd::ReadClipboardFiles{read}); },
         clipboard_denied, Waits::ClipboardRead, {"clipboard false -"}},
        {"host call not granted",
         [](uint32_t, uint64_t call) { return ops::Command(cmd::HostCall{call, "ui.close", nullptr}); }, host_denied,
         Waits::HostCall, {"error: " + host_denied}},
        {"host call with a bad name",
         [](uint32_t, uint64_t call) { return ops::Command(cmd::HostCall{call, "a..b", nullptr}); }, bad_name,
         Waits::HostCall, {"error: " + bad_name}},
        {"host post", [](uint32_t, uint64_t) { return ops::Command(cmd::HostPost{"ui.close", nullptr}); }, host_denied,
         Waits::Nothing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        host_calls.clear();
        logs.clear();
        h.core.denials.clear();
        const uint32_t read = c.waits == Waits::ClipboardRead ? waiting_read() : 0;
        const uint64_t call = c.waits == Waits::HostCall ? waiting_host_call() : 0;
        EXPECT_EQ(route(2, c.command(read, call)), "");
        EXPECT_EQ(logs.messages("js"), std::vector<std::string>{c.denial});
        std::vector<std::string> heard = answers;
        for (auto& a : host_answers()) heard.push_back(a);
        EXPECT_EQ(heard, c.answers);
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
    grant(Grants{.status_bar = true, .host = true});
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

TEST_F(RoundRouting, MeasurementsSettleTheScriptsCalls) {
    h.core.events.clear();
    // A node that does not exist is still answered, with nothing.
    EXPECT_EQ(route(404, cmd::Measure{12}), "");
    EXPECT_EQ(route(2, cmd::Measure{13}), "");
    EXPECT_EQ(route(2, cmd::MeasureScrollPosition{14}), "");
    const auto settled = h.settled_calls();
    ASSERT_EQ(settled.size(), 3u);
    EXPECT_EQ(settled[0], "12 = null");
    EXPECT_EQ(settled[1],
              "13 = {\"bounds\":{\"origin\":{\"x\":0,\"y\":0},\"size\":{\"width\":100,\"height\":100}},"
              "\"pagePosition\":{\"x\":0,\"y\":0}}");
    // A view that is not a list has no scroll position.
    EXPECT_EQ(settled[2], "14 = null");
}

TEST_F(RoundRouting, ScrollToEndBecomesAScrollToTheContentEnd) {
    h.view(3, 1, 100, 50, ops::Tag::Scroll);
    h.commit();
    h.node(3).scroll()->content_size = std::pair{100.0f, 400.0f};
    EXPECT_EQ(route(3, cmd::ScrollToEnd{true}), "Command #3 ScrollTo { x: 0.0, y: 350.0, animated: true }\n");
    ASSERT_TRUE(h.node(3).scroll()->pending_scroll);
    EXPECT_EQ(h.node(3).scroll()->pending_scroll->second, 350.0f);
    // Horizontal content narrower than the view: to x = 0.
    h.node(3).scroll()->horizontal = true;
    h.node(3).scroll()->content_size = std::pair{60.0f, 50.0f};
    EXPECT_EQ(route(3, cmd::ScrollToEnd{false}), "Command #3 ScrollTo { x: 0.0, y: 0.0, animated: false }\n");
    // A scroll view whose content size is unknown does not scroll.
    h.node(3).scroll()->content_size.reset();
    EXPECT_EQ(route(3, cmd::ScrollToEnd{false}), "");
}

TEST_F(RoundRouting, ScrollToIndexForANodeThatIsNotAListDisappears) {
    EXPECT_EQ(route(2, cmd::ScrollToIndex{3}), "");
    EXPECT_TRUE(h.core.commands.empty());
}

TEST_F(RoundRouting, ListScrollsStayForTheListMachineryBehindWhatTheRoundQueued) {
    h.view(3, 1, 100, 100, ops::Tag::List);
    h.commit();
    h.core.commands.emplace_back(3, cmd::ScrollToIndex{7});
    h.core.commands.emplace_back(3, cmd::Focus{});
    // The list turns the index into its own scroll in the same round, and routing sends it with
    // the rest, in order.
    const std::string routed = h.commit({"Command"});
    EXPECT_NE(routed.find("Command #3 ScrollTo"), std::string::npos) << routed;
    EXPECT_LT(routed.find("ScrollTo"), routed.find("Focus")) << routed;
    EXPECT_TRUE(h.core.commands.empty());
    // An index queued after the lists were updated waits in the queue, behind what routing itself
    // queued, for the list's next update.
    h.core.commands.emplace_back(3, cmd::ScrollToIndex{2});
    h.core.route_commands();
    ASSERT_EQ(h.core.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cmd::ScrollToIndex>(h.core.commands[0].second));
    EXPECT_NE(h.commit({"Command"}).find("Command #3 ScrollTo"), std::string::npos);
    EXPECT_TRUE(h.core.commands.empty());
}

}  // namespace
}  // namespace kiv_core
