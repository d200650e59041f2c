// The value toolkit: conversions, errors, promise plumbing, buffer sources and iteration behave the
// same whatever the script did to its globals.
#include "kiv-js/tests/js_vm.h"

#include <cstring>
#include <limits>
#include <vector>

namespace kiv_js::web::js {
namespace {

using kiv_js::testing::JsVm;

TEST(WebJsStrings, UnpairedSurrogatesBecomeReplacementCharacters) {
    JsVm vm;
    struct Row {
        const char* source;
        std::string expected;
    };
    const Row rows[] = {
        {"'a\\uD800b'", "a\xEF\xBF\xBD" "b"},
        {"'\\uDC00'", "\xEF\xBF\xBD"},
        {"'\\uD83D\\uDE00'", "\xF0\x9F\x98\x80"},
        {"'plain'", "plain"},
        {"12.5", "12.5"},
    };
    for (const Row& row : rows) EXPECT_EQ(vm.text(row.source), row.expected) << row.source;
}

TEST(WebJsStrings, Wtf8RepairsOnlyEncodedSurrogatesAndInvalidBytes) {
    EXPECT_EQ(from_wtf8("a\xED\xA0\x80z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(from_wtf8("\xFF"), "\xEF\xBF\xBD");
    EXPECT_EQ(from_wtf8("ok\xC3\xA9"), "ok\xC3\xA9");
    EXPECT_EQ(from_wtf8("cut\xE2\x82"), "cut\xEF\xBF\xBD");
}

TEST(WebJsStrings, OptStringTreatsOnlyUndefinedAsAbsent) {
    JsVm vm;
    auto absent = opt_string(vm.ctx, JS_UNDEFINED);
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
    auto null_text = opt_string(vm.ctx, JS_NULL);
    ASSERT_TRUE(null_text.has_value());
    EXPECT_EQ(**null_text, "null");
}

TEST(WebJsNumbers, ToIndexTruncatesAndClamps) {
    JsVm vm;
    struct Row {
        const char* source;
        uint64_t expected;
    };
    const Row rows[] = {
        {"3.9", 3}, {"-1", 0}, {"Infinity", 0}, {"-Infinity", 0}, {"NaN", 0}, {"-0", 0},
        {"1e300", std::numeric_limits<uint64_t>::max()}, {"'42'", 42},
    };
    for (const Row& row : rows) {
        V v = vm.eval(row.source);
        auto [failed, n] = to_index(vm.ctx, v.get());
        EXPECT_FALSE(failed) << row.source;
        EXPECT_EQ(n, row.expected) << row.source;
    }
    V sym = vm.eval("Symbol('x')");
    EXPECT_TRUE(to_index(vm.ctx, sym.get()).first);
    EXPECT_TRUE(vm.has_exception());
    vm.exception();
}

TEST(WebJsErrors, MessagesAreTakenLiterally) {
    JsVm vm;
    type_error(vm.ctx, "100%s of %d things");
    EXPECT_EQ(vm.exception(), "TypeError: 100%s of %d things");
    // A NUL does not cut the message short.
    range_error(vm.ctx, std::string("with\0nul", 8));
    EXPECT_EQ(vm.exception(), std::string("RangeError: with\0nul", 20));
    // Nor does a length past the engine's formatting buffer of 256 bytes, at its edges and far past.
    for (size_t length : {255u, 256u, 257u, 4000u}) {
        const std::string message = std::string(length - 4, 'm') + " end";
        type_error(vm.ctx, message);
        EXPECT_EQ(vm.exception(), "TypeError: " + message) << length;
    }
    syntax_error(vm.ctx, "bad token");
    EXPECT_EQ(vm.exception(), "SyntaxError: bad token");
    V value = type_error_value(vm.ctx, "as a value");
    EXPECT_FALSE(vm.has_exception());
    EXPECT_EQ(vm.string_of(value.get()), "TypeError: as a value");
}

TEST(WebJsProperties, GetMethodTellsAbsentFromWrong) {
    JsVm vm;
    V object = vm.eval("({ nothing: null, number: 5, fn() { return 1; } })");
    auto none = get_method(vm.ctx, object.get(), "nothing");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    auto missing = get_method(vm.ctx, object.get(), "missing");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
    auto fn = get_method(vm.ctx, object.get(), "fn");
    ASSERT_TRUE(fn.has_value());
    EXPECT_TRUE(fn->has_value());
    EXPECT_FALSE(get_method(vm.ctx, object.get(), "number").has_value());
    EXPECT_EQ(vm.exception(), "TypeError: number is not a function");
}

TEST(WebJsProperties, RecordListsOwnEnumerableStringKeysInOrder) {
    JsVm vm;
    V object = vm.eval(
        "const o = { b: 1, a: 2, [Symbol('s')]: 3 }; Object.defineProperty(o, 'hidden', { value: 4 }); o");
    auto entries = record(vm.ctx, object.get());
    ASSERT_TRUE(entries.has_value());
    std::vector<std::string> names;
    for (auto& [name, value] : *entries) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));

    V throwing = vm.eval("({ ok: 1, get bad() { throw new Error('getter'); } })");
    EXPECT_FALSE(record(vm.ctx, throwing.get()).has_value());
    EXPECT_EQ(vm.exception(), "Error: getter");
}

TEST(WebJsProperties, AnObjectThatRefusesTheDefinitionIsAFailureWithATypeError) {
    JsVm vm;
    const char* const refusing[] = {
        "Object.freeze({ a: 1 })",
        "Object.preventExtensions({})",
        "Object.defineProperty({}, 'a', { value: 1 })",  // non-configurable
        "Object.seal({ a: 1 })",
    };
    for (const char* source : refusing) {
        SCOPED_TRACE(source);
        V object = vm.eval(source);
        auto defined = define_property(vm.ctx, object.get(), "a", V::take(vm.ctx, JS_NewInt32(vm.ctx, 2)), true);
        EXPECT_FALSE(defined.has_value());
        EXPECT_TRUE(vm.exception().starts_with("TypeError: ")) << vm.exception();
    }
    // A writable data property of the same name that is configurable is replaced.
    V open = vm.eval("({ a: 1 })");
    EXPECT_TRUE(define_property(vm.ctx, open.get(), "a", V::take(vm.ctx, JS_NewInt32(vm.ctx, 2)), true));
    vm.set_global("open", std::move(open));
    EXPECT_EQ(vm.text("String(open.a)"), "2");
}

TEST(WebJsProperties, DefineMakesHiddenOrVisibleDataProperties) {
    JsVm vm;
    V object = vm.eval("({})");
    EXPECT_TRUE(define_property(vm.ctx, object.get(), "shown", V::take(vm.ctx, JS_NewInt32(vm.ctx, 1)), true));
    EXPECT_TRUE(define_property(vm.ctx, object.get(), "hidden", V::take(vm.ctx, JS_NewInt32(vm.ctx, 2)), false));
    vm.set_global("o", std::move(object));
    EXPECT_EQ(vm.text("Object.keys(o).join() + ':' + o.hidden"), "shown:2");
    V item = V::take(vm.ctx, JS_NewInt32(vm.ctx, 7));
    auto result = iter_result(vm.ctx, std::move(item), true);
    ASSERT_TRUE(result.has_value());
    vm.set_global("r", std::move(*result));
    EXPECT_EQ(vm.text("JSON.stringify(r)"), "{\"value\":7,\"done\":true}");
}

TEST(WebJsClosures, CarryTheirCapturesAndTurnFailuresIntoErrors) {
    JsVm vm;
    std::vector<V> held;
    held.push_back(V::take(vm.ctx, JS_NewInt32(vm.ctx, 40)));
    auto add = closure(
        vm.ctx, std::move(held),
        [](JSContext* ctx, std::span<V> captured, Args args) -> Result<V> {
            int32_t a = 0, b = 0;
            JS_ToInt32(ctx, &a, captured[0].get());
            JS_ToInt32(ctx, &b, args[0]);
            return V::take(ctx, JS_NewInt32(ctx, a + b + args.size() * 0));
        },
        "add", 1);
    ASSERT_TRUE(add.has_value());
    vm.set_global("add", std::move(*add));
    EXPECT_EQ(vm.text("add(2)"), "42");
    EXPECT_EQ(vm.text("typeof add + add.name + add.length"), "functionadd1");

    auto boom = closure(vm.ctx, {}, [](JSContext*, std::span<V>, Args) -> Result<V> { throw std::runtime_error("x"); });
    ASSERT_TRUE(boom.has_value());
    vm.set_global("boom", std::move(*boom));
    EXPECT_EQ(vm.text("try { boom(); 'no' } catch (e) { String(e) }"), "Error: a native function panicked: x");
}

TEST(WebJsIteration, WalksIterablesAndClosesOnFailure) {
    JsVm vm;
    V list = vm.eval("['a', 'b', 'c']");
    std::vector<std::string> seen;
    auto walked = for_each(vm.ctx, list.get(), [&](JSContext* ctx, V item) -> Result<void> {
        seen.push_back(*to_string(ctx, item.get()));
        return {};
    });
    EXPECT_TRUE(walked.has_value());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));

    V closing = vm.eval(R"(
        globalThis.closed = 0;
        ({ [Symbol.iterator]() { return { next() { return { done: false, value: 1 }; },
                                          return() { closed++; throw new Error('from return'); } }; } }))");
    auto failed = for_each(vm.ctx, closing.get(), [](JSContext* ctx, V) -> Result<void> {
        return tl::unexpected(type_error(ctx, "step failed"));
    });
    EXPECT_FALSE(failed.has_value());
    EXPECT_EQ(vm.exception(), "TypeError: step failed");
    EXPECT_EQ(vm.text("closed"), "1");

    struct Row {
        const char* source;
        const char* message;
    };
    const Row rows[] = {
        {"5", "TypeError: value is not iterable"},
        {"({ [Symbol.iterator]() { return 1; } })", "TypeError: iterator is not an object"},
        {"({ [Symbol.iterator]() { return { next() { return 3; } }; } })", "TypeError: iterator result is not an object"},
    };
    for (const Row& row : rows) {
        V bad = vm.eval(row.source);
        EXPECT_FALSE(for_each(vm.ctx, bad.get(), [](JSContext*, V) -> Result<void> { return {}; }).has_value());
        EXPECT_EQ(vm.exception(), row.message) << row.source;
    }
}

TEST(WebJsPromises, ThenUsesTheCapturedReactionEvenAfterScriptReplacesIt) {
    JsVm vm;
    vm.eval("Promise.prototype.then = function () { throw new Error('replaced'); }");
    std::string got;
    auto reacted = upon(
        vm.ctx, JS_NewInt32(vm.ctx, 5), {},
        [&](JSContext* ctx, std::span<V>, JSValueConst value) -> Result<V> {
            got = "fulfilled " + *to_string(ctx, value);
            return V();
        },
        [&](JSContext*, std::span<V>, JSValueConst) -> Result<V> {
            got = "rejected";
            return V();
        });
    ASSERT_TRUE(reacted.has_value());
    EXPECT_EQ(vm.drain(), "");
    EXPECT_EQ(got, "fulfilled 5");
}

TEST(WebJsPromises, FailedReactionsNeverCountAsUnhandled) {
    JsVm vm;
    int unhandled = 0;
    JS_SetHostPromiseRejectionTracker(
        vm.rt,
        [](JSContext*, JSValueConst, JSValueConst, JS_BOOL handled, void* opaque) {
            if (!handled) ++*static_cast<int*>(opaque);
        },
        &unhandled);
    V reason = V::take(vm.ctx, JS_NewInt32(vm.ctx, 1));
    auto promise = rejected(vm.ctx, reason.get());
    ASSERT_TRUE(promise.has_value());
    unhandled = 0;
    auto reacted = upon(
        vm.ctx, promise->get(), {}, [](JSContext*, std::span<V>, JSValueConst) -> Result<V> { return V(); },
        [](JSContext* ctx, std::span<V>, JSValueConst) -> Result<V> {
            return tl::unexpected(type_error(ctx, "reaction failed"));
        });
    ASSERT_TRUE(reacted.has_value());
    EXPECT_EQ(vm.drain(), "");
    EXPECT_EQ(unhandled, 0);
}

TEST(WebJsPromises, PromiseOfAndRejectingSettleByOutcome) {
    JsVm vm;
    V ok = promise_of(vm.ctx, [&]() -> Result<V> { return V::take(vm.ctx, JS_NewInt32(vm.ctx, 3)); });
    V bad = promise_of(vm.ctx, [&]() -> Result<V> { return tl::unexpected(type_error(vm.ctx, "nope")); });
    EXPECT_FALSE(vm.has_exception());
    vm.set_global("ok", std::move(ok));
    vm.set_global("bad", std::move(bad));
    vm.eval("globalThis.out = []; ok.then(v => out.push('ok ' + v)); bad.catch(e => out.push(String(e)));");
    vm.drain();
    EXPECT_EQ(vm.text("out.join('|')"), "ok 3|TypeError: nope");

    JS_ThrowTypeError(vm.ctx, "%s", "plain");
    V as_promise = V::take(vm.ctx, rejecting(vm.ctx, JS_EXCEPTION));
    EXPECT_FALSE(as_promise.is_exception());
    EXPECT_TRUE(is_promise(vm.ctx, as_promise.get()));

    JS_ThrowInternalError(vm.ctx, "%s", "interrupted");
    V stopped = V::take(vm.ctx, rejecting(vm.ctx, JS_EXCEPTION));
    EXPECT_TRUE(stopped.is_exception());
    EXPECT_EQ(vm.exception(), "InternalError: interrupted");
}

TEST(WebJsPromises, ReportSurfacesTheValueWhenJobsRun) {
    JsVm vm;
    report(vm.ctx, type_error_value(vm.ctx, "later"));
    EXPECT_FALSE(vm.has_exception());
    EXPECT_EQ(vm.drain(), "TypeError: later");
}

TEST(WebJsBuffers, BytesOfClipsViewsToTheirBuffer) {
    JsVm vm;
    V buffer = vm.eval("globalThis.ab = new Uint8Array([1,2,3,4,5,6]).buffer; ab");
    auto whole = bytes_of(vm.ctx, buffer.get());
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), 6u);

    V typed = vm.eval("new Uint16Array(ab, 2, 2)");
    auto v = view(vm.ctx, typed.get());
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->kind, ViewKind::Uint16);
    EXPECT_EQ(v->offset, 2u);
    EXPECT_EQ(v->length, 4u);
    EXPECT_EQ(v->element_size, 2u);

    // A DataView-shaped window that claims more than the buffer holds.
    V data_view = vm.eval("const dv = new DataView(ab, 4); Object.defineProperty(dv, 'byteLength', { value: 100 }); dv");
    auto clipped = bytes_of(vm.ctx, data_view.get());
    ASSERT_TRUE(clipped.has_value());
    ASSERT_EQ(clipped->size(), 2u);
    EXPECT_EQ((*clipped)[0], 5);

    V plain = vm.eval("({ byteLength: 3 })");
    EXPECT_FALSE(view(vm.ctx, plain.get()).has_value());
    EXPECT_FALSE(bytes_of(vm.ctx, plain.get()).has_value());
    EXPECT_FALSE(vm.has_exception());
}

// A DataView is known by the engine's own accessors: look-alikes, redefined fields and replaced
// accessors change nothing, and a refused value leaves no exception behind for the caller's own.
TEST(WebJsBuffers, DataViewsAreReadThroughTheEnginesAccessors) {
    JsVm vm;
    vm.eval("globalThis.real = new Uint8Array([1, 2, 3, 4]).buffer; globalThis.other = new ArrayBuffer(64); 0");
    struct Case {
        const char* script;
        bool is_view;
        uint64_t offset, length;
    };
    const Case cases[] = {
        {"new DataView(real, 1, 2)", true, 1, 2},
        {"Object.create(DataView.prototype)", false, 0, 0},
        {"const a = new DataView(real, 1, 2); Object.defineProperty(a, 'buffer', { value: other });"
         "Object.defineProperty(a, 'byteLength', { value: 64 }); a",
         true, 1, 2},
        {"new Proxy(new DataView(real), { getPrototypeOf() { throw new Error('trap'); } })", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        V value = vm.eval(c.script);
        auto v = view(vm.ctx, value.get());
        EXPECT_EQ(v.has_value(), c.is_view);
        EXPECT_FALSE(vm.has_exception());
        if (!v) continue;
        EXPECT_EQ(v->kind, ViewKind::DataView);
        EXPECT_EQ(v->offset, c.offset);
        EXPECT_EQ(v->length, c.length);
        auto seen = bytes_of(vm.ctx, v->buffer.get());
        auto expected = bytes_of(vm.ctx, vm.eval("real").get());
        ASSERT_TRUE(seen && expected);
        EXPECT_EQ(seen->data(), expected->data());
    }

    // Accessors replaced after start-up are not the ones asked.
    vm.eval("Object.defineProperty(DataView.prototype, 'byteOffset', { get() { throw new Error('replaced'); } }); 0");
    V replaced = vm.eval("new DataView(real, 3)");
    auto after = view(vm.ctx, replaced.get());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->offset, 3u);
    EXPECT_FALSE(vm.has_exception());

    // Over a detached buffer a DataView has no window, but is still a DataView.
    V detached_view = vm.eval("new DataView(real, 1)");
    ASSERT_TRUE(transfer(vm.ctx, vm.eval("real").get()).has_value());
    EXPECT_FALSE(view(vm.ctx, detached_view.get()).has_value());
    EXPECT_EQ(view_kind(vm.ctx, detached_view.get()), ViewKind::DataView);
    EXPECT_FALSE(view_kind(vm.ctx, vm.eval("({ buffer: other })").get()).has_value());
    EXPECT_FALSE(vm.has_exception());
}

TEST(WebJsBuffers, TransferMovesTheBytesAndDetachesTheSource) {
    JsVm vm;
    V source = vm.eval("globalThis.src = new Uint8Array([9, 8, 7]).buffer; src");
    auto moved = transfer(vm.ctx, source.get());
    ASSERT_TRUE(moved.has_value());
    EXPECT_TRUE(is_detached(vm.ctx, source.get()));
    auto bytes = bytes_of(vm.ctx, moved->get());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->end()), (std::vector<uint8_t>{9, 8, 7}));
    auto detached_bytes = bytes_of(vm.ctx, source.get());
    ASSERT_TRUE(detached_bytes.has_value());
    EXPECT_TRUE(detached_bytes->empty());

    EXPECT_FALSE(transfer(vm.ctx, source.get()).has_value());
    EXPECT_EQ(vm.exception(), "TypeError: the ArrayBuffer is detached");
    V plain = vm.eval("({})");
    EXPECT_FALSE(transfer(vm.ctx, plain.get()).has_value());
    EXPECT_EQ(vm.exception(), "TypeError: not an ArrayBuffer");
}

TEST(WebJsBuffers, NewViewMakesEachKind) {
    JsVm vm;
    auto buffer = array_buffer(vm.ctx, std::vector<uint8_t>(16, 1));
    ASSERT_TRUE(buffer.has_value());
    // A typed array's length counts elements, a DataView's bytes: each of these spans 8 bytes.
    const std::pair<ViewKind, uint64_t> kinds[] = {
        {ViewKind::DataView, 8}, {ViewKind::Uint8, 8}, {ViewKind::Int32, 2}, {ViewKind::Float64, 1}};
    for (auto [kind, count] : kinds) {
        auto made = new_view(vm.ctx, kind, buffer->get(), 8, count);
        ASSERT_TRUE(made.has_value());
        auto v = view(vm.ctx, made->get());
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->kind, kind);
        EXPECT_EQ(v->offset, 8u);
        EXPECT_EQ(v->length, 8u);
    }
}

}  // namespace
}  // namespace kiv_js::web::js
