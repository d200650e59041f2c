// The value host over live engine values: each operation of the interface on the values scripts
// make, the descriptions decoding errors quote, and the read budget of one host.
#include "kiv-core/element/class.h"
#include "kiv-js/protocol/host.h"
#include "kiv-js/tests/classes_vm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kiv_js::classes {
namespace {

using kiv_core::element::Json;
using kiv_core::element::js::JsClassKind;
using kiv_core::element::js::JsRaw;
using testing::ClassesVm;

struct Image {
    static const ClassDef DEF;
};
const ClassDef Image::DEF{"Image", "", [] { return std::type_index(typeid(Image)); },
                          [] { return std::string_view("Image"); }, {}};

TEST(ValueHost, KindsAndBuiltInClassesFollowTheEngine) {
    struct Case {
        const char* source;
        JsKind kind;
        std::optional<JsClassKind> class_kind;
        std::string_view name = {};
    };
    const std::vector<Case> cases = {
        {"undefined", JsKind::Undefined, std::nullopt},
        {"null", JsKind::Null, std::nullopt},
        {"true", JsKind::Bool, std::nullopt},
        {"7", JsKind::Number, std::nullopt},
        {"0.5", JsKind::Number, std::nullopt},
        {"'text'", JsKind::String, std::nullopt},
        {"Symbol('s')", JsKind::Other, std::nullopt},
        {"[1, 2]", JsKind::Array, JsClassKind::Array},
        {"() => 1", JsKind::Function, JsClassKind::Function},
        {"new Date(5)", JsKind::Object, JsClassKind::Date},
        {"/a+/g", JsKind::Object, JsClassKind::RegExp},
        {"RegExp.prototype", JsKind::Object, JsClassKind::Object},
        {"new Map()", JsKind::Object, JsClassKind::Map},
        {"new Set()", JsKind::Object, JsClassKind::Set},
        {"new RangeError('x')", JsKind::Object, JsClassKind::Error},
        {"new ArrayBuffer(4)", JsKind::Object, JsClassKind::ArrayBuffer},
        {"new DataView(new ArrayBuffer(4))", JsKind::Object, JsClassKind::Named, "DataView"},
        {"new Uint8Array(2)", JsKind::Object, JsClassKind::Named, "Uint8Array"},
        {"new Uint8ClampedArray(2)", JsKind::Object, JsClassKind::Named, "Uint8ClampedArray"},
        {"new Float64Array(2)", JsKind::Object, JsClassKind::Named, "Float64Array"},
        {"({ [Symbol.toStringTag]: 'Date' })", JsKind::Object, JsClassKind::Object},
        {"({})", JsKind::Object, JsClassKind::Object},
    };
    ClassesVm vm;
    CallHost host(vm.ctx);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        JsRaw v = vm.raw(c.source);
        EXPECT_EQ(host.kind(v), c.kind);
        auto got = host.class_(v);
        ASSERT_EQ(got.has_value(), c.class_kind.has_value());
        if (got) {
            EXPECT_EQ(got->kind, *c.class_kind);
            EXPECT_EQ(got->name, c.name);
        }
    }
    EXPECT_FALSE(vm.has_exception());
}

TEST(ValueHost, DescriptionsQuoteWhatDecodingErrorsGot) {
    const std::string forty(40, 'x');
    struct Case {
        std::string source;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"'" + forty + "y'", "\"" + forty + "\u2026\""},
        {"'" + forty + "'", "\"" + forty + "\""},
        {"'\u00e9" + std::string(39, 'a') + "\u00e9\u00e9'", "\"\u00e9" + std::string(39, 'a') + "\u2026\""},
        {"'a\"b\\\\c\\n\\t\\r\\0'", "\"a\\\"b\\\\c\\n\\t\\r\\0\""},
        {"'\\x01'", "\"\\u{1}\""},
        {"-Infinity", "-Infinity"},
        {"Infinity", "Infinity"},
        {"NaN", "NaN"},
        {"3", "3"},
        {"3.0", "3"},
        {"-0", "-0"},
        {"0.1", "0.1"},
        {"1e21", "1000000000000000000000"},
        {"-2.5", "-2.5"},
        {"true", "true"},
        {"null", "null"},
        {"undefined", "undefined"},
        {"[]", "an array"},
        {"function f() {}", "a function"},
        {"({})", "an object"},
        {"new Date(0)", "an object"},
        {"Symbol()", "a symbol or bigint"},
    };
    ClassesVm vm;
    CallHost host(vm.ctx);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(host.describe(vm.raw(c.source)), c.text);
    }
    auto image = std::make_shared<kiv_core::element::class_::InstanceCell<Image>>(Image{});
    auto wrapped = host.wrap(image);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(host.describe(*wrapped), "a Image");
    host.free(*wrapped);
}

// A reader of a document widens the budget for the rest of its call; a smaller budget asked for
// later leaves the wider one, and a refusal names the budget in force.
TEST(ValueHost, AWidenedReadBudgetHoldsForTheRestOfTheCall) {
    ClassesVm vm;
    JsRaw big = vm.raw("new Array(1048576)");
    CallHost host(vm.ctx);
    ASSERT_TRUE(host.len(big));
    host.widen_read_budget(3 * 1048576);
    host.widen_read_budget(16);
    ASSERT_TRUE(host.len(big));
    ASSERT_TRUE(host.len(big));
    auto over = host.len(vm.raw("[1]"));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "the value has more than 3145728 entries");
    // Another call starts at the host's own budget again.
    CallHost next(vm.ctx);
    ASSERT_TRUE(next.len(big));
    EXPECT_FALSE(next.len(vm.raw("[1]")));
}

TEST(ValueHost, TheReadBudgetCountsEveryEntryOfOneHost) {
    ClassesVm vm;
    JsRaw big = vm.raw("new Array(1048576)");
    {
        CallHost host(vm.ctx);
        auto first = host.len(big);
        ASSERT_TRUE(first);
        EXPECT_EQ(**first, 1048576u);
        auto second = host.len(big);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "the value has more than 1048576 entries");
        EXPECT_FALSE(host.thrown());
        // The count is never reset: even a single field read is refused now.
        auto field = host.field(vm.raw("({ a: 1 })"), "a");
        ASSERT_FALSE(field);
        EXPECT_EQ(field.error(), "the value has more than 1048576 entries");
    }
    {
        // A hostile object of 100,000 keys fits the budget; ten more of them on one host do not.
        JsRaw wide = vm.raw("(() => { const o = {}; for (let i = 0; i < 100000; ++i) o['k' + i] = i; return o; })()");
        CallHost host(vm.ctx);
        for (int i = 0; i < 10; ++i) {
            auto keys = host.keys(wide);
            ASSERT_TRUE(keys) << i;
            EXPECT_EQ(keys->size(), 100000u);
        }
        auto eleventh = host.keys(wide);
        ASSERT_FALSE(eleventh);
        EXPECT_EQ(eleventh.error(), "the value has more than 1048576 entries");
    }
    {
        // Iteration counts what it collected and releases it when over the budget.
        JsRaw endless = vm.raw("{ *[Symbol.iterator]() { for (let i = 0; i < 1048577; ++i) yield i; } }");
        CallHost host(vm.ctx);
        auto items = host.iterate(endless);
        ASSERT_FALSE(items);
        EXPECT_EQ(items.error(), "the value has more than 1048576 entries");
        EXPECT_FALSE(vm.has_exception());
    }
    {
        // An iterator that never ends is stopped at the budget, and closed.
        JsRaw endless = vm.raw("{ *[Symbol.iterator]() { try { for (;;) yield 1; } finally { globalThis.closed = true; } } }");
        CallHost host(vm.ctx);
        ASSERT_TRUE(host.len(vm.raw("new Array(1000)")));
        auto items = host.iterate(endless);
        ASSERT_FALSE(items);
        EXPECT_EQ(items.error(), "the value has more than 1048576 entries");
        EXPECT_FALSE(host.thrown());
        EXPECT_FALSE(vm.has_exception());
        EXPECT_EQ(vm.text("globalThis.closed"), "true");
    }
}

TEST(ValueHost, NullishReadsAndEngineExceptions) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    auto field = host.field(vm.raw("null"), "x");
    ASSERT_TRUE(field);
    EXPECT_EQ(host.kind(*field), JsKind::Undefined);
    auto index = host.index(vm.raw("null"), 0);
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error(), "a JS exception was thrown");
    EXPECT_TRUE(host.thrown());
    EXPECT_TRUE(vm.has_exception());
    host.clear_pending();
    EXPECT_FALSE(host.thrown());
    EXPECT_FALSE(vm.has_exception());

    // A getter runs, through the prototype chain too; its throw stays pending.
    auto inherited = host.field(vm.raw("Object.create({ get x() { return 4; } })"), "x");
    ASSERT_TRUE(inherited);
    EXPECT_EQ(host.number(*inherited), 4.0);
    auto throwing = host.field(vm.raw("({ get x() { throw new TypeError('no x'); } })"), "x");
    ASSERT_FALSE(throwing);
    EXPECT_TRUE(host.thrown());
    EXPECT_EQ(vm.exception(), "TypeError: no x");
}

TEST(ValueHost, BytesAreUint8ArraysWhileBuffersAreAnyByteSource) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(host.bytes(vm.raw("new Uint8Array([1, 2, 3])")), Bytes({1, 2, 3}));
    EXPECT_EQ(host.bytes(vm.raw("new Uint8Array(new Uint8Array([9, 8, 7, 6]).buffer, 1, 2)")), Bytes({8, 7}));
    for (const char* other : {"new Int8Array([1])", "new ArrayBuffer(2)", "new DataView(new ArrayBuffer(2))", "[1]", "'a'"})
        EXPECT_FALSE(host.bytes(vm.raw(other))) << other;
    EXPECT_EQ(host.buffer(vm.raw("new Int8Array([1, -1])")), Bytes({1, 255}));
    EXPECT_EQ(host.buffer(vm.raw("new Uint8Array([4, 5]).buffer")), Bytes({4, 5}));
    EXPECT_EQ(host.buffer(vm.raw("new DataView(new Uint8Array([0, 1, 2, 3, 4, 5, 6]).buffer, 2, 3)")), Bytes({2, 3, 4}));
    EXPECT_FALSE(host.buffer(vm.raw("({ length: 2 })")));
    JsRaw detached = vm.raw("new ArrayBuffer(8)");
    JS_DetachArrayBuffer(vm.ctx, value_of(detached));
    EXPECT_EQ(host.buffer(detached), Bytes());
    EXPECT_FALSE(vm.has_exception());
}

TEST(ValueHost, NumbersAreMadeAsInt32WhenExact) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    struct Case {
        double value;
        int tag;
    };
    for (const Case& c : std::vector<Case>{{7.0, JS_TAG_INT},
                                           {-0.0, JS_TAG_FLOAT64},
                                           {0.5, JS_TAG_FLOAT64},
                                           {2147483647.0, JS_TAG_INT},
                                           {2147483648.0, JS_TAG_FLOAT64},
                                           {-2147483648.0, JS_TAG_INT},
                                           {std::nan(""), JS_TAG_FLOAT64}}) {
        JsRaw made = host.new_number(c.value);
        EXPECT_EQ(JS_VALUE_GET_TAG(value_of(made)), c.tag) << c.value;
        auto back = host.number(made);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::signbit(*back), std::signbit(c.value));
    }
}

TEST(ValueHost, IterationFollowsTheScriptProtocol) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    EXPECT_EQ(host.iterate(vm.raw("({ a: 1 })")).value(), std::nullopt);
    EXPECT_EQ(host.iterate(vm.raw("'ab'")).value(), std::nullopt);
    auto items = host.iterate(vm.raw("(function* () { yield 1; yield 2; })()"));
    ASSERT_TRUE(items && *items);
    ASSERT_EQ((*items)->size(), 2u);
    EXPECT_EQ(host.number((**items)[0]), 1.0);
    EXPECT_EQ(host.number((**items)[1]), 2.0);
    for (JsRaw r : **items) host.free(r);
    EXPECT_EQ(host.entries(), 2u);

    auto bad = host.iterate(vm.raw("({ [Symbol.iterator]() { return 5; } })"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "a JS exception was thrown");
    EXPECT_TRUE(host.thrown());
    EXPECT_EQ(vm.exception(), "TypeError: iterator is not an object");
}

TEST(ValueHost, KeysAndPrimitivesOfValues) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    for (const char* primitive : {"'text'", "12", "null", "undefined"})
        EXPECT_EQ(host.keys(vm.raw(primitive)).value(), std::vector<std::string>{}) << primitive;
    EXPECT_EQ(host.keys(vm.raw("Object.defineProperty({ b: 1, a: 2, 1: 3, [Symbol()]: 4 }, 'h', { value: 5 })")).value(),
              (std::vector<std::string>{"1", "b", "a"}));
    using kiv_core::element::js::JsPrimitive;
    auto primitives = host.primitives(vm.raw("[1, 'two', true, new Date(3), null, {}, [4]]"));
    ASSERT_TRUE(primitives && *primitives);
    EXPECT_EQ(**primitives, (std::vector<JsPrimitive>{JsPrimitive::of_number(1), JsPrimitive::of_string("two"),
                                                      JsPrimitive::of_bool(true), JsPrimitive::of_date(3),
                                                      JsPrimitive::empty(), JsPrimitive::empty(), JsPrimitive::empty()}));
    EXPECT_EQ(host.primitives(vm.raw("({})")).value(), std::nullopt);
    auto entries = host.primitive_entries(vm.raw("({ a: 1, b: 'x' })"));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].first, "b");
    EXPECT_EQ((*entries)[1].second, JsPrimitive::of_string("x"));
    EXPECT_EQ(host.date(vm.raw("new Date(1234)")), 1234.0);
    EXPECT_EQ(host.date(vm.raw("({ getTime() { return 1; } })")), std::nullopt);
    EXPECT_EQ(host.string(vm.raw("'\\ud800x'")), std::string("\xEF\xBF\xBDx"));
    EXPECT_EQ(host.bool_(vm.raw("1")), std::nullopt);
    EXPECT_EQ(host.number(vm.raw("'1'")), std::nullopt);
}

TEST(ValueHost, PrimitivesCopyEachTextOutWholeAndLetGoOfTheEngines) {
    using kiv_core::element::js::JsPrimitive;
    ClassesVm vm;
    CallHost host(vm.ctx);
    const std::string long_text(3000, 'x');
    auto primitives = host.primitives(vm.raw("['a', '', 'h\\u00e9', '\\ud800x', 'x'.repeat(3000), '\\u{1F600}', 7, 'tail']"));
    ASSERT_TRUE(primitives && *primitives);
    EXPECT_EQ(**primitives, (std::vector<JsPrimitive>{JsPrimitive::of_string("a"), JsPrimitive::of_string(""),
                                                      JsPrimitive::of_string("h\u00e9"),
                                                      JsPrimitive::of_string("\xEF\xBF\xBDx"),
                                                      JsPrimitive::of_string(long_text),
                                                      JsPrimitive::of_string("\U0001F600"), JsPrimitive::of_number(7),
                                                      JsPrimitive::of_string("tail")}));
    // The texts are copies: none is a view of the engine's bytes.
    for (const JsPrimitive& item : **primitives) {
        if (!item.text.empty()) {
            EXPECT_FALSE(item.text.is_static()) << item.text.view();
        }
    }

    // Rows of many texts, read whole or cut short by a throwing item past the first few dozen,
    // hold no reference to the engine's strings afterwards.
    struct Case {
        const char* source;
        bool fails;
    };
    const Case cases[] = {
        {"Array.from({ length: 200 }, (_, i) => 'cell ' + i)", false},
        {"(() => { const a = Array.from({ length: 200 }, (_, i) => 'cell ' + i);"
         " Object.defineProperty(a, 150, { get() { throw new Error('no'); } }); return a; })()",
         true},
    };
    auto strings = [&] {
        JS_RunGC(vm.rt);
        JSMemoryUsage usage{};
        JS_ComputeMemoryUsage(vm.rt, &usage);
        return usage.str_count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        web::js::V rows = vm.eval(c.source);
        ASSERT_FALSE(rows.is_exception());
        const int64_t before = strings();
        auto read = host.primitives(raw_of(rows.get()));
        if (c.fails) {
            EXPECT_FALSE(read);
            host.clear_pending();
        } else {
            ASSERT_TRUE(read && *read);
            ASSERT_EQ((*read)->size(), 200u);
            for (size_t i = 0; i < 200; ++i) EXPECT_EQ((**read)[i].text.view(), "cell " + std::to_string(i));
        }
        rows = web::js::V();
        EXPECT_LE(strings() + 199, before);
    }
}

// Several fields read together give what reading each alone gives, for a plain object of plain
// data; any other value, or one with a getter or setter among the fields, is left to be read field
// by field, with nothing of it run.
TEST(ValueHost, FieldsReadTogetherAreTheFieldsReadOneByOne) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    ASSERT_FALSE(vm.eval("globalThis.runs = 0; Object.prototype.inherited = 'from the prototype'; 0").is_exception());
    const std::string_view names[] = {"a", "b", "missing", "inherited", "c"};
    struct Case {
        const char* source;
        bool together;
    };
    const std::vector<Case> cases = {
        {"({ a: 1, b: 'two', c: { d: [3] } })", true},
        {"({ c: null, b: undefined, a: 0.5 })", true},
        {"({})", true},
        {"(() => { const o = { a: 1, x: 2, b: 3 }; delete o.x; o.c = 4; return o; })()", true},
        {"({ inherited: 'own', toString: 7 })", true},
        {"({ a: 1, get b() { globalThis.runs++; return 2; } })", false},
        {"({ a: 1, set c(v) { globalThis.runs++; } })", false},
        {"({ get unread() { globalThis.runs++; return 0; }, a: 1 })", true},
        {"Object.assign(Object.create(null), { a: 1 })", false},
        {"Object.create({ a: 1 })", false},
        {"[1, 2]", false},
        {"new Proxy({ a: 1 }, { get() { globalThis.runs++; return 9; } })", false},
        {"new Date(5)", false},
        {"7", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        JsRaw value = vm.raw(c.source);
        JsRaw together[std::size(names)] = {};
        auto read = host.fields(value, names, together);
        ASSERT_TRUE(read);
        ASSERT_EQ(*read, c.together);
        EXPECT_EQ(host.number(vm.raw("globalThis.runs")), 0.0);
        if (!*read) continue;
        for (size_t i = 0; i < std::size(names); ++i) {
            auto alone = host.field(value, names[i]);
            ASSERT_TRUE(alone);
            const JSValue a = value_of(together[i]);
            const JSValue b = value_of(*alone);
            ASSERT_EQ(JS_VALUE_GET_TAG(a), JS_VALUE_GET_TAG(b)) << names[i];
            if (JS_VALUE_HAS_REF_COUNT(a) && !JS_IsString(a)) {
                EXPECT_EQ(JS_VALUE_GET_PTR(a), JS_VALUE_GET_PTR(b)) << names[i];
            } else if (!JS_IsUndefined(a) && !JS_IsNull(a)) {
                EXPECT_TRUE(host.same_value(together[i], *alone)) << names[i];
            }
            host.free(*alone);
            host.free(together[i]);
        }
    }
    // Reading more fields than a record has is read one by one.
    const std::string_view many[17] = {"a"};
    JsRaw out[17] = {};
    EXPECT_EQ(host.fields(vm.raw("({ a: 1 })"), many, out), false);
}

TEST(ValueHost, SameValueTellsZerosApartAndNaNsTogether) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    JsRaw object = vm.raw("({})");
    for (const Case& c : std::vector<Case>{{"NaN", "NaN", true},
                                           {"0", "-0", false},
                                           {"1", "1.0", true},
                                           {"'ab'", "'a' + 'b'", true},
                                           {"'a'", "'b'", false},
                                           {"null", "undefined", false},
                                           {"({})", "({})", false},
                                           {"true", "true", true}}) {
        EXPECT_EQ(host.same_value(vm.raw(c.a), vm.raw(c.b)), c.same) << c.a << " " << c.b;
    }
    EXPECT_TRUE(host.same_value(object, object));
}

TEST(ValueHost, MadeValuesAreTheScriptsOwn) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    auto object = host.new_object();
    ASSERT_TRUE(object);
    auto text = host.new_string("h\u00e9");
    auto bytes = host.new_bytes(std::vector<uint8_t>{1, 2});
    auto date = host.new_date(86400000.0);
    ASSERT_TRUE(text && bytes && date);
    ASSERT_TRUE(host.set_field(*object, "text", *text));
    ASSERT_TRUE(host.set_field(*object, "bytes", *bytes));
    ASSERT_TRUE(host.set_field(*object, "date", *date));
    ASSERT_TRUE(host.set_field(*object, "list", *host.new_array({host.new_number(1), host.null(), host.new_bool(false)})));
    ASSERT_TRUE(host.set_field(*object, "json", *host.json(Json::parse(R"({"a":[1,"x",null]})"))));
    int ran = 0;
    ASSERT_TRUE(host.set_field(*object, "run", *host.new_function([&ran] { ++ran; })));
    vm.set_global("made", V::take(vm.ctx, value_of(*object)));
    EXPECT_EQ(vm.text("made.text"), "h\u00e9");
    EXPECT_EQ(vm.text("made.bytes instanceof Uint8Array && made.bytes.join()"), "1,2");
    EXPECT_EQ(vm.text("made.date instanceof Date && made.date.toISOString()"), "1970-01-02T00:00:00.000Z");
    EXPECT_EQ(vm.text("JSON.stringify(made.list)"), "[1,null,false]");
    EXPECT_EQ(vm.text("JSON.stringify(made.json)"), R"({"a":[1,"x",null]})");
    EXPECT_EQ(vm.text("made.run(1, 2)"), "undefined");
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(vm.text("JSON.stringify(Object.getOwnPropertyDescriptor(made, 'text'))"),
              R"({"value":"hé","writable":true,"enumerable":true,"configurable":true})");
    // A field that cannot be defined fails, and its value is consumed all the same.
    auto frozen = vm.raw("Object.freeze({})");
    auto refused = host.set_field(frozen, "x", *host.new_string("y"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(host.thrown());
    host.clear_pending();

    auto invoked = host.invoke(vm.raw("({ n: 2, times(k) { return this.n * k; } })"), "times",
                               std::vector<JsRaw>{host.new_number(21)});
    ASSERT_TRUE(invoked);
    EXPECT_EQ(host.number(*invoked), 42.0);
    auto missing = host.invoke(vm.raw("({})"), "nothing", {});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(host.thrown());
    host.clear_pending();
}

TEST(ValueHost, JsonAndStyleFailuresLeaveTheExceptionPending) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    auto json = host.to_json(vm.raw("({ a: [1, 'x'], f() {} })"));
    ASSERT_TRUE(json);
    EXPECT_EQ(json->dump(), R"({"a":[1,"x"]})");
    auto deep = host.to_json(vm.raw("(() => { let v = 1; for (let i = 0; i < 10000; ++i) v = [v]; return v; })()"));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "a JS exception was thrown");
    EXPECT_TRUE(host.thrown());
    host.clear_pending();
    auto style = host.style(vm.raw("({ width: 10, opacity: 0.5 })"));
    ASSERT_TRUE(style);
    EXPECT_TRUE(*style);
    auto broken_style = host.style(vm.raw("({ get width() { throw new Error('no width'); } })"));
    ASSERT_FALSE(broken_style);
    EXPECT_TRUE(host.thrown());
    EXPECT_EQ(vm.exception(), "Error: no width");
}

TEST(ValueHost, ArgumentsReceiverAndCallbacksOfACall) {
    ClassesVm vm;
    JSValue args[2] = {JS_NewInt32(vm.ctx, 5), JS_TRUE};
    JsRaw self = vm.raw("({ me: 1 })");
    CallHost host(vm.ctx, 2, args, value_of(self), JS_UNDEFINED);
    EXPECT_EQ(host.number(host.arg(0)), 5.0);
    EXPECT_EQ(host.bool_(host.arg(1)), true);
    EXPECT_EQ(host.kind(host.arg(2)), JsKind::Undefined);
    EXPECT_TRUE(host.same_value(host.this_(), self));
    CallHost none(vm.ctx, -1, args, JS_UNDEFINED, JS_UNDEFINED);
    EXPECT_EQ(none.kind(none.arg(0)), JsKind::Undefined);

    EXPECT_EQ(host.callback(vm.raw("({})")), nullptr);
    auto held = host.callback(vm.raw("(x) => x + 1"));
    ASSERT_TRUE(held);
    auto back = held->value();
    ASSERT_TRUE(back);
    EXPECT_EQ(host.kind(*back), JsKind::Function);
    host.free(*back);
    // Any value can be retained; a rejected promise retained is no unhandled rejection.
    auto promise = host.retain(vm.raw("Promise.reject(new Error('later'))"));
    ASSERT_TRUE(promise);
    EXPECT_EQ(vm.drain(), "");
    EXPECT_EQ(vm.classes().functions->values.size(), 2u);
    held.reset();
    promise.reset();
    EXPECT_TRUE(vm.classes().functions->values.empty());
}

TEST(ValueHost, LentArgumentsAreNeitherReleasedNorStolen) {
    ClassesVm vm;
    JSValue object = value_of(vm.raw("({ n: 1 })"));
    auto refs = [&] { return static_cast<JSRefCountHeader*>(JS_VALUE_GET_PTR(object))->ref_count; };
    const int before = refs();
    JSValue args[1] = {object};
    CallHost host(vm.ctx, 1, args, object, JS_UNDEFINED);
    // Decoders release what they read, arguments included; a lent handle survives that.
    host.free(host.arg(0));
    host.free(host.this_());
    { kiv_core::element::js::JsOwned owned = host.own(host.arg(0)); }
    EXPECT_EQ(refs(), before);
    // Operations that take values over take new references of lent ones.
    auto array = host.new_array({host.arg(0), host.this_()});
    ASSERT_TRUE(array);
    EXPECT_EQ(refs(), before + 2);
    host.free(*array);
    EXPECT_EQ(refs(), before);
    auto holder = host.new_object();
    ASSERT_TRUE(holder && host.set_field(*holder, "self", host.this_()));
    EXPECT_EQ(refs(), before + 1);
    host.free(*holder);
    // A member that answers with its receiver hands the engine a reference of its own.
    JSValue returned = host.finish(host.this_());
    EXPECT_EQ(refs(), before + 1);
    JS_FreeValue(vm.ctx, returned);
    EXPECT_EQ(refs(), before);
}

TEST(ValueHost, ACleanupWithNoScopeToJoinIsDroppedUnrun) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    auto ran = std::make_shared<int>(0);
    auto remover = host.on_cleanup([ran] { ++*ran; });
    JS_RunGC(vm.rt);
    // The cleanup went with its function: the closure holding it is gone.
    EXPECT_EQ(ran.use_count(), 1);
    remover();
    EXPECT_EQ(*ran, 0);
}

TEST(ValueHost, SystemCarriesTheHostsSettings) {
    ClassesVm vm;
    vm.shared->exit = [](int32_t) {};
    vm.shared->system_paths.app_dir = "/apps/one";
    vm.shared->quotas = kiv_core::element::system::Quotas();
    state::of(vm.ctx)->base_url = "https://example.test/app/";
    CallHost host(vm.ctx);
    auto system = host.system();
    EXPECT_TRUE(system.exit.has_value());
    EXPECT_EQ(system.paths.app_dir, std::optional<std::string>("/apps/one"));
    ASSERT_TRUE(system.base_url);
    EXPECT_EQ(*system.base_url, "https://example.test/app/");
    EXPECT_TRUE(system.access);
    // The local storage is the VM's: the same registry in every call.
    struct Registry {
        int uses = 0;
    };
    ++system.locals.get<Registry>()->uses;
    EXPECT_EQ(CallHost(vm.ctx).system().locals.get<Registry>()->uses, 1);
}

TEST(ValueHost, TasksAreQueuedAsCallsNobodyAwaits) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    host.start_task(kiv_core::element::task::poll_fn<kiv_core::element::task::Unit>(
        [](kiv_core::element::task::Context&) -> std::optional<kiv_core::element::task::Unit> {
            return kiv_core::element::task::Unit{};
        }));
    ASSERT_EQ(vm.shared->ops.size(), 1u);
    auto* call = std::get_if<kiv_core::ops::op::NativeCall>(&vm.shared->ops[0]);
    ASSERT_TRUE(call && call->request);
    EXPECT_EQ(call->request->op.number, 0u);
    EXPECT_TRUE(std::holds_alternative<kiv_core::element::call::NativeOp::Async>(call->request->op.body));
    // Over the change limit the task is refused, and nothing is left pending.
    vm.shared->limits.change_limit = 1;
    host.start_task(nullptr);
    EXPECT_EQ(vm.shared->ops.size(), 1u);
    EXPECT_FALSE(vm.has_exception());
    EXPECT_EQ(vm.shared->stop_reason, std::optional<std::string>("the app made more than 1 changes at once and was stopped"));
}

TEST(RevealOptions, TheCoreDecoderReadsThroughTheValueHost) {
    using kiv_core::ops::RevealOptions;
    using kiv_core::ops::ScrollAlignment;
    struct Case {
        const char* source;
        std::optional<RevealOptions> options;
    };
    const std::vector<Case> cases = {
        {"undefined", RevealOptions{}},
        {"null", RevealOptions{}},
        {"({})", RevealOptions{ScrollAlignment::Start, ScrollAlignment::Nearest, true}},
        {"({ vertical: 'center', horizontal: 'end', animated: false })",
         RevealOptions{ScrollAlignment::Center, ScrollAlignment::End, false}},
        {"({ vertical: null, animated: 0 })", RevealOptions{ScrollAlignment::Start, ScrollAlignment::Nearest, true}},
        {"({ vertical: 'middle' })", std::nullopt},
        {"({ horizontal: 3 })", std::nullopt},
        {"'start'", std::nullopt},
    };
    ClassesVm vm;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        uint32_t budget = 100;
        auto decoded = kiv_js::protocol::decode_reveal_options(vm.ctx, value_of(vm.raw(c.source)), budget);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, c.options);
        EXPECT_LE(budget, 100u);
    }
    uint32_t budget = 100;
    auto thrown = kiv_js::protocol::decode_reveal_options(
        vm.ctx, value_of(vm.raw("({ get vertical() { throw new TypeError('no vertical'); } })")), budget);
    ASSERT_FALSE(thrown);
    EXPECT_EQ(vm.exception(), "TypeError: no vertical");
}

}  // namespace
}  // namespace kiv_js::classes
