#pragma once
// What configures a reading of Markdown: the six syntax switches scripts give as `options`, the
// extensions that map pieces of syntax to custom document nodes, and the plugins an embedding
// host provides to adjust the Markdown parser's construct switches. `Parser` bundles the three;
// every reader takes it by reference and only reads it.

#include "kiv-core/element/value.h"

#include <memory>
#include <optional>
#include <vector>

namespace kiv_markdown {
struct Constructs;
}

namespace kiv_base::text_view::extension {

using kiv_core::element::SharedString;
using kiv_core::element::value::Decoded;

// The syntax switches, in their script order.
struct MarkdownOptions {
    bool math = true;
    bool html = true;
    bool alerts = true;
    bool frontmatter = false;
    bool mdx = false;
    bool streaming = false;

    // An object whose keys "math", "html", "alerts", "frontmatter", "mdx", "streaming" are
    // booleans, or null or undefined for the default.
    static Decoded<MarkdownOptions> from_js(kiv_core::element::js::JsIn value);

    bool operator==(const MarkdownOptions&) const = default;
};

// One piece of syntax turned into custom nodes named `name`: runs of text matching `pattern`, a
// fenced code block of `language`, an HTML or MDX element `tag`, or a `:::` container.
struct MarkdownExtension {
    SharedString name;
    std::optional<SharedString> pattern;
    std::optional<SharedString> language;
    std::optional<SharedString> tag;
    std::optional<SharedString> container;

    static Decoded<MarkdownExtension> from_js(kiv_core::element::js::JsIn value);
    // An array of extension objects; an element's failure is wrapped with its index.
    static Decoded<std::vector<MarkdownExtension>> list_from_js(kiv_core::element::js::JsIn value);

    bool operator==(const MarkdownExtension&) const = default;
};

// An adjustment of the Markdown parser that an embedding host provides; nothing in the system
// implements one. Shared between the readers that use it, never copied.
class MarkdownPlugin {
public:
    virtual ~MarkdownPlugin() = default;
    // Changes the parser's construct switches after the options have set them, before the text is
    // parsed.
    virtual void configure(kiv_markdown::Constructs& constructs) const = 0;
};

using MarkdownPlugins = std::vector<std::shared_ptr<const MarkdownPlugin>>;

// The reader context of one reading.
struct Parser {
    std::vector<MarkdownExtension> extensions;
    MarkdownPlugins plugins;
    MarkdownOptions options;
};

}  // namespace kiv_base::text_view::extension

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::text_view::extension::MarkdownOptions> {
    static Decoded<kiv_base::text_view::extension::MarkdownOptions> from_js(JsIn value) {
        return kiv_base::text_view::extension::MarkdownOptions::from_js(value);
    }
};
template <>
struct JsValue<kiv_base::text_view::extension::MarkdownExtension> {
    static Decoded<kiv_base::text_view::extension::MarkdownExtension> from_js(JsIn value) {
        return kiv_base::text_view::extension::MarkdownExtension::from_js(value);
    }
};

}  // namespace kiv_core::element::value
