// Reading script values for the decoders: the shared item budget, failures kept until asked for,
// the JSON conversion's limits and shapes, the positional operation reader and warnings logged once.
#include "kiv-core/js/animation.h"
#include "kiv-core/log/log.h"
#include "kiv-js/protocol/host.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/tests/js_vm.h"

#include <string>
#include <vector>

namespace kiv_js::protocol_read_test {
namespace {

using kiv_core::element::Json;
using kiv_js::protocol::Js;
using kiv_js::protocol::Reads;
using kiv_js::testing::JsVm;
using kiv_js::web::js::V;

// Counts the items a decoder would see over every nested list.
size_t count_items(const Js& in) {
    size_t n = 0;
    for (const Js& item : in.items()) n += 1 + count_items(item);
    return n;
}

TEST(ProtocolReads, TheItemBudgetSpansEveryArrayOfOneDecode) {
    JsVm vm;
    V value = vm.eval("[new Array(600000).fill(0), new Array(600000).fill(0)]");
    Reads reads(vm.ctx);
    const Js in = Js::borrow(reads, value.get());
    auto lists = in.items();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].items().size(), 600000u);
    // The second list is over what is left: it reads as empty, and so does every read after it,
    // without throwing until the caller asks.
    EXPECT_TRUE(lists[1].items().empty());
    EXPECT_TRUE(lists[0].items().empty());
    EXPECT_FALSE(vm.has_exception());
    EXPECT_TRUE(reads.failed());
    EXPECT_FALSE(reads.checked().has_value());
    EXPECT_EQ(vm.exception(), "RangeError: kiv: arrays of more than 1048576 items in all cannot be read (one says it has 600000)");
    // Taken out: asking again succeeds.
    EXPECT_TRUE(reads.checked().has_value());
}

TEST(ProtocolReads, AThrowingLengthIsKeptAndLoggedWhenTheCallerGoesOn) {
    JsVm vm;
    V value = vm.eval("[1, 2]; var p = new Proxy([], { get(t, k) { if (k === 'length') throw new TypeError('no length'); return t[k]; } }); p");
    kiv_core::log::Capture capture;
    Reads reads(vm.ctx);
    EXPECT_EQ(count_items(Js::borrow(reads, value.get())), 0u);
    reads.logged();
    EXPECT_EQ(capture.messages("js"), std::vector<std::string>{"no length"});
    EXPECT_FALSE(vm.has_exception());
}

TEST(ProtocolReads, FieldsEntriesAndAnimatedNodesReadLeniently) {
    JsVm vm;
    V value = vm.eval(
        "({ a: 1, b: undefined, get c() { throw new Error('c'); }, s: 'text', t: true, 2: 'two', "
        "   av: { __av: 12.9 }, neg: { __av: -3 }, str: { __av: '7' }, nan: { __av: NaN }, big: { __av: 1e12 } })");
    Reads reads(vm.ctx);
    const Js in = Js::borrow(reads, value.get());
    EXPECT_EQ(in.field("a")->as_number(), 1.0);
    EXPECT_FALSE(in.field("b"));
    EXPECT_FALSE(in.field("c"));
    EXPECT_FALSE(in.field("missing"));
    EXPECT_FALSE(vm.has_exception());
    EXPECT_EQ(in.field("s")->as_string(), "text");
    EXPECT_FALSE(in.field("s")->as_number());
    EXPECT_EQ(in.field("t")->as_bool(), true);
    EXPECT_FALSE(in.field("a")->field("x"));

    std::vector<std::string> names;
    for (const auto& [name, item] : in.entries()) names.push_back(name);
    // Index keys first, then the others in their order; the throwing getter is skipped.
    EXPECT_EQ(names, (std::vector<std::string>{"2", "a", "b", "s", "t", "av", "neg", "str", "nan", "big"}));

    struct Row {
        const char* field;
        std::optional<uint32_t> id;
    };
    const Row rows[] = {{"av", 12}, {"neg", 0}, {"str", std::nullopt}, {"nan", 0}, {"big", 4294967295u}, {"a", std::nullopt}};
    for (const Row& row : rows) EXPECT_EQ(in.field(row.field)->animated_node(), row.id) << row.field;
    EXPECT_EQ(protocol::animated_value(vm.ctx, in.field("av")->value()), std::nullopt);
    V whole = vm.eval("({ __av: 14 })");
    EXPECT_EQ(protocol::animated_value(vm.ctx, whole.get()), 14u);
}

TEST(ProtocolJson, ConvertsValuesAsTheProtocolShapesThem) {
    JsVm vm;
    struct Row {
        const char* source;
        const char* expected;
    };
    const Row rows[] = {
        {"({ u: undefined, arrow: () => 1, decl: function f() {}, n: NaN })", R"({"decl":null,"n":null})"},
        {"[undefined, 1.5, 2.0, () => 1, Symbol('s')]", "[null,1.5,2,null,null]"},
        {"({ b: 1, a: [true, null, 'x'], c: { d: -0 } })", R"({"b":1,"a":[true,null,"x"],"c":{"d":0}})"},
        {"[1e20, 9e15, 8999999999999999, Infinity]", "[1e+20,9e+15,8999999999999999,null]"},
        {"({ e: new Error('x'), p: Promise.resolve(1), px: new Proxy({a: 1}, {}), k: class {} })",
         R"({"e":null,"p":null,"px":null,"k":null})"},
        {"(() => 1)", "null"},
        {"10n", "null"},
        {"({ get g() { return 2; }, h: { i: [] } })", R"({"g":2,"h":{"i":[]}})"},
        {"Object.assign(Object.create(null), { a: 1 })", R"({"a":1})"},
        {"new (class { constructor() { this.x = 1; } })()", R"({"x":1})"},
        {"[Object.create(Promise.prototype), Object.setPrototypeOf({ a: 1 }, Array.prototype)]", R"([null,{"a":1}])"},
    };
    for (const Row& row : rows) {
        V value = vm.eval(row.source);
        auto converted = protocol::json(vm.ctx, value.get());
        ASSERT_TRUE(converted.has_value()) << row.source << ": " << vm.exception();
        EXPECT_EQ(converted->dump(), row.expected) << row.source;
    }
    V integer = vm.eval("2.0");
    EXPECT_TRUE(protocol::json(vm.ctx, integer.get())->is_number_integer());
}

TEST(ProtocolJson, NestingAndEntryLimitsThrowAndKeepNothing) {
    JsVm vm;
    const std::string limit_error =
        "RangeError: a native component value is nested deeper than 4096 or has more than 1048576 entries";
    auto nested = [&](int depth) {
        return vm.eval("(function () { let v = 1; for (let i = 0; i < " + std::to_string(depth) + "; ++i) v = [v]; return v; })()");
    };
    V deep_ok = nested(int(protocol::json_depth));
    auto deepest = protocol::json(vm.ctx, deep_ok.get());
    ASSERT_TRUE(deepest.has_value()) << vm.exception();
    size_t levels = 0;
    for (const kiv_core::element::Json* at = &*deepest; at->is_array(); at = &(*at)[0]) ++levels;
    EXPECT_EQ(levels, protocol::json_depth);
    V too_deep = nested(int(protocol::json_depth) + 1);
    EXPECT_FALSE(protocol::json(vm.ctx, too_deep.get()).has_value());
    EXPECT_EQ(vm.exception(), limit_error);
    // A hundred thousand levels, and a value that holds itself, stop at the same limit.
    V hostile = nested(100000);
    EXPECT_FALSE(protocol::json(vm.ctx, hostile.get()).has_value());
    EXPECT_EQ(vm.exception(), limit_error);
    V cycle = vm.eval("(function () { const o = { a: 1, list: [] }; o.list.push(o); return o; })()");
    EXPECT_FALSE(protocol::json(vm.ctx, cycle.get()).has_value());
    EXPECT_EQ(vm.exception(), limit_error);

    V wide = vm.eval("[new Array(1048576).fill(0), [1]]");
    EXPECT_FALSE(protocol::json(vm.ctx, wide.get()).has_value());
    EXPECT_EQ(vm.exception(), limit_error);
    V keys = vm.eval("(function () { const o = {}; for (let i = 0; i < 1048577; ++i) o['k' + i] = undefined; return o; })()");
    EXPECT_FALSE(protocol::json(vm.ctx, keys.get()).has_value());
    EXPECT_EQ(vm.exception(), limit_error);

    V throwing = vm.eval("({ a: 1, get b() { throw new TypeError('b'); } })");
    EXPECT_FALSE(protocol::json(vm.ctx, throwing.get()).has_value());
    EXPECT_EQ(vm.exception(), "TypeError: b");
}

TEST(ProtocolSmall, TruthinessStringsAndLengths) {
    JsVm vm;
    struct Row {
        const char* source;
        bool truthy;
    };
    const Row rows[] = {{"''", false},   {"0", false},    {"-0", false},  {"NaN", false}, {"null", false},
                        {"undefined", false}, {"'0'", true}, {"[]", true}, {"({})", true},  {"0.5", true},
                        {"-1", true},    {"false", false}, {"Symbol()", true}};
    for (const Row& row : rows) {
        V value = vm.eval(row.source);
        EXPECT_EQ(protocol::truthy(vm.ctx, value.get()), row.truthy) << row.source;
    }
    V number = vm.eval("12");
    EXPECT_EQ(protocol::string(vm.ctx, number.get()).value(), "");
    V text = vm.eval("'ab'");
    EXPECT_EQ(protocol::string(vm.ctx, text.get()).value(), "ab");

    V negative = vm.eval("({ length: -5 })");
    EXPECT_EQ(protocol::length(vm.ctx, negative.get()).value(), 0u);
    uint32_t budget = 10;
    V three = vm.eval("[1, 2, 3]");
    EXPECT_EQ(protocol::take_len(vm.ctx, three.get(), budget).value(), 3u);
    EXPECT_EQ(budget, 7u);
    V eight = vm.eval("new Array(8)");
    EXPECT_FALSE(protocol::take_len(vm.ctx, eight.get(), budget).has_value());
    EXPECT_EQ(budget, 7u);
    EXPECT_EQ(vm.exception(), "RangeError: kiv: arrays of more than 1048576 items in all cannot be read (one says it has 8)");
}

TEST(ProtocolReader, ReadsOperandsInOrderWithTheirErrors) {
    JsVm vm;
    V record = vm.eval("[3.9, -1e12, NaN, 'name', [1, 2.5], 4, { __av: 6 }, { __av: -1 }, [1, 'x'], 'no', {}]");
    protocol::Reader reader(vm.ctx, record.get());
    EXPECT_EQ(reader.int_().value(), 3);
    EXPECT_EQ(reader.int_().value(), INT32_MIN);
    EXPECT_EQ(reader.int_().value(), 0);
    EXPECT_EQ(reader.string().value(), "name");
    EXPECT_EQ(reader.numbers().value(), (std::vector<float>{1, 2.5f}));
    EXPECT_EQ(reader.operand().value(), protocol::Operand(protocol::Constant{4}));
    EXPECT_EQ(reader.operand().value(), protocol::Operand(protocol::Animated{6}));
    EXPECT_FALSE(reader.operand().has_value());
    EXPECT_EQ(vm.exception(), "TypeError: kiv/animated: expected a number or animated value");
    EXPECT_FALSE(reader.numbers().has_value());
    vm.exception();
    EXPECT_FALSE(reader.number().has_value());
    EXPECT_EQ(vm.exception(), "TypeError: kiv/animated: expected a number");
    EXPECT_FALSE(reader.numbers().has_value());
    EXPECT_EQ(vm.exception(), "TypeError: kiv/animated: expected an array");
    // A failed read still moves on.
    EXPECT_EQ(reader.position(), 11u);
}

TEST(ProtocolWarnings, LoggingRemembersAThousandTwentyFourTextsOnce) {
    kiv_core::log::Capture capture;
    protocol::Warnings log(protocol::Warnings::Mode::Logging);
    for (int i = 0; i < 1025; ++i) log.warn("w" + std::to_string(i));
    log.warn("w0");
    protocol::Warnings collected;
    collected.warn("w0");
    collected.warn("w1024");
    collected.warn("w1024");
    EXPECT_EQ(collected.texts(), (std::vector<std::string>{"w0", "w1024", "w1024"}));
    log.merge(std::move(collected));
    const auto lines = capture.messages("kiv_js::protocol");
    ASSERT_EQ(lines.size(), 1024u);
    EXPECT_EQ(lines.front(), "w0");
    EXPECT_EQ(lines.back(), "w1023");
}

TEST(ProtocolWarnings, LoggingRemembersAMebibyteOfTextAtMost) {
    kiv_core::log::Capture capture;
    protocol::Warnings log(protocol::Warnings::Mode::Logging);
    const std::string long_text(300'000, 'x');
    for (char tail : std::string("abcd")) log.warn(long_text + tail);
    log.warn("short");
    const auto lines = capture.messages("kiv_js::protocol");
    // Three long texts fit in the mebibyte, the fourth does not; a short one still does.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].back(), 'c');
    EXPECT_EQ(lines[3], "short");
}

TEST(ProtocolHost, AnimationDecodersReadScriptValuesUnderTheCallersBudget) {
    JsVm vm;
    V timing = vm.eval("({ keyframes: [{ value: 0 }, { value: 1, offset: 0.25 }, 2], duration: 400 })");
    uint32_t budget = 100;
    auto composite = protocol::decode_keyframes(vm.ctx, timing.get(), 8, budget);
    ASSERT_TRUE(composite.has_value());
    EXPECT_EQ(budget, 97u);
    const Json json_value = Json::parse(R"({"keyframes":[{"value":0},{"value":1,"offset":0.25},2],"duration":400})");
    EXPECT_EQ(*composite, kiv_core::animation::motion::keyframes(8, kiv_core::js::animation::keyframe_list(json_value["keyframes"]),
                                                                 kiv_core::js::animation::keyframe_timing(json_value)));

    V named = vm.eval("'easeIn'");
    EXPECT_EQ(protocol::decode_easing(vm.ctx, named.get(), budget).value(), kiv_core::js::animation::named_easing("easeIn"));

    uint32_t small = 2;
    auto over = protocol::decode_keyframes(vm.ctx, timing.get(), 8, small);
    EXPECT_FALSE(over.has_value());
    EXPECT_EQ(small, 2u);
    EXPECT_EQ(vm.exception(), "RangeError: kiv: arrays of more than 1048576 items in all cannot be read (one says it has 3)");
}

}  // namespace
}  // namespace kiv_js::protocol_read_test
