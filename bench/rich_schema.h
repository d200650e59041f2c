#pragma once
// The smallest rich-text schema the rich-text benchmarks build their documents in: a document of
// paragraphs of plain text.

#include "kiv-base/rich_editor/model/schema.h"

#include <utility>

namespace kiv_bench {

inline const kiv_base::rich_editor::model::Schema& rich_paragraph_schema() {
    namespace model = kiv_base::rich_editor::model;
    static const model::Schema schema = [] {
        model::SchemaSpec spec;
        model::NodeSpec d;
        d.content = "block+";
        spec.nodes.emplace_back("doc", d);
        model::NodeSpec p;
        p.content = "inline*";
        p.group = "block";
        spec.nodes.emplace_back("paragraph", p);
        model::NodeSpec t;
        t.group = "inline";
        spec.nodes.emplace_back("text", t);
        return model::Schema::create(std::move(spec)).value();
    }();
    return schema;
}

}  // namespace kiv_bench
