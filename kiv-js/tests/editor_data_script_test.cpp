// The editor's data records read from and written to live script values through the engine's own
// value host, as props and method arguments reach them: objects a script made decode (undefined
// and null alike for optional keys), bad values fail with the path to them, and encoded records
// are script objects with the fixed key order.

#include <gtest/gtest.h>

#include <string>

#include "kiv-base/editor/data.h"
#include "kiv-js/classes/call_host.h"

namespace kiv_base::editor::data {
namespace {

struct DataScriptVm {
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);
    DataScriptVm() { JS_SetMaxStackSize(rt, 4u << 20); }
    ~DataScriptVm() {
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
    DataScriptVm(const DataScriptVm&) = delete;
    DataScriptVm& operator=(const DataScriptVm&) = delete;

    // Evaluates a script expression and decodes its value as T: the record, or the error text.
    template <class T>
    kiv_core::element::Decoded<T> decode(std::string_view expression) {
        const std::string source = "(" + std::string(expression) + ")";
        JSValue v = JS_Eval(ctx, source.c_str(), source.size(), "<data>", JS_EVAL_TYPE_GLOBAL);
        EXPECT_FALSE(JS_IsException(v)) << expression;
        kiv_js::classes::CallHost host(ctx);
        auto out = kiv_core::element::value::from_js<T>(
            kiv_core::element::js::JsIn{host, kiv_js::classes::borrowed_raw(v)});
        JS_FreeValue(ctx, v);
        return out;
    }

    // Encodes a record as a script value and hands back JSON.stringify of it.
    template <class T>
    std::string encode(const T& value) {
        kiv_js::classes::CallHost host(ctx);
        auto made = kiv_core::element::value::to_js(value, host);
        if (!made) return "error: " + made.error();
        JSValue global = JS_GetGlobalObject(ctx);
        JS_SetPropertyStr(ctx, global, "made", JS_DupValue(ctx, kiv_js::classes::value_of(made->raw())));
        JS_FreeValue(ctx, global);
        const std::string source = "JSON.stringify(made)";
        JSValue text = JS_Eval(ctx, source.c_str(), source.size(), "<data>", JS_EVAL_TYPE_GLOBAL);
        const char* c = JS_ToCString(ctx, text);
        std::string out = c ? c : "";
        JS_FreeCString(ctx, c);
        JS_FreeValue(ctx, text);
        return out;
    }
};

TEST(EditorDataScript, ScriptObjectsDecodeAndEncodeBack) {
    DataScriptVm vm;
    const auto d = vm.decode<EditorDiagnostic>(
        "{range: {start: {line: 1, column: 2}, end: {line: 3, column: 4}}, message: 'm', severity: 'warning',"
        " source: undefined, code: null, tags: ['deprecated'], extra: () => 1}");
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->severity, EditorDiagnosticSeverity::Warning);
    EXPECT_FALSE(d->source);
    EXPECT_FALSE(d->code);
    EXPECT_EQ(d->tags, std::vector<EditorDiagnosticTag>{EditorDiagnosticTag::Deprecated});
    EXPECT_EQ(vm.encode(*d),
              R"({"range":{"start":{"line":1,"column":2},"end":{"line":3,"column":4}},"severity":"warning",)"
              R"("message":"m","tags":["deprecated"],"relatedInformation":[]})");
    const auto search = vm.decode<EditorSearch>("{query: 'a.b', regex: true, wholeWord: undefined}");
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->regex);
    EXPECT_FALSE(search->whole_word);
    EXPECT_EQ(vm.encode(EditorSearchResult{3, 1u, std::nullopt}), R"({"count":3,"current":1})");
    const auto selections = vm.decode<std::vector<EditorSelection>>("[{anchor: {line: 0, column: 1}, head: {line: 2, column: 0}}]");
    ASSERT_TRUE(selections);
    EXPECT_EQ(vm.encode(*selections), R"([{"anchor":{"line":0,"column":1},"head":{"line":2,"column":0}}])");
}

TEST(EditorDataScript, BadScriptValuesFailWithThePathToThem) {
    DataScriptVm vm;
    struct DataScriptRow {
        const char* expression;
        const char* starts_with;
    };
    const std::vector<DataScriptRow> rows = {
        {"{line: 3}", "`column` is missing"},
        {"{line: -1, column: 0}", "`line`: expected an integer that fits u32, got"},
        {"{line: '1', column: 0}", "`line`: expected a number, got"},
    };
    for (const DataScriptRow& row : rows) {
        const auto r = vm.decode<EditorPosition>(row.expression);
        ASSERT_FALSE(r) << row.expression;
        EXPECT_EQ(r.error().message().rfind(row.starts_with, 0), 0u) << r.error().message();
    }
    const auto deco = vm.decode<std::vector<EditorDecoration>>(
        "[{range: {start: {line: 0, column: 0}, end: {line: 0, column: 1}}},"
        " {range: {start: {line: 0, column: 0}, end: {line: 0, column: 1}}, token: 'Comment'}]");
    ASSERT_FALSE(deco);
    EXPECT_EQ(deco.error().message().rfind("[1]: `token`: expected one of \"comment\"", 0), 0u) << deco.error().message();
}

}  // namespace
}  // namespace kiv_base::editor::data
