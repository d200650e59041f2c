// Rich-text schema specifications read from any JSON: the reader either fails with a message or gives
// a specification whose schema build answers with a schema or a message. Every output spec, parse rule
// list, attribute place and text template that the reader accepted reads again without failing.
#include "kiv-base/rich_editor/model/schema_json.h"
#include "kiv-core/fatal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kiv_base::rich_editor::model;

namespace {

void schema_fuzz_descriptors(const Json& parse_dom, const Json& to_dom) {
    if (!schema_spec::parse_rules_from_json(parse_dom)) std::abort();
    if (!to_dom.is_null() && !DomOutputSpec::from_json(to_dom)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    Json value = Json::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size, nullptr,
                             false);
    if (value.is_discarded()) return 0;
    try {
        auto spec = schema_spec::parse_json(value);
        if (!spec) {
            if (spec.error().text().empty()) std::abort();
            return 0;
        }
        for (const auto& [name, node] : spec.value().nodes) {
            schema_fuzz_descriptors(node.parse_dom, node.to_dom);
            for (const auto& [attr, attr_spec] : node.attrs) {
                if (!attr_render_from_json("parseHTML", attr_spec.parse_html)) std::abort();
                if (!attr_render_from_json("renderHTML", attr_spec.render_html)) std::abort();
            }
            if (const auto& render = node.render_text) {
                Attrs attrs;
                attrs.set("label", Json(name));
                (void)TextRender::fill(*render->template_text(), attrs);
            }
        }
        for (const auto& [name, mark] : spec.value().marks) schema_fuzz_descriptors(mark.parse_dom, mark.to_dom);
        auto schema = Schema::create(spec.value());
        if (!schema && schema.error().text().empty()) std::abort();
    } catch (const kiv_core::Fatal&) {
        std::abort();
    }
    return 0;
}
