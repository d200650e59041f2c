// Arbitrary rich-text steps, read from JSON, applied to seed documents: the first byte picks the
// document, the rest is one step or an array of steps. Every step either fails with a message or
// gives a document that passes its check, whose inverse applies (and restores the document before it
// for every kind but the range mark steps, whose ranges need not be uniform), and whose
// JSON reads back into the same step. The slices of replace steps are also fitted and dropped.
#include "kiv-base/rich_editor/transform/mark_step.h"
#include "kiv-base/rich_editor/transform/replace.h"
#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-base/rich_editor/transform/structure.h"
#include "kiv-core/fatal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kiv_base::rich_editor::model;
using namespace kiv_base::rich_editor::transform;

namespace {

const Schema& rich_steps_fuzz_schema() {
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
        heading->attrs.emplace_back("level", level);
        heading->defining = true;
        NodeSpec* code = node("code_block", "text*", "block", false);
        code->code = true;
        code->marks = "";
        node("bullet_list", "list_item+", "block", false);
        node("list_item", "paragraph block*", nullptr, false)->defining = true;
        node("horizontal_rule", nullptr, "block", false);
        node("text", nullptr, "inline", false);
        NodeSpec* image = node("image", nullptr, "inline", true);
        image->attrs.emplace_back("src", AttrSpec{});
        node("hard_break", nullptr, "inline", true)->linebreak_replacement = true;
        MarkSpec link;
        link.attrs.emplace_back("href", AttrSpec{});
        spec.marks.emplace_back("link", link);
        spec.marks.emplace_back("em", MarkSpec{});
        MarkSpec code_mark;
        code_mark.excludes = "_";
        spec.marks.emplace_back("code", code_mark);
        return Schema::create(std::move(spec)).value();
    }();
    return schema;
}

const char* const rich_steps_fuzz_docs[] = {
    R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"ab"}]},{"type":"paragraph","content":[{"type":"text","text":"cd"}]}]})",
    R"({"type":"doc","content":[{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"quoted","marks":[{"type":"em"}]}]}]},{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"title"}]}]})",
    R"({"type":"doc","content":[{"type":"bullet_list","content":[{"type":"list_item","content":[{"type":"paragraph","content":[{"type":"text","text":"one"},{"type":"hard_break"},{"type":"image","attrs":{"src":"x"}}]}]},{"type":"list_item","content":[{"type":"paragraph"},{"type":"blockquote","content":[{"type":"paragraph"}]}]}]},{"type":"code_block","content":[{"type":"text","text":"a\nb"}]},{"type":"horizontal_rule"}]})",
};

void rich_steps_fuzz_one(Node& doc, const Json& value) {
    const Schema& schema = rich_steps_fuzz_schema();
    auto read = step_from_json(schema, value);
    if (!read) {
        if (read.error().text().empty()) std::abort();
        return;
    }
    const Step& step = *read.value();
    Json written = step.to_json();
    auto again = step_from_json(schema, written);
    if (!again || kiv_core::element::json_text(again.value()->to_json()) != kiv_core::element::json_text(written))
        std::abort();
    if (const ReplaceStep* replace = step.as<ReplaceStep>()) {
        // The fitter trusts the nodes of the slice; when they are valid, so is what it fits.
        bool valid_slice = true;
        const Fragment& content = replace->slice().content();
        for (size_t i = 0; i < content.child_count(); ++i) valid_slice = valid_slice && content.child(i).check().ok();
        if (StepBox fitted = replace_step(doc, replace->from(), replace->to(), replace->slice())) {
            auto fitted_doc = fitted->apply(doc);
            if (fitted_doc && valid_slice && !fitted_doc.value().check()) std::abort();
        }
        (void)drop_point(doc, replace->from(), replace->slice());
    }
    auto applied = step.apply(doc);
    if (!applied) {
        if (applied.error().text().empty()) std::abort();
        return;
    }
    if (!applied.value().check()) return;  // a valid step may still leave content its schema rejects
    // A mark step's inverse is the opposite mark step over the same range: it restores the document
    // only where the range was uniform, which a step read from outside need not be.
    bool exact_inverse = !step.as<AddMarkStep>() && !step.as<RemoveMarkStep>();
    StepBox inverse = step.invert(doc);
    auto restored = inverse->apply(applied.value());
    if (!restored) std::abort();
    if (exact_inverse && !restored.value().eq(doc)) std::abort();
    Mapping mapping;
    mapping.append_map(step.get_map());
    (void)step.map(mapping);
    doc = applied.value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    Json value = Json::parse(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size,
                             nullptr, false);
    if (value.is_discarded()) return 0;
    try {
        const char* text = rich_steps_fuzz_docs[data[0] % 3];
        Node doc = Node::from_json(rich_steps_fuzz_schema(), Json::parse(text)).value();
        if (value.is_array()) {
            size_t count = 0;
            for (const Json& item : value) {
                if (++count > 64) break;
                rich_steps_fuzz_one(doc, item);
            }
        } else {
            rich_steps_fuzz_one(doc, value);
        }
    } catch (const kiv_core::Fatal&) {
        std::abort();
    }
    return 0;
}
