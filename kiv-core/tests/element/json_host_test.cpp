#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kiv-core/element/system.h"
#include "kiv-core/image/data.h"

namespace kiv_core::element {
namespace {

using js::JsClassKind;
using js::JsPrimitive;

struct HostTest : ::testing::Test {
    JsonHost host;
    JsRaw v(const char* text) { return host.value(Json::parse(text)); }
    Json back(JsRaw r) { return *host.to_json(r); }
};

TEST_F(HostTest, KindsOfEntries) {
    EXPECT_EQ(host.kind(host.undefined()), JsKind::Undefined);
    EXPECT_EQ(host.kind(v("null")), JsKind::Null);
    EXPECT_EQ(host.kind(v("true")), JsKind::Bool);
    EXPECT_EQ(host.kind(v("1")), JsKind::Number);
    EXPECT_EQ(host.kind(v("1.5")), JsKind::Number);
    EXPECT_EQ(host.kind(v("\"s\"")), JsKind::String);
    EXPECT_EQ(host.kind(v("[]")), JsKind::Array);
    EXPECT_EQ(host.kind(v("{}")), JsKind::Object);
    EXPECT_EQ(host.kind(*host.new_function([] {})), JsKind::Function);
}

TEST_F(HostTest, ABorrowedDocumentIsReadInPlaceAndNeverWritten) {
    const Json doc = Json::parse(R"({"a":[1,2,3],"b":"x"})");
    JsRaw root = host.borrow(doc);
    EXPECT_EQ(host.kind(root), JsKind::Object);
    EXPECT_EQ(host.describe(root), doc.dump());
    EXPECT_EQ(back(*host.field(root, "a")), Json::parse("[1,2,3]"));
    (void)host.set_field(root, "c", v("1"));
    EXPECT_EQ(back(root), doc);
    EXPECT_FALSE(doc.contains("c"));
}

TEST_F(HostTest, PartsReadAndDroppedOneByOneKeepTheTableShallow) {
    Json doc = Json::array();
    for (int i = 0; i < 10000; ++i) doc.push_back(Json::array({i, "row"}));
    js::JsIn root{host, host.borrow(doc)};
    size_t deepest = 0;
    double sum = 0;
    for (size_t i = 0; i < doc.size(); ++i) {
        auto row = root.index(i);
        ASSERT_TRUE(row);
        auto first = row->in().index(0);
        ASSERT_TRUE(first);
        sum += *first->in().as_number();
        deepest = std::max(deepest, host.entry_count());
    }
    EXPECT_EQ(sum, 10000.0 * 9999.0 / 2.0);
    EXPECT_LE(deepest, 3u);
    Json numbers = Json::array();
    for (int i = 0; i < 10000; ++i) numbers.push_back(i * 0.5);
    auto decoded = json_host::from_json<std::vector<double>>(numbers);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 10000u);
    EXPECT_EQ((*decoded)[9999], 4999.5);
}

TEST_F(HostTest, FieldOfNullKeyIsNullAndMissingKeyIsUndefined) {
    JsRaw obj = v(R"({"a":null,"b":2})");
    EXPECT_EQ(host.kind(*host.field(obj, "a")), JsKind::Null);
    EXPECT_EQ(host.kind(*host.field(obj, "c")), JsKind::Undefined);
    EXPECT_EQ(host.kind(*host.field(obj, "B")), JsKind::Undefined);
    EXPECT_EQ(host.kind(*host.field(v("3"), "a")), JsKind::Undefined);
    EXPECT_EQ(host.kind(*host.index(v("[1]"), 1)), JsKind::Undefined);
}

TEST_F(HostTest, NewNumberKeepsWholeNumbersInIntegerForm) {
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {5, "5"}, {0.5, "0.5"}, {-0.0, "0"}, {-7, "-7"}, {NAN, "null"}, {INFINITY, "null"},
        {9007199254740992.0, "9.007199254740992e+15"}, {9007199254740991.0, "9007199254740991"},
    };
    for (const auto& c : cases) {
        Json j = back(host.new_number(c.in));
        EXPECT_EQ(json_text(j), c.out) << c.in;
    }
    EXPECT_TRUE(back(host.new_number(5)).is_number_integer());
    EXPECT_TRUE(back(host.new_number(9007199254740992.0)).is_number_float());
}

TEST_F(HostTest, BytesOnlyFromIntegerFormNumbersBelow256) {
    EXPECT_EQ(host.bytes(v("[1,2,255]")), (std::vector<uint8_t>{1, 2, 255}));
    EXPECT_EQ(host.bytes(v("[]")), std::vector<uint8_t>{});
    EXPECT_EQ(host.bytes(v("[256]")), std::nullopt);
    EXPECT_EQ(host.bytes(v("[-1]")), std::nullopt);
    EXPECT_EQ(host.bytes(v("[2.0]")), std::nullopt);
    EXPECT_EQ(host.bytes(v("\"ab\"")), std::nullopt);
    uint8_t raw[] = {7, 0};
    EXPECT_EQ(json_text(back(*host.new_bytes(raw))), "[7,0]");
}

TEST_F(HostTest, DatesRoundTripAndDescribeWithFloatForm) {
    JsRaw d = *host.new_date(1000);
    EXPECT_EQ(host.date(d), 1000.0);
    EXPECT_EQ(host.describe(d), R"({"$date":1000.0})");
    EXPECT_EQ(js::primitive_of(host, v(R"({"$date":5})")), JsPrimitive::of_date(5));
    EXPECT_EQ(host.class_(d)->kind, JsClassKind::Date);
    EXPECT_EQ(json_text(back(*host.new_date(NAN))), R"({"$date":null})");
}

TEST_F(HostTest, SetFieldStoresACopyAsItIsNow) {
    JsRaw outer = *host.new_object();
    JsRaw inner = *host.new_object();
    ASSERT_TRUE(host.set_field(outer, "in", inner));
    ASSERT_TRUE(host.set_field(inner, "x", host.new_number(1)));
    EXPECT_EQ(json_text(back(outer)), R"({"in":{}})");
    EXPECT_EQ(json_text(back(inner)), R"({"x":1})");
}

TEST_F(HostTest, SetFieldKeepsPositionOfExistingKeyAndAppendsNewOnes) {
    JsRaw obj = v(R"({"a":1,"b":2})");
    ASSERT_TRUE(host.set_field(obj, "a", host.new_number(3)));
    ASSERT_TRUE(host.set_field(obj, "c", host.new_bool(true)));
    EXPECT_EQ(json_text(back(obj)), R"({"a":3,"b":2,"c":true})");
}

TEST_F(HostTest, SetFieldOnNonObjectOrWithUndefinedChangesNothing) {
    JsRaw arr = v("[1]");
    JsRaw str = v("\"s\"");
    JsRaw obj = v("{}");
    EXPECT_TRUE(host.set_field(arr, "a", host.new_number(1)));
    EXPECT_TRUE(host.set_field(str, "a", host.new_number(1)));
    EXPECT_TRUE(host.set_field(obj, "a", host.undefined()));
    EXPECT_TRUE(host.set_field(obj, "f", *host.new_function([] {})));
    EXPECT_EQ(json_text(back(arr)), "[1]");
    EXPECT_EQ(json_text(back(str)), "\"s\"");
    EXPECT_EQ(json_text(back(obj)), "{}");
}

TEST_F(HostTest, NewArrayTurnsUndefinedAndFunctionsIntoNull) {
    JsRaw arr = *host.new_array({host.undefined(), host.new_number(2), *host.new_function([] {})});
    EXPECT_EQ(json_text(back(arr)), "[null,2,null]");
}

TEST_F(HostTest, DescribeGivesTheWholeText) {
    std::string long_text(200, 'a');
    EXPECT_EQ(host.describe(host.value(Json(long_text))), "\"" + long_text + "\"");
    EXPECT_EQ(host.describe(host.undefined()), "undefined");
    EXPECT_EQ(host.describe(*host.new_function([] {})), "[Function]");
}

TEST_F(HostTest, RefusedOperationsGiveTheirTexts) {
    EXPECT_EQ(host.wrap(nullptr).error(), "the JSON host has no classes");
    EXPECT_EQ(host.construct(nullptr).error(), "the JSON host has no classes");
    EXPECT_EQ(host.invoke(v("{}"), "save", {}).error(), "`save` cannot be called here");
    EXPECT_EQ(host.new_file(image::ImageData(), "image/png", "a.png", std::nullopt).error(),
              "a `File` cannot be made here");
}

TEST_F(HostTest, SameValueFollowsSameValueOnPrimitives) {
    JsRaw arr = v("[1]");
    EXPECT_FALSE(host.same_value(arr, arr));
    EXPECT_TRUE(host.same_value(host.new_number(NAN), host.new_number(NAN)));
    EXPECT_FALSE(host.same_value(host.value(Json(0.0)), host.value(Json(-0.0))));
    EXPECT_TRUE(host.same_value(v("\"ab\""), v("\"ab\"")));
    EXPECT_TRUE(host.same_value(host.undefined(), host.undefined()));
    EXPECT_FALSE(host.same_value(host.undefined(), host.null()));
}

TEST_F(HostTest, PrimitivesAndClassesThroughTheDefaults) {
    EXPECT_EQ(js::primitive_of(host, v("null")), JsPrimitive::empty());
    EXPECT_EQ(js::primitive_of(host, host.undefined()), JsPrimitive::empty());
    EXPECT_EQ(js::primitive_of(host, v("[1]")), JsPrimitive::empty());
    EXPECT_EQ(js::primitive_of(host, v("{}")), JsPrimitive::empty());
    auto prims = host.primitives(v(R"([1,"a",true,null])"));
    ASSERT_TRUE(prims && *prims);
    EXPECT_EQ(**prims, (std::vector<JsPrimitive>{JsPrimitive::of_number(1), JsPrimitive::of_string("a"),
                                                 JsPrimitive::of_bool(true), JsPrimitive::empty()}));
    EXPECT_EQ(*host.primitives(v("{}")), std::nullopt);
    auto entries = host.primitive_entries(v(R"({"b":2,"a":"x"})"));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].first, "b");
    EXPECT_EQ((*entries)[1].second, JsPrimitive::of_string("x"));
    EXPECT_EQ(host.class_(v("{}"))->kind, JsClassKind::Object);
    EXPECT_EQ(host.class_(v("\"s\"")), std::nullopt);
    auto items = host.iterate(v("[1,2]"));
    ASSERT_TRUE(items && *items);
    EXPECT_EQ((*items)->size(), 2u);
    EXPECT_EQ(*host.iterate(v("{}")), std::nullopt);
}

TEST_F(HostTest, ArgumentsAndReceiver) {
    JsonHost with_args({Json(1), Json("two")});
    EXPECT_EQ(json_text(*with_args.to_json(with_args.arg(1))), "\"two\"");
    EXPECT_EQ(with_args.kind(with_args.arg(2)), JsKind::Undefined);
    EXPECT_EQ(with_args.kind(with_args.this_()), JsKind::Undefined);
}

TEST_F(HostTest, DefaultsForTasksCleanupsAndSystem) {
    bool ran = false;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    host.start_task(task::poll_fn<task::Unit>([&ran, token = std::move(token)](task::Context&) {
        ran = true;
        return std::optional<task::Unit>(task::Unit{});
    }));
    EXPECT_TRUE(held.expired());  // dropped unpolled: a host without an executor cancels the task
    auto cancel = host.on_cleanup([&] { ran = true; });
    cancel();
    EXPECT_FALSE(ran);
    System sys = host.system();
    ASSERT_TRUE(sys.access);
    EXPECT_TRUE(sys.access->is_unrestricted());
    EXPECT_FALSE(sys.data_dir);
    EXPECT_FALSE(sys.exit);
    EXPECT_FALSE(sys.websocket);
    EXPECT_FALSE(sys.base_url);
    EXPECT_EQ(sys.os, 4);  // this machine (Linux)
    EXPECT_EQ(host.image_blob("blob:x"), std::nullopt);
    EXPECT_EQ(host.node(v("{}")), std::nullopt);
}

TEST_F(HostTest, ExpectedQuotesTheValueAsJson) {
    JsIn in{host, v("\"abc\"")};
    EXPECT_EQ(in.expected("a number").message(), "expected a number, got \"abc\"");
}

}  // namespace
}  // namespace kiv_core::element

#include "kiv-core/log/log.h"
#include "kiv-core/style/patch.h"

namespace kiv_core::element {
namespace {

TEST(JsonHostStyle, UnknownPropertiesWarnAndTheOthersApply) {
    kiv_core::log::Capture capture;
    JsonHost host;
    JsRaw v = host.value(Json::parse(R"({"opacity":0.5,"bogus":1,"flexGrow":true,"width":"wide"})"));
    auto patch = host.style(v);
    ASSERT_TRUE(patch && *patch);
    EXPECT_EQ(capture.messages("kiv_core::element::json_host"),
              (std::vector<std::string>{"unsupported style property `bogus`",
                                        "invalid value for style `width`: Str(\"wide\")"}));
    auto empty = host.style(host.undefined());
    ASSERT_TRUE(empty && *empty);
}

}  // namespace
}  // namespace kiv_core::element
