// Links given as JSON, in a script on the application stage: content given to `createRichEditor`
// and `setContent` with JSON with a link to a script address read as the link's text alone (the
// document's JSON holds no link), and HTML and Markdown write no such link; links to ordinary
// addresses stay.

#include "kiv-base/tests/rich_editor/js_support.h"

#include <string>
#include <vector>

namespace {

using rich_js::Lines;

constexpr std::string_view LINK_EXPORT_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const linked = (href) => ({ type: "doc", content: [{ type: "paragraph", content: [
  { type: "text", text: "j", marks: [{ type: "link", attrs: { href } }] }] }] });
const hrefs = ["javascript:alert(1)", "JavaScript:alert(1)", " javascript:alert(1)", "java\tscript:alert(1)",
  "vbscript:msgbox(1)", "data:text/html,<b>x</b>", "https://example.com/a", "/relative"];
const kept = createRichEditor({ content: "x" });
for (const href of hrefs) {
  const made = createRichEditor({ content: linked(href) });
  log(JSON.stringify(href), "content", made.getHTML(), made.getMarkdown().trim());
  kept.setContent(linked(href));
  log(JSON.stringify(href), "setContent", kept.getHTML(), kept.getMarkdown().trim());
  log(JSON.stringify(href), "json", JSON.stringify(kept.getJSON().content[0].content[0].marks || []));
}
// A link mark made by a command, not from JSON, is written as its text too.
kept.setContent("plain");
trying("set a script link", () => [kept.run({ command: "selectAll" }),
  kept.run({ command: "setMark", name: "link", attrs: { href: "javascript:alert(1)" } })]);
trying("written", () => [kept.getHTML(), kept.getMarkdown().trim()]);
log("done");
)js";

TEST(RichJsLinkExport, ALinkToAScriptAddressGivenAsJsonIsWrittenAsItsText) {
    struct Row {
        const char* href;  // as the script logs it
        bool kept;
    };
    const Row rows[] = {
        {R"x("javascript:alert(1)")x", false},   {R"x("JavaScript:alert(1)")x", false},     {R"x(" javascript:alert(1)")x", false},
        {R"x("java\tscript:alert(1)")x", false}, {R"x("vbscript:msgbox(1)")x", false},      {R"x("data:text/html,<b>x</b>")x", false},
        {R"x("https://example.com/a")x", true},  {R"x("/relative")x", true},
    };
    Lines expected;
    for (const Row& row : rows) {
        std::string href = kiv_core::element::Json::parse(row.href).get<std::string>();
        const std::string html = row.kept ? R"(<p><a href=")" + href + R"(" target="_blank" rel="noopener noreferrer nofollow">j</a></p>)"
                                          : "<p>j</p>";
        const std::string md = row.kept ? "[j](" + href + ")" : "j";
        const std::string marks = row.kept ? R"([{"type":"link","attrs":{"class":null,"href":)" + std::string(row.href) +
                                                 R"(,"rel":"noopener noreferrer nofollow","target":"_blank","title":null}}])"
                                           : "[]";
        expected.push_back(std::string(row.href) + " content " + html + " " + md);
        expected.push_back(std::string(row.href) + " setContent " + html + " " + md);
        expected.push_back(std::string(row.href) + " json " + marks);
    }
    expected.push_back("set a script link -> [true,true]");
    expected.push_back(R"(written -> ["<p>plain</p>","plain"])");
    expected.push_back("done");
    EXPECT_EQ(rich_js::run_bundle(LINK_EXPORT_BUNDLE, "done"), expected);
}

}  // namespace
