#include "kiv-base/rich_editor/js/json.h"

#include "kiv-base/rich_editor/formats/html_out.h"
#include "kiv-base/rich_editor/formats/markdown.h"
#include "kiv-base/rich_editor/formats/text.h"
#include "kiv-base/rich_editor/model/child_chunk.h"
#include "kiv-core/element/bounded_reads.h"
#include "kiv-core/element/json_host.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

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

void write_node_here(ValueWriter& out, const model::Node& node);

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
        write_node_here(out, nodes[i]);
    }
}

void write_fragment_here(ValueWriter& out, const model::Fragment& fragment) {
    out.begin_array();
    if (const auto& root = fragment.root_chunk()) write_children(out, *root);
    out.end();
}

void write_node_here(ValueWriter& out, const model::Node& node) {
    out.begin_object();
    out.key("type");
    out.string(node.type().name());
    if (!node.attrs().empty()) {
        out.key("attrs");
        write_attrs(out, node.attrs());
    }
    if (node.content_size() != 0) {
        out.key("content");
        write_fragment_here(out, node.content());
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

// A large tree is walked on a thread of its own while the writer makes its values: the walk waits
// on the tree's records, scattered over the heap, and the writer on making and placing its values,
// so apart the two overlap. The walk puts the parts on a tape of a few fixed blocks, short texts
// copied in (so the writer reads them where the parts are) and longer ones by place (the tree
// outlives the write); the writer takes each block once the walk has filled it, and the walk waits
// for a block the writer has done with once all are full, so the tape never grows.
constexpr size_t kWalkApartFrom = 32768;  // a tree's size from which it is walked apart
constexpr size_t kTapeBlockBytes = size_t(64) << 10;
constexpr size_t kTapeBlocks = 8;
constexpr size_t kTapeTextInline = 64;  // texts up to this long are copied onto the tape

enum class TapePart : uint8_t {
    BeginObject,
    BeginArray,
    End,
    Key,
    KeyAt,
    String,
    StringAt,
    Integer,
    Unsigned,
    Number,
    Boolean,
    Null,
    JsonAt,
    BlockEnd,
    Done,
};

// The largest a part takes on the tape (a part by place, or one of the largest copied texts).
constexpr size_t kTapePartMax = 1 + sizeof(uint32_t) + std::max(kTapeTextInline, sizeof(const void*));

struct TapeBlock {
    alignas(64) unsigned char bytes[kTapeBlockBytes];
};

class WalkTape {
public:
    // The blocks are left unset: each part is written before it is read.
    WalkTape() : m_blocks(new TapeBlock[kTapeBlocks]) {}

    unsigned char* block(size_t n) { return m_blocks[n % kTapeBlocks].bytes; }

    // The walk's side: block `n` is filled; the next may be filled once the writer is done with the
    // one that shares its room (false when the writer stopped).
    bool filled(size_t n) {
        m_filled.store(n + 1, std::memory_order_release);
        m_filled.notify_one();
        for (size_t taken = m_taken.load(std::memory_order_acquire); n + 1 - taken >= kTapeBlocks;
             taken = m_taken.load(std::memory_order_acquire)) {
            if (m_stopped.load(std::memory_order_acquire)) return false;
            m_taken.wait(taken, std::memory_order_acquire);
        }
        return !m_stopped.load(std::memory_order_acquire);
    }

    // The writer's side: waits until block `n` is filled, and gives the one before it back.
    void take(size_t n) {
        if (n > 0) {
            m_taken.store(n, std::memory_order_release);
            m_taken.notify_one();
        }
        for (size_t filled = m_filled.load(std::memory_order_acquire); filled <= n; filled = m_filled.load(std::memory_order_acquire))
            m_filled.wait(filled, std::memory_order_acquire);
    }
    // The writer stops taking blocks: the walk is let go on.
    void stop() {
        m_stopped.store(true, std::memory_order_release);
        m_taken.fetch_add(kTapeBlocks, std::memory_order_release);
        m_taken.notify_one();
    }

private:
    std::unique_ptr<TapeBlock[]> m_blocks;
    std::atomic<size_t> m_filled{0};
    std::atomic<size_t> m_taken{0};
    std::atomic<bool> m_stopped{false};
};

// The walk's writer: each part onto the tape.
class TapeWriter final : public ValueWriter {
public:
    explicit TapeWriter(WalkTape& tape) : m_tape(tape), m_at(tape.block(0)) {}

    void begin_object() override { mark(TapePart::BeginObject); }
    void key(std::string_view name) override { text(TapePart::Key, TapePart::KeyAt, name); }
    void begin_array() override { mark(TapePart::BeginArray); }
    void end() override { mark(TapePart::End); }
    void string(std::string_view value) override { text(TapePart::String, TapePart::StringAt, value); }
    void integer(int64_t value) override { fixed(TapePart::Integer, value); }
    void unsigned_integer(uint64_t value) override { fixed(TapePart::Unsigned, value); }
    void number(double value) override { fixed(TapePart::Number, value); }
    void boolean(bool value) override { fixed(TapePart::Boolean, uint8_t(value)); }
    void null() override { mark(TapePart::Null); }
    void json(const Json& value) override { fixed(TapePart::JsonAt, &value); }

    // The last part, and the last block handed over.
    void done() {
        mark(TapePart::Done);
        if (!m_stopped) m_tape.filled(m_block);
    }

private:
    // Room for one more part in the block, handing it over and going on in the next when full.
    bool room() {
        if (m_stopped) return false;
        if (size_t(m_at - m_tape.block(m_block)) + kTapePartMax + 1 <= kTapeBlockBytes) return true;
        *m_at = uint8_t(TapePart::BlockEnd);
        if (!m_tape.filled(m_block)) {
            m_stopped = true;
            return false;
        }
        m_at = m_tape.block(++m_block);
        return true;
    }
    void mark(TapePart part) {
        if (room()) *m_at++ = uint8_t(part);
    }
    template <typename T>
    void fixed(TapePart part, T value) {
        if (!room()) return;
        *m_at++ = uint8_t(part);
        std::memcpy(m_at, &value, sizeof value);
        m_at += sizeof value;
    }
    void text(TapePart copied, TapePart placed, std::string_view value) {
        if (!room()) return;
        const bool copy = value.size() <= kTapeTextInline;
        *m_at++ = uint8_t(copy ? copied : placed);
        if (copy) {
            const auto size = uint8_t(value.size());
            *m_at++ = size;
            std::memcpy(m_at, value.data(), size);
            m_at += size;
            return;
        }
        const uint64_t size = value.size();
        const char* data = value.data();
        std::memcpy(m_at, &size, sizeof size);
        std::memcpy(m_at + sizeof size, &data, sizeof data);
        m_at += sizeof size + sizeof data;
    }

    WalkTape& m_tape;
    size_t m_block = 0;
    unsigned char* m_at;
    bool m_stopped = false;
};

template <typename T>
T tape_read(const unsigned char*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

// The writer's side: the parts of the tape's blocks in turn, until the last.
void replay_tape(ValueWriter& out, WalkTape& tape) {
    for (size_t n = 0;; ++n) {
        tape.take(n);
        const unsigned char* at = tape.block(n);
        for (;;) {
            const auto part = TapePart(*at++);
            switch (part) {
            case TapePart::BeginObject: out.begin_object(); break;
            case TapePart::BeginArray: out.begin_array(); break;
            case TapePart::End: out.end(); break;
            case TapePart::Key:
            case TapePart::String: {
                const size_t size = *at++;
                const std::string_view text(reinterpret_cast<const char*>(at), size);
                at += size;
                part == TapePart::Key ? out.key(text) : out.string(text);
                break;
            }
            case TapePart::KeyAt:
            case TapePart::StringAt: {
                const auto size = tape_read<uint64_t>(at);
                const auto* data = tape_read<const char*>(at);
                const std::string_view text(data, size);
                part == TapePart::KeyAt ? out.key(text) : out.string(text);
                break;
            }
            case TapePart::Integer: out.integer(tape_read<int64_t>(at)); break;
            case TapePart::Unsigned: out.unsigned_integer(tape_read<uint64_t>(at)); break;
            case TapePart::Number: out.number(tape_read<double>(at)); break;
            case TapePart::Boolean: out.boolean(tape_read<uint8_t>(at) != 0); break;
            case TapePart::Null: out.null(); break;
            case TapePart::JsonAt: out.json(*tape_read<const Json*>(at)); break;
            case TapePart::BlockEnd: break;
            case TapePart::Done: return;
            }
            if (part == TapePart::BlockEnd) break;
        }
    }
}

// Writes what `walk` writes, walking on a thread of its own when one can be started.
template <typename Walk>
void write_walked_apart(ValueWriter& out, const Walk& walk) {
    std::optional<WalkTape> tape;
    std::optional<std::thread> walker;
    try {
        tape.emplace();
        walker.emplace([&] {
            TapeWriter parts(*tape);
            walk(parts);
            parts.done();
        });
    } catch (const std::exception&) {
        // No room for the tape, or no thread: walked here.
        walk(out);
        return;
    }
    // The walk may wait for room to hand over its last block, and the writer may have left the
    // tape early: either way it is let go on before it is waited for.
    struct Joined {
        WalkTape& tape;
        std::thread& walker;
        ~Joined() {
            tape.stop();
            walker.join();
        }
    } joined{*tape, *walker};
    replay_tape(out, *tape);
}

}  // namespace

void write_fragment(ValueWriter& out, const model::Fragment& fragment) {
    if (fragment.size() < kWalkApartFrom) return write_fragment_here(out, fragment);
    write_walked_apart(out, [&](ValueWriter& parts) { write_fragment_here(parts, fragment); });
}

void write_node(ValueWriter& out, const model::Node& node) {
    if (node.content_size() < kWalkApartFrom) return write_node_here(out, node);
    write_walked_apart(out, [&](ValueWriter& parts) { write_node_here(parts, node); });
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
