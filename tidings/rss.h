#pragma once
// The feed reader's own RSS reader: a substring reader over the document text, not an XML parser.
// It cuts the document into `item` elements and reads each item's fields from the child names that
// RSS 2.0, Atom and Dublin Core use, turning markup into plain text. It never fails: a document it
// cannot read gives fewer items. Only `item` elements are read, so an Atom document (whose entries
// are `entry` elements) gives none.

#include "kiv-core/element/shared_string.h"

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidings::rss {

// One text of an item, held once: every copy of the item, and each row that shows the text, holds
// the same block. An item's texts are made together, in one block (`parse_feed`). It compares with
// plain texts as a string does.
class ItemText : public kiv_core::element::SharedString {
public:
    using SharedString::SharedString;
    ItemText() = default;
    ItemText(SharedString text) noexcept : SharedString(std::move(text)) {}

    friend bool operator==(const ItemText& a, const ItemText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const ItemText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const ItemText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const ItemText& a, const char* b) noexcept { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const ItemText& text);
};

// The built-in feed an item was read from.
enum class Source : uint8_t { First = 0, Second = 1 };

// One entry of a feed, as the state and both shells show it.
struct FeedItem {
    ItemText id;  // guid or id; else the link; else the title. The key of the item lists.
    Source source = Source::First;
    ItemText title;  // never empty
    ItemText link;
    ItemText date;  // display form: "2024-05-07 08:09"
    ItemText author;
    ItemText summary;  // the first SUMMARY_CHARS characters of `content`, then "…" if longer
    ItemText content;  // the whole plain text of the body

    bool operator==(const FeedItem&) const = default;
};

// Characters (Unicode scalar values) of the body shown as an item's summary.
inline constexpr size_t SUMMARY_CHARS = 110;

// The items of the document in document order.
std::vector<FeedItem> parse_feed(std::string_view text, Source source);

// The byte position of the first `<` that starts a start tag of element `name` (followed by White_Space
// or `>`), case-sensitively.
std::optional<size_t> find_tag_start(std::string_view text, std::string_view name);

// The raw inner text of the first of `names`, in their order, whose element is present in `block` with
// a closing tag: trimmed, without a CDATA wrapper, entities left as they are. Empty when none is.
std::string tag(std::string_view block, std::initializer_list<std::string_view> names);

// The readable plain text of an HTML or XML fragment: script-like elements dropped, break and block
// ends as line feeds, tags stripped, references decoded, white space collapsed.
std::string plain(std::string_view fragment);

// The text with its character references (the few named ones feeds use, and numeric ones) replaced.
std::string decode_entities(std::string_view text);

// The display form of a feed date: ISO and RFC 822 dates as "YYYY-MM-DD hh:mm" in their own time
// zone, anything else cut to 24 characters.
std::string display_date(std::string_view date);

}  // namespace tidings::rss
