#include "kiv-base/rich_editor/transform/step.h"

#include "kiv-base/rich_editor/model/record_pool.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/transform/mark_step.h"
#include "kiv-base/rich_editor/transform/replace_step.h"

#include <algorithm>

namespace kiv_base::rich_editor::transform {

void* Step::operator new(size_t size) {
    if (model::kRecordPoolEnabled && size <= model::kRecordPoolLargest) return model::record_pool_take(size);
    return ::operator new(size);
}

void Step::operator delete(void* block, size_t size) noexcept {
    if (model::kRecordPoolEnabled && size <= model::kRecordPoolLargest) {
        model::record_pool_give(block, size);
        return;
    }
    ::operator delete(block, size);
}

std::string StepError::text() const {
    switch (kind) {
    case Kind::Failed: return "step failed: " + message;
    case Kind::InvalidTransform: return "invalid transform: " + message;
    case Kind::InvalidJson: return "invalid step JSON: " + message;
    }
    return message;
}

std::string step_position_message(size_t pos, size_t size) {
    return "Position " + std::to_string(pos) + " out of range (0..=" + std::to_string(size) + ")";
}

std::string step_depth_message() {
    return "result nested deeper than " + std::to_string(model::kNodeMaxDepth) + " levels";
}

size_t fragment_levels(const Fragment& fragment, size_t limit) {
    const size_t top = fragment.child_count();
    if (top == 0) return 0;
    // Most fragments measured are one text or a few nodes without children (a typed character): one
    // level, known without a stack.
    if (top <= 4) {
        bool flat = true;
        for (size_t i = 0; i < top && flat; ++i) flat = fragment.child(i).content().child_count() == 0;
        if (flat) return 1;
    }
    size_t deepest = 0;
    // An explicit stack: documents built in code may nest deeper than the recursion should go.
    std::vector<std::pair<const Fragment*, size_t>> stack{{&fragment, 0}};
    while (!stack.empty() && deepest <= limit) {
        auto [frag, above] = stack.back();
        stack.pop_back();
        size_t count = frag->child_count();
        if (count == 0) continue;
        deepest = std::max(deepest, above + 1);
        frag->for_each([&, above = above](const Node& child, size_t, size_t) {
            if (child.content().child_count() != 0) stack.emplace_back(&child.content(), above + 1);
        });
    }
    return deepest;
}

StepResult<Node> from_replace(const Node& doc, size_t from, size_t to, const Slice& slice) {
    return from_replace(doc, from, to, slice, slice.content());
}

StepResult<Node> from_replace(const Node& doc, size_t from, size_t to, const Slice& slice, const Fragment& measured) {
    auto replaced = doc.replace(from, to, slice);
    if (!replaced) return StepError::failed(replaced.error().text());
    if (measured.child_count() != 0) {
        // The slice's content sits below the ancestors its open start leaves at `from`.
        auto rfrom = model::ResolvedPos::resolve(doc, from);
        size_t above = rfrom.value().depth() + 1 - std::min(slice.open_start(), rfrom.value().depth());
        size_t room = model::kNodeMaxDepth > above ? model::kNodeMaxDepth - above : 0;
        if (fragment_levels(measured, room) > room) return StepError::failed(step_depth_message());
    }
    return std::move(replaced.value());
}

// --- JSON ---

StepResult<size_t> json_usize(const Json& json, const char* key) {
    auto bad = [&] { return StepError::invalid_json(std::string("missing or invalid `") + key + "`"); };
    if (!json.is_object()) return bad();
    auto it = json.find(key);
    if (it == json.end()) return bad();
    if (it->is_number_unsigned()) return it->get<size_t>();
    if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<size_t>(it->get<int64_t>());
    return bad();
}

StepResult<Slice> json_slice(const Schema& schema, const Json& json) {
    auto it = json.find("slice");
    if (it == json.end() || it->is_null()) return Slice::empty();
    auto slice = Slice::from_json(schema, *it);
    if (!slice) return StepError::invalid_json(slice.error().text());
    return slice.value();
}

StepResult<Mark> json_mark(const Schema& schema, const Json& json) {
    auto it = json.find("mark");
    if (it == json.end()) return StepError::invalid_json("missing `mark`");
    auto mark = Mark::from_json(schema, *it);
    if (!mark) return StepError::invalid_json(mark.error().text());
    return mark.value();
}

bool json_structure(const Json& json) {
    auto it = json.find("structure");
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

namespace {

StepResult<StepBox> step_json_node_mark(const Schema& schema, const Json& json, bool remove) {
    auto pos = json_usize(json, "pos");
    if (!pos) return pos.error();
    auto mark = json_mark(schema, json);
    if (!mark) return mark.error();
    if (remove) return StepBox(std::make_unique<RemoveNodeMarkStep>(pos.value(), mark.value()));
    return StepBox(std::make_unique<AddNodeMarkStep>(pos.value(), mark.value()));
}

}  // namespace

StepRegistry StepRegistry::default_registry() {
    StepRegistry r;
    r.add("replace", [](const Schema& s, const Json& j) { return ReplaceStep::from_json(s, j); });
    r.add("replaceAround", [](const Schema& s, const Json& j) { return ReplaceAroundStep::from_json(s, j); });
    r.add("addMark", [](const Schema& s, const Json& j) { return AddMarkStep::from_json(s, j, false); });
    r.add("removeMark", [](const Schema& s, const Json& j) { return AddMarkStep::from_json(s, j, true); });
    r.add("addNodeMark", [](const Schema& s, const Json& j) { return step_json_node_mark(s, j, false); });
    r.add("removeNodeMark", [](const Schema& s, const Json& j) { return step_json_node_mark(s, j, true); });
    r.add("attr", [](const Schema& s, const Json& j) { return AttrStep::from_json(s, j); });
    r.add("docAttr", [](const Schema& s, const Json& j) { return DocAttrStep::from_json(s, j); });
    return r;
}

StepResult<StepBox> StepRegistry::from_json(const Schema& schema, const Json& json) const {
    if (!json.is_object()) return StepError::invalid_json("missing `stepType`");
    auto it = json.find("stepType");
    if (it == json.end() || !it->is_string()) return StepError::invalid_json("missing `stepType`");
    const std::string& id = it->get_ref<const std::string&>();
    auto reader = m_readers.find(id);
    if (reader == m_readers.end()) return StepError::invalid_json("no step type `" + id + "`");
    return reader->second(schema, json);
}

StepResult<StepBox> step_from_json(const Schema& schema, const Json& json) {
    return StepRegistry::default_registry().from_json(schema, json);
}

}  // namespace kiv_base::rich_editor::transform
