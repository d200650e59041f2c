// The script side of "kiv/host": calls with time-outs and a quota, posts, kept events, and the
// refusals for bad names and ungranted calls.
#include "kiv-js/host/host.h"
#include "kiv-js/host_channel/host_channel.h"
#include "kiv-js/tests/module_vm.h"

#include "kiv-core/access/access.h"
#include "kiv-core/log/log.h"
#include "kiv-core/host_channel/host_bridge.h"

namespace kiv_js::host_channel {
namespace {

using kiv_core::time::Clock;
using kiv_core::time::Duration;
using kiv_core::host_channel::ModuleFake;
using kiv_js::testing::ModuleVm;

class RecordingBridge final : public kiv_core::host_channel::HostBridge {
public:
    struct Sent {
        uint64_t id;
        std::string name;
        Json args;
        bool fake;
    };
    std::vector<Sent> calls;
    std::vector<std::pair<std::string, Json>> posts;
    Json start_params = Json::object();
    std::optional<std::string> refuse;

    bool available() const override { return true; }
    Json params() const override { return start_params; }
    tl::expected<void, std::string> call(uint64_t id, const std::string& name, Json args) override {
        if (refuse) return tl::unexpected(*refuse);
        calls.push_back({id, name, std::move(args), false});
        return {};
    }
    void post(const std::string& name, Json args) override { posts.emplace_back(name, std::move(args)); }
    std::vector<std::pair<std::string, ModuleFake>> module_fakes(const std::string&) const override { return {}; }
    tl::expected<void, std::string> call_module_fake(uint64_t id, const std::string& handler, Json args) override {
        calls.push_back({id, handler, std::move(args), true});
        return {};
    }
};

// The module object as the platform modules hand it over: native members that fail loudly, so a
// test sees when the wrapper falls through to them.
struct ChannelVm : ModuleVm {
    Clock clock = Clock::manual();
    kiv_core::time::ClockGuard guard = clock.enter();
    std::shared_ptr<RecordingBridge> bridge = std::make_shared<RecordingBridge>();

    explicit ChannelVm(bool with_bridge = true) {
        if (with_bridge) table->set_bridge(bridge);
        kiv_core::access::Capabilities caps;
        caps.host = {"*"};
        table->channel().set_access(std::make_shared<const kiv_core::access::Access>(caps, std::nullopt));
        web::js::V module = eval(R"(({
            call() { throw new Error('native call'); },
            on() { return () => {}; },
            post() { throw new Error('native post'); },
        }))");
        auto host = extend(ctx, std::move(module));
        EXPECT_TRUE(host.has_value());
        if (host) set_global("host", std::move(*host));
        eval("globalThis.log = []; globalThis.track = p => p.then(v => log.push('ok ' + JSON.stringify(v)), "
             "e => log.push((e.code ? e.code + ' ' : '') + e.message));");
    }
    std::string log_text() {
        drain();
        return text("log.join('|')");
    }
};

TEST(HostChannelCalls, TimeOutAfterTheirDeadline) {
    ChannelVm vm;
    vm.text("track(host.call('a')); track(host.call('b', [1], { timeout: 50 })); track(host.call('c', 1, { timeout: 0 }));"
            "track(host.call('d', 1, { timeout: null })); track(host.call('e', 1, null)); 0");
    ASSERT_EQ(vm.bridge->calls.size(), 5u);
    EXPECT_EQ(vm.bridge->calls[0].args, Json(nullptr));
    EXPECT_EQ(vm.bridge->calls[1].args, Json::array({1}));

    vm.clock.advance_by(Duration::from_millis(50));
    EXPECT_EQ(next_deadline(vm.ctx), vm.clock.now());
    expire(vm.ctx, vm.clock.now());
    EXPECT_EQ(vm.log_text(), "ETIMEDOUT kiv/host: b timed out after 50 ms");

    vm.clock.advance_by(Duration::from_millis(29950));
    expire(vm.ctx, vm.clock.now());
    // a and e waited the default 30 s; c and d (timeouts 0 and null) never time out.
    EXPECT_EQ(vm.log_text(), "ETIMEDOUT kiv/host: b timed out after 50 ms|ETIMEDOUT kiv/host: a timed out after 30000 ms|"
                             "ETIMEDOUT kiv/host: e timed out after 30000 ms");
    EXPECT_EQ(next_deadline(vm.ctx), std::nullopt);

    // A late answer for a timed-out call changes nothing; one for a waiting call resolves it.
    finish(vm.ctx, vm.bridge->calls[1].id, Json("late"));
    finish(vm.ctx, vm.bridge->calls[2].id, Json::object({{"x", 1}}));
    EXPECT_TRUE(vm.log_text().ends_with("|ok {\"x\":1}"));
    finish(vm.ctx, vm.bridge->calls[3].id, tl::unexpected(host_error("app says no")));
    EXPECT_TRUE(vm.log_text().ends_with("|ERR_KIV_HOST_ERROR app says no"));
}

TEST(HostChannelCalls, RefuseBadNamesTimeoutsAndUngrantedCalls) {
    ChannelVm vm;
    kiv_core::access::Capabilities caps;
    caps.host = {"app.*"};
    vm.table->channel().set_access(std::make_shared<const kiv_core::access::Access>(caps, std::nullopt));
    kiv_core::log::Capture capture;
    vm.text("track(host.call('')); track(host.call(5)); track(host.call('a..b'));"
            "track(host.call('app.ok', 1, { timeout: -1 })); track(host.call('app.ok', 1, { timeout: NaN }));"
            "track(host.call('other')); track(host.call('x'.repeat(300))); 0");
    EXPECT_EQ(vm.log_text(),
              "host.call: a message name is not empty|host.call: the name is a string|"
              "kiv/host: invalid function name \"a..b\" (1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)|"
              "kiv/host: invalid timeout -1|kiv/host: invalid timeout NaN|"
              "ERR_ACCESS_DENIED kiv/host: `other` is not granted: add it to capabilities.host in kiv.json|"
              "host.call: a message name has at most 256 bytes (this one has 300)");
    EXPECT_TRUE(vm.bridge->calls.empty());
    EXPECT_EQ(capture.messages("js").size(), 2u);
    vm.text("track(host.call('app.ok')); 0");
    EXPECT_EQ(vm.bridge->calls.size(), 1u);
}

TEST(HostChannelCalls, StopAtTheQuotaOfWaitingCalls) {
    ChannelVm vm;
    vm.text("for (let i = 0; i < 1024; i++) host.call('n'); track(host.call('n')); 0");
    EXPECT_EQ(vm.bridge->calls.size(), 1024u);
    EXPECT_EQ(vm.log_text(), "ERR_KIV_QUOTA_EXCEEDED host.call(\"n\"): 1024 calls already wait for the embedding app's answers");
    finish(vm.ctx, vm.bridge->calls[0].id, Json(1));
    vm.text("host.call('n'); 0");
    EXPECT_EQ(vm.bridge->calls.size(), 1025u);
}

TEST(HostChannelCalls, ABridgeRefusalRejectsAndNoBridgeFallsThrough) {
    ChannelVm vm;
    vm.bridge->refuse = "the app is gone";
    vm.text("track(host.call('x')); 0");
    EXPECT_EQ(vm.log_text(), "ERR_KIV_HOST_ERROR the app is gone");

    ChannelVm bare(false);
    EXPECT_EQ(bare.text("try { host.call('x'); 'no' } catch (e) { e.message }"), "native call");
    EXPECT_EQ(bare.text("host.post('x', 1)"), "undefined");
    EXPECT_EQ(bare.text("JSON.stringify(host.params)"), "{}");
}

TEST(HostChannelEvents, KeptUntilAListenerComesThenDeliveredInOrder) {
    ChannelVm vm;
    deliver(vm.ctx, "tick", Json(1));
    deliver(vm.ctx, "other", Json("o"));
    deliver(vm.ctx, "tick", Json(2));
    vm.text("globalThis.off = host.on('tick', v => log.push('tick ' + v)); globalThis.sync = log.length; 0");
    EXPECT_EQ(vm.text("sync"), "0");
    EXPECT_EQ(vm.log_text(), "tick 1|tick 2");
    EXPECT_EQ(vm.table->channel().inbox.size(), 1u);
    deliver(vm.ctx, "tick", Json(3));
    EXPECT_EQ(vm.log_text(), "tick 1|tick 2|tick 3");
    vm.text("off(); off(); 0");
    deliver(vm.ctx, "tick", Json(4));
    EXPECT_EQ(vm.log_text(), "tick 1|tick 2|tick 3");
    EXPECT_EQ(vm.table->channel().inbox.size(), 2u);
}

TEST(HostChannelEvents, RemovingAListenerMidDispatchKeepsThatDispatchWhole) {
    ChannelVm vm;
    vm.text("const offs = []; offs.push(host.on('e', () => { log.push('first'); offs[1](); }));"
            "offs.push(host.on('e', () => log.push('second'))); 0");
    deliver(vm.ctx, "e", Json(nullptr));
    EXPECT_EQ(vm.log_text(), "first|second");
    deliver(vm.ctx, "e", Json(nullptr));
    EXPECT_EQ(vm.log_text(), "first|second|first");
}

TEST(HostChannelEvents, TheOldestKeptEventMakesRoomAndIsLogged) {
    ChannelVm vm;
    kiv_core::log::Capture capture;
    for (int i = 0; i < 256; ++i) deliver(vm.ctx, "e" + std::to_string(i), Json(i));
    EXPECT_TRUE(capture.messages("js").empty());
    deliver(vm.ctx, "last", Json(nullptr));
    EXPECT_EQ(capture.messages("js"),
              (std::vector<std::string>{"kiv/host: the app did not listen to the embedding app's events; the oldest kept (\"e0\") was dropped"}));
    EXPECT_EQ(vm.table->channel().inbox.size(), 256u);
}

TEST(HostChannelEvents, AThrowingListenerIsReportedAndOthersStillRun) {
    ChannelVm vm;
    vm.text("host.on('e', () => { throw new Error('listener'); }); host.on('e', v => log.push('ran ' + v)); 0");
    deliver(vm.ctx, "e", Json(7));
    EXPECT_EQ(vm.drain(), "Error: listener");
    EXPECT_EQ(vm.log_text(), "ran 7");
    EXPECT_EQ(vm.text("try { host.on('e', 5) } catch (e) { e.message }"), "host.on: the listener is not a function");
}

TEST(HostChannelPosts, GoThroughTheBridgeWithTheirPayload) {
    ChannelVm vm;
    vm.bridge->start_params = Json::object({{"mode", "test"}});
    vm.text("host.post('saved', { n: [1, 2] }); host.post('bare'); 0");
    ASSERT_EQ(vm.bridge->posts.size(), 2u);
    EXPECT_EQ(vm.bridge->posts[0].second, Json::parse(R"({"n":[1,2]})"));
    EXPECT_EQ(vm.bridge->posts[1].second, Json(nullptr));
}

TEST(HostChannelFakes, StandInsAnswerWithValuesOrThroughTheApp) {
    ChannelVm vm;
    web::js::V fn = vm.eval("(function original() { return 'real'; })");
    auto by_value = stand_in(vm.ctx, fn.get(), ModuleFake{Json::array({1, 2})});
    ASSERT_TRUE(by_value.has_value());
    vm.set_global("byValue", std::move(*by_value));
    EXPECT_EQ(vm.text("JSON.stringify(byValue('ignored')) + (byValue() !== byValue())"), "[1,2]true");

    web::js::V number = vm.eval("3");
    auto plain = stand_in(vm.ctx, number.get(), ModuleFake{Json("text")});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(vm.string_of(plain->get()), "text");

    auto through_app = stand_in(vm.ctx, fn.get(), ModuleFake{ModuleFake::Handler{"fake.read"}});
    ASSERT_TRUE(through_app.has_value());
    vm.set_global("viaApp", std::move(*through_app));
    vm.text("track(viaApp('a', { b: 1 })); 0");
    ASSERT_EQ(vm.bridge->calls.size(), 1u);
    EXPECT_TRUE(vm.bridge->calls[0].fake);
    EXPECT_EQ(vm.bridge->calls[0].args, Json::parse(R"(["a",{"b":1}])"));
    EXPECT_EQ(next_deadline(vm.ctx), std::nullopt);
    finish(vm.ctx, vm.bridge->calls[0].id, Json(42));
    EXPECT_EQ(vm.log_text(), "ok 42");
}

TEST(HostChannelJson, ConversionIsBoundedInDepth) {
    ChannelVm vm;
    web::js::V deep = vm.eval("let v = 0; for (let i = 0; i < 70; i++) v = [v]; v");
    EXPECT_FALSE(to_json(vm.ctx, deep.get()).has_value());
    EXPECT_EQ(vm.exception(), "RangeError: a value nests deeper than 64 levels");
    web::js::V shallow = vm.eval("({ a: [1, 'x', true, null, undefined], f() {}, u: undefined, n: 1.5 })");
    auto json = to_json(vm.ctx, shallow.get());
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->dump(), R"({"a":[1,"x",true,null,null],"n":1.5})");
}

// The engine's side of the channel: replies and events reach the script through the host's own
// entries, as the engine driver hands them over, and do nothing once the host has stopped.
struct ChannelHost {
    Clock clock = Clock::manual();
    kiv_core::time::ClockGuard guard = clock.enter();
    std::shared_ptr<RecordingBridge> bridge = std::make_shared<RecordingBridge>();
    std::unique_ptr<host::Host> host;
    std::vector<std::string> errors;

    ChannelHost() {
        host::HostOptions options;
        options.harden = false;
        auto made = host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        kiv_core::access::Capabilities caps;
        caps.host = {"app.*"};
        host->set_system_access(std::make_shared<const kiv_core::access::Access>(caps, std::nullopt), nullptr, {}, std::nullopt);
        host->set_host_bridge(bridge);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
    }
    // Evaluates a bundle; the error text, or empty.
    std::string evaluate(const std::string& bundle) {
        auto done = host->eval_source(bundle);
        return done ? std::string() : done.error();
    }
    std::string log() {
        auto done = host->eval_script("log.js", "throw log.join('|')");
        return done ? "?" : done.error();
    }
};

TEST(HostChannelThroughHost, RepliesSettleCallsAndEventsReachListeners) {
    ChannelHost h;
    ASSERT_EQ(h.evaluate(R"(
import { host } from "kiv";
globalThis.log = [];
const track = (p) => p.then((v) => log.push("ok " + JSON.stringify(v)), (e) => log.push(e.code + " " + e.message));
track(host.call("app.save", { a: 1 }));
track(host.call("app.load"));
host.on("app.tick", (v) => log.push("tick " + JSON.stringify(v)));
)"),
              "");
    ASSERT_EQ(h.bridge->calls.size(), 2u);
    EXPECT_EQ(h.bridge->calls[0].args, Json::parse(R"({"a":1})"));
    // The embedding app's answers, in the other order: a value, then an error text.
    h.host->host_reply(h.bridge->calls[1].id, Json::parse(R"({"rows":[1,2]})"));
    h.host->host_reply(h.bridge->calls[0].id, tl::unexpected(std::string("the disk is full")));
    h.host->host_event("app.tick", Json(3));
    h.host->host_event("app.other", Json("kept for a later listener"));
    EXPECT_EQ(h.log(), R"(ok {"rows":[1,2]}|ERR_KIV_HOST_ERROR the disk is full|tick 3)");
    // A reply for a call that is not waiting (answered already, or never made) changes nothing.
    h.host->host_reply(h.bridge->calls[1].id, Json("again"));
    h.host->host_reply(999, Json("unknown"));
    EXPECT_EQ(h.log(), R"(ok {"rows":[1,2]}|ERR_KIV_HOST_ERROR the disk is full|tick 3)");
    EXPECT_EQ(h.errors, std::vector<std::string>{});
}

TEST(HostChannelThroughHost, AThrowingListenerIsReportedAndAStoppedHostTakesNothing) {
    ChannelHost h;
    ASSERT_EQ(h.evaluate(R"(
import { host } from "kiv";
globalThis.log = [];
host.on("app.tick", () => { throw new Error("listener failed"); });
host.on("app.tick", (v) => log.push("tick " + v));
host.call("app.save").then((v) => log.push("saved " + v));
)"),
              "");
    h.host->host_event("app.tick", Json(1));
    EXPECT_EQ(h.log(), "tick 1");
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_NE(h.errors[0].find("listener failed"), std::string::npos) << h.errors[0];
    ASSERT_EQ(h.bridge->calls.size(), 1u);
    h.host->stop("the test stopped it");
    h.host->host_event("app.tick", Json(2));
    h.host->host_reply(h.bridge->calls[0].id, Json("late"));
    EXPECT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.host->fatal(), "the test stopped it");
}

}  // namespace
}  // namespace kiv_js::host_channel
