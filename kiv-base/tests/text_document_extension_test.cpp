// The Markdown options and extensions as scripts give them: defaults, the readers' messages and
// value equality.

#include "kiv-base/text_view/extension.h"

#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

namespace {

using namespace kiv_base::text_view::extension;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;

struct ExtensionOptionsCase {
    const char* given;
    std::optional<MarkdownOptions> options;
    const char* message;
};

TEST(TextDocumentExtension, OptionsReadSwitchesInOrderWithDefaults) {
    MarkdownOptions defaults;
    EXPECT_TRUE(defaults.math && defaults.html && defaults.alerts);
    EXPECT_FALSE(defaults.frontmatter || defaults.mdx || defaults.streaming);
    MarkdownOptions all_flipped{false, false, false, true, true, true};
    const ExtensionOptionsCase cases[] = {
        {R"({})", defaults, ""},
        {R"({"math":null,"other":5})", defaults, ""},
        {R"({"math":false,"html":false,"alerts":false,"frontmatter":true,"mdx":true,"streaming":true})", all_flipped,
         ""},
        {R"({"mdx":"yes"})", std::nullopt, "`mdx`: expected a boolean, got \"yes\""},
        {R"({"html":"x","math":1})", std::nullopt, "`math`: expected a boolean, got 1"},
        {R"([])", std::nullopt, "expected an object, got []"},
        {R"(null)", std::nullopt, "expected an object, got null"},
        {R"("math")", std::nullopt, "expected an object, got \"math\""},
    };
    for (const auto& c : cases) {
        JsonHost host;
        auto read = MarkdownOptions::from_js(host.in(host.value(Json::parse(c.given))));
        if (c.options) {
            ASSERT_TRUE(read.has_value()) << c.given << ": " << read.error().message();
            EXPECT_EQ(*read, *c.options) << c.given;
        } else {
            ASSERT_FALSE(read.has_value()) << c.given;
            EXPECT_EQ(read.error().message(), c.message) << c.given;
        }
    }
    JsonHost host;
    EXPECT_EQ(MarkdownOptions::from_js(host.in(host.undefined())).error().message(),
              "expected an object, got undefined");
}

TEST(TextDocumentExtension, ExtensionsReadNameThenOptionalTexts) {
    struct Failing {
        const char* given;
        const char* message;
    };
    const Failing failing[] = {
        {R"({"pattern":"x"})", "`name` is missing"},
        {R"({"name":null})", "`name` is missing"},
        {R"({"name":5})", "`name`: expected a string, got 5"},
        {R"({"name":"n","language":3,"tag":4})", "`language`: expected a string, got 3"},
        {R"({"name":"n","container":true})", "`container`: expected a string, got true"},
        {R"(7)", "expected an object, got 7"},
    };
    for (const auto& c : failing) {
        JsonHost host;
        auto read = MarkdownExtension::from_js(host.in(host.value(Json::parse(c.given))));
        ASSERT_FALSE(read.has_value()) << c.given;
        EXPECT_EQ(read.error().message(), c.message) << c.given;
    }

    JsonHost host;
    auto read = MarkdownExtension::from_js(
        host.in(host.value(Json::parse(R"({"name":"n","pattern":"p","language":null,"tag":"","x":1})"))));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->name.view(), "n");
    EXPECT_EQ(read->pattern, std::optional<SharedString>("p"));
    EXPECT_FALSE(read->language.has_value());
    ASSERT_TRUE(read->tag.has_value());
    EXPECT_TRUE(read->tag->empty());
    EXPECT_FALSE(read->container.has_value());
}

TEST(TextDocumentExtension, ExtensionListsWrapElementFailuresWithTheirIndex) {
    JsonHost host;
    auto list = MarkdownExtension::list_from_js(
        host.in(host.value(Json::parse(R"([{"name":"a","tag":"Chart"},{"name":"b","tag":"chart"}])"))));
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].name.view(), "b");
    EXPECT_TRUE(MarkdownExtension::list_from_js(host.in(host.value(Json::array())))->empty());
    EXPECT_EQ(MarkdownExtension::list_from_js(host.in(host.value(Json::parse(R"([{"name":"a"},{"pattern":"p"}])"))))
                  .error()
                  .message(),
              "[1]: `name` is missing");
    EXPECT_EQ(MarkdownExtension::list_from_js(host.in(host.null())).error().message(),
              "expected an array, got null");
}

TEST(TextDocumentExtension, EqualityComparesEveryTextAndAbsenceDiffersFromEmpty) {
    MarkdownExtension a{"n", std::nullopt, SharedString("rust"), std::nullopt, std::nullopt};
    MarkdownExtension b = a;
    EXPECT_EQ(a, b);
    b.language = SharedString(std::string("rust"));
    EXPECT_EQ(a, b);
    b.tag = SharedString();
    EXPECT_NE(a, b);
    MarkdownOptions options;
    MarkdownOptions other;
    EXPECT_EQ(options, other);
    other.streaming = true;
    EXPECT_NE(options, other);
}

}  // namespace
