// The passes over raw Markdown lines: fences, container markers, `:::` directive containers and the
// LaTeX delimiter rewrite.
#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/extension.h"
#include "kiv-base/text_view/markdown/container.h"
#include "kiv-base/text_view/markdown/latex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::text_view::markdown {
namespace {

using container::Segment;

TEST(TextViewContainerLines, CutsAtLineFeedsWithoutAnEmptyLastLine) {
    using container::Line;
    EXPECT_TRUE(container::lines("").empty());
    EXPECT_EQ(container::lines("a\nbc\n"), (std::vector<Line>{{0, 1, 2}, {2, 4, 5}}));
    EXPECT_EQ(container::lines("a\n\nb"), (std::vector<Line>{{0, 1, 2}, {2, 2, 3}, {3, 4, 4}}));
}

TEST(TextViewContainerLines, FencesOpenAndClose) {
    using container::Fence;
    const std::vector<std::pair<std::string, std::optional<Fence>>> opens = {
        {"```", Fence{'`', 3}},      {"   ~~~~ js", Fence{'~', 4}}, {"    ```", std::nullopt},
        {"``", std::nullopt},        {"```js`x", std::nullopt},    {"~~~ a`b", Fence{'~', 3}},
        {"   ", std::nullopt},       {"", std::nullopt},           {"\t```", std::nullopt},
    };
    for (const auto& [line, expected] : opens) EXPECT_EQ(container::fence_opens(line), expected) << line;
    const Fence three{'`', 3};
    EXPECT_TRUE(container::fence_closes("```", three));
    EXPECT_TRUE(container::fence_closes("   ````  ", three));
    EXPECT_FALSE(container::fence_closes("    ```", three));
    EXPECT_FALSE(container::fence_closes("``", three));
    EXPECT_FALSE(container::fence_closes("``` js", three));
    EXPECT_FALSE(container::fence_closes("~~~", three));
}

TEST(TextViewContainerLines, StripContainersRemovesQuoteAndListMarkers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"> > text", "text"},   {"- item", "item"},      {"  * + x", "x"},       {"1. one", "one"},
        {"12) twelve", "twelve"}, {"1234567890. x", "1234567890. x"}, {"-", "-"}, {"1.", "1."},
        {"-x", "-x"},           {"> - 3. ```", "```"},   {"   ", ""},           {"\t>\ta", "a"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(container::strip_containers(line), expected) << line;
}

TEST(TextViewContainerDirective, ReadsNameLabelAndAttributes) {
    struct DirectiveCase {
        std::string line;
        bool is_directive;
        std::string name = {};
        std::string attributes = {};
        size_t colons = 0;
        std::optional<std::string> label = {};
    };
    const std::vector<DirectiveCase> cases = {
        {":::note", true, "note", "", 3},
        {"::: tip[Read this]{#x .wide}", true, "tip", "#x .wide", 3, "Read this"},
        {"::::details{open}", true, "details", "open", 4},
        {"   :::a-b_1  ", true, "a-b_1", "", 3},
        {"    :::note", false},
        {"::note", false},
        {":::note extra", false},
        {":::note [x]", false},
        {":::note[x", false},
        {":::note{x", false},
        {":::1note", false},
        {":::", false},
    };
    for (const auto& c : cases) {
        const auto d = container::directive(c.line);
        ASSERT_EQ(d.has_value(), c.is_directive) << c.line;
        if (!d) continue;
        EXPECT_EQ(d->name, c.name) << c.line;
        EXPECT_EQ(d->attributes, c.attributes) << c.line;
        EXPECT_EQ(d->colons, c.colons) << c.line;
        EXPECT_EQ(d->label ? std::optional<std::string>(std::string(*d->label)) : std::nullopt, c.label) << c.line;
    }
}

TEST(TextViewContainerDirective, AttributesReadIdsClassesAndValues) {
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(container::attributes("#intro .a .b open level=2 title='Read me'", std::nullopt),
              (Map{{"class", "a b"}, {"id", "intro"}, {"level", "2"}, {"open", ""}, {"title", "Read me"}}));
    EXPECT_EQ(container::attributes("k = \"v w\" = x # . k=last", std::string_view("L")),
              (Map{{"k", "last"}, {"label", "L"}}));
    EXPECT_EQ(container::attributes("t='open", std::nullopt), (Map{{"t", "open"}}));
    EXPECT_EQ(container::attributes("class=x .y", std::nullopt), (Map{{"class", "y"}}));
    EXPECT_EQ(container::attributes("", std::nullopt), Map{});
}

// A segment list written out: "md[a,b)" for Markdown ranges, "Name{k=v}(children)" for containers.
std::string segments_shown(std::string_view text, const std::vector<Segment>& segments) {
    std::string out;
    for (const Segment& s : segments) {
        if (!out.empty()) out += ' ';
        if (s.kind == Segment::Kind::Markdown) {
            out += "md\"" + std::string(text.substr(s.start, s.end - s.start)) + "\"";
            continue;
        }
        out += s.name + "{";
        bool first = true;
        for (const auto& [k, v] : s.attributes) {
            if (!first) out += ',';
            first = false;
            out += k + "=" + v;
        }
        out += "}(" + segments_shown(text, s.children) + ")";
    }
    return out;
}

std::string segments_of(std::string_view text, std::span<const container::Claim> claims) {
    const auto lines = container::lines(text);
    return segments_shown(text, container::segments(text, lines, 0, lines.size(), claims));
}

TEST(TextViewContainerSegments, CutsClaimedContainersOutOfTheText) {
    const std::vector<container::Claim> claims = {{"note", "Note"}, {"NOTE", "Second"}, {"tip", "Tip"}};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {":::NOTE{.warn}\ntext\n:::", "Note{class=warn}(md\"text\n\")"},
        {"before\n:::note\nin\n", "md\"before\n\" Note{}(md\"in\n\")"},
        {"::::: note\n:::tip\nx\n:::\n:::::\nafter", "Note{}(Tip{}(md\"x\n\")) md\"after\""},
        // The first `:::` is shorter than the nested `::::tip` but closes the container itself; the
        // nested directive inside it has no closing line left and runs to the container's end.
        {":::note\n::::tip\n:::\n::::\n:::", "Note{}(Tip{}()) md\"::::\n:::\""},
        {":::note extra\nx\n:::", "md\":::note extra\nx\n:::\""},
        {":::other\nx\n:::", "md\":::other\nx\n:::\""},
        {"```\n:::note\n```\n:::note[L]\ny\n:::", "md\"```\n:::note\n```\n\" Note{label=L}(md\"y\n\")"},
        {":::note\n```\n:::\n```\n:::\nz", "Note{}(md\"```\n:::\n```\n\") md\"z\""},
        {"> :::note\n> x", "md\"> :::note\n> x\""},
        {":::note\n\n:::", "Note{}()"},
        {":::note\n:::unclaimed\na\n:::\nb\n:::", "Note{}(md\":::unclaimed\na\n:::\nb\n\")"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(segments_of(text, claims), expected) << text;
}

TEST(TextViewContainerSegments, NestingPastTheCapIsReadAsText) {
    const std::vector<container::Claim> claims = {{"n", "N"}};
    const size_t levels = 10'000;
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += ":::n\n";
    text += "core\n";
    for (size_t i = 0; i < levels; ++i) text += ":::\n";
    const auto lines = container::lines(text);
    const auto segments = container::segments(text, lines, 0, lines.size(), claims);
    // Down the chain of single containers to the innermost.
    const std::vector<Segment>* level = &segments;
    size_t depth = 0;
    while (level->size() == 1 && (*level)[0].kind == Segment::Kind::Container) {
        level = &(*level)[0].children;
        ++depth;
    }
    EXPECT_EQ(depth, container::MAX_CONTAINER_DEPTH);
    ASSERT_EQ(level->size(), 1u);
    const Segment& inner = (*level)[0];
    ASSERT_EQ(inner.kind, Segment::Kind::Markdown);
    const std::string_view body(text.data() + inner.start, inner.end - inner.start);
    // The directives past the cap, the core and their closers are Markdown of the innermost.
    EXPECT_TRUE(body.starts_with(":::n\n")) << body.substr(0, 20);
    EXPECT_NE(body.find("core\n"), std::string_view::npos);
    EXPECT_EQ(inner.start, (container::MAX_CONTAINER_DEPTH) * 5);
}

TEST(TextViewContainerSegments, ExtensionsClaimByTheirContainerAndNameTheBlock) {
    using extension::MarkdownExtension;
    std::vector<MarkdownExtension> extensions(3);
    extensions[0].name = "Pattern only";
    extensions[0].pattern = "x+";
    extensions[1].name = "Callout";
    extensions[1].container = "NOTE";
    extensions[2].name = "Later";
    extensions[2].container = "note";
    const std::string text = "a\n:::note{#n .c}\nbody\n:::\nz";
    const auto lines = container::lines(text);
    const auto segments = container::segments(text, lines, 0, lines.size(), extensions);
    EXPECT_EQ(segments_shown(text, segments), "md\"a\n\" Callout{class=c,id=n}(md\"body\n\") md\"z\"");
    // The container becomes a custom block carrying the children the caller read from its segments.
    std::vector<document::Block> children;
    children.emplace_back(document::Block::Paragraph{{document::Inline(document::Inline::Text{"body"})}});
    const document::Block block = container::custom_block(segments[1], children);
    const auto* node = block.get_if<document::CustomNode>();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->name, "Callout");
    EXPECT_EQ(node->attributes, (std::map<std::string, std::string>{{"class", "c"}, {"id", "n"}}));
    EXPECT_EQ(node->children, children);
    EXPECT_TRUE(node->text.empty());
    EXPECT_TRUE(node->content.empty());
    EXPECT_TRUE(node->data.is_null());
    // Without any claim the lines are one Markdown segment.
    const std::vector<MarkdownExtension> none(1);
    EXPECT_EQ(segments_shown(text, container::segments(text, lines, 0, lines.size(), none)), "md\"" + text + "\"");
}

struct LatexCase {
    std::string text;
    std::optional<std::string> expected;  // nothing: unchanged
};

TEST(TextViewLatexPass, RewritesDelimitersIntoDollarMath) {
    const std::vector<LatexCase> cases = {
        {"\\[\nx^2\n\\]", "$$\nx^2\n$$"},
        {"\\[\nx^2\n\\]\nafter", "$$\nx^2\n$$\nafter"},
        {"> \\[\n> a=b\n> \\]", "> $$\n> a=b\n> $$"},
        {"- \\[ x \\]", "- $$\n  x\n  $$"},
        {"see \\(a+b\\) and \\[1\\]", "see $$a+b$$ and \\[1\\]"},
        {"`\\(x\\)`", std::nullopt},
        {"`a \\(x\\)", std::nullopt},
        {"\\(price: $5\\)", std::nullopt},
        {"```\n\\[x\\]\n```", std::nullopt},
        {"\\[a\\] b", "$$a$$ b"},
        {"\\[1\\]\\[2\\]", std::nullopt},
        {"\\[x\\]\\[y\\]", std::nullopt},
        {"\\( \\)", std::nullopt},
        {"\\(a\n\nb\\)", std::nullopt},
        {"\\(a\nb\\)", "$$a\nb$$"},
        {"\\[\\alpha\\]", "$$\n\\alpha\n$$"},
        {"\\[\na\n\nb\n\\]", "\\[\na\n\nb\n\\]"},
        {"\\[\na", std::nullopt},
        {"x \\(a\\)\n\ny \\(b\\)", "x $$a$$\n\ny $$b$$"},
        {"\\[中文\\]", std::nullopt},
        {"\\[\\text{中}\\]", "$$\n\\text{中}\n$$"},
        {"\\\\(a\\)", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto out = latex::rewrite(c.text);
        if (!c.expected || *c.expected == c.text) {
            EXPECT_FALSE(out.has_value()) << c.text << " -> " << out.value_or("");
        } else {
            ASSERT_TRUE(out.has_value()) << c.text;
            EXPECT_EQ(*out, *c.expected) << c.text;
        }
    }
}

TEST(TextViewLatexPass, CitationsAreNotFormulas) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1", false},      {"1, 2", false},  {"2-4", false},  {"^3", false},    {" 1 ", false},
        {"1、2", false},   {"x", true},      {"a+b", true},   {"^", true},      {"", true},
        {"中文", false},   {"x_1", true},    {"\\中", true},  {"a=中", true},   {"1a", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(latex::is_formula(text), expected) << text;
}

}  // namespace
}  // namespace kiv_base::text_view::markdown
