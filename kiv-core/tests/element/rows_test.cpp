#include "kiv-core/element/rows/rows.h"

#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::element::rows {
namespace {

using callback::CallbackHandle;
using callback::Exception;
using callback::JsCall;
using callback::Outcome;
using json_host::JsonHost;

// A script array kept alive by the host: hands the very value back.
struct Retained : CallbackHandle {
    JsRaw raw;
    mutable int handed_out = 0;
    explicit Retained(JsRaw r) : raw(r) {}
    std::type_index type_id() const override { return typeid(Retained); }
    void call_now(JsCall) override {}
    void post(JsCall) override {}
    std::optional<JsRaw> value() const override {
        ++handed_out;
        return raw;
    }
};

struct ScriptHost;

// A script function of a row: queued calls run when the test says so.
struct RowFunction : CallbackHandle {
    const JsonHost* host = nullptr;
    std::function<tl::expected<Json, std::string>(const Json& row, double index)> body;
    std::vector<JsCall> posted;

    std::type_index type_id() const override { return typeid(RowFunction); }
    void call_now(JsCall) override {}
    void post(JsCall call) override { posted.push_back(std::move(call)); }
    std::optional<JsRaw> value() const override { return std::nullopt; }

    void run_all() {
        auto calls = std::move(posted);
        posted.clear();
        for (JsCall& call : calls) {
            auto args = call.args(*host);
            ASSERT_TRUE(args);
            ASSERT_EQ(args->size(), 2u);
            Json row = *host->to_json((*args)[0].raw());
            double index = *host->number((*args)[1].raw());
            auto result = body(row, index);
            if (!result) {
                std::move(call).reply(Outcome(Exception{result.error(), {}, {}}));
                continue;
            }
            std::move(call).reply(Outcome(JsIn{*host, host->value(*result)}));
        }
    }
};

// A JSON host that keeps arrays and knows one script function, written {"function": true}.
struct ScriptHost : JsonHost {
    std::shared_ptr<RowFunction> function = std::make_shared<RowFunction>();
    mutable std::vector<JsRaw> freed;
    ScriptHost() { function->host = this; }
    std::shared_ptr<CallbackHandle> retain(JsRaw value) const override {
        return std::make_shared<Retained>(value);
    }
    std::shared_ptr<CallbackHandle> callback(JsRaw value) const override {
        if (kind(value) != JsKind::Object) return nullptr;
        auto json = to_json(value);
        return json && json->contains("function") ? function : nullptr;
    }
    void free(JsRaw value) const override { freed.push_back(value); }
};

Rows decode(const JsonHost& host, const char* text) {
    auto rows = Rows::from_js(JsIn{host, host.value(Json::parse(text))});
    EXPECT_TRUE(rows) << rows.error().message();
    return *rows;
}

TEST(Rows, EmptyArraysAndArraysOfNonObjectsHaveRowsButNoColumns) {
    JsonHost host;
    Rows empty = decode(host, "[]");
    EXPECT_EQ(empty.len, 0u);
    EXPECT_TRUE(empty.numbers.empty());
    EXPECT_TRUE(empty.texts.empty());
    Rows plain = decode(host, "[1, 2, [3], \"x\"]");
    EXPECT_EQ(plain.len, 4u);
    EXPECT_TRUE(plain.numbers.empty());
    EXPECT_TRUE(plain.texts.empty());
}

TEST(Rows, AFieldWithNumbersAndTextsGetsAColumnOfEach) {
    JsonHost host;
    Rows rows = decode(host, R"([{"a": 1, "b": true}, {"a": "x", "c": null, "d": {"e": 1}}, {"z": 5}])");
    EXPECT_EQ(rows.len, 3u);
    ASSERT_EQ(rows.numbers.size(), 2u);
    EXPECT_EQ(rows.numbers[0].first.view(), "a");
    EXPECT_EQ(rows.numbers[1].first.view(), "z");
    const std::vector<double>& a = *rows.numbers[0].second;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_TRUE(std::isnan(a[1]) && std::isnan(a[2]));
    ASSERT_EQ(rows.texts.size(), 1u);
    EXPECT_EQ(rows.texts[0].first.view(), "a");
    EXPECT_EQ(*rows.texts[0].second, (std::vector<SharedString>{"", "x", ""}));
}

TEST(Rows, NonArraysAreRefusedWithTheirDescription) {
    JsonHost host;
    auto r = Rows::from_js(JsIn{host, host.value(Json::parse(R"({"a": 1})"))});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "expected an array of objects, got " + host.describe(host.value(Json::parse(R"({"a": 1})"))));
}

TEST(Rows, EqualityComparesColumnsBitForBitAndIgnoresTheSource) {
    ScriptHost host;
    Rows a = decode(host, R"([{"v": 1}, {"w": "t"}])");
    JsonHost plain;
    Rows b = decode(plain, R"([{"v": 1}, {"w": "t"}])");
    EXPECT_TRUE(a.source);
    EXPECT_FALSE(b.source);
    EXPECT_EQ(a, b);  // NaN in row 2 of v equals NaN
    Rows c = decode(plain, R"([{"v": 1}, {"w": "u"}])");
    EXPECT_FALSE(a == c);
    Rows d = decode(plain, R"([{"v": 1}, {"w": "t"}, {}])");
    EXPECT_FALSE(a == d);
}

TEST(Rows, RowsReferToTheirSourceElement) {
    ScriptHost host;
    Rows rows = decode(host, R"([{"v": 1}, {"v": 2}])");
    EXPECT_FALSE(rows.row(2));
    auto last = rows.row(1);
    ASSERT_TRUE(last);
    host.freed.clear();
    auto value = last->into_js(host);
    ASSERT_TRUE(value);
    EXPECT_EQ(*host.to_json(value->raw()), Json::parse(R"({"v": 2})"));
    // The temporary handle of the array was given back.
    const JsRaw array = static_cast<const Retained&>(*rows.source).raw;
    EXPECT_EQ(host.freed, (std::vector<JsRaw>{array}));

    JsonHost plain;
    auto without = decode(plain, "[{}]").row(0)->into_js(plain);
    ASSERT_TRUE(without);
    EXPECT_EQ(plain.kind(without->raw()), JsKind::Undefined);
}

TEST(Rows, ColumnFindsOnlyNumericColumns) {
    JsonHost host;
    Rows rows = decode(host, R"([{"n": "text"}, {"m": 2}])");
    EXPECT_EQ(rows.column("n"), nullptr);
    ASSERT_NE(rows.column("m"), nullptr);
    EXPECT_EQ(rows.column("m")->at(1), 2.0);
}

TEST(Rows, FromColumnsFillsShortColumnsSoEveryRowHasAValue) {
    Rows rows = Rows::from_columns({{"x", {1, 2, 3}}, {"y", {4}}});
    EXPECT_EQ(rows.len, 3u);
    ASSERT_EQ(rows.numbers.size(), 2u);
    EXPECT_EQ(rows.numbers[1].first.view(), "y");
    ASSERT_EQ(rows.numbers[1].second->size(), 3u);
    EXPECT_TRUE(std::isnan(rows.numbers[1].second->at(2)));
    auto values = RowAccessor::field("y").values_now(rows);
    EXPECT_EQ((*values)->size(), 3u);
}

TEST(RowAccessor, FieldsAndNativeFunctionsReadEveryRowAtOnce) {
    JsonHost host;
    Rows rows = decode(host, R"([{"v": 1, "t": "a"}, {"v": 2.5}, {"t": "only text"}])");
    auto v = RowAccessor::field("v").values_now(rows);
    ASSERT_TRUE(v);
    ASSERT_EQ((*v)->size(), 3u);
    EXPECT_EQ((**v)[1], 2.5);
    EXPECT_TRUE(std::isnan((**v)[2]));
    // A field that only ever held texts reads as NaN everywhere.
    auto t = RowAccessor::field("t").values_now(rows);
    EXPECT_TRUE(std::all_of((*t)->begin(), (*t)->end(), [](double x) { return std::isnan(x); }));
    auto n = RowAccessor::native([](size_t i) { return double(i) * 10; }).values_now(rows);
    EXPECT_EQ(**n, (std::vector<double>{0, 10, 20}));
}

TEST(RowText, FieldsPreferARowsNumberWrittenPlainly) {
    JsonHost host;
    Rows rows =
        decode(host, R"([{"v": 0}, {"v": -0.0}, {"v": 2.5}, {"v": 3}, {"v": 1e21}, {"v": "seven"}, {}])");
    auto texts = RowText::field("v").texts_now(rows);
    ASSERT_TRUE(texts);
    EXPECT_EQ(**texts,
              (std::vector<SharedString>{"0", "0", "2.5", "3", "1000000000000000000000", "seven", ""}));
}

TEST(RowText, NumberTextsAreShortestAndNeverExponential) {
    struct Case {
        double value;
        const char* text;
    };
    for (Case c :
         {Case{0.1, "0.1"}, Case{-1.5, "-1.5"}, Case{1e-7, "0.0000001"}, Case{123456789012.0, "123456789012"},
          Case{INFINITY, "Infinity"}, Case{-INFINITY, "-Infinity"}, Case{-0.0, "0"}}) {
        EXPECT_EQ(number_text(c.value), c.text);
    }
}

TEST(RowReaders, DecodeFieldNamesAndFunctionsOnly) {
    ScriptHost host;
    auto field = RowAccessor::from_js(JsIn{host, host.value(Json("price"))});
    ASSERT_TRUE(field);
    EXPECT_EQ(*field, RowAccessor::field("price"));
    auto function = RowText::from_js(JsIn{host, host.value(Json::parse(R"({"function": true})"))});
    ASSERT_TRUE(function);
    EXPECT_TRUE(std::holds_alternative<RowText::Script>(function->kind));
    auto bad = RowAccessor::from_js(JsIn{host, host.value(Json(5))});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "expected a field name or a function of a row, got 5");
}

TEST(RowReaders, EqualWhenTheSameFieldOrTheSameFunction) {
    auto f = std::make_shared<const std::function<double(size_t)>>([](size_t) { return 1.0; });
    EXPECT_EQ(RowAccessor{RowAccessor::Native{f}}, RowAccessor{RowAccessor::Native{f}});
    EXPECT_FALSE(RowAccessor::native([](size_t) { return 1.0; }) ==
                 RowAccessor::native([](size_t) { return 1.0; }));
    EXPECT_FALSE(RowText::field("a") == RowText::field("b"));
    EXPECT_FALSE(RowAccessor::field("a") == RowAccessor{RowAccessor::Native{f}});
}

TEST(RowAccessor, ScriptFunctionsAreCalledForEveryRowOfABatchBeforeAnyAnswerIsAwaited) {
    ScriptHost host;
    Rows rows = decode(host, R"([{"v": 1}, {"v": 2}, {"v": 3}, {"v": 4}])");
    host.function->body = [](const Json& row, double index) -> tl::expected<Json, std::string> {
        if (index == 1) return tl::make_unexpected(std::string("thrown"));
        if (index == 2) return Json("not a number");
        return Json(row["v"].get<double>() * 100 + index);
    };
    auto accessor = RowAccessor::from_js(JsIn{host, host.value(Json::parse(R"({"function": true})"))});
    ASSERT_TRUE(accessor);
    EXPECT_FALSE(accessor->values_now(rows));
    auto task = accessor->values(rows);
    task::Context cx;
    EXPECT_FALSE(task.poll(cx));
    EXPECT_EQ(host.function->posted.size(), 4u);
    host.function->run_all();
    auto result = task.poll(cx);
    ASSERT_TRUE(result);
    ASSERT_EQ((*result)->size(), 4u);
    EXPECT_EQ((**result)[0], 100.0);
    EXPECT_TRUE(std::isnan((**result)[1]));
    EXPECT_TRUE(std::isnan((**result)[2]));
    EXPECT_EQ((**result)[3], 403.0);
}

TEST(RowText, ScriptFunctionsGiveEmptyTextsForFailures) {
    ScriptHost host;
    Rows rows = decode(host, R"([{"name": "a"}, {"name": "b"}])");
    host.function->body = [](const Json& row, double index) -> tl::expected<Json, std::string> {
        if (index == 0) return tl::make_unexpected(std::string("thrown"));
        return Json(row["name"].get<std::string>() + "!");
    };
    auto text = RowText::from_js(JsIn{host, host.value(Json::parse(R"({"function": true})"))});
    auto task = text->texts(rows);
    task::Context cx;
    EXPECT_FALSE(task.poll(cx));
    host.function->run_all();
    auto result = task.poll(cx);
    ASSERT_TRUE(result);
    EXPECT_EQ(**result, (std::vector<SharedString>{"", "b!"}));
}

// A long table is asked a batch of 4,096 rows at a time: the next batch goes out once the script
// has answered the last, and a reading dropped half-way asks nothing more.
TEST(RowAccessor, ScriptFunctionsOfALongTableAreAskedABatchAtATime) {
    ScriptHost host;
    Json array = Json::array();
    for (int i = 0; i < 10'000; ++i) array.push_back(Json::object({{"v", i}}));
    auto rows = Rows::from_js(JsIn{host, host.value(array)});
    ASSERT_TRUE(rows);
    host.function->body = [](const Json& row, double) -> tl::expected<Json, std::string> {
        return Json(row["v"].get<double>() * 2);
    };
    auto accessor = RowAccessor::from_js(JsIn{host, host.value(Json::parse(R"({"function": true})"))});
    ASSERT_TRUE(accessor);
    task::Context cx;
    {
        auto task = accessor->values(*rows);
        std::optional<Numbers> result;
        std::vector<size_t> batches;
        while (!(result = task.poll(cx))) {
            batches.push_back(host.function->posted.size());
            ASSERT_FALSE(host.function->posted.empty());
            host.function->run_all();
        }
        EXPECT_EQ(batches, (std::vector<size_t>{4096, 4096, 1808}));
        ASSERT_EQ((*result)->size(), 10'000u);
        EXPECT_EQ((**result)[0], 0.0);
        EXPECT_EQ((**result)[9'999], 19'998.0);
    }
    {
        auto dropped = accessor->values(*rows);
        EXPECT_FALSE(dropped.poll(cx));
        EXPECT_EQ(host.function->posted.size(), 4096u);
    }
    host.function->run_all();
    EXPECT_TRUE(host.function->posted.empty());
}

// Every column holds a cell for every row: an array whose fields would make columns of more than
// 16,777,216 cells in all is refused when the column that would pass it appears.
TEST(Rows, ColumnsPastTheCellBoundAreRefusedBeforeTheyAreMade) {
    JsonHost host;
    const size_t len = 16'384;
    Json array = Json::array();
    for (size_t i = 0; i < len; ++i)
        array.push_back(i < 1'024 ? Json::object({{"k" + std::to_string(i), 1}}) : Json::object());
    auto fits = Rows::from_js(JsIn{host, host.value(array)});
    ASSERT_TRUE(fits) << fits.error().message();
    EXPECT_EQ(fits->numbers.size(), 1'024u);
    array[1'024] = Json::object({{"one more", "x"}});
    auto refused = Rows::from_js(JsIn{host, host.value(array)});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "rows of at most 16777216 cells in all (rows times fields)");
}

TEST(RowAccessor, AnEmptyTableNeedsNoScriptCall) {
    ScriptHost host;
    Rows rows = decode(host, "[]");
    auto accessor = RowAccessor::from_js(JsIn{host, host.value(Json::parse(R"({"function": true})"))});
    auto task = accessor->values(rows);
    task::Context cx;
    auto result = task.poll(cx);
    ASSERT_TRUE(result);
    EXPECT_TRUE((*result)->empty());
    EXPECT_TRUE(host.function->posted.empty());
    auto fields = RowAccessor::field("x").values(rows);
    EXPECT_TRUE((*fields.poll(cx))->empty());
}

}  // namespace
}  // namespace kiv_core::element::rows
