#include "kiv-base/rich_editor/js/json.h"

#include "kiv-base/rich_editor/formats/html_out.h"
#include "kiv-base/rich_editor/formats/markdown.h"
#include "kiv-base/rich_editor/formats/text.h"
#include "kiv-base/rich_editor/model/child_chunk.h"
#include "kiv-core/element/bounded_reads.h"
#include "kiv-core/element/json_host.h"

#include <fmt/core.h>

#include <cmath>
#include <limits>

namespace kiv_base::rich_editor::js::json {

namespace {

// One content read: what the call's content reads have built so far, this one's included, against
// the content's bounds, and the first limit the value passed, after which nothing more is read.
class ContentRead {
public:
    ContentRead(std::string_view what, Content& into, const kiv_core::element::js::BoundsReads* bounds,
                const kiv_core::element::js::ReadTally& built)
        : m_what(what),
          m_into(into),
          m_bounds(bounds),
          m_containers(built.containers),
          m_text_bytes(built.text_bytes) {}

    kiv_core::element::js::ReadTally built() const { return {m_containers, m_text_bytes}; }

    // One level of the read; `depth` counts the containers above the value.
    Decoded<Json> walk(JsIn value, size_t depth) {
        switch (value.kind()) {
        case JsKind::Undefined:
        case JsKind::Null: return Json(nullptr);
        case JsKind::Bool: return Json(value.as_bool().value_or(false));
        case JsKind::Number: return kiv_core::element::json_host::number_json(value.as_number().value_or(0));
        case JsKind::String: {
            std::string text = value.as_string().value_or(std::string());
            if (!take_text(text.size())) return Json(nullptr);
            return Json(std::move(text));
        }
        case JsKind::Array: {
            if (!take_container(depth)) return Json(nullptr);
            auto count = value.array_len();
            if (!count) return tl::make_unexpected(PropError(std::move(count.error())));
            Json out = Json::array();
            for (size_t i = 0; i < count->value_or(0); ++i) {
                auto item = value.index(i);
                if (!item) return tl::make_unexpected(PropError(std::move(item.error())));
                auto inner = walk(item->in(), depth + 1);
                if (!inner) return tl::make_unexpected(std::move(inner.error()).at_index(i));
                if (stopped()) return Json(nullptr);
                out.push_back(std::move(*inner));
            }
            return out;
        }
        case JsKind::Object: {
            if (value.host.instance(value.raw)) return tl::make_unexpected(value.expected(m_what));
            if (!take_container(depth)) return Json(nullptr);
            auto keys = value.keys();
            if (!keys) return tl::make_unexpected(PropError(std::move(keys.error())));
            Json out = Json::object();
            for (const std::string& key : *keys) {
                // Every key is copied, whether its member is kept or not.
                if (!take_text(key.size())) return Json(nullptr);
                auto field = value.field(key);
                if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
                if (left_out(field->in())) continue;
                auto inner = walk(field->in(), depth + 1);
                if (!inner) return tl::make_unexpected(std::move(inner.error()).at_field(key));
                if (stopped()) return Json(nullptr);
                out[key] = std::move(*inner);
            }
            return out;
        }
        case JsKind::Function:
        case JsKind::Other:
            // Inside the value, as the generic conversion reads them: a bigint, a class, or in a list
            // a symbol or any function is null (the members it leaves out are skipped above).
            if (depth > 0) return Json(nullptr);
            return tl::make_unexpected(value.expected(m_what));
        }
        return tl::make_unexpected(value.expected(m_what));
    }

private:
    bool stopped() const { return m_into.too_deep || m_into.too_large != ContentBound::None; }

    // Whether one more container at `depth` is within the limits; else the limit it passes is set.
    bool take_container(size_t depth) {
        if (depth >= kContentMaxDepth) {
            m_into.too_deep = true;
            return false;
        }
        return ++m_containers <= m_into.max_containers || stop(ContentBound::Containers);
    }
    // Whether `bytes` more of text are within the bound; else the bound is set.
    bool take_text(size_t bytes) {
        m_text_bytes += bytes;
        return m_text_bytes <= kContentMaxTextBytes || stop(ContentBound::TextBytes);
    }
    bool stop(ContentBound bound) {
        m_into.too_large = bound;
        return false;
    }
    // Whether the generic conversion leaves the member out; a host of JSON values holds neither
    // symbols nor classes, so there it is undefined or a function.
    bool left_out(JsIn member) const {
        if (m_bounds) return m_bounds->left_out_of_json(member.raw);
        const JsKind kind = member.kind();
        return kind == JsKind::Undefined || kind == JsKind::Function;
    }

    std::string_view m_what;
    Content& m_into;
    const kiv_core::element::js::BoundsReads* m_bounds;
    uint64_t m_containers = 0;
    uint64_t m_text_bytes = 0;
};

}  // namespace

std::string too_deep_message() { return fmt::format("the content nests deeper than {} levels", kContentMaxDepth); }

uint64_t content_max_containers(uint64_t heap_limit) {
    return heap_limit == 0 ? std::numeric_limits<uint64_t>::max() : heap_limit / kContentBytesPerContainer;
}

std::string too_large_message(ContentBound bound, uint64_t max_containers) {
    if (bound == ContentBound::Containers)
        return fmt::format("the content expands to more than {} objects and arrays", max_containers);
    return fmt::format("the content expands to more than {} bytes of text", kContentMaxTextBytes);
}

Outcome<const Json*> Content::checked() const {
    if (too_deep) return fail(range_error(too_deep_message()));
    if (too_large != ContentBound::None) return fail(range_error(too_large_message(too_large, max_containers)));
    return &value;
}

Decoded<Content> content_of(JsIn value, std::string_view what) {
    value.host.widen_read_budget(kContentReadBudget);
    // A host over a script engine counts what the call's content reads build, in a heap it names;
    // any other (JSON values, read as the tree they are) gives this read a tally of its own.
    const auto* bounds = dynamic_cast<const kiv_core::element::js::BoundsReads*>(&value.host);
    kiv_core::element::js::ReadTally own;
    kiv_core::element::js::ReadTally& built = bounds ? bounds->read_tally() : own;
    Content out;
    out.max_containers = content_max_containers(bounds ? bounds->heap_limit() : 0);
    ContentRead read(what, out, bounds, built);
    auto json = read.walk(value, 0);
    built = read.built();
    if (!json) return tl::make_unexpected(std::move(json.error()));
    out.value = std::move(*json);
    return out;
}

Decoded<Json> content_json_within_limits(JsIn value, std::string_view what) {
    auto content = content_of(value, what);
    if (!content) return tl::make_unexpected(std::move(content.error()));
    if (content->too_deep) return tl::make_unexpected(kiv_core::element::PropError(too_deep_message()));
    if (content->too_large != ContentBound::None)
        return tl::make_unexpected(
            kiv_core::element::PropError(too_large_message(content->too_large, content->max_containers)));
    return std::move(content->value);
}

Json attrs_json(const model::Attrs& attrs) {
    Json out = Json::object();
    for (const auto& [name, value] : attrs.entries()) out[name] = value;
    return out;
}

namespace {

void write_attrs(ValueWriter& out, const model::Attrs& attrs) {
    out.begin_object();
    for (const auto& [name, value] : attrs.entries()) {
        out.key(name);
        out.json(value);
    }
    out.end();
}

// Asks for the parts of a node's record that writing it reads after the record itself.
void prefetch_node_parts(const model::Node& node) {
    const model::NodeInner& inner = node.inner();
    if (inner.text_node) {
        const void* bytes = inner.text.source ? static_cast<const void*>(inner.text.source.get()) : inner.text.own.data();
        __builtin_prefetch(bytes);
    } else if (const auto& root = inner.branch.content.root_chunk()) {
        __builtin_prefetch(root.get());
    }
}

void write_children(ValueWriter& out, const model::ChildChunk& chunk) {
    if (!chunk.leaf()) {
        for (const auto& kid : chunk.kids) write_children(out, *kid);
        return;
    }
    // A large document's nodes lie all over the heap, and reading each one's record is what
    // writing it waits for most: while one is written, the record two siblings on is fetched, and
    // of the next sibling (whose record came in the turn before), its text's bytes or its children.
    const auto& nodes = chunk.nodes;
    const size_t count = nodes.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + 2 < count) __builtin_prefetch(&nodes[i + 2].inner());
        if (i + 1 < count) prefetch_node_parts(nodes[i + 1]);
        write_node(out, nodes[i]);
    }
}

}  // namespace

void write_fragment(ValueWriter& out, const model::Fragment& fragment) {
    out.begin_array();
    if (const auto& root = fragment.root_chunk()) write_children(out, *root);
    out.end();
}

void write_node(ValueWriter& out, const model::Node& node) {
    out.begin_object();
    out.key("type");
    out.string(node.type().name());
    if (!node.attrs().empty()) {
        out.key("attrs");
        write_attrs(out, node.attrs());
    }
    if (node.content_size() != 0) {
        out.key("content");
        write_fragment(out, node.content());
    }
    if (!node.marks().empty()) {
        out.key("marks");
        out.begin_array();
        for (const model::Mark& mark : node.marks()) {
            out.begin_object();
            out.key("type");
            out.string(mark.type().name());
            if (!mark.attrs().empty()) {
                out.key("attrs");
                write_attrs(out, mark.attrs());
            }
            out.end();
        }
        out.end();
    }
    if (node.is_text()) {
        out.key("text");
        out.string(node.text_view());
    }
    out.end();
}

Written node_written(model::Node node) {
    return Written{[node = std::move(node)](ValueWriter& out) { write_node(out, node); }};
}

Json rect_json(float x, float y, float width, float height) {
    auto number = [](float v) { return std::isfinite(v) ? Json(static_cast<double>(v)) : Json(nullptr); };
    Json out = Json::object();
    out["x"] = number(x);
    out["y"] = number(y);
    out["width"] = number(width);
    out["height"] = number(height);
    return out;
}

std::string serialize(const model::Node& doc, RichFormat format) {
    switch (format) {
    case RichFormat::Json: return doc.to_json_text();
    case RichFormat::Markdown: {
        const auto names = formats::markdown::MarkdownNames::default_();
        std::string text = formats::markdown::Writer(names).fragment(doc.content());
        if (!text.empty()) text += "\n";
        return text;
    }
    case RichFormat::Text: return formats::text::fragment_text(doc.content());
    case RichFormat::Html: return formats::html_out::DomSerializer::serialize_fragment(doc.content());
    }
    return {};
}

std::vector<std::string> node_type_names(const model::Schema& schema) {
    std::vector<std::string> out;
    out.reserve(schema.inner().nodes.size());
    for (const auto& node : schema.inner().nodes) out.push_back(node.name);
    return out;
}

std::vector<std::string> mark_type_names(const model::Schema& schema) {
    std::vector<std::string> out;
    out.reserve(schema.inner().marks.size());
    for (const auto& mark : schema.inner().marks) out.push_back(mark.name);
    return out;
}

}  // namespace kiv_base::rich_editor::js::json

namespace kiv_core::element::value {

using kiv_base::rich_editor::js::json::Content;
using kiv_base::rich_editor::js::json::NodeJson;

Decoded<Content> JsValue<Content>::from_js(JsIn v) {
    constexpr std::string_view what = "a string or a document's JSON";
    const JsKind kind = v.kind();
    if (kind != JsKind::String && kind != JsKind::Object && kind != JsKind::Array)
        return tl::make_unexpected(v.expected(what));
    return kiv_base::rich_editor::js::json::content_of(v, what);
}

Result<JsOwned> JsValue<kiv_base::rich_editor::js::json::Written>::to_js(const kiv_base::rich_editor::js::json::Written& v,
                                                                      const JsHost& host) {
    return kiv_core::element::js::write_value(host, v.source).map([&](JsRaw r) { return host.own(r); });
}

Result<JsOwned> JsValue<Content>::to_js(const Content& v, const JsHost& host) { return JsValue<Json>::to_js(v.value, host); }

Decoded<NodeJson> JsValue<NodeJson>::from_js(JsIn v) {
    auto json = JsValue<Json>::from_js(v);
    if (!json) return tl::make_unexpected(std::move(json.error()));
    return NodeJson{std::move(*json)};
}

Result<JsOwned> JsValue<NodeJson>::to_js(const NodeJson& v, const JsHost& host) { return JsValue<Json>::to_js(v.value, host); }

}  // namespace kiv_core::element::value
