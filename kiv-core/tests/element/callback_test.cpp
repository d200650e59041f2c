#include "kiv-core/element/callback.h"

#include <gtest/gtest.h>

#include "kiv-core/element/call.h"
#include "kiv-core/element/json_host.h"

namespace kiv_core::element {
namespace {

using callback::Callback;
using callback::CallbackHandle;
using callback::Exception;
using callback::JsCall;
using callback::Nothing;
using callback::Outcome;

// A stand-in for the script host's handle: runs calls against a JSON host with a scripted function.
struct FakeHandle : CallbackHandle {
    JsonHost host;
    std::function<tl::expected<Json, std::string>(std::vector<Json>)> function;
    std::vector<JsCall> posted;
    bool drop = false;  // the function is gone: calls are dropped
    bool keep = false;  // keeps calls without running or dropping them
    std::vector<JsCall> kept;

    std::type_index type_id() const override { return typeid(FakeHandle); }
    void call_now(JsCall call) override {
        if (drop) return;
        if (keep) {
            kept.push_back(std::move(call));
            return;
        }
        run(std::move(call));
    }
    void post(JsCall call) override { posted.push_back(std::move(call)); }
    std::optional<JsRaw> value() const override { return std::nullopt; }

    void run(JsCall call) {
        auto args = call.args(host);
        if (!args) {
            std::move(call).reply(Outcome(Exception{args.error(), {}, {}}));
            return;
        }
        std::vector<Json> values;
        for (auto& a : *args) values.push_back(*host.to_json(a.raw()));
        auto result = function(values);
        if (!result) {
            std::move(call).reply(Outcome(Exception{result.error(), std::string("at f"), {}}));
            return;
        }
        JsRaw r = host.value(*result);
        std::move(call).reply(Outcome(JsIn{host, r}));
    }
    void run_posted() {
        auto calls = std::move(posted);
        for (auto& c : calls) run(std::move(c));
    }
};

TEST(Callback, CallDecodesTheResult) {
    auto handle = std::make_shared<FakeHandle>();
    handle->function = [](std::vector<Json> args) -> tl::expected<Json, std::string> {
        return Json(args.at(0).get<std::string>() + "!");
    };
    Callback<std::string, std::string> cb(handle);
    EXPECT_EQ(*cb.call("hi"), "hi!");
}

TEST(Callback, CallReportsThrownExceptionsAndBadResults) {
    auto handle = std::make_shared<FakeHandle>();
    handle->function = [](std::vector<Json>) -> tl::expected<Json, std::string> {
        return tl::make_unexpected(std::string("boom"));
    };
    Callback<Nothing, double> cb(handle);
    auto thrown = cb.call({});
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().message, "boom");
    EXPECT_EQ(thrown.error().stack, "at f");
    handle->function = [](std::vector<Json>) -> tl::expected<Json, std::string> { return Json("x"); };
    EXPECT_EQ(cb.call({}).error().message, "expected a number, got \"x\"");
}

TEST(Callback, CallThatNeverRanSaysSo) {
    auto handle = std::make_shared<FakeHandle>();
    handle->drop = true;
    Callback<Nothing, Nothing> cb(handle);
    EXPECT_EQ(cb.call({}).error().message, "the JS function was not called (JS stopped)");
    handle->drop = false;
    handle->keep = true;
    EXPECT_EQ(cb.call({}).error().message, "the JS function was not called");
    handle->kept.clear();  // the kept call holds the handle: let go of it
}

TEST(Callback, TupleArgumentsConvertInOrder) {
    auto handle = std::make_shared<FakeHandle>();
    std::vector<Json> seen;
    handle->function = [&](std::vector<Json> args) -> tl::expected<Json, std::string> {
        seen = args;
        return Json(nullptr);
    };
    Callback<std::tuple<double, uint32_t>> cb(handle);
    ASSERT_TRUE(cb.call({2.5, 7u}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(json_text(seen[0]), "2.5");
    EXPECT_EQ(json_text(seen[1]), "7");
}

TEST(Callback, PostIsFireAndForget) {
    auto handle = std::make_shared<FakeHandle>();
    int runs = 0;
    handle->function = [&](std::vector<Json>) -> tl::expected<Json, std::string> {
        ++runs;
        return tl::make_unexpected(std::string("thrown"));
    };
    Callback<std::string> cb(handle);
    cb.post("text");
    EXPECT_EQ(runs, 0);
    handle->run_posted();
    EXPECT_EQ(runs, 1);
}

TEST(Callback, CallAsyncAnswersWithTheResultOrTheMessage) {
    auto handle = std::make_shared<FakeHandle>();
    handle->function = [](std::vector<Json> args) -> tl::expected<Json, std::string> {
        if (args.at(0) == Json("bad")) return tl::make_unexpected(std::string("rejected"));
        return Json(args.at(0).get<std::string>() == "yes");
    };
    Callback<SharedString, bool> predicate(handle);
    auto yes = predicate.call_async(SharedString("yes"));
    auto bad = predicate.call_async(SharedString("bad"));
    auto dropped = predicate.call_async(SharedString("no"));
    task::Context cx;
    EXPECT_FALSE(yes.poll(cx));
    handle->run(std::move(handle->posted[0]));
    handle->run(std::move(handle->posted[1]));
    handle->posted.clear();
    EXPECT_EQ(*yes.poll(cx), true);
    EXPECT_EQ(bad.poll(cx)->error(), "rejected");
    EXPECT_EQ(dropped.poll(cx)->error(), "the JS function was not called (JS stopped)");
}

TEST(Callback, DecodingANonFunctionNamesIt) {
    JsonHost host;
    auto r = Callback<Nothing>::from_js(JsIn{host, host.new_number(3)});
    EXPECT_EQ(r.error().message(), "expected a function, got 3");
}

TEST(JsCall, ArgsRunOnceAndADroppedCallAnswersStopped) {
    JsonHost host;
    std::optional<std::string> message;
    {
        JsCall call(nullptr, [](const js::JsHost& h) -> js::Result<std::vector<js::JsOwned>> {
            std::vector<js::JsOwned> v;
            v.push_back(h.own(h.new_number(1)));
            return v;
        }, [&](Outcome o) { message = std::get<Exception>(o).message; }, false);
        EXPECT_EQ(call.args(host)->size(), 1u);
        EXPECT_EQ(call.args(host)->size(), 0u);
    }
    EXPECT_EQ(message, "the JS function was not called (JS stopped)");
}

JsCall tagged(std::vector<int>& log, int n) {
    return JsCall(nullptr, [&log, n](const js::JsHost&) -> js::Result<std::vector<js::JsOwned>> {
        log.push_back(n);
        return std::vector<js::JsOwned>{};
    }, nullptr, false);
}

TEST(Posts, ParkedCallHoldsBackEverythingBehindIt) {
    JsonHost host;
    std::vector<int> log;
    call::Posts posts;
    int wakes = 0;
    posts.set_notify(std::make_shared<const std::function<void()>>([&] { ++wakes; }));
    posts.post(tagged(log, 1));
    posts.post(tagged(log, 2));
    std::optional<call::ParkedPost> parked(posts.park(tagged(log, 3)));
    posts.post(tagged(log, 4));
    EXPECT_EQ(wakes, 3);
    auto first = posts.take_calls();
    EXPECT_EQ(first.size(), 2u);
    EXPECT_FALSE(posts.has_calls());
    parked.reset();
    EXPECT_EQ(wakes, 4);
    EXPECT_TRUE(posts.has_calls());
    auto rest = posts.take_calls();
    for (auto& c : first) (void)c.args(host);
    for (auto& c : rest) (void)c.args(host);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4}));
}

// Parked calls among plain ones, released in another order than they were parked, some after the
// calls before them were taken: each release frees its own call and nothing else.
TEST(Posts, ReleasesInAnyOrderFreeTheirOwnCallsAmongPlainOnes) {
    JsonHost host;
    std::vector<int> log;
    call::Posts posts;
    auto drain = [&] {
        for (auto& c : posts.take_calls()) (void)c.args(host);
    };
    std::optional<call::ParkedPost> p1(posts.park(tagged(log, 1)));
    posts.post(tagged(log, 2));
    std::optional<call::ParkedPost> p3(posts.park(tagged(log, 3)));
    std::optional<call::ParkedPost> p4(posts.park(tagged(log, 4)));
    posts.post(tagged(log, 5));
    std::optional<call::ParkedPost> p6(posts.park(tagged(log, 6)));

    p3.reset();
    drain();
    EXPECT_EQ(log, std::vector<int>{});  // the first parked call still holds the queue
    p1.reset();
    drain();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    p6.reset();
    posts.post(tagged(log, 7));
    drain();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    p4.reset();
    drain();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(posts.has_calls());

    // Many parked calls released from the back: the queue opens once the first goes.
    std::vector<call::ParkedPost> many;
    for (int i = 0; i < 1000; ++i) many.push_back(posts.park(tagged(log, 100 + i)));
    while (many.size() > 1) many.pop_back();
    drain();
    EXPECT_EQ(log.size(), 7u);
    many.clear();
    drain();
    ASSERT_EQ(log.size(), 1007u);
    EXPECT_EQ(log[7], 100);
    EXPECT_EQ(log.back(), 1099);
}

TEST(Posts, ClosedQueueDropsCallsAndStillNumbersParks) {
    call::Posts posts;
    std::vector<std::string> replies;
    auto receiving = [&] {
        return JsCall(nullptr, nullptr, [&](Outcome o) { replies.push_back(std::get<Exception>(o).message); }, true);
    };
    posts.post(receiving());
    std::optional<call::ParkedPost> parked(posts.park(receiving()));
    EXPECT_EQ(parked->number(), 1u);
    posts.close();
    EXPECT_EQ(replies.size(), 2u);
    parked.reset();  // finds no entry
    auto again = posts.park(receiving());
    EXPECT_EQ(again.number(), 2u);
    posts.post(receiving());
    EXPECT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies.back(), "the JS function was not called (JS stopped)");
    EXPECT_FALSE(posts.has_calls());
}

TEST(AnyValue, TakeOfAnotherTypeIsEmptyAndSharedValuesStayIntact) {
    auto v = call::AnyValue::of(std::vector<double>{1, 2});
    call::AnyValue other = v;
    EXPECT_EQ(std::move(v).take<std::string>(), std::nullopt);
    call::AnyValue copy = other;
    auto taken = std::move(copy).take<std::vector<double>>();
    ASSERT_TRUE(taken);
    EXPECT_EQ(other.peek<std::vector<double>>()->size(), 2u);
    EXPECT_EQ(std::move(other).take<std::vector<double>>()->size(), 2u);
}

TEST(ToJs, BoxedValuesConvertThroughTheirEncoding) {
    JsonHost host;
    auto text = std::move(*call::to_js_box(std::string("a"))).to_js_value(host);
    EXPECT_EQ(host.describe(text->raw()), "\"a\"");
    auto nothing = std::move(*call::to_js_nothing()).to_js_value(host);
    EXPECT_EQ(host.kind(nothing->raw()), JsKind::Undefined);
    auto none = std::move(*call::to_js_box(std::optional<uint32_t>())).to_js_value(host);
    EXPECT_EQ(host.kind(none->raw()), JsKind::Null);
}

}  // namespace
}  // namespace kiv_core::element
