// The formats at hostile sizes: a million nested HTML levels read into a valid document that keeps
// the text around them, and ten megabytes of Markdown or plain text read whole, every block and
// character kept.

#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/rich_editor/formats/markdown.h"
#include "kiv-base/rich_editor/formats/text.h"
#include "kiv-base/tests/rich_editor/rich_format_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace rich_format_test;
using namespace kiv_base::rich_editor::formats;

std::string bounds_repeat(std::string_view unit, size_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// A million levels of block or inline elements, closed again, between two paragraphs: the elements
// that nest too deep are left out but not their text, the document checks, and the paragraphs
// around the nesting are there.
TEST(RichFormatBounds, AMillionNestedLevels) {
    constexpr size_t kLevels = 1'000'000;
    auto parser = html::DomParser::from_schema(rich_format_schema());
    const struct {
        const char* open;
        const char* close;
    } rows[] = {{"<div>", "</div>"}, {"<ol>", "</ol>"}, {"<b>", "</b>"}};
    for (const auto& row : rows) {
        const std::string html = "<p>before</p>" + bounds_repeat(row.open, kLevels) + "deep" +
                                 bounds_repeat(row.close, kLevels) + "<p>after</p>";
        ASSERT_LT(html.size(), kHtmlMaxBytes) << row.open;
        auto doc = parser.parse(html);
        ASSERT_TRUE(doc.ok()) << row.open;
        EXPECT_TRUE(doc.value().check().ok()) << row.open;
        const Node& d = doc.value();
        ASSERT_GE(d.child_count(), 2u) << row.open;
        EXPECT_EQ(d.child(0).text_form(), R"(paragraph("before"))") << row.open;
        EXPECT_EQ(d.child(d.child_count() - 1).text_form(), R"(paragraph("after"))") << row.open;
        // The text at the bottom of the nesting is kept, though its elements are too deep to be.
        EXPECT_EQ(d.text_content(), "beforedeepafter") << row.open;
    }
}

// Ten megabytes of Markdown: a heading, a paragraph with marks and a list item per section, every
// section read.
TEST(RichFormatBounds, TenMegabytesOfMarkdown) {
    const std::string section = "## Section\n\nSome **bold** and *it* text with `code`.\n\n- an item\n\n";
    const size_t sections = (size_t(10) << 20) / section.size() + 1;
    const std::string markdown = bounds_repeat(section, sections);
    ASSERT_GE(markdown.size(), size_t(10) << 20);
    auto doc = markdown::MarkdownFormat().parse(rich_format_schema(), markdown);
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    const Node& d = doc.value();
    // The list items of neighbouring sections are one list broken by the next heading: three
    // blocks per section.
    ASSERT_EQ(d.child_count(), 3 * sections);
    for (size_t i : {size_t(0), sections / 2, sections - 1}) {
        EXPECT_EQ(d.child(3 * i).text_form(), R"(heading("Section"))") << i;
        EXPECT_EQ(
            d.child(3 * i + 1).text_form(),
            R"(paragraph("Some ", bold("bold"), " and ", italic("it"), " text with ", code("code"), "."))")
            << i;
        EXPECT_EQ(d.child(3 * i + 2).text_form(), R"(bulletList(listItem(paragraph("an item"))))") << i;
    }
}

// Ten megabytes of plain text in lines: one paragraph per line, the text written back unchanged.
TEST(RichFormatBounds, TenMegabytesOfText) {
    std::string lines;
    size_t count = 0;
    while (lines.size() < (size_t(10) << 20)) lines += "line " + std::to_string(count++) + " of plain text\n";
    auto doc = text::PlainTextFormat().parse(rich_format_schema(), lines);
    ASSERT_TRUE(doc.ok());
    // The last line feed ends the last line: an empty paragraph after it.
    ASSERT_EQ(doc.value().child_count(), count + 1);
    EXPECT_EQ(doc.value().child(count - 1).text_form(),
              "paragraph(\"line " + std::to_string(count - 1) + " of plain text\")");
    EXPECT_EQ(text::fragment_text(doc.value().content()), lines);
}

}  // namespace
