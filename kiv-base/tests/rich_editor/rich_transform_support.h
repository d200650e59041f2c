#pragma once
// Helpers for the transform tests: steps applied with their results, a schema whose line break is
// the line-break replacement, and documents moved into it through JSON.

#include "kiv-base/rich_editor/transform/mark_step.h"
#include "kiv-base/rich_editor/transform/replace.h"
#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-base/rich_editor/transform/step.h"
#include "kiv-base/rich_editor/transform/step_map.h"
#include "kiv-base/rich_editor/transform/structure.h"
#include "kiv-base/rich_editor/transform/transform.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <string>

namespace rich_transform_test {

using namespace rich_model_test;
using namespace kiv_base::rich_editor::transform;
using kiv_base::rich_editor::model::Fragment;
using kiv_base::rich_editor::model::Json;
using kiv_base::rich_editor::model::Mark;
using kiv_base::rich_editor::model::Node;
using kiv_base::rich_editor::model::ResolvedPos;
using kiv_base::rich_editor::model::Schema;
using kiv_base::rich_editor::model::Slice;

inline Mark rt_mark(std::string_view name) { return rich_schema().mark(name, std::nullopt).value(); }
inline Mark rt_link(std::string href) {
    Attrs a;
    a.set("href", Json(href));
    return rich_schema().mark("link", a).value();
}
inline NodeType rt_type(std::string_view name) { return *rich_schema().node_type(name); }
inline Node rt_text(std::string text) { return rich_schema().text(std::move(text), {}); }

// The slice of a built fragment with open depths.
inline Slice rt_slice(std::initializer_list<RichPart> parts, size_t open_start, size_t open_end) {
    std::vector<Node> nodes;
    for (const RichPart& part : parts)
        for (const Node& n : part.built.nodes) nodes.push_back(n);
    return Slice(Fragment::from(nodes), open_start, open_end);
}

// The display form of a step result or its error text.
inline std::string rt_applied(const Step& step, const Node& doc) {
    auto r = step.apply(doc);
    return r ? r.value().text_form() : r.error().text();
}

// The schema of the builders with its line break declared the line-break replacement.
inline const Schema& rt_linebreak_schema() {
    static const Schema schema = [] {
        SchemaSpec spec = rich_test_spec();
        for (auto& [name, node] : spec.nodes)
            if (name == "hard_break") node.linebreak_replacement = true;
        return Schema::create(spec).value();
    }();
    return schema;
}

inline Node rt_in_linebreak_schema(const Node& node) {
    return Node::from_json(rt_linebreak_schema(), node.to_json()).value();
}

}  // namespace rich_transform_test
