#pragma once
// What configures a reading of Markdown: the six syntax switches scripts give as `options`, the
// extensions that map pieces of syntax to custom document nodes, and the plugins an embedding
// host provides to adjust the Markdown parser's construct switches. `Parser` bundles the three;
// every reader takes it by reference and only reads it.

#include "kiv-core/element/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_markdown {
struct Constructs;
struct Tree;
}
namespace kiv_base::text_view::document {
struct Block;
struct Inline;
struct CustomNode;
}
namespace kiv_core::element::builder {
struct ElNode;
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

// A run of sibling syntax-tree nodes: `first` and the siblings after it, up to (not including)
// `end` (kNoNode: to the last sibling).
struct Siblings {
    uint32_t first = 0xffffffffu;
    uint32_t end = 0xffffffffu;
};

// The reader's own conversion of child nodes, handed to plugins so that a plugin that takes over a
// node can still have its children read as the reader reads them.
class ReadChildren {
public:
    virtual ~ReadChildren() = default;
    virtual std::vector<document::Block> blocks(Siblings nodes) = 0;
    virtual std::vector<document::Inline> inlines(Siblings nodes) = 0;
};

// What a plugin gets besides the node: the tree and the text its byte offsets refer to, and the
// reader's conversion of children.
struct ReadContext {
    const kiv_markdown::Tree& tree;
    std::string_view source;
    ReadChildren& children;
};

// An adjustment of the Markdown reader, and of how text views show custom nodes, that an embedding
// host provides; nothing in the system implements one. Shared between the readers that use it, never copied.
class MarkdownPlugin {
public:
    virtual ~MarkdownPlugin() = default;
    // Changes the parser's construct switches after the options have set them, before the text is
    // parsed.
    virtual void configure(kiv_markdown::Constructs& constructs) const = 0;
    // A block that replaces the reader's own conversion of a node among blocks; nothing by default.
    virtual std::optional<document::Block> block(uint32_t node, const ReadContext& context) const;
    // The same for a node among inlines.
    virtual std::optional<document::Inline> inline_(uint32_t node, const ReadContext& context) const;
    // The element that shows a custom node of a document (a block or an inline) in a text view;
    // nothing by default, which hands the node to the next plugin and then to the view.
    virtual std::optional<kiv_core::element::builder::ElNode> render(const document::CustomNode& node) const;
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
