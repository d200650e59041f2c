// The events list and the methods list: an event record declared through the list shows scripts
// its names, spec rows and payloads (every field type through its own encoder, optional fields
// left out or null, a value the row makes itself, a payload that is one value encoded whole), and a method table declared through the list
// declares its arguments, decodes them in order, refuses a bad one with the error naming the
// method and the argument before the body runs, and answers what the body gives.

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/method_rows.h"
#include "kiv-base/lib/methods_list.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/value.h"
#include "kiv-core/geometry/js_value.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::lib_lists_tests {

using kiv_core::element::SharedString;
using kiv_core::geometry::Points;

#define KIV_SAMPLE_EVENTS(X)                                                                              \
    X(Counted, counted, "counted", "", "event", ((uint32_t, count), (bool, flag)), (put, "count", count), \
      (put, "flag", flag), (made, "twice", host.own(host.new_number(count * 2.0))))                       \
    X(Labelled, labelled, "labelled", "{ label: string }", "event",                                       \
      ((SharedString, label), (std::vector<SharedString>, tags), (std::optional<uint32_t>, maybe)),       \
      (put, "label", label), (put, "tags", tags), (some, "maybe", maybe), (put, "orNull", maybe))         \
    X(Sized, sized, "sized", "", "event", ((Points, width)), (put, "width", width),                       \
      (put, "half", Points(width.value / 2)))                                                             \
    X(Listed, listed, "listed", "number[] | null", "event", ((std::optional<std::vector<uint32_t>>, numbers)), \
      (whole, numbers))                                                                                   \
    X(Bare, bare, "bare", "void", "value", ())

struct SampleEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(SampleEvent, KIV_SAMPLE_EVENTS)
    Kind kind = Kind::Bare;
    uint32_t count = 0;
    bool flag = false;
    SharedString label;
    std::vector<SharedString> tags;
    std::optional<uint32_t> maybe;
    Points width;
    std::optional<std::vector<uint32_t>> numbers;
};

KIV_EVENTS_DEFINE(SampleEvent, KIV_SAMPLE_EVENTS)

// What the sample methods did, in order.
struct SampleApi {
    std::shared_ptr<std::vector<std::string>> done;
    static const kiv_core::element::component::Method METHODS[3];
};

std::string sample_api_number(kiv_core::element::component::TsTypes&) { return "number"; }
std::string sample_api_string(kiv_core::element::component::TsTypes&) { return "string"; }

void sample_api_resize(const SampleApi& api, std::string key, uint32_t width, std::optional<bool> animated) {
    api.done->push_back(key + " " + std::to_string(width) +
                        (animated ? (*animated ? " animated" : " still") : ""));
}
tl::expected<double, std::string> sample_api_halve(const SampleApi& api, uint32_t n) {
    api.done->push_back("halve " + std::to_string(n));
    if (n % 2) return tl::make_unexpected(std::string("odd: ") + std::to_string(n));
    return n / 2.0;
}
uint32_t sample_api_count(const SampleApi& api) { return uint32_t(api.done->size()); }

#define KIV_SAMPLE_METHODS(X)                                                                \
    X("resize", sample_api_resize, nullptr, ("key", &sample_api_string), ("width", nullptr), \
      ("animated", nullptr))                                                                 \
    X("halve", sample_api_halve, &sample_api_number, ("n", &sample_api_number))              \
    X("count", sample_api_count, &sample_api_number)

KIV_METHODS_DEFINE(SampleApi, KIV_SAMPLE_METHODS)

namespace {

using kiv_core::element::Json;

TEST(EventsList, AnEventRecordShowsScriptsItsNamesRowsAndPayloads) {
    kiv_core::element::component::TsTypes types;
    const auto rows = SampleEvent::spec(types);
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::vector<std::string>> shown = {{"", "counted", "event"},
                                                         {"{ label: string }", "labelled", "event"},
                                                         {"", "sized", "event"},
                                                         {"number[] | null", "listed", "event"},
                                                         {"void", "bare", "value"}};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ((std::vector<std::string>{rows[i].ts, rows[i].name, rows[i].param}), shown[i]);

    testing::ScriptValues js;
    struct Case {
        SampleEvent event;
        SampleEvent::Kind kind;
        const char* name;
        const char* data;
    };
    const Case cases[] = {
        {SampleEvent::counted(3, true), SampleEvent::Kind::Counted, "counted",
         R"({"count":3,"flag":true,"twice":6})"},
        {SampleEvent::labelled("a", {"x", "y"}, std::nullopt), SampleEvent::Kind::Labelled, "labelled",
         R"({"label":"a","tags":["x","y"],"orNull":null})"},
        {SampleEvent::labelled("b", {}, 7), SampleEvent::Kind::Labelled, "labelled",
         R"({"label":"b","tags":[],"maybe":7,"orNull":7})"},
        {SampleEvent::sized(Points(10.5f)), SampleEvent::Kind::Sized, "sized",
         R"({"width":10.5,"half":5.25})"},
        {SampleEvent::listed(std::vector<uint32_t>{4, 2}), SampleEvent::Kind::Listed, "listed", "[4,2]"},
        {SampleEvent::listed(std::vector<uint32_t>{}), SampleEvent::Kind::Listed, "listed", "[]"},
        {SampleEvent::listed(std::nullopt), SampleEvent::Kind::Listed, "listed", "null"},
        {SampleEvent::bare(), SampleEvent::Kind::Bare, "bare", "undefined"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.event.kind, c.kind) << c.name;
        EXPECT_EQ(c.event.name(), c.name);
        EXPECT_EQ(js.data(c.event), c.data) << c.name;
    }
}

// Calls a sample method with JSON arguments on a fresh method object: what the body did and what
// the call answered as JSON text ("" for nothing), or the refusal's message.
struct Called {
    std::vector<std::string> done;
    std::string answer;
};
Called call_sample(size_t method, std::vector<Json> args) {
    kiv_core::element::JsonHost host(std::move(args));
    Called out;
    auto op = SampleApi::METHODS[method].call(host);
    if (!op) {
        out.answer = "refused: " + op.error().message();
        return out;
    }
    auto done = std::make_shared<std::vector<std::string>>();
    const auto api = kiv_core::element::reactive::Value::boxed<SampleApi>(SampleApi{done});
    auto result = (*op)(api);
    out.done = *done;
    if (!result) {
        out.answer = "not run";
    } else if (!*result) {
        out.answer = "thrown: " + result->error().message();
    } else {
        kiv_core::element::call::BoxedToJs boxed = std::move(**result);
        auto value = std::move(*boxed).to_js_value(host);
        if (!value) {
            out.answer = "error: " + value.error();
        } else if (host.kind(value->raw()) != kiv_core::element::js::JsKind::Undefined) {
            out.answer = host.to_json(value->raw())->dump();
        }
    }
    return out;
}

TEST(MethodsList, AMethodTableDeclaresDecodesRefusesAndAnswersFromItsRows) {
    kiv_core::element::component::TsTypes types;
    const auto specs = kiv_core::element::component::specs_of<SampleApi>(types);
    ASSERT_EQ(specs.size(), 3u);
    using kiv_core::element::component::MethodArg;
    EXPECT_EQ(specs[0].name, "resize");
    EXPECT_EQ(specs[0].args, (std::vector<MethodArg>{
                                 {"key", "string", false}, {"width", "", false}, {"animated", "", true}}));
    EXPECT_FALSE(specs[0].result);
    EXPECT_EQ(specs[1].name, "halve");
    EXPECT_EQ(specs[1].args, (std::vector<MethodArg>{{"n", "number", false}}));
    EXPECT_EQ(specs[1].result, std::optional<std::string>("number"));
    EXPECT_EQ(specs[2].name, "count");
    EXPECT_TRUE(specs[2].args.empty());

    struct Case {
        size_t method;
        std::vector<Json> args;
        std::vector<std::string> done;
        std::string answer;
    };
    const Case cases[] = {
        {0, {Json("a"), Json(120)}, {"a 120"}, ""},
        {0, {Json("a"), Json(120), Json(true)}, {"a 120 animated"}, ""},
        {0, {Json("a"), Json(120), Json(nullptr)}, {"a 120"}, ""},
        {0, {Json(4), Json(120)}, {}, "refused: resize: `key`: expected a string, got 4"},
        {0, {Json("a"), Json(-1)}, {}, "refused: resize: `width`: expected an integer that fits u32, got -1"},
        {0, {Json("a")}, {}, "refused: resize: `width`: expected a number, got undefined"},
        {0, {Json("a"), Json(1), Json(1)}, {}, "refused: resize: `animated`: expected a boolean, got 1"},
        // The first bad argument is the one reported.
        {0, {Json(4), Json(-1), Json(1)}, {}, "refused: resize: `key`: expected a string, got 4"},
        {1, {Json(8)}, {"halve 8"}, "4"},
        {1, {Json(3)}, {"halve 3"}, "thrown: odd: 3"},
        {1, {Json("3")}, {}, "refused: halve: `n`: expected a number, got \"3\""},
        {2, {}, {}, "0"},
    };
    for (const Case& c : cases) {
        const Called called = call_sample(c.method, c.args);
        EXPECT_EQ(called.done, c.done) << c.answer;
        EXPECT_EQ(called.answer, c.answer);
    }

    // Against a method object of another type the operation gives nothing and its body never runs.
    kiv_core::element::JsonHost host(std::vector<Json>{Json(8)});
    auto op = SampleApi::METHODS[1].call(host);
    ASSERT_TRUE(op);
    EXPECT_FALSE((*op)(kiv_core::element::reactive::Value::boxed<std::string>("other")));
}

}  // namespace
}  // namespace kiv_base::lib_lists_tests
