// The document's JSON form: the writer, and the strict reader with its five message templates.
//
// The reader takes a record's members in their order (the first bad value fails), then fills
// defaults and reports the first missing required field in declaration order. Wherever an object
// is expected an array is also taken, read positionally. Both walks carry the node level and stop
// past `max_depth`, so their recursion is bounded whatever the input.

#include "kiv-base/text_view/document.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

namespace kiv_base::text_view::document {

namespace {

using Object = Json::object_t;
using Array = Json::array_t;

constexpr std::string_view doc_align_names[] = {"none", "left", "center", "right"};
constexpr std::string_view doc_alert_names[] = {"note", "tip", "important", "warning", "caution"};

std::string doc_one_of(std::span<const std::string_view> names) {
    std::string out = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

// The shortest text that reads back as the same number, never in exponent notation.
template <class F>
std::string doc_shortest_fixed(F value) {
    char buffer[512];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return "0";
    return std::string(buffer, end);
}

// A value as the messages name it.
std::string doc_unexpected(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float: {
        std::string text = doc_shortest_fixed(v.get<double>());
        if (text.find('.') == std::string::npos && std::isfinite(v.get<double>())) text += ".0";
        return fmt::format("floating point `{}`", text);
    }
    case Json::value_t::string: {
        std::string out = "string \"";
        for (unsigned char c : v.get_ref<const std::string&>()) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out += char(c);
            }
        }
        out += '"';
        return out;
    }
    case Json::value_t::array: return "sequence";
    default: return "map";
    }
}

std::string doc_elements(size_t count) {
    return count == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", count);
}

// Whether a JSON value nests containers more than `room` levels deep (a scalar is 0 levels, an
// empty array 1). Recurses at most `room` + 1 levels.
bool doc_json_deeper_than(const Json& v, size_t room) {
    if (!v.is_structured()) return false;
    if (room == 0) return true;
    if (v.is_array()) {
        for (const Json& item : v.get_ref<const Array&>())
            if (doc_json_deeper_than(item, room - 1)) return true;
    } else {
        for (const auto& member : v.get_ref<const Object&>())
            if (doc_json_deeper_than(member.second, room - 1)) return true;
    }
    return false;
}

// --- the writer ---

struct DocumentJsonWriter {
    bool deep = false;

    bool too_deep(size_t level) {
        if (level > max_depth) deep = true;
        return deep;
    }

    Json inlines(const std::vector<Inline>& list, size_t level) {
        Json out = Json::array();
        auto& array = out.get_ref<Array&>();
        array.reserve(list.size());
        for (const Inline& node : list) {
            if (deep) break;
            array.push_back(inline_(node, level));
        }
        return out;
    }

    Json blocks(const std::vector<Block>& list, size_t level) {
        Json out = Json::array();
        auto& array = out.get_ref<Array&>();
        array.reserve(list.size());
        for (const Block& node : list) {
            if (deep) break;
            array.push_back(block(node, level));
        }
        return out;
    }

    Json cells(const std::vector<TableCell>& row, size_t level) {
        Json out = Json::array();
        auto& array = out.get_ref<Array&>();
        array.reserve(row.size());
        for (const TableCell& cell : row) {
            Json c = Json::object();
            c["content"] = inlines(cell.content, level);
            if (cell.colspan) c["colspan"] = *cell.colspan;
            array.push_back(std::move(c));
        }
        return out;
    }

    static Json length(const ImageLength& l) {
        if (l.unit == ImageLength::Unit::Points) return Json(static_cast<double>(l.value));
        return Json(l.percent_text());
    }

    static void image(Json& out, const Image& image) {
        out["src"] = image.src;
        out["alt"] = image.alt;
        if (image.title) out["title"] = *image.title;
        if (image.width) out["width"] = length(*image.width);
        if (image.height) out["height"] = length(*image.height);
    }

    static void code(Json& out, const CodeBlock& code) {
        if (code.language) out["language"] = *code.language;
        if (code.meta) out["meta"] = *code.meta;
        out["code"] = code.code;
    }

    void table(Json& out, const Table& table, size_t level) {
        Json align = Json::array();
        for (ColumnAlign a : table.align) align.push_back(std::string(align_name(a)));
        out["align"] = std::move(align);
        out["head"] = cells(table.head, level + 1);
        Json rows = Json::array();
        rows.get_ref<Array&>().reserve(table.rows.size());
        for (const auto& row : table.rows) rows.push_back(cells(row, level + 1));
        out["rows"] = std::move(rows);
    }

    // `level` is the node's own level; its data's containers are below it.
    void custom(Json& out, const CustomNode& node, size_t level) {
        out["name"] = node.name;
        if (!node.attributes.empty()) {
            Json attributes = Json::object();
            for (const auto& [key, value] : node.attributes) attributes[key] = value;
            out["attributes"] = std::move(attributes);
        }
        out["text"] = node.text;
        if (!node.data.is_null()) {
            if (doc_json_deeper_than(node.data, max_depth - level)) {
                deep = true;
                return;
            }
            out["data"] = node.data;
        }
        if (!node.children.empty()) out["children"] = blocks(node.children, level + 1);
        if (!node.content.empty()) out["content"] = inlines(node.content, level + 1);
    }

    Json inline_(const Inline& node, size_t level) {
        if (too_deep(level)) return Json();
        Json out = Json::object();
        out["type"] = std::string(node.tag());
        node.visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Inline::Text> || std::is_same_v<T, Inline::Keyboard>) {
                    out["text"] = v.text;
                } else if constexpr (std::is_same_v<T, Inline::Code>) {
                    out["code"] = v.code;
                } else if constexpr (std::is_same_v<T, Inline::Math>) {
                    out["tex"] = v.tex;
                } else if constexpr (std::is_same_v<T, Inline::Highlight>) {
                    out["content"] = inlines(v.content, level + 1);
                    if (v.color) out["color"] = *v.color;
                } else if constexpr (std::is_same_v<T, Inline::Link>) {
                    out["url"] = v.url;
                    if (v.title) out["title"] = *v.title;
                    out["content"] = inlines(v.content, level + 1);
                } else if constexpr (std::is_same_v<T, Image>) {
                    image(out, v);
                } else if constexpr (std::is_same_v<T, Inline::Break>) {
                } else if constexpr (std::is_same_v<T, Inline::FootnoteReference>) {
                    out["label"] = v.label;
                    out["index"] = v.index;
                } else if constexpr (std::is_same_v<T, CustomNode>) {
                    custom(out, v, level);
                } else {
                    out["content"] = inlines(v.content, level + 1);
                }
            });
        return out;
    }

    Json block(const Block& node, size_t level) {
        if (too_deep(level)) return Json();
        Json out = Json::object();
        out["type"] = std::string(node.tag());
        node.visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Block::Paragraph>) {
                    out["content"] = inlines(v.content, level + 1);
                } else if constexpr (std::is_same_v<T, Block::Heading>) {
                    out["level"] = v.level;
                    out["content"] = inlines(v.content, level + 1);
                    if (v.anchor) out["anchor"] = *v.anchor;
                } else if constexpr (std::is_same_v<T, Block::Blockquote>) {
                    out["children"] = blocks(v.children, level + 1);
                    if (v.alert) out["alert"] = std::string(alert_name(*v.alert));
                } else if constexpr (std::is_same_v<T, Block::List>) {
                    out["ordered"] = v.ordered;
                    out["start"] = v.start;
                    out["loose"] = v.loose;
                    Json items = Json::array();
                    items.get_ref<Array&>().reserve(v.items.size());
                    for (const ListItem& item : v.items) {
                        if (deep) break;
                        Json i = Json::object();
                        if (item.checked) i["checked"] = *item.checked;
                        i["children"] = blocks(item.children, level + 1);
                        items.push_back(std::move(i));
                    }
                    out["items"] = std::move(items);
                } else if constexpr (std::is_same_v<T, CodeBlock>) {
                    code(out, v);
                } else if constexpr (std::is_same_v<T, Block::Math>) {
                    out["tex"] = v.tex;
                } else if constexpr (std::is_same_v<T, Table>) {
                    table(out, v, level);
                } else if constexpr (std::is_same_v<T, Block::Rule>) {
                } else if constexpr (std::is_same_v<T, Block::Details>) {
                    out["open"] = v.open;
                    out["summary"] = inlines(v.summary, level + 1);
                    out["children"] = blocks(v.children, level + 1);
                } else {
                    custom(out, v, level);
                }
            });
        return out;
    }

    Json footnote(const Footnote& f) {
        Json out = Json::object();
        out["label"] = f.label;
        out["index"] = f.index;
        out["children"] = blocks(f.children, 1);
        return out;
    }

    Written done(Json value) const {
        if (deep) return tl::make_unexpected(fmt::format("TextViewDocument: {}", too_deep_message));
        return value;
    }
};

// --- the reader ---

enum class DocumentJsonPresence : uint8_t { Required, Optional, Defaulted };
struct DocumentJsonField {
    std::string_view key;
    DocumentJsonPresence presence;
};

class DocumentJsonReader {
public:
    std::string error;

    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }
    bool invalid_type(const Json& v, std::string_view expected) {
        return fail(fmt::format("invalid type: {}, expected {}", doc_unexpected(v), expected));
    }
    bool invalid_value(const Json& v, std::string_view expected) {
        return fail(fmt::format("invalid value: {}, expected {}", doc_unexpected(v), expected));
    }
    bool invalid_length(size_t count, std::string_view expected) {
        return fail(fmt::format("invalid length {}, expected {}", count, expected));
    }
    bool missing(std::string_view key) { return fail(fmt::format("missing field `{}`", key)); }
    bool unknown_variant(std::string_view given, std::span<const std::string_view> names) {
        return fail(fmt::format("unknown variant `{}`, expected {}", given, doc_one_of(names)));
    }
    // Whether a node at `level` is past the bound (the failure is then recorded).
    bool deeper(size_t level) {
        if (level <= max_depth) return false;
        fail(std::string(too_deep_message));
        return true;
    }

    // Reads a record's fields from an object or (from `skip` on) an array. `read(i, value)` reads
    // field i; an optional field's null never reaches it. `record` names the record for a value
    // that is neither; `short_of` is the expectation of an array that ends before a required field.
    template <size_t N, class Read>
    bool fields(const Json& v, const std::array<DocumentJsonField, N>& specs, size_t skip, std::string_view short_of,
                Read&& read) {
        std::array<bool, N> seen{};
        if (v.is_object()) {
            for (const auto& [key, value] : v.get_ref<const Object&>()) {
                for (size_t i = 0; i < N; ++i) {
                    if (specs[i].key != key) continue;
                    seen[i] = true;
                    if (specs[i].presence == DocumentJsonPresence::Optional && value.is_null()) break;
                    if (!read(i, value)) return false;
                    break;
                }
            }
            for (size_t i = 0; i < N; ++i)
                if (!seen[i] && specs[i].presence == DocumentJsonPresence::Required) return missing(specs[i].key);
            return true;
        }
        const Array& array = v.get_ref<const Array&>();
        const size_t count = array.size() - skip;
        for (size_t i = 0; i < N; ++i) {
            if (i >= count) {
                if (specs[i].presence == DocumentJsonPresence::Required) return invalid_length(i, short_of);
                continue;
            }
            const Json& value = array[skip + i];
            if (specs[i].presence == DocumentJsonPresence::Optional && value.is_null()) continue;
            if (!read(i, value)) return false;
        }
        if (count > N) return invalid_length(count, doc_elements(N));
        return true;
    }

    bool string(const Json& v, std::string& out) {
        if (!v.is_string()) return invalid_type(v, "a string");
        out = v.get_ref<const std::string&>();
        return true;
    }
    bool optional_string(const Json& v, std::optional<std::string>& out) {
        out.emplace();
        return string(v, *out);
    }
    bool boolean(const Json& v, bool& out) {
        if (!v.is_boolean()) return invalid_type(v, "a boolean");
        out = v.get<bool>();
        return true;
    }
    template <class U>
    bool integer(const Json& v, U& out, std::string_view name) {
        if (v.is_number_unsigned()) {
            const uint64_t n = v.get<uint64_t>();
            if (n > std::numeric_limits<U>::max()) return invalid_value(v, name);
            out = static_cast<U>(n);
            return true;
        }
        if (v.is_number_integer()) {
            const int64_t n = v.get<int64_t>();
            if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<U>::max()) return invalid_value(v, name);
            out = static_cast<U>(n);
            return true;
        }
        return invalid_type(v, name);
    }

    template <class E, size_t N>
    bool enumeration(const Json& v, const std::string_view (&names)[N], E& out) {
        const Json* name = &v;
        if (v.is_object()) {
            const Object& object = v.get_ref<const Object&>();
            if (object.size() != 1) return invalid_value(v, "map with a single key");
            if (!object.begin()->second.is_null()) return invalid_type(object.begin()->second, "unit variant");
            for (size_t i = 0; i < N; ++i)
                if (names[i] == object.begin()->first) {
                    out = static_cast<E>(i);
                    return true;
                }
            return unknown_variant(object.begin()->first, names);
        }
        if (!name->is_string()) return invalid_type(v, "string or map");
        const std::string& text = name->get_ref<const std::string&>();
        for (size_t i = 0; i < N; ++i)
            if (names[i] == text) {
                out = static_cast<E>(i);
                return true;
            }
        return unknown_variant(text, names);
    }

    // The tag of a node: its index among the kinds, or a failure. `numbered` takes an integer too.
    bool tag(const Json& v, std::span<const std::string_view> names, bool numbered, size_t& out) {
        const Json* t = nullptr;
        if (v.is_object()) {
            const Object& object = v.get_ref<const Object&>();
            auto it = object.find("type");
            if (it == object.end()) return missing("type");
            t = &it->second;
        } else {
            const Array& array = v.get_ref<const Array&>();
            if (array.empty()) return missing("type");
            t = &array.front();
        }
        if (t->is_string()) {
            const std::string& text = t->get_ref<const std::string&>();
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == text) {
                    out = i;
                    return true;
                }
            return unknown_variant(text, names);
        }
        const bool whole = t->is_number_unsigned() || (t->is_number_integer() && t->get<int64_t>() >= 0);
        if (numbered && whole) {
            const uint64_t n = t->get<uint64_t>();
            if (n >= names.size()) return invalid_value(*t, fmt::format("variant index 0 <= i < {}", names.size()));
            out = static_cast<size_t>(n);
            return true;
        }
        return invalid_type(*t, "variant identifier");
    }

    template <class T, class Each>
    bool sequence(const Json& v, std::vector<T>& out, Each&& each) {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        const Array& array = v.get_ref<const Array&>();
        out.clear();
        out.reserve(array.size());
        for (const Json& item : array) {
            out.emplace_back();
            if (!each(item, out.back())) return false;
        }
        return true;
    }

    bool inlines(const Json& v, size_t level, std::vector<Inline>& out) {
        return sequence(v, out, [&](const Json& item, Inline& node) { return inline_(item, level, node); });
    }
    bool blocks(const Json& v, size_t level, bool nested, std::vector<Block>& out) {
        return sequence(v, out, [&](const Json& item, Block& node) { return block(item, level, nested, node); });
    }

    bool length(const Json& v, std::optional<ImageLength>& out) {
        std::string text;
        if (v.is_number()) text = doc_shortest_fixed(v.get<float>());
        else if (v.is_string()) text = v.get_ref<const std::string&>();
        else return fail("data did not match any variant of untagged enum Written");
        out = ImageLength::parse(text);
        if (!out) return fail("an image length is points or a percentage (\"50%\")");
        return true;
    }

    bool image(const Json& v, size_t skip, Image& out) {
        static constexpr std::array<DocumentJsonField, 5> specs = {{{"src", DocumentJsonPresence::Required},
                                                           {"alt", DocumentJsonPresence::Defaulted},
                                                           {"title", DocumentJsonPresence::Optional},
                                                           {"width", DocumentJsonPresence::Optional},
                                                           {"height", DocumentJsonPresence::Optional}}};
        return fields(v, specs, skip, "struct variant Inline::Image with 1 element", [&](size_t i, const Json& f) {
            switch (i) {
            case 0: return string(f, out.src);
            case 1: return string(f, out.alt);
            case 2: return optional_string(f, out.title);
            case 3: return length(f, out.width);
            default: return length(f, out.height);
            }
        });
    }

    bool custom(const Json& v, size_t skip, size_t level, std::string_view short_of, CustomNode& out) {
        static constexpr std::array<DocumentJsonField, 6> specs = {{{"name", DocumentJsonPresence::Required},
                                                           {"attributes", DocumentJsonPresence::Defaulted},
                                                           {"text", DocumentJsonPresence::Defaulted},
                                                           {"data", DocumentJsonPresence::Optional},
                                                           {"children", DocumentJsonPresence::Defaulted},
                                                           {"content", DocumentJsonPresence::Defaulted}}};
        return fields(v, specs, skip, short_of, [&](size_t i, const Json& f) {
            switch (i) {
            case 0: return string(f, out.name);
            case 1: {
                if (!f.is_object()) return invalid_type(f, "a map");
                for (const auto& [key, value] : f.get_ref<const Object&>()) {
                    if (!value.is_string()) return invalid_type(value, "a string");
                    out.attributes.insert_or_assign(key, value.get_ref<const std::string&>());
                }
                return true;
            }
            case 2: return string(f, out.text);
            case 3:
                if (doc_json_deeper_than(f, max_depth - level)) return fail(std::string(too_deep_message));
                out.data = f;
                return true;
            case 4: return blocks(f, level + 1, true, out.children);
            default: return inlines(f, level + 1, out.content);
            }
        });
    }

    bool cell(const Json& v, size_t level, TableCell& out) {
        if (!v.is_object() && !v.is_array()) return invalid_type(v, "struct TableCell");
        static constexpr std::array<DocumentJsonField, 2> specs = {
            {{"content", DocumentJsonPresence::Required}, {"colspan", DocumentJsonPresence::Optional}}};
        return fields(v, specs, 0, "struct TableCell with 2 elements", [&](size_t i, const Json& f) {
            if (i == 0) return inlines(f, level, out.content);
            out.colspan.emplace();
            return integer(f, *out.colspan, "u32");
        });
    }
    bool cells(const Json& v, size_t level, std::vector<TableCell>& out) {
        return sequence(v, out, [&](const Json& item, TableCell& c) { return cell(item, level, c); });
    }

    bool table(const Json& v, size_t skip, size_t level, Table& out) {
        static constexpr std::array<DocumentJsonField, 3> specs = {{{"align", DocumentJsonPresence::Defaulted},
                                                           {"head", DocumentJsonPresence::Required},
                                                           {"rows", DocumentJsonPresence::Defaulted}}};
        return fields(v, specs, skip, "struct Table with 3 elements", [&](size_t i, const Json& f) {
            switch (i) {
            case 0:
                return sequence(f, out.align,
                                [&](const Json& a, ColumnAlign& align) { return enumeration(a, doc_align_names, align); });
            case 1: return cells(f, level + 1, out.head);
            default:
                return sequence(f, out.rows,
                                [&](const Json& row, std::vector<TableCell>& r) { return cells(row, level + 1, r); });
            }
        });
    }

    bool code(const Json& v, size_t skip, CodeBlock& out) {
        static constexpr std::array<DocumentJsonField, 3> specs = {{{"language", DocumentJsonPresence::Optional},
                                                           {"meta", DocumentJsonPresence::Optional},
                                                           {"code", DocumentJsonPresence::Required}}};
        return fields(v, specs, skip, "struct CodeBlock with 3 elements", [&](size_t i, const Json& f) {
            switch (i) {
            case 0: return optional_string(f, out.language);
            case 1: return optional_string(f, out.meta);
            default: return string(f, out.code);
            }
        });
    }

    bool item(const Json& v, size_t level, ListItem& out) {
        if (!v.is_object() && !v.is_array()) return invalid_type(v, "struct ListItem");
        static constexpr std::array<DocumentJsonField, 2> specs = {
            {{"checked", DocumentJsonPresence::Optional}, {"children", DocumentJsonPresence::Required}}};
        return fields(v, specs, 0, "struct ListItem with 2 elements", [&](size_t i, const Json& f) {
            if (i == 0) {
                out.checked.emplace();
                return boolean(f, *out.checked);
            }
            return blocks(f, level + 1, true, out.children);
        });
    }

    // One field of content inlines, for the kinds that hold only that.
    template <class K>
    bool content_kind(const Json& v, size_t level, std::string_view short_of, Inline& out) {
        static constexpr std::array<DocumentJsonField, 1> specs = {{{"content", DocumentJsonPresence::Required}}};
        K kind;
        if (!fields(v, specs, 1, short_of, [&](size_t, const Json& f) { return inlines(f, level + 1, kind.content); }))
            return false;
        out.kind = std::move(kind);
        return true;
    }
    template <class K>
    bool text_kind(const Json& v, std::string_view key, std::string_view short_of, std::string K::*member,
                   Inline& out) {
        const std::array<DocumentJsonField, 1> specs = {{{key, DocumentJsonPresence::Required}}};
        K kind;
        if (!fields(v, specs, 1, short_of, [&](size_t, const Json& f) { return string(f, kind.*member); })) return false;
        out.kind = std::move(kind);
        return true;
    }

    bool inline_(const Json& v, size_t level, Inline& out) {
        if (deeper(level)) return false;
        if (!v.is_object() && !v.is_array()) return invalid_type(v, "internally tagged enum Inline");
        size_t kind = 0;
        if (!tag(v, inline_tags(), true, kind)) return false;
        switch (kind) {
        case 0: return text_kind<Inline::Text>(v, "text", "struct variant Inline::Text with 1 element", &Inline::Text::text, out);
        case 1: return content_kind<Inline::Strong>(v, level, "struct variant Inline::Strong with 1 element", out);
        case 2: return content_kind<Inline::Emphasis>(v, level, "struct variant Inline::Emphasis with 1 element", out);
        case 3:
            return content_kind<Inline::Strikethrough>(v, level, "struct variant Inline::Strikethrough with 1 element", out);
        case 4: return content_kind<Inline::Underline>(v, level, "struct variant Inline::Underline with 1 element", out);
        case 5: {
            static constexpr std::array<DocumentJsonField, 2> specs = {
                {{"content", DocumentJsonPresence::Required}, {"color", DocumentJsonPresence::Optional}}};
            Inline::Highlight h;
            if (!fields(v, specs, 1, "struct variant Inline::Highlight with 2 elements", [&](size_t i, const Json& f) {
                    return i == 0 ? inlines(f, level + 1, h.content) : optional_string(f, h.color);
                }))
                return false;
            out.kind = std::move(h);
            return true;
        }
        case 6:
            return content_kind<Inline::Superscript>(v, level, "struct variant Inline::Superscript with 1 element", out);
        case 7: return content_kind<Inline::Small>(v, level, "struct variant Inline::Small with 1 element", out);
        case 8: return content_kind<Inline::Subscript>(v, level, "struct variant Inline::Subscript with 1 element", out);
        case 9: return text_kind<Inline::Code>(v, "code", "struct variant Inline::Code with 1 element", &Inline::Code::code, out);
        case 10:
            return text_kind<Inline::Keyboard>(v, "text", "struct variant Inline::Keyboard with 1 element",
                                               &Inline::Keyboard::text, out);
        case 11: {
            static constexpr std::array<DocumentJsonField, 3> specs = {{{"url", DocumentJsonPresence::Required},
                                                               {"title", DocumentJsonPresence::Optional},
                                                               {"content", DocumentJsonPresence::Required}}};
            Inline::Link link;
            if (!fields(v, specs, 1, "struct variant Inline::Link with 3 elements", [&](size_t i, const Json& f) {
                    switch (i) {
                    case 0: return string(f, link.url);
                    case 1: return optional_string(f, link.title);
                    default: return inlines(f, level + 1, link.content);
                    }
                }))
                return false;
            out.kind = std::move(link);
            return true;
        }
        case 12: {
            Image image_;
            if (!image(v, 1, image_)) return false;
            out.kind = std::move(image_);
            return true;
        }
        case 13: return text_kind<Inline::Math>(v, "tex", "struct variant Inline::Math with 1 element", &Inline::Math::tex, out);
        case 14: {
            if (v.is_array() && v.size() > 1) return invalid_length(v.size() - 1, doc_elements(0));
            out.kind = Inline::Break{};
            return true;
        }
        case 15: {
            static constexpr std::array<DocumentJsonField, 2> specs = {
                {{"label", DocumentJsonPresence::Required}, {"index", DocumentJsonPresence::Required}}};
            Inline::FootnoteReference reference;
            if (!fields(v, specs, 1, "struct variant Inline::FootnoteReference with 2 elements",
                        [&](size_t i, const Json& f) {
                            return i == 0 ? string(f, reference.label) : integer(f, reference.index, "u32");
                        }))
                return false;
            out.kind = std::move(reference);
            return true;
        }
        default: {
            CustomNode node;
            if (!custom(v, 1, level, "struct variant Inline::Custom with 1 element", node)) return false;
            out.kind = std::move(node);
            return true;
        }
        }
    }

    bool block(const Json& v, size_t level, bool nested, Block& out) {
        if (deeper(level)) return false;
        if (!v.is_object() && !v.is_array()) return invalid_type(v, "internally tagged enum Block");
        size_t kind = 0;
        if (!tag(v, block_tags(), nested, kind)) return false;
        switch (kind) {
        case 0: {
            static constexpr std::array<DocumentJsonField, 1> specs = {{{"content", DocumentJsonPresence::Required}}};
            Block::Paragraph p;
            if (!fields(v, specs, 1, "struct variant Block::Paragraph with 1 element",
                        [&](size_t, const Json& f) { return inlines(f, level + 1, p.content); }))
                return false;
            out.kind = std::move(p);
            return true;
        }
        case 1: {
            static constexpr std::array<DocumentJsonField, 3> specs = {{{"level", DocumentJsonPresence::Required},
                                                               {"content", DocumentJsonPresence::Required},
                                                               {"anchor", DocumentJsonPresence::Optional}}};
            Block::Heading h;
            if (!fields(v, specs, 1, "struct variant Block::Heading with 3 elements", [&](size_t i, const Json& f) {
                    switch (i) {
                    case 0: return integer(f, h.level, "u8");
                    case 1: return inlines(f, level + 1, h.content);
                    default: return optional_string(f, h.anchor);
                    }
                }))
                return false;
            out.kind = std::move(h);
            return true;
        }
        case 2: {
            static constexpr std::array<DocumentJsonField, 2> specs = {
                {{"children", DocumentJsonPresence::Required}, {"alert", DocumentJsonPresence::Optional}}};
            Block::Blockquote q;
            if (!fields(v, specs, 1, "struct variant Block::Blockquote with 2 elements", [&](size_t i, const Json& f) {
                    if (i == 0) return blocks(f, level + 1, true, q.children);
                    q.alert.emplace();
                    return enumeration(f, doc_alert_names, *q.alert);
                }))
                return false;
            out.kind = std::move(q);
            return true;
        }
        case 3: {
            static constexpr std::array<DocumentJsonField, 4> specs = {{{"ordered", DocumentJsonPresence::Defaulted},
                                                               {"start", DocumentJsonPresence::Defaulted},
                                                               {"loose", DocumentJsonPresence::Defaulted},
                                                               {"items", DocumentJsonPresence::Required}}};
            Block::List l;
            if (!fields(v, specs, 1, "struct variant Block::List with 4 elements", [&](size_t i, const Json& f) {
                    switch (i) {
                    case 0: return boolean(f, l.ordered);
                    case 1: return integer(f, l.start, "u32");
                    case 2: return boolean(f, l.loose);
                    default:
                        return sequence(f, l.items, [&](const Json& it, ListItem& li) { return item(it, level, li); });
                    }
                }))
                return false;
            out.kind = std::move(l);
            return true;
        }
        case 4: {
            CodeBlock c;
            if (!code(v, 1, c)) return false;
            out.kind = std::move(c);
            return true;
        }
        case 5: {
            static constexpr std::array<DocumentJsonField, 1> specs = {{{"tex", DocumentJsonPresence::Required}}};
            Block::Math m;
            if (!fields(v, specs, 1, "struct variant Block::Math with 1 element",
                        [&](size_t, const Json& f) { return string(f, m.tex); }))
                return false;
            out.kind = std::move(m);
            return true;
        }
        case 6: {
            Table t;
            if (!table(v, 1, level, t)) return false;
            out.kind = std::move(t);
            return true;
        }
        case 7: {
            if (v.is_array() && v.size() > 1) return invalid_length(v.size() - 1, doc_elements(0));
            out.kind = Block::Rule{};
            return true;
        }
        case 8: {
            static constexpr std::array<DocumentJsonField, 3> specs = {{{"open", DocumentJsonPresence::Defaulted},
                                                               {"summary", DocumentJsonPresence::Required},
                                                               {"children", DocumentJsonPresence::Required}}};
            Block::Details d;
            if (!fields(v, specs, 1, "struct variant Block::Details with 3 elements", [&](size_t i, const Json& f) {
                    switch (i) {
                    case 0: return boolean(f, d.open);
                    case 1: return inlines(f, level + 1, d.summary);
                    default: return blocks(f, level + 1, true, d.children);
                    }
                }))
                return false;
            out.kind = std::move(d);
            return true;
        }
        default: {
            CustomNode node;
            if (!custom(v, 1, level, "struct CustomNode with 6 elements", node)) return false;
            out.kind = std::move(node);
            return true;
        }
        }
    }

    bool footnote(const Json& v, Footnote& out) {
        if (!v.is_object() && !v.is_array()) return invalid_type(v, "struct Footnote");
        static constexpr std::array<DocumentJsonField, 3> specs = {{{"label", DocumentJsonPresence::Required},
                                                           {"index", DocumentJsonPresence::Required},
                                                           {"children", DocumentJsonPresence::Required}}};
        return fields(v, specs, 0, "struct Footnote with 3 elements", [&](size_t i, const Json& f) {
            switch (i) {
            case 0: return string(f, out.label);
            case 1: return integer(f, out.index, "u32");
            default: return blocks(f, 1, false, out.children);
            }
        });
    }

    bool document(const Json& v, Document& out) {
        if (!v.is_object() && !v.is_array()) return invalid_type(v, "struct Document");
        if (v.is_array() && v.size() > 2) return invalid_length(v.size(), "fewer elements in array");
        static constexpr std::array<DocumentJsonField, 2> specs = {
            {{"blocks", DocumentJsonPresence::Defaulted}, {"footnotes", DocumentJsonPresence::Defaulted}}};
        return fields(v, specs, 0, "struct Document with 2 elements", [&](size_t i, const Json& f) {
            if (i == 0) return blocks(f, 1, false, out.blocks);
            return sequence(f, out.footnotes, [&](const Json& item, Footnote& n) { return footnote(item, n); });
        });
    }
};

}  // namespace

Written to_json(const Document& document) {
    DocumentJsonWriter writer;
    Json out = Json::object();
    out["blocks"] = writer.blocks(document.blocks, 1);
    if (!document.footnotes.empty()) {
        Json footnotes = Json::array();
        footnotes.get_ref<Array&>().reserve(document.footnotes.size());
        for (const Footnote& f : document.footnotes) {
            if (writer.deep) break;
            footnotes.push_back(writer.footnote(f));
        }
        out["footnotes"] = std::move(footnotes);
    }
    return writer.done(std::move(out));
}

Written to_json(const Block& block) {
    DocumentJsonWriter writer;
    Json out = writer.block(block, 1);
    return writer.done(std::move(out));
}

Written to_json(const Inline& node) {
    DocumentJsonWriter writer;
    Json out = writer.inline_(node, 1);
    return writer.done(std::move(out));
}

Written to_json(const Footnote& footnote) {
    DocumentJsonWriter writer;
    Json out = writer.footnote(footnote);
    return writer.done(std::move(out));
}

Json to_json(const CodeBlock& code) {
    Json out = Json::object();
    DocumentJsonWriter::code(out, code);
    return out;
}

Written to_json(const Table& table) {
    DocumentJsonWriter writer;
    Json out = Json::object();
    writer.table(out, table, 1);
    return writer.done(std::move(out));
}

Json to_json(const Image& image) {
    Json out = Json::object();
    DocumentJsonWriter::image(out, image);
    return out;
}

Written to_json(const CustomNode& node) {
    DocumentJsonWriter writer;
    Json out = Json::object();
    writer.custom(out, node, 1);
    return writer.done(std::move(out));
}

tl::expected<Document, std::string> from_json(const Json& value) {
    DocumentJsonReader reader;
    Document out;
    if (!reader.document(value, out)) return tl::make_unexpected(std::move(reader.error));
    return out;
}

}  // namespace kiv_base::text_view::document
