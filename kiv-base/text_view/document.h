#pragma once
// The text document: the value the Markdown and HTML readers produce, the text view renders and
// scripts hand over or get back as a JSON object. Every record is a plain value tree: a node owns
// its children outright (no sharing, no parent link, no identity), a copy is deep and equality is
// structural, field by field, with no tolerance. That equality is what lets the text view keep a
// rendered row whose block did not change.
//
// The JSON form (written by `to_json`, read strictly by `from_json`) is internally tagged by
// "type"; the reader also takes integer tags and array forms and reports its first failure as one
// message. Neither the reader nor the writer goes deeper than `max_depth` levels of nodes: a deeper
// value is refused with "nested deeper than 256 levels", so a hostile document never reaches the
// recursive walks of the model.

#include "kiv-core/element/json.h"

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::element::js {
struct JsIn;
class JsHost;
class JsOwned;
}  // namespace kiv_core::element::js
namespace kiv_core::element::value {
class PropError;
}

namespace kiv_base::text_view::document {

using Json = kiv_core::element::Json;

// The deepest nesting of nodes that crosses JSON or the script boundary: a node of the document's
// own lists is at level 1, its children at level 2, and so on (a list item's blocks and a table
// cell's inlines are one level below their list or table; each array or object level of a custom
// node's data counts as one more level).
inline constexpr size_t max_depth = 256;
// The message of a value nested deeper than `max_depth`.
inline constexpr std::string_view too_deep_message = "nested deeper than 256 levels";

struct Block;
struct Inline;

// A kind held behind a pointer so that the large, rare kinds do not widen every node of a variant:
// a value like the kind itself (copies are deep, equality compares the kinds), never empty except
// after being moved from. The nodes' `get_if` and `visit` look through it, so callers see the kind.
template <class T>
class Boxed {
public:
    Boxed() : value_(std::make_unique<T>()) {}
    Boxed(const T& value) : value_(std::make_unique<T>(value)) {}
    Boxed(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    T* get() { return value_.get(); }
    const T* get() const { return value_.get(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
        return *a.value_ == *b.value_;
    }

private:
    std::unique_ptr<T> value_;
};

namespace detail {
template <class T>
inline constexpr bool document_is_boxed = false;
template <class T>
inline constexpr bool document_is_boxed<Boxed<T>> = true;

template <class T>
T& document_unbox(T& value) {
    return value;
}
template <class T>
T& document_unbox(Boxed<T>& value) {
    return *value;
}
template <class T>
const T& document_unbox(const Boxed<T>& value) {
    return *value;
}

// The alternative of `Kind` that holds a `T`: `T` itself or its box.
template <class T, class Kind>
struct document_alternative;
template <class T, class... Ts>
struct document_alternative<T, std::variant<Ts...>> {
    static constexpr bool boxed = (std::is_same_v<Boxed<T>, Ts> || ...);
    using type = std::conditional_t<boxed, Boxed<T>, T>;
};

template <class T, class Kind>
auto* document_get_if(Kind& kind) {
    using Stored = typename document_alternative<T, std::remove_const_t<Kind>>::type;
    auto* stored = std::get_if<Stored>(&kind);
    if constexpr (document_is_boxed<Stored>) {
        return stored ? stored->get() : nullptr;
    } else {
        return stored;
    }
}

// The unboxing step names its result type (what `f` gives for the first kind) instead of deducing
// it. std::visit works out its own result type in an unevaluated context, and a step whose return
// type had to be deduced there was instantiated there along with the visitor's body (a lambda is a
// local class, instantiated as soon as the step that calls it is): clang then emitted the vtables
// that body used (the render values and the control blocks of their make_shared) without their
// virtual members, leaving them undefined at link time.
template <class F, class Kind>
decltype(auto) document_visit(F&& f, Kind& kind) {
    using Result = decltype(f(document_unbox(std::get<0>(kind))));
    return std::visit([&f](auto& stored) -> Result { return f(document_unbox(stored)); }, kind);
}
}  // namespace detail

enum class ColumnAlign : uint8_t { None, Left, Center, Right };
enum class Alert : uint8_t { Note, Tip, Important, Warning, Caution };

// The kinds' tags in their order: a kind's index is its position.
std::span<const std::string_view> block_tags();
std::span<const std::string_view> inline_tags();

std::string_view align_name(ColumnAlign align);
std::string_view alert_name(Alert alert);

// A width or height of an image: points, or a percentage stored as a fraction (50% is 0.5).
struct ImageLength {
    enum class Unit : uint8_t { Points, Percent };
    Unit unit = Unit::Points;
    float value = 0;

    static ImageLength points(float value) { return {Unit::Points, value}; }
    static ImageLength percent(float fraction) { return {Unit::Percent, fraction}; }
    // "12", "12.5px", " 50 % ": finite and not negative, or nothing.
    static std::optional<ImageLength> parse(std::string_view text);
    // The text a percentage is written as: the shortest fixed-point text of the fraction times 100
    // that reads back as the same fraction, then "%" (0.5 gives "50%").
    std::string percent_text() const;

    bool operator==(const ImageLength&) const = default;
};

struct Image {
    std::string src;
    std::string alt;
    std::optional<std::string> title;
    std::optional<ImageLength> width;
    std::optional<ImageLength> height;

    // The script object of the JSON form (its members without "type").
    static tl::expected<kiv_core::element::js::JsOwned, std::string> to_js(const Image& value,
                                                                          const kiv_core::element::js::JsHost& host);

    bool operator==(const Image&) const = default;
};

// A node of an extension kind, in block and inline positions alike; told apart by `name` alone.
struct CustomNode {
    std::string name;
    std::map<std::string, std::string> attributes;  // sorted by key, bytewise
    std::string text;                               // the plain-text fallback
    Json data;                                      // null: no data
    std::vector<Block> children;
    std::vector<Inline> content;

    CustomNode();
    explicit CustomNode(std::string name);
    CustomNode(const CustomNode&);
    CustomNode(CustomNode&&) noexcept;
    CustomNode& operator=(const CustomNode&);
    CustomNode& operator=(CustomNode&&) noexcept;
    ~CustomNode();

    // The node with the attribute set (a later value for the same key replaces the earlier one).
    static CustomNode with_attribute(CustomNode node, std::string_view key, std::string_view value);
    static CustomNode with_attribute(CustomNode node, std::string_view key, const std::string& value);
    static CustomNode with_attribute(CustomNode node, std::string_view key, const char* value);

    // Appends the content's text, else the children's joined by "\n\n", else `text`.
    void write_text(std::string& out) const;

    // The script object of the JSON form (its members without "type").
    static tl::expected<kiv_core::element::js::JsOwned, std::string> to_js(const CustomNode& value,
                                                                          const kiv_core::element::js::JsHost& host);

    bool operator==(const CustomNode& other) const;
};

struct TableCell {
    std::vector<Inline> content;
    std::optional<uint32_t> colspan;  // absent, 0 and 1 all mean one column

    TableCell();
    TableCell(std::vector<Inline> content, std::optional<uint32_t> colspan = std::nullopt);
    TableCell(const TableCell&);
    TableCell(TableCell&&) noexcept;
    TableCell& operator=(const TableCell&);
    TableCell& operator=(TableCell&&) noexcept;
    ~TableCell();

    // The columns the cell spans: its colspan, or 1 below 2.
    uint32_t span() const { return colspan && *colspan > 1 ? *colspan : 1; }
    bool operator==(const TableCell& other) const;
};

struct Table {
    std::vector<ColumnAlign> align;
    std::vector<TableCell> head;
    std::vector<std::vector<TableCell>> rows;

    // The widest of the head's and each row's span sums and of the alignment list.
    size_t columns() const;
    // The script object of the JSON form (its members without "type").
    static tl::expected<kiv_core::element::js::JsOwned, std::string> to_js(const Table& value,
                                                                          const kiv_core::element::js::JsHost& host);

    bool operator==(const Table&) const = default;
};

struct CodeBlock {
    std::optional<std::string> language;
    std::optional<std::string> meta;
    std::string code;

    // The script object of the JSON form (its members without "type").
    static tl::expected<kiv_core::element::js::JsOwned, std::string> to_js(const CodeBlock& value,
                                                                          const kiv_core::element::js::JsHost& host);

    bool operator==(const CodeBlock&) const = default;
};

struct ListItem {
    std::optional<bool> checked;  // present for a task item
    std::vector<Block> children;

    ListItem();
    ListItem(std::optional<bool> checked, std::vector<Block> children);
    ListItem(const ListItem&);
    ListItem(ListItem&&) noexcept;
    ListItem& operator=(const ListItem&);
    ListItem& operator=(ListItem&&) noexcept;
    ~ListItem();

    bool operator==(const ListItem& other) const;
};

// An inline node: one of 17 kinds, in this order (the order is the kind's index in JSON).
struct Inline {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Strong {
        std::vector<Inline> content;
        bool operator==(const Strong&) const;
    };
    struct Emphasis {
        std::vector<Inline> content;
        bool operator==(const Emphasis&) const;
    };
    struct Strikethrough {
        std::vector<Inline> content;
        bool operator==(const Strikethrough&) const;
    };
    struct Underline {
        std::vector<Inline> content;
        bool operator==(const Underline&) const;
    };
    struct Highlight {
        std::vector<Inline> content;
        std::optional<std::string> color;
        bool operator==(const Highlight&) const;
    };
    struct Superscript {
        std::vector<Inline> content;
        bool operator==(const Superscript&) const;
    };
    struct Small {
        std::vector<Inline> content;
        bool operator==(const Small&) const;
    };
    struct Subscript {
        std::vector<Inline> content;
        bool operator==(const Subscript&) const;
    };
    struct Code {
        std::string code;
        bool operator==(const Code&) const = default;
    };
    struct Keyboard {
        std::string text;
        bool operator==(const Keyboard&) const = default;
    };
    struct Link {
        std::string url;
        std::optional<std::string> title;
        std::vector<Inline> content;
        bool operator==(const Link&) const;
    };
    struct Math {
        std::string tex;
        bool operator==(const Math&) const = default;
    };
    struct Break {
        bool operator==(const Break&) const = default;
    };
    struct FootnoteReference {
        std::string label;
        uint32_t index = 0;
        bool operator==(const FootnoteReference&) const = default;
    };

    // The rare kinds wider than a text are boxed (see `Boxed`); `get_if` and `visit` see through the box.
    using Kind = std::variant<Text, Strong, Emphasis, Strikethrough, Underline, Boxed<Highlight>, Superscript, Small,
                              Subscript, Code, Keyboard, Boxed<Link>, Boxed<Image>, Math, Break,
                              Boxed<FootnoteReference>, Boxed<CustomNode>>;
    static constexpr size_t kind_count = 17;

    Kind kind;

    Inline();
    template <class T>
        requires std::is_constructible_v<Kind, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Inline>)
    Inline(T&& value) : kind(std::forward<T>(value)) {}
    Inline(const Inline&);
    Inline(Inline&&) noexcept;
    Inline& operator=(const Inline&);
    Inline& operator=(Inline&&) noexcept;
    ~Inline();

    // The kind's tag ("text", "footnoteReference", "custom", ...).
    std::string_view tag() const;
    // The node's kind as a `T`, or null when it is another kind.
    template <class T>
    const T* get_if() const {
        return detail::document_get_if<T>(kind);
    }
    template <class T>
    T* get_if() {
        return detail::document_get_if<T>(kind);
    }
    // Calls `f` with the kind itself (a boxed kind unboxed); what `std::visit` on `kind` would be.
    template <class F>
    decltype(auto) visit(F&& f) const {
        return detail::document_visit(f, kind);
    }
    template <class F>
    decltype(auto) visit(F&& f) {
        return detail::document_visit(f, kind);
    }

    bool operator==(const Inline& other) const;
};

// A block: one of ten kinds, in this order (the order is the kind's index in JSON).
struct Block {
    struct Paragraph {
        std::vector<Inline> content;
        bool operator==(const Paragraph&) const;
    };
    struct Heading {
        uint8_t level = 1;
        std::vector<Inline> content;
        std::optional<std::string> anchor;
        bool operator==(const Heading&) const;
    };
    struct Blockquote {
        std::vector<Block> children;
        std::optional<Alert> alert;
        bool operator==(const Blockquote&) const;
    };
    struct List {
        bool ordered = false;
        uint32_t start = 1;
        bool loose = false;
        std::vector<ListItem> items;
        bool operator==(const List&) const;
    };
    struct Math {
        std::string tex;
        bool operator==(const Math&) const = default;
    };
    struct Rule {
        bool operator==(const Rule&) const = default;
    };
    struct Details {
        bool open = false;
        std::vector<Inline> summary;
        std::vector<Block> children;
        bool operator==(const Details&) const;
    };

    // The kinds wider than a heading are boxed (see `Boxed`); `get_if` and `visit` see through the box.
    using Kind = std::variant<Paragraph, Heading, Blockquote, List, Boxed<CodeBlock>, Math, Boxed<Table>, Rule, Details,
                              Boxed<CustomNode>>;
    static constexpr size_t kind_count = 10;

    Kind kind;

    Block();
    template <class T>
        requires std::is_constructible_v<Kind, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Block>)
    Block(T&& value) : kind(std::forward<T>(value)) {}
    Block(const Block&);
    Block(Block&&) noexcept;
    Block& operator=(const Block&);
    Block& operator=(Block&&) noexcept;
    ~Block();

    // The kind's tag ("paragraph", "codeBlock", ...).
    std::string_view tag() const;
    // The tag, or a custom block's name: what the text view keys rendered rows by.
    std::string_view kind_name() const;
    // Appends the block's plain text.
    void write_text(std::string& out) const;
    // The node's kind as a `T`, or null when it is another kind.
    template <class T>
    const T* get_if() const {
        return detail::document_get_if<T>(kind);
    }
    template <class T>
    T* get_if() {
        return detail::document_get_if<T>(kind);
    }
    // Calls `f` with the kind itself (a boxed kind unboxed); what `std::visit` on `kind` would be.
    template <class F>
    decltype(auto) visit(F&& f) const {
        return detail::document_visit(f, kind);
    }
    template <class F>
    decltype(auto) visit(F&& f) {
        return detail::document_visit(f, kind);
    }

    bool operator==(const Block& other) const;
};

struct Footnote {
    std::string label;
    uint32_t index = 0;
    std::vector<Block> children;

    bool operator==(const Footnote&) const = default;
};

struct Document {
    std::vector<Block> blocks;
    std::vector<Footnote> footnotes;

    // The blocks, then the footnotes' blocks, with a blank line before each but the first written.
    std::string plain_text() const;

    // The document of a script value: its JSON form read strictly; a reading failure is
    // "TextViewDocument: " and the reader's message, a conversion failure the host's own.
    static tl::expected<Document, kiv_core::element::value::PropError> from_js(kiv_core::element::js::JsIn value);
    // The script object of the JSON form.
    static tl::expected<kiv_core::element::js::JsOwned, std::string> to_js(const Document& document,
                                                                          const kiv_core::element::js::JsHost& host);

    bool operator==(const Document&) const = default;
};

// Appends the plain text of a list of inlines.
void inline_text(const std::vector<Inline>& inlines, std::string& out);

// The JSON writer. Writing fails only for a value nested deeper than `max_depth`, with
// "TextViewDocument: nested deeper than 256 levels".
using Written = tl::expected<Json, std::string>;
Written to_json(const Document& document);
Written to_json(const Block& block);
Written to_json(const Inline& inline_);
Written to_json(const Footnote& footnote);
// The standalone forms handed to render callbacks: the record's members without "type".
Json to_json(const CodeBlock& code);
Written to_json(const Table& table);
Json to_json(const Image& image);
Written to_json(const CustomNode& node);

// The strict reader: the whole document or the first failure's message (no position, no path).
tl::expected<Document, std::string> from_json(const Json& value);

}  // namespace kiv_base::text_view::document
