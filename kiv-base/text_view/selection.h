#pragma once
// The text view's selection and its export. The host's text selection reports a string, an
// optional start offset and bounds; the view keeps the last one (`Reported`) and raises it as
// "selectionChange". An export finds the selected string in the plain text of the document
// (`locate`, by the non-white-space characters), cuts the document's blocks down to that range
// (`Cut`) and writes the cut as plain text, Markdown or HTML.

#include "kiv-base/text_view/document.h"

#include "kiv-core/element/events/events.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::text_view::selection {

using document::Block;
using document::Document;
using document::Inline;
using kiv_core::element::SharedString;
using kiv_core::element::value::Decoded;
using Rect = kiv_core::element::events::Rect;

enum class TextSelectionFormat : uint8_t { Plain = 0, Markdown = 1, Html = 2 };

struct TextSelectionOptions {
    TextSelectionFormat format = TextSelectionFormat::Plain;
    // An object whose optional "format" is "plain", "markdown" or "html".
    static Decoded<TextSelectionOptions> from_js(kiv_core::element::js::JsIn value);
};

Decoded<TextSelectionFormat> format_from_js(kiv_core::element::js::JsIn value);

// The last selection a view saw: its text (empty until the first) and the start offset in UTF-16
// code units, as the host reports it.
struct Reported {
    std::string text;
    std::optional<uint32_t> start;
};

// The cell the view's listener writes and the method reads, on the engine thread.
struct ReportedCell {
    Reported value;
};

// The "selectionChange" payload: {text, start, bounds, pageBounds}, absent values null.
struct TextViewSelectionEvent {
    SharedString text;
    std::optional<uint32_t> start;
    std::optional<Rect> bounds;
    std::optional<Rect> page_bounds;

    bool operator==(const TextViewSelectionEvent&) const = default;
};

// The text the export may hand back whole: the view's Markdown or HTML source.
struct Source {
    enum class Kind : uint8_t { Markdown, Html };
    std::string text;
    Kind kind = Kind::Markdown;
};

// The selection written in the format.
std::string selected(const Document& document, const std::optional<Source>& source, const Reported& reported,
                     TextSelectionFormat format);

// Byte ranges of a plain text, in order.
using Ranges = std::vector<std::pair<size_t, size_t>>;

// The byte range in `plain` of the characters of `text`, white space, U+FFFC and square brackets
// aside, found in
// one pass over all matches: the first, or with a hint the one whose start lies nearest to it (in
// UTF-16 code units before it), the earlier of two as near. The `unseen` ranges of `plain` (what
// the view draws instead of showing it as text) are passed over, as the host's text lacks them.
std::optional<std::pair<size_t, size_t>> locate(std::string_view plain, std::string_view text,
                                                std::optional<uint32_t> hint, const Ranges& unseen = {});

// The ranges of the document's plain text that its view draws rather than shows as text: formulas
// (inline and on their own) and images.
Ranges unseen_ranges(const Document& document);

// One cutting pass over the plain text: how far it got, and the selected byte range.
struct Cut {
    size_t pos = 0;
    size_t start = 0;
    size_t end = 0;
    // When set, the pass notes the unseen ranges it walks over here.
    Ranges* unseen = nullptr;

    std::optional<std::string> take(std::string_view text);
    std::optional<Block> block(const Block& block);
    std::vector<Block> blocks(const std::vector<Block>& blocks, size_t step);
    std::vector<Inline> inlines(const std::vector<Inline>& inlines);

private:
    bool whole(size_t length);
};

std::string escape(std::string_view text);
std::string escape_markdown(std::string_view text);
std::string md_url(std::string_view url);
void md_blocks(const std::vector<Block>& blocks, std::string_view prefix, std::string& out);
void md_block(const Block& block, std::string_view prefix, std::string& out);
void md_inlines(const std::vector<Inline>& inlines, std::string& out);
void html_blocks(const std::vector<Block>& blocks, std::string& out);
void html_block(const Block& block, std::string& out);
void html_inlines(const std::vector<Inline>& inlines, std::string& out);

}  // namespace kiv_base::text_view::selection

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::text_view::selection::TextSelectionOptions> {
    static Decoded<kiv_base::text_view::selection::TextSelectionOptions> from_js(JsIn v) {
        return kiv_base::text_view::selection::TextSelectionOptions::from_js(v);
    }
};

}  // namespace kiv_core::element::value
