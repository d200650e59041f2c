// The text view's selection export: the selected string found in the document's plain text by its
// non-white-space characters (one linear pass, the match nearest the start hint), the document cut
// down to that range, and the cut written as Markdown or HTML; the fallbacks for text the document
// does not hold, and the whole-document shortcuts.

#include "kiv-base/text_view/selection.h"
#include "kiv-base/text_view/view_render.h"

#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kiv_base::text_view;
using selection::Reported;
using selection::TextSelectionFormat;

document::Document export_doc(const char* json) {
    auto read = document::from_json(kiv_core::element::Json::parse(json));
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
    return read ? *read : document::Document{};
}

// The reported text's export in Markdown and in HTML.
struct ExportCase {
    const char* name;
    const char* document;
    std::string selected;
    std::optional<uint32_t> start;
    std::string markdown;
    std::string html;
};

constexpr const char* EXPORT_LIST = R"({"blocks":[{"type":"list","ordered":true,"start":1,"loose":false,"items":[
  {"children":[{"type":"paragraph","content":[{"type":"text","text":"first item"}]}]},
  {"children":[{"type":"paragraph","content":[{"type":"text","text":"second item"}]}]},
  {"children":[{"type":"paragraph","content":[{"type":"text","text":"third item"}]}]},
  {"children":[{"type":"paragraph","content":[{"type":"text","text":"fourth item"}]}]}]}]})";

constexpr const char* EXPORT_TABLE = R"({"blocks":[{"type":"table","align":["left","right"],
  "head":[{"content":[{"type":"text","text":"Name"}]},{"content":[{"type":"text","text":"Size"}]}],
  "rows":[[{"content":[{"type":"text","text":"alpha"}]},{"content":[{"type":"text","text":"1|2"}]}],
          [{"content":[{"type":"text","text":"beta"}]},{"content":[{"type":"text","text":"30"}]}],
          [{"content":[{"type":"text","text":"gamma"}]},{"content":[{"type":"text","text":"4"}]}]]}]})";

constexpr const char* EXPORT_QUOTE = R"({"blocks":[{"type":"blockquote","children":[{"type":"list","ordered":false,
  "start":1,"loose":true,"items":[
  {"checked":false,"children":[{"type":"paragraph","content":[{"type":"text","text":"open task"}]}]},
  {"checked":true,"children":[{"type":"paragraph","content":[{"type":"text","text":"done task"}]}]}]}]}]})";

constexpr const char* EXPORT_NOTES = R"({"blocks":[{"type":"paragraph","content":[{"type":"text","text":"Claim"},
  {"type":"footnoteReference","label":"src","index":1}]}],
  "footnotes":[{"label":"src","index":1,"children":[{"type":"paragraph","content":[{"type":"text","text":"The source."}]},
  {"type":"paragraph","content":[{"type":"text","text":"More."}]}]}]})";

constexpr const char* EXPORT_MARKS = R"({"blocks":[{"type":"paragraph","content":[{"type":"text","text":"a "},
  {"type":"strong","content":[{"type":"text","text":"bold"}]},{"type":"text","text":" word and "},
  {"type":"code","code":"x`y"},{"type":"text","text":" then "},
  {"type":"link","url":"https://e.com/a b","title":"T \"q\"","content":[{"type":"text","text":"site"}]}]},
  {"type":"rule"},
  {"type":"codeBlock","code":"x = ```\ny\n\n","language":"py"},
  {"type":"paragraph","content":[{"type":"text","text":"twice twice"}]}]})";

TEST(TextViewExport, CutsWriteMarkdownAndHtml) {
    const ExportCase cases[] = {
        {"an ordered-list range keeps its numbers", EXPORT_LIST, "cond item\nthird item\nfourth", std::nullopt,
         "2. cond item\n3. third item\n4. fourth",
         "<ol start=\"2\"><li>cond item</li><li>third item</li><li>fourth</li></ol>"},
        {"body cells keep their full head", EXPORT_TABLE, "pha\t1|2\nbe", std::nullopt,
         "| Name | Size |\n| :-- | --: |\n| pha | 1\\|2 |\n| be |  |",
         "<table><thead><tr><th align=\"left\">Name</th><th align=\"right\">Size</th></tr></thead><tbody>"
         "<tr><td align=\"left\">pha</td><td align=\"right\">1|2</td></tr><tr><td align=\"left\">be</td>"
         "<td align=\"right\"></td></tr></tbody></table>"},
        {"part of the head keeps the cut head", EXPORT_TABLE, "me\tSi", std::nullopt, "| me | Si |\n| :-- | --: |",
         "<table><thead><tr><th align=\"left\">me</th><th align=\"right\">Si</th></tr></thead></table>"},
        {"a loose task list in a quote keeps the quote markers", EXPORT_QUOTE, "task\ndone", std::nullopt,
         "> - [ ] task\n>\n> - [x] done",
         "<blockquote><ul><li><input type=\"checkbox\" disabled> task</li><li><input type=\"checkbox\" checked "
         "disabled> done</li></ul></blockquote>"},
        {"a range into a footnote exports its blocks plainly", EXPORT_NOTES, "[1] The source.", std::nullopt,
         "[^src]\n\nThe source.", "<p><sup><a href=\"#fn-src\">1</a></sup></p>\n<p>The source.</p>"},
        {"the middle of a bold word stays bold", EXPORT_MARKS, "ol", std::nullopt, "**ol**", "<p><strong>ol</strong></p>"},
        {"code spans, urls with spaces and titles", EXPORT_MARKS, "x`y then site", std::nullopt,
         "``x`y`` then [site](<https://e.com/a b> \"T \\\"q\\\"\")",
         "<p><code>x`y</code> then <a href=\"https://e.com/a b\" title=\"T &quot;q&quot;\">site</a></p>"},
        {"three backticks take a longer fence", EXPORT_MARKS, "x = ```\ny", std::nullopt, "````py\nx = ```\ny\n````",
         "<pre><code class=\"language-py\">x = ```\ny</code></pre>"},
        {"a rule strictly inside the range stays", EXPORT_MARKS, "site\n\nx =", std::nullopt,
         "[site](<https://e.com/a b> \"T \\\"q\\\"\")\n\n---\n\n```py\nx =\n```",
         "<p><a href=\"https://e.com/a b\" title=\"T &quot;q&quot;\">site</a></p>\n<hr>\n"
         "<pre><code class=\"language-py\">x =</code></pre>"},
        {"the hint picks the nearer of two matches", EXPORT_MARKS, "twice", uint32_t(60), "twice", "<p>twice</p>"},
        {"text the document lacks is escaped", EXPORT_MARKS, "no *such* <text>", std::nullopt,
         "no \\*such\\* \\<text\\>", "<p>no *such* &lt;text&gt;</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = export_doc(c.document);
        const Reported reported{c.selected, c.start};
        EXPECT_EQ(selection::selected(doc, std::nullopt, reported, TextSelectionFormat::Markdown), c.markdown);
        EXPECT_EQ(selection::selected(doc, std::nullopt, reported, TextSelectionFormat::Html), c.html);
        EXPECT_EQ(selection::selected(doc, std::nullopt, reported, TextSelectionFormat::Plain), c.selected);
    }
}

TEST(TextViewExport, WholeSelectionsGiveTheSourceOrTheWholeDocument) {
    const auto doc = export_doc(EXPORT_NOTES);
    const Reported all{doc.plain_text(), std::nullopt};
    const selection::Source markdown{"Claim[^src]\n\n[^src]: The source.\n\n    More.\n", selection::Source::Kind::Markdown};
    EXPECT_EQ(selection::selected(doc, markdown, all, TextSelectionFormat::Markdown), markdown.text);
    EXPECT_EQ(selection::selected(doc, markdown, all, TextSelectionFormat::Html),
              "<p>Claim<sup><a href=\"#fn-src\">1</a></sup></p><section class=\"footnotes\"><ol><li id=\"fn-src\">"
              "<p>The source.</p>\n<p>More.</p></li></ol></section>");
    EXPECT_EQ(selection::selected(doc, std::nullopt, all, TextSelectionFormat::Markdown),
              "Claim[^src]\n\n[^src]: The source.\n\n    More.");
    // White space differences and object replacement characters do not matter.
    const Reported spaced{"Claim  [1]\r\n\uFFFCThe source.\tMore.", std::nullopt};
    EXPECT_EQ(selection::selected(doc, markdown, spaced, TextSelectionFormat::Markdown), markdown.text);
    for (auto f : {TextSelectionFormat::Plain, TextSelectionFormat::Markdown, TextSelectionFormat::Html})
        EXPECT_EQ(selection::selected(doc, markdown, Reported{}, f), "");
}

TEST(TextViewExport, LocateFindsAllMatchesInOnePass) {
    struct LocateCase {
        std::string plain, text;
        std::optional<uint32_t> hint;
        std::optional<std::pair<size_t, size_t>> found;
    };
    const LocateCase cases[] = {
        {"ab ab ab", "ab", std::nullopt, std::make_pair(size_t(0), size_t(2))},
        {"ab ab ab", "ab", uint32_t(4), std::make_pair(size_t(3), size_t(5))},
        {"ab ab ab", "ab", uint32_t(7), std::make_pair(size_t(6), size_t(8))},
        {"aaaa", "aa", uint32_t(1), std::make_pair(size_t(1), size_t(3))},
        {"é😀x é😀x", "😀x", uint32_t(4), std::make_pair(size_t(10), size_t(15))},
        {"abc", "  \n", std::nullopt, std::nullopt},
        {"abc", "abcd", std::nullopt, std::nullopt},
        {"a b c", "abc", std::nullopt, std::make_pair(size_t(0), size_t(5))},
    };
    for (const auto& c : cases) EXPECT_EQ(selection::locate(c.plain, c.text, c.hint), c.found) << c.plain << "/" << c.text;
    // One repeated line: a 500 KB needle in a 1 MB haystack is found without comparing at every start.
    std::string plain;
    while (plain.size() < 1'000'000) plain += "the same line again\n";
    const std::string needle = plain.substr(200'000, 500'000);
    const auto found = selection::locate(plain, needle, uint32_t(400'000));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, 400'000u);
}

TEST(TextViewExport, OptionsAndFormatsDecode) {
    kiv_core::element::json_host::JsonHost host;
    auto in = [&](const char* json) { return kiv_core::element::JsIn{host, host.value(kiv_core::element::Json::parse(json))}; };
    EXPECT_EQ(selection::TextSelectionOptions::from_js(in("{}"))->format, TextSelectionFormat::Plain);
    EXPECT_EQ(selection::TextSelectionOptions::from_js(in(R"({"format":null})"))->format, TextSelectionFormat::Plain);
    EXPECT_EQ(selection::TextSelectionOptions::from_js(in(R"({"format":"html"})"))->format, TextSelectionFormat::Html);
    EXPECT_EQ(selection::TextSelectionOptions::from_js(in(R"({"format":"Markdown"})")).error().message(),
              R"(`format`: expected one of "plain" | "markdown" | "html", got "Markdown")");
    EXPECT_EQ(selection::TextSelectionOptions::from_js(in("[]")).error().message(), "expected an object, got []");
}

TEST(TextViewCellTable, FitColumnsLowersTheWidestFirst) {
    using kiv_base::text_view::view::fit_columns;
    struct FitCase {
        std::vector<uint32_t> natural;
        uint32_t available;
        std::vector<uint32_t> fitted;
    };
    const FitCase cases[] = {
        {{30, 10, 4}, 0, {30, 10, 4}},
        {{30, 10, 4}, 40, {16, 10, 4}},
        {{6, 6}, 3, {6, 6}},
        {{9, 9, 9}, 10 + 25, {8, 8, 9}},
        {{20, 8}, 1, {6, 6}},
        {{5, 5}, 100, {5, 5}},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_columns(c.natural, c.available), c.fitted);
    // A thousand columns of varied widths fit directly: the same result as lowering one cell a step.
    std::vector<uint32_t> wide(1000);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint32_t(6 + (i * 37) % 250);
    auto stepped = wide;
    const uint64_t budget = 20'000 - (3 * 1000 + 1);
    auto sum = [](const std::vector<uint32_t>& v) { uint64_t s = 0; for (auto w : v) s += w; return s; };
    while (sum(stepped) > budget) {
        size_t best = 0;
        for (size_t i = 1; i < stepped.size(); ++i) if (stepped[i] > stepped[best]) best = i;
        if (stepped[best] <= 6) break;
        --stepped[best];
    }
    EXPECT_EQ(fit_columns(wide, 20'000), stepped);
}

}  // namespace
