// Node events as a script handler receives them, handed in through the host's own dispatch entry as
// the engine hands them: the payloads the dispatch reshapes (a text change, a media load, a content
// size) and the event objects whose fields come and go (buttons, pan values), and the number rule
// every converter follows (whole 32-bit values as integers, everything else as floats).
#include "kiv-core/element/json.h"
#include "kiv-core/element/value_writer.h"
#include "kiv-js/host/payload.h"
#include "kiv-js/tests/script_host_vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kiv_js::host {
namespace {

namespace ops = kiv_core::ops;
namespace payload = kiv_core::ops::payload;
using kiv_core::geometry::Points;
using ops::EventKind;
using ops::PayloadValue;

ops::PagePoint at(float x, float y) { return ops::PagePoint{Points(x), Points(y)}; }

ops::PayloadField field(const char* name, PayloadValue value) { return {ops::SharedString(name), std::move(value)}; }

// A node listening to the kinds of these tests; each handler notes its name and the event as JSON.
constexpr const char* LISTENING = R"(
import { element, prop } from "kiv:rt";
const n = element("view");
globalThis.keep = n;
globalThis.seen = [];
for (const name of ["onChange", "onLoad", "onContentSizeChange", "onMouseUp", "onPanEnd", "onMessage"])
  prop(n, name, (e) => seen.push(name + " " + JSON.stringify(e)));
)";

TEST(ScriptEventPayloads, EachPayloadReachesItsHandlerInItsScriptShape) {
    ops::MouseEvent released;
    released.position = at(4, 5);
    released.page_position = at(14, 25);
    released.modifiers.shift = true;
    released.button = ops::MouseButton::Left;
    ops::MouseEvent dragged = released;
    dragged.pressed_button = ops::MouseButton::Right;
    dragged.button = std::nullopt;

    ops::PanReport still;
    still.translation = at(10, -4);
    still.velocity = at(250.5f, 0);
    ops::PanReport across = still;
    across.value_x = 12;
    ops::PanReport both = still;
    both.value_x = 1;
    both.value_y = 2;

    const std::string no_mods = R"("modifiers":{"control":false,"alt":false,"shift":true,"platform":false})";
    struct Case {
        const char* what;
        EventKind kind;
        ops::EventPayload payload;
        std::string seen;
    };
    const Case cases[] = {
        {"a text change", EventKind::ChangeText, payload::Text{"typed"}, R"(onChange {"value":"typed"})"},
        {"an input's text change", EventKind::ChangeText, payload::TextInput{"typed", 3},
         R"(onChange {"value":"typed"})"},
        {"a media load", EventKind::Load,
         ops::EventPayload::fields({field("duration", PayloadValue::number(12.5)), field("width", PayloadValue::number(640)),
                                    field("position", PayloadValue::number(0)), field("height", PayloadValue::number(360))}),
         R"(onLoad {"duration":12.5,"position":0,"size":{"width":640,"height":360}})"},
        {"a media load without a size", EventKind::Load,
         ops::EventPayload::fields({field("duration", PayloadValue::number(3))}), R"(onLoad {"duration":3,"size":{}})"},
        {"a load without a duration", EventKind::Load,
         ops::EventPayload::fields({field("width", PayloadValue::number(640)), field("height", PayloadValue::number(360))}),
         R"(onLoad {"width":640,"height":360})"},
        {"a content size", EventKind::ContentSizeChange,
         ops::EventPayload::fields({field("width", PayloadValue::number(300)), field("height", PayloadValue::number(1200.5))}),
         R"(onContentSizeChange {"size":{"width":300,"height":1200.5}})"},
        {"a button released with none held", EventKind::MouseUp, payload::Mouse{released},
         R"(onMouseUp {"position":{"x":4,"y":5},"pagePosition":{"x":14,"y":25},)" + no_mods +
             R"(,"pressedButton":null,"button":"left"})"},
        {"a move with a button held", EventKind::MouseUp, payload::Mouse{dragged},
         R"(onMouseUp {"position":{"x":4,"y":5},"pagePosition":{"x":14,"y":25},)" + no_mods +
             R"(,"pressedButton":"right","button":null})"},
        {"a pan without values", EventKind::PanEnd, payload::Pan{still},
         R"(onPanEnd {"cancelled":false,"translation":{"x":10,"y":-4},"velocity":{"x":250.5,"y":0}})"},
        {"a pan with its x value", EventKind::PanEnd, payload::Pan{across},
         R"(onPanEnd {"cancelled":false,"translation":{"x":10,"y":-4},"velocity":{"x":250.5,"y":0},"value":{"x":12}})"},
        {"a cancelled pan with both values", EventKind::PanEnd, payload::PanCancel{both},
         R"(onPanEnd {"cancelled":true,"translation":{"x":10,"y":-4},"velocity":{"x":250.5,"y":0},"value":{"x":1,"y":2}})"},
        {"a single value, unwrapped", EventKind::Message, payload::Value{PayloadValue::number(2.5)}, "onMessage 2.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScriptHostVm vm;
        ASSERT_EQ(vm.bundle(LISTENING), "");
        vm.host->dispatch_event(2, c.kind, c.payload);
        EXPECT_EQ(vm.json("seen"), nlohmann::json::array({c.seen}).dump());
        EXPECT_EQ(vm.errors, std::vector<std::string>{});
    }
}

TEST(ScriptEventPayloads, AKindWithoutAFunctionHandlerIsIgnoredSilently) {
    testing::ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(std::string(LISTENING) + R"(prop(n, "onScroll", "not a function");)"), "");
    // No handler for the kind at all, a handler that is no function, and an unknown node.
    vm.host->dispatch_event(2, EventKind::Layout, payload::Bounds{});
    vm.host->dispatch_event(2, EventKind::Scroll, payload::Offset{at(0, 10)});
    vm.host->dispatch_event(400, EventKind::ChangeText, payload::Text{"lost"});
    EXPECT_EQ(vm.json("seen"), "[]");
    EXPECT_EQ(vm.errors, std::vector<std::string>{});
    // The node still hears what it listens to.
    vm.host->dispatch_event(2, EventKind::ChangeText, payload::Text{"after"});
    EXPECT_EQ(vm.json("seen"), R"(["onChange {\"value\":\"after\"}"])");
}

// The engine tags of what the converters make: whole 32-bit values become integers, anything else
// (fractions, values past 32 bits) floats, for payload values and JSON numbers alike.
TEST(ScriptEventPayloads, WholeThirtyTwoBitNumbersReachScriptsAsIntegers) {
    struct Case {
        double number;
        kiv_core::element::Json json;
        bool integer;
    };
    const Case cases[] = {
        {2.0, 2.0, true},
        {2.0, 2, true},
        {2.5, 2.5, false},
        {4294967296.0, uint64_t(4294967296), false},
        {2147483647.0, int64_t(2147483647), true},
        {-2147483648.0, int64_t(-2147483648), true},
        {2147483648.0, uint64_t(2147483648), false},
    };
    JSRuntime* rt = JS_NewRuntime();
    JSContext* cx = JS_NewContext(rt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.dump());
        auto from_payload = payload_value(cx, PayloadValue::number(c.number));
        auto from_json = json_value(cx, c.json);
        ASSERT_TRUE(from_payload && from_json);
        for (const V* made : {&*from_payload, &*from_json}) {
            const JSValue value = made->get();
            EXPECT_EQ(JS_VALUE_GET_TAG(value) == JS_TAG_INT, c.integer);
            double read = 0;
            ASSERT_EQ(JS_ToFloat64(cx, &read, value), 0);
            EXPECT_EQ(read, c.number);
        }
    }
    JS_FreeContext(cx);
    JS_FreeRuntime(rt);
}

// A value written part by part comes out as the script value of the JSON the same parts make: keys
// in order (more distinct keys than the writer keeps atoms for, long keys, a key holding a NUL),
// short strings met again and again next to long ones, numbers of every kind with the integer rule,
// and whole JSON values inside.
TEST(ScriptEventPayloads, AWrittenValueIsTheScriptValueOfItsJson) {
    using kiv_core::element::Json;
    const kiv_core::element::js::ValueSource source = [](kiv_core::element::js::ValueWriter& out) {
        out.begin_object();
        out.key("rows");
        out.begin_array();
        for (int i = 0; i < 300; ++i) {
            out.begin_object();
            out.key("type");
            out.string(i % 2 ? "paragraph" : "text");
            out.key("k" + std::to_string(i % 150));
            out.string(std::string(size_t(i % 40), 'x'));
            out.key("a key long enough that no table keeps its atom " + std::to_string(i % 3));
            out.integer(-i);
            out.end();
        }
        out.end();
        out.key(std::string("nul\0key", 7));
        out.begin_array();
        out.unsigned_integer(4294967296ull);
        out.number(2.5);
        out.integer(2147483647);
        out.boolean(false);
        out.null();
        out.json(Json::parse(R"({"nested":[1,{"b":"c"}],"empty":{}})"));
        out.begin_array();
        out.end();
        out.end();
        out.end();
    };
    JSRuntime* rt = JS_NewRuntime();
    JSContext* cx = JS_NewContext(rt);
    {
        auto made = written_value(cx, source);
        ASSERT_TRUE(made);
        V text = V::take(cx, JS_JSONStringify(cx, made->get(), JS_UNDEFINED, JS_UNDEFINED));
        const char* chars = JS_ToCString(cx, text.get());
        ASSERT_NE(chars, nullptr);
        EXPECT_EQ(std::string(chars), kiv_core::element::json_text(kiv_core::element::js::written_json(source)));
        JS_FreeCString(cx, chars);

        V rows = V::take(cx, JS_GetPropertyStr(cx, made->get(), "rows"));
        V last = V::take(cx, JS_GetPropertyUint32(cx, rows.get(), 299));
        V number = V::take(cx, JS_GetPropertyStr(cx, last.get(), "a key long enough that no table keeps its atom 2"));
        EXPECT_EQ(JS_VALUE_GET_TAG(number.get()), JS_TAG_INT);

        // A failure inside (a JSON value deeper than the stack allows) fails the whole value with
        // the engine's error, and the context goes on.
        Json deep = 1;
        for (int i = 0; i < 100'000; ++i) deep = Json::array({std::move(deep)});
        auto failed = written_value(cx, [&](kiv_core::element::js::ValueWriter& out) {
            out.begin_object();
            out.key("deep");
            out.json(deep);
            out.key("after");
            out.string("never");
            out.end();
        });
        ASSERT_FALSE(failed);
        JSValue error = JS_GetException(cx);
        const char* message = JS_ToCString(cx, error);
        EXPECT_STREQ(message, "RangeError: stack overflow");
        JS_FreeCString(cx, message);
        JS_FreeValue(cx, error);
        EXPECT_TRUE(written_value(cx, source));
    }
    JS_FreeContext(cx);
    JS_FreeRuntime(rt);
}

// Documents of the forms the editor hands out, each written twice into one value (the second copy
// takes the shapes and sizes the first left), come out as the script values of their JSON: marks
// nested in text, empty content, attributes of each JSON type, text beyond ASCII, a key given
// twice (the last value kept, at the first place) and containers under keys after nested ones.
TEST(ScriptEventPayloads, WrittenDocumentsAreTheScriptValuesOfTheirJson) {
    using kiv_core::element::Json;
    const char* docs[] = {
        (R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","marks":[{"type":"bold"},)"
         R"({"type":"link","attrs":{"href":"h","title":null}}],"text":"marked"},{"type":"text","text":"plain"}]}]})"),
        R"({"type":"doc","content":[{"type":"paragraph"},{"type":"paragraph","content":[]}]})",
        R"({"type":"heading","attrs":{"level":2,"id":"x","open":true,"ratio":0.5,"none":null,"list":[1,"a"],"obj":{"k":[]}}})",
        R"({"type":"text","text":"caf\u00e9 \u4e2d\u6587 \ud83d\ude00 \u0000 end"})",
        R"([[],{},[[{}]],{"a":{"b":{"c":[]}},"d":1}])",
    };
    JSRuntime* rt = JS_NewRuntime();
    JSContext* cx = JS_NewContext(rt);
    {
        const auto stringified = [&](const V& value) {
            V text = V::take(cx, JS_JSONStringify(cx, value.get(), JS_UNDEFINED, JS_UNDEFINED));
            size_t size = 0;
            const char* chars = JS_ToCStringLen(cx, &size, text.get());
            std::string out(chars ? chars : "", chars ? size : 0);
            JS_FreeCString(cx, chars);
            return out;
        };
        for (const char* doc : docs) {
            SCOPED_TRACE(doc);
            const Json json = Json::parse(doc);
            auto twice = written_value(cx, [&](kiv_core::element::js::ValueWriter& out) {
                out.begin_array();
                out.json(json);
                out.json(json);
                out.end();
            });
            ASSERT_TRUE(twice);
            const std::string text = kiv_core::element::json_text(json);
            EXPECT_EQ(stringified(*twice), "[" + text + "," + text + "]");
        }

        // Written part by part: a key given twice, and a member written without a key.
        const auto repeated = [](kiv_core::element::js::ValueWriter& out) {
            out.begin_object();
            out.key("x");
            out.integer(1);
            out.key("inner");
            out.begin_object();
            out.key("y");
            out.string("deep");
            out.end();
            out.key("x");
            out.integer(2);
            out.end();
        };
        for (int round = 0; round < 2; ++round) {
            auto made = written_value(cx, repeated);
            ASSERT_TRUE(made);
            EXPECT_EQ(stringified(*made), R"({"x":2,"inner":{"y":"deep"}})");
        }
        auto keyless = written_value(cx, [](kiv_core::element::js::ValueWriter& out) {
            out.begin_object();
            out.key("a");
            out.begin_array();
            out.string("kept");
            out.end();
            out.begin_object();
            out.end();
            out.end();
        });
        EXPECT_FALSE(keyless);
        EXPECT_TRUE(written_value(cx, repeated));
    }
    JS_FreeContext(cx);
    JS_FreeRuntime(rt);
}

// A writer keeps the keys and short strings it has made, to hand out again when the same text comes:
// texts of every length up to past the longest kept, each with every one of its bytes changed in
// turn, keep to their own (every text a key, and the string of another).
TEST(ScriptEventPayloads, KeptKeysAndStringsAreToldApartByEveryByte) {
    using kiv_core::element::Json;
    std::vector<std::string> texts;
    for (size_t n = 0; n <= 25; ++n) {
        std::string base;
        for (size_t i = 0; i < n; ++i) base.push_back(static_cast<char>('a' + (i * 7) % 26));
        texts.push_back(base);
        for (size_t i = 0; i < n; ++i) {
            std::string other = base;
            other[i] = 'Z';
            texts.push_back(other);
        }
    }
    Json expected = Json::array();
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < texts.size(); ++i) expected.push_back(Json{{texts[i], texts[texts.size() - 1 - i]}});
    JSRuntime* rt = JS_NewRuntime();
    JSContext* cx = JS_NewContext(rt);
    {
        auto made = written_value(cx, [&](kiv_core::element::js::ValueWriter& out) {
            out.begin_array();
            for (int round = 0; round < 2; ++round)
                for (size_t i = 0; i < texts.size(); ++i) {
                    out.begin_object();
                    out.key(texts[i]);
                    out.string(texts[texts.size() - 1 - i]);
                    out.end();
                }
            out.end();
        });
        ASSERT_TRUE(made);
        V text = V::take(cx, JS_JSONStringify(cx, made->get(), JS_UNDEFINED, JS_UNDEFINED));
        size_t size = 0;
        const char* chars = JS_ToCStringLen(cx, &size, text.get());
        ASSERT_NE(chars, nullptr);
        const std::string written(chars, size);
        JS_FreeCString(cx, chars);
        EXPECT_EQ(written, kiv_core::element::json_text(expected));
    }
    JS_FreeContext(cx);
    JS_FreeRuntime(rt);
}

}  // namespace
}  // namespace kiv_js::host

// A document from the engine's side (a service's answer, a page's evaluation result) nested far
// deeper than any script value could be: converting it stops at the runtime's stack limit with the
// engine's own error, where an unbounded walk would end the process.
TEST(ScriptEventPayloads, AJsonDocumentDeeperThanTheStackFailsWithTheEnginesError) {
    constexpr int LEVELS = 100'000;
    for (const bool objects : {false, true}) {
        SCOPED_TRACE(objects ? "objects" : "arrays");
        kiv_core::element::Json doc = 1;
        for (int i = 0; i < LEVELS; ++i) {
            kiv_core::element::Json wrapper = objects ? kiv_core::element::Json::object() : kiv_core::element::Json::array();
            if (objects)
                wrapper["v"] = std::move(doc);
            else
                wrapper.push_back(std::move(doc));
            doc = std::move(wrapper);
        }
        JSRuntime* rt = JS_NewRuntime();
        JSContext* cx = JS_NewContext(rt);
        {
            auto converted = kiv_js::host::json_value(cx, doc);
            ASSERT_FALSE(converted);
            JSValue error = JS_GetException(cx);
            const char* text = JS_ToCString(cx, error);
            EXPECT_STREQ(text, "RangeError: stack overflow");
            JS_FreeCString(cx, text);
            JS_FreeValue(cx, error);
            // The same context converts a shallow document afterwards.
            auto shallow = kiv_js::host::json_value(cx, kiv_core::element::Json::parse(R"({"a": [1, {"b": 2}]})"));
            EXPECT_TRUE(shallow);
        }
        JS_FreeContext(cx);
        JS_FreeRuntime(rt);
    }
}
