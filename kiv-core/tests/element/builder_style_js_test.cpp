#include "kiv-core/element/builder/style_js.h"

#include "kiv-core/element/json_host.h"
#include "kiv-core/style/patch.h"

#include <gtest/gtest.h>

namespace kiv_core::element::builder {
namespace {

using json_host::JsonHost;

struct RefusingHost : JsonHost {
    js::Result<std::shared_ptr<const ::kiv_core::style::StylePatch>> style(JsRaw) const override {
        return tl::make_unexpected(std::string("style objects are not readable here"));
    }
};

TEST(BuilderStyleFromJs, NullAndUndefinedAreNoStyle) {
    JsonHost host;
    for (JsRaw raw : {host.null(), host.undefined()}) {
        auto style = value::from_js<Style>(JsIn{host, raw});
        ASSERT_TRUE(style);
        EXPECT_EQ(*style, Style{});
    }
}

TEST(BuilderStyleFromJs, AnObjectBecomesThePatchOfAStyleWithoutRefinement) {
    JsonHost host;
    auto style =
        value::from_js<Style>(JsIn{host, host.value(Json::parse(R"({"opacity": 0.5, "width": 10})"))});
    ASSERT_TRUE(style);
    ASSERT_TRUE(style->patch);
    EXPECT_EQ(style->decls().size(), 2u);
    EXPECT_TRUE(style->refinement.is_empty());
    auto part = value::from_js<TextPartStyle>(JsIn{host, host.value(Json::parse(R"({"opacity": 0.5})"))});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->style.decls().size(), 1u);
}

TEST(BuilderStyleFromJs, TheHostsErrorIsPassedOnUnchanged) {
    RefusingHost host;
    auto style = value::from_js<Style>(JsIn{host, host.value(Json::parse("{}"))});
    ASSERT_FALSE(style);
    EXPECT_EQ(style.error().message(), "style objects are not readable here");
    EXPECT_FALSE(value::from_js<TextPartStyle>(JsIn{host, host.value(Json::parse("{}"))}));
}

}  // namespace
}  // namespace kiv_core::element::builder
