// The document records' value semantics, their plain text and the image length grammar.

#include "kiv-base/text_view/document.h"

#include "kiv-core/css/tokens.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kiv_base::text_view::document {

namespace {

constexpr std::array<std::string_view, Block::kind_count> document_block_tag_names = {
    "paragraph", "heading", "blockquote", "list", "codeBlock", "math", "table", "rule", "details", "custom"};
constexpr std::array<std::string_view, Inline::kind_count> document_inline_tag_names = {
    "text",  "strong", "emphasis", "strikethrough", "underline", "highlight",         "superscript", "small", "subscript",
    "code",  "keyboard", "link",   "image",         "math",      "break", "footnoteReference", "custom"};

// Unicode White_Space, as trimming takes it.
bool document_is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length in bytes of white space that ends `text` at its last character, or 0.
size_t document_trailing_space(std::string_view text) {
    if (text.empty()) return 0;
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    char32_t c = 0;
    const size_t width = text.size() - start;
    if (lead < 0x80 && width == 1) c = lead;
    else if ((lead & 0xE0) == 0xC0 && width == 2) c = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0 && width == 3) c = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0 && width == 4) c = lead & 0x07;
    else return 0;
    for (size_t i = start + 1; i < text.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return document_is_white_space(c) ? width : 0;
}

size_t document_leading_space(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t width = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (width == 0 || width > text.size()) return 0;
    char32_t c = width == 1 ? lead : width == 2 ? lead & 0x1F : width == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t i = 1; i < width; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return document_is_white_space(c) ? width : 0;
}

std::string_view document_trim_end(std::string_view text) {
    while (size_t n = document_trailing_space(text)) text.remove_suffix(n);
    return text;
}

std::string_view document_trim(std::string_view text) {
    while (size_t n = document_leading_space(text)) text.remove_prefix(n);
    return document_trim_end(text);
}


// A decimal number: an optional sign, digits with an optional fraction (at least one digit in
// all), an optional exponent; or inf, infinity or nan in any case. Read into `F` rounded to
// nearest; a magnitude past the range is infinite, one below it zero.
template <class F>
std::optional<F> document_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    constexpr F infinity = std::numeric_limits<F>::infinity();
    if (kiv_core::css::equals_ignore_ascii_case(text, "inf") || kiv_core::css::equals_ignore_ascii_case(text, "infinity"))
        return negative ? -infinity : infinity;
    if (kiv_core::css::equals_ignore_ascii_case(text, "nan")) return std::numeric_limits<F>::quiet_NaN();
    size_t i = 0, digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    bool exponent_up = true;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_up = text[i++] == '+';
        size_t exponent_digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent_digits;
        if (exponent_digits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    F value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Past the range either way: which way the exponent's sign tells, the digits being many.
        long double wide = 0;
        auto [wide_end, wide_error] = std::from_chars(text.data(), text.data() + text.size(), wide);
        (void)wide_end;
        if (wide_error == std::errc()) value = std::fabs(wide) > static_cast<long double>(std::numeric_limits<F>::max())
                                                   ? infinity
                                                   : static_cast<F>(wide);
        else value = exponent_up ? infinity : F(0);
    } else if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// A length's number: finite in single precision and not negative (negative zero is taken).
template <class F>
std::optional<F> document_length_number(std::string_view text) {
    auto number = document_number<F>(text);
    if (!number || !std::isfinite(*number) || *number < 0) return std::nullopt;
    if (std::fabs(*number) > static_cast<F>(std::numeric_limits<float>::max())) return std::nullopt;
    return number;
}

// Joins the plain text of blocks with a separator between consecutive ones.
void document_write_joined(const std::vector<Block>& blocks, std::string_view separator, std::string& out) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) out += separator;
        blocks[i].write_text(out);
    }
}

void document_write_row(const std::vector<TableCell>& row, std::string& out) {
    for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += '\t';
        inline_text(row[i].content, out);
    }
}

}  // namespace

std::span<const std::string_view> block_tags() { return document_block_tag_names; }
std::span<const std::string_view> inline_tags() { return document_inline_tag_names; }

std::string_view align_name(ColumnAlign align) {
    switch (align) {
    case ColumnAlign::None: return "none";
    case ColumnAlign::Left: return "left";
    case ColumnAlign::Center: return "center";
    case ColumnAlign::Right: return "right";
    }
    return "none";
}

std::string_view alert_name(Alert alert) {
    switch (alert) {
    case Alert::Note: return "note";
    case Alert::Tip: return "tip";
    case Alert::Important: return "important";
    case Alert::Warning: return "warning";
    case Alert::Caution: return "caution";
    }
    return "note";
}

// --- ImageLength ---

std::optional<ImageLength> ImageLength::parse(std::string_view text) {
    text = document_trim(text);
    if (text.empty()) return std::nullopt;
    if (text.back() == '%') {
        text.remove_suffix(1);
        // The percentage is read in double precision and rounded to single precision once, after
        // the division, so that every stored fraction has a text that reads back as itself.
        auto number = document_length_number<double>(document_trim_end(text));
        if (!number) return std::nullopt;
        return percent(static_cast<float>(*number / 100.0));
    }
    if (text.size() >= 2 && text.substr(text.size() - 2) == "px") {
        text.remove_suffix(2);
        text = document_trim_end(text);
    }
    auto number = document_length_number<float>(text);
    if (!number) return std::nullopt;
    return points(*number);
}

std::string ImageLength::percent_text() const {
    // The shortest fixed-point text, by decimals, that reads back as this very fraction; the
    // percentage's exact double form always does.
    const double hundred = static_cast<double>(value) * 100.0;
    char buffer[512];
    for (int decimals = 0; decimals <= 60; ++decimals) {
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, hundred, std::chars_format::fixed, decimals);
        if (error != std::errc()) break;
        std::string_view text(buffer, size_t(end - buffer));
        auto back = parse(std::string(text) + "%");
        if (back && back->unit == Unit::Percent && back->value == value) return std::string(text) + "%";
    }
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, hundred, std::chars_format::fixed);
    std::string out = error == std::errc() ? std::string(buffer, end) : std::string("0");
    return out + "%";
}

// --- special members, out of line where every record is complete ---

CustomNode::CustomNode() = default;
CustomNode::CustomNode(std::string name_) : name(std::move(name_)) {}
CustomNode::CustomNode(const CustomNode&) = default;
CustomNode::CustomNode(CustomNode&&) noexcept = default;
CustomNode& CustomNode::operator=(const CustomNode&) = default;
CustomNode& CustomNode::operator=(CustomNode&&) noexcept = default;
CustomNode::~CustomNode() = default;

TableCell::TableCell() = default;
TableCell::TableCell(std::vector<Inline> content_, std::optional<uint32_t> colspan_)
    : content(std::move(content_)), colspan(colspan_) {}
TableCell::TableCell(const TableCell&) = default;
TableCell::TableCell(TableCell&&) noexcept = default;
TableCell& TableCell::operator=(const TableCell&) = default;
TableCell& TableCell::operator=(TableCell&&) noexcept = default;
TableCell::~TableCell() = default;

ListItem::ListItem() = default;
ListItem::ListItem(std::optional<bool> checked_, std::vector<Block> children_)
    : checked(checked_), children(std::move(children_)) {}
ListItem::ListItem(const ListItem&) = default;
ListItem::ListItem(ListItem&&) noexcept = default;
ListItem& ListItem::operator=(const ListItem&) = default;
ListItem& ListItem::operator=(ListItem&&) noexcept = default;
ListItem::~ListItem() = default;

// A paragraph's inlines are one vector of nodes: a node is a text's string and the kind's index.
static_assert(sizeof(Inline) <= sizeof(std::string) + alignof(std::string),
              "an inline kind wider than a text is not boxed");

Inline::Inline() = default;
Inline::Inline(const Inline&) = default;
Inline::Inline(Inline&&) noexcept = default;
Inline& Inline::operator=(const Inline&) = default;
Inline& Inline::operator=(Inline&&) noexcept = default;
Inline::~Inline() = default;

Block::Block() = default;
Block::Block(const Block&) = default;
Block::Block(Block&&) noexcept = default;
Block& Block::operator=(const Block&) = default;
Block& Block::operator=(Block&&) noexcept = default;
Block::~Block() = default;

// --- equality ---

bool CustomNode::operator==(const CustomNode& o) const {
    return name == o.name && attributes == o.attributes && text == o.text &&
           kiv_core::element::json_equal(data, o.data) && children == o.children && content == o.content;
}
bool TableCell::operator==(const TableCell& o) const { return content == o.content && colspan == o.colspan; }
bool ListItem::operator==(const ListItem& o) const { return checked == o.checked && children == o.children; }

bool Inline::Strong::operator==(const Strong& o) const { return content == o.content; }
bool Inline::Emphasis::operator==(const Emphasis& o) const { return content == o.content; }
bool Inline::Strikethrough::operator==(const Strikethrough& o) const { return content == o.content; }
bool Inline::Underline::operator==(const Underline& o) const { return content == o.content; }
bool Inline::Highlight::operator==(const Highlight& o) const { return content == o.content && color == o.color; }
bool Inline::Superscript::operator==(const Superscript& o) const { return content == o.content; }
bool Inline::Small::operator==(const Small& o) const { return content == o.content; }
bool Inline::Subscript::operator==(const Subscript& o) const { return content == o.content; }
bool Inline::Link::operator==(const Link& o) const {
    return url == o.url && title == o.title && content == o.content;
}
bool Inline::operator==(const Inline& o) const { return kind == o.kind; }

bool Block::Paragraph::operator==(const Paragraph& o) const { return content == o.content; }
bool Block::Heading::operator==(const Heading& o) const {
    return level == o.level && content == o.content && anchor == o.anchor;
}
bool Block::Blockquote::operator==(const Blockquote& o) const { return children == o.children && alert == o.alert; }
bool Block::List::operator==(const List& o) const {
    return ordered == o.ordered && start == o.start && loose == o.loose && items == o.items;
}
bool Block::Details::operator==(const Details& o) const {
    return open == o.open && summary == o.summary && children == o.children;
}
bool Block::operator==(const Block& o) const { return kind == o.kind; }

// --- names ---

std::string_view Inline::tag() const { return document_inline_tag_names[kind.index()]; }
std::string_view Block::tag() const { return document_block_tag_names[kind.index()]; }
std::string_view Block::kind_name() const {
    if (const auto* custom = get_if<CustomNode>()) return custom->name;
    return tag();
}

// --- tables ---

size_t Table::columns() const {
    auto sum = [](const std::vector<TableCell>& row) {
        size_t total = 0;
        for (const TableCell& cell : row) total += cell.span();
        return total;
    };
    size_t widest = std::max(align.size(), sum(head));
    for (const auto& row : rows) widest = std::max(widest, sum(row));
    return widest;
}

// --- builders ---

CustomNode CustomNode::with_attribute(CustomNode node, std::string_view key, std::string_view value) {
    node.attributes.insert_or_assign(std::string(key), std::string(value));
    return node;
}
CustomNode CustomNode::with_attribute(CustomNode node, std::string_view key, const std::string& value) {
    return with_attribute(std::move(node), key, std::string_view(value));
}
CustomNode CustomNode::with_attribute(CustomNode node, std::string_view key, const char* value) {
    return with_attribute(std::move(node), key, std::string_view(value));
}

// --- plain text ---

void CustomNode::write_text(std::string& out) const {
    if (!content.empty()) {
        inline_text(content, out);
    } else if (!children.empty()) {
        document_write_joined(children, "\n\n", out);
    } else {
        out += text;
    }
}

void inline_text(const std::vector<Inline>& inlines, std::string& out) {
    for (const Inline& node : inlines) {
        node.visit(
            [&out](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Inline::Text> || std::is_same_v<T, Inline::Keyboard>) {
                    out += v.text;
                } else if constexpr (std::is_same_v<T, Inline::Code>) {
                    out += v.code;
                } else if constexpr (std::is_same_v<T, Inline::Math>) {
                    out += v.tex;
                } else if constexpr (std::is_same_v<T, Image>) {
                    out += v.alt;
                } else if constexpr (std::is_same_v<T, Inline::Break>) {
                    out += '\n';
                } else if constexpr (std::is_same_v<T, Inline::FootnoteReference>) {
                    out += '[';
                    out += std::to_string(v.index);
                    out += ']';
                } else if constexpr (std::is_same_v<T, CustomNode>) {
                    v.write_text(out);
                } else {
                    inline_text(v.content, out);
                }
            });
    }
}

void Block::write_text(std::string& out) const {
    visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Paragraph> || std::is_same_v<T, Heading>) {
                inline_text(v.content, out);
            } else if constexpr (std::is_same_v<T, Blockquote>) {
                document_write_joined(v.children, "\n\n", out);
            } else if constexpr (std::is_same_v<T, List>) {
                for (size_t i = 0; i < v.items.size(); ++i) {
                    if (i > 0) out += '\n';
                    document_write_joined(v.items[i].children, "\n", out);
                }
            } else if constexpr (std::is_same_v<T, CodeBlock>) {
                std::string_view code = v.code;
                while (!code.empty() && code.back() == '\n') code.remove_suffix(1);
                out += code;
            } else if constexpr (std::is_same_v<T, Math>) {
                out += v.tex;
            } else if constexpr (std::is_same_v<T, Table>) {
                document_write_row(v.head, out);
                for (const auto& row : v.rows) {
                    out += '\n';
                    document_write_row(row, out);
                }
            } else if constexpr (std::is_same_v<T, Rule>) {
            } else if constexpr (std::is_same_v<T, Details>) {
                inline_text(v.summary, out);
                if (!v.children.empty()) {
                    out += "\n\n";
                    document_write_joined(v.children, "\n\n", out);
                }
            } else {
                v.write_text(out);
            }
        });
}

std::string Document::plain_text() const {
    std::string out;
    auto visit = [&out](const Block& block) {
        if (!out.empty()) out += "\n\n";
        block.write_text(out);
    };
    for (const Block& block : blocks) visit(block);
    for (const Footnote& footnote : footnotes)
        for (const Block& block : footnote.children) visit(block);
    return out;
}

}  // namespace kiv_base::text_view::document
