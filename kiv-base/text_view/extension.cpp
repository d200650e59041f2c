// The readers of the Markdown options and extensions that scripts give.

#include "kiv-base/text_view/extension.h"

#include "kiv-base/text_view/document.h"

#include "kiv-core/element/builder/el_node.h"

namespace kiv_base::text_view::extension {

namespace {

using kiv_core::element::JsIn;
using kiv_core::element::JsKind;
using kiv_core::element::value::JsValue;
using kiv_core::element::value::object_field;
using kiv_core::element::value::PropError;

// One switch: the default when missing, null or undefined, else a boolean.
bool extension_switch(JsIn value, std::string_view key, bool& into, std::optional<PropError>& failed) {
    if (failed) return false;
    auto read = object_field<bool>(value, key, false);
    if (!read) {
        failed = std::move(read.error());
        return false;
    }
    if (*read) into = **read;
    return true;
}

}  // namespace

Decoded<MarkdownOptions> MarkdownOptions::from_js(JsIn value) {
    if (value.kind() != JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    MarkdownOptions out;
    std::optional<PropError> failed;
    extension_switch(value, "math", out.math, failed);
    extension_switch(value, "html", out.html, failed);
    extension_switch(value, "alerts", out.alerts, failed);
    extension_switch(value, "frontmatter", out.frontmatter, failed);
    extension_switch(value, "mdx", out.mdx, failed);
    extension_switch(value, "streaming", out.streaming, failed);
    if (failed) return tl::make_unexpected(std::move(*failed));
    return out;
}

Decoded<MarkdownExtension> MarkdownExtension::from_js(JsIn value) {
    if (value.kind() != JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    MarkdownExtension out;
    auto name = object_field<SharedString>(value, "name", false);
    if (!name) return tl::make_unexpected(std::move(name.error()));
    if (!*name) return tl::make_unexpected(kiv_core::element::value::missing_field("name"));
    out.name = std::move(**name);
    for (auto [key, field] : {std::pair{"pattern", &out.pattern}, std::pair{"language", &out.language},
                              std::pair{"tag", &out.tag}, std::pair{"container", &out.container}}) {
        auto read = object_field<SharedString>(value, key, false);
        if (!read) return tl::make_unexpected(std::move(read.error()));
        *field = std::move(*read);
    }
    return out;
}

Decoded<std::vector<MarkdownExtension>> MarkdownExtension::list_from_js(JsIn value) {
    return JsValue<std::vector<MarkdownExtension>>::from_js(value);
}

std::optional<document::Block> MarkdownPlugin::block(uint32_t, const ReadContext&) const { return std::nullopt; }

std::optional<document::Inline> MarkdownPlugin::inline_(uint32_t, const ReadContext&) const { return std::nullopt; }

std::optional<kiv_core::element::builder::ElNode> MarkdownPlugin::render(const document::CustomNode&) const {
    return std::nullopt;
}

}  // namespace kiv_base::text_view::extension
