// Rich-text node JSON read with a small fixed schema: an input either fails with a message or reads
// into a node whose JSON reads back into an equal node and writes the same text again, the text the
// node writes without making the value included. Checking the node answers without escaping.
#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/slice.h"
#include "kiv-core/fatal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kiv_base::rich_editor::model;

namespace {

const Schema& rich_fuzz_schema() {
    static const Schema schema = [] {
        SchemaSpec spec;
        auto node = [&](const char* name, const char* content, const char* group, bool is_inline) {
            NodeSpec s;
            if (content) s.content = content;
            if (group) s.group = group;
            s.inline_ = is_inline;
            spec.nodes.emplace_back(name, s);
            return &spec.nodes.back().second;
        };
        node("doc", "block+", nullptr, false);
        node("paragraph", "inline*", "block", false);
        node("blockquote", "block+", "block", false);
        NodeSpec* heading = node("heading", "inline*", "block", false);
        AttrSpec level;
        level.default_value = Json(1);
        level.validate = AttrType::Number;
        heading->attrs.emplace_back("level", level);
        node("text", nullptr, "inline", false);
        NodeSpec* image = node("image", nullptr, "inline", true);
        image->attrs.emplace_back("src", AttrSpec{});
        MarkSpec link;
        link.attrs.emplace_back("href", AttrSpec{});
        spec.marks.emplace_back("link", link);
        spec.marks.emplace_back("em", MarkSpec{});
        MarkSpec code;
        code.excludes = "_";
        spec.marks.emplace_back("code", code);
        return Schema::create(std::move(spec)).value();
    }();
    return schema;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    Json value = Json::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size, nullptr,
                             false);
    if (value.is_discarded()) return 0;
    try {
        const Schema& schema = rich_fuzz_schema();
        auto node = Node::from_json(schema, value);
        if (!node) {
            if (node.error().text().empty()) std::abort();
        } else {
            Json written = node.value().to_json();
            auto again = Node::from_json(schema, written);
            if (!again || !again.value().eq(node.value())) std::abort();
            if (kiv_core::element::json_text(again.value().to_json()) != kiv_core::element::json_text(written))
                std::abort();
            // The text written straight from the tree is the value's text.
            if (node.value().to_json_text() != kiv_core::element::json_text(written)) std::abort();
            auto checked = node.value().check();
            if (!checked && checked.error().text().empty()) std::abort();
        }
        auto slice = Slice::from_json(schema, value);
        if (slice) {
            auto json = slice.value().to_json();
            if (json && !(Slice::from_json(schema, *json).value() == slice.value())) std::abort();
        }
    } catch (const kiv_core::Fatal&) {
        std::abort();
    }
    return 0;
}
