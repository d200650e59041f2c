#pragma once
// The text view: a component that shows a text document (Markdown source, HTML source or a ready
// document value) as native elements with selectable text, restylable parts, link handling and
// script render callbacks. This header holds its outward contract: the 19 props and their
// decoders, the caret slot, the four events, the "selectedText" method and the script module
// "TextView" ("parse", "parseHtml", "plainText"). The elements it builds are in view_render.cpp.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/lib/renderer.h"
#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/document_js.h"
#include "kiv-base/text_view/extension.h"
#include "kiv-base/text_view/parts.h"
#include "kiv-base/text_view/selection.h"
#include "kiv-base/text_view/view_values.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::text_view::view {

using document::CodeBlock;
using document::CustomNode;
using document::Document;
using document::Image;
using document::Table;
using extension::MarkdownExtension;
using extension::MarkdownOptions;
using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::prop::Prop;
using parts::TextViewClasses;
using parts::TextViewStyles;

// What a link press does besides reporting it: nothing more (report), or also open the target.
enum class TextViewLinks : uint8_t { Report = 0, Open = 1 };

// One action button of a code block: "copy" is the built-in copy action.
struct TextViewCodeAction {
    SharedString id;
    std::optional<SharedString> label;

    static kiv_core::element::value::Decoded<TextViewCodeAction> from_js(kiv_core::element::js::JsIn value);
    // {id, label}; label null when absent.
    static kiv_core::element::js::Result<kiv_core::element::js::JsOwned> to_js(
        const TextViewCodeAction& action, const kiv_core::element::js::JsHost& host);
    bool operator==(const TextViewCodeAction&) const = default;
};

// The longest source text a text view reads, and the message past it.
inline constexpr size_t MAX_SOURCE_BYTES = size_t(16) << 20;
inline constexpr std::string_view SOURCE_TOO_LONG = "a text view reads at most 16 MiB";
// The most code actions a text view takes.
inline constexpr size_t MAX_CODE_ACTIONS = 64;
// The most document nodes (blocks, items, cells, inlines) one view draws; the rest are counted.
inline constexpr size_t MAX_DRAWN_NODES = 100'000;

using Source = std::optional<SharedString>;
using Extensions = std::vector<MarkdownExtension>;
using CodeActions = std::vector<TextViewCodeAction>;
template <class V>
using OptRenderer = std::optional<render::Renderer<document::RenderValue<V>>>;
using CustomRenderer = OptRenderer<CustomNode>;
using CodeRenderer = OptRenderer<CodeBlock>;
using ActionRenderer = OptRenderer<TextViewCodeAction>;
using TableRenderer = OptRenderer<Table>;
using MathRenderer = OptRenderer<TextViewMath>;
using ImageRenderer = OptRenderer<Image>;

// The rows whose decoders are the text view's own.
kiv_core::element::component::PropSpec source_row(std::string_view name);
kiv_core::element::component::PropSpec options_row(std::string_view name);
kiv_core::element::component::PropSpec extensions_row(std::string_view name);
kiv_core::element::component::PropSpec code_actions_row(std::string_view name);
kiv_core::element::component::PropSpec empty_ts_row_links(std::string_view name);
kiv_core::element::component::PropSpec document_row(std::string_view name);
kiv_core::element::component::PropSpec classes_row(std::string_view name);
kiv_core::element::component::PropSpec styles_row(std::string_view name);
kiv_core::element::component::PropSpec bool_row(std::string_view name);
template <class V>
kiv_core::element::component::PropSpec render_row(std::string_view name) {
    return render::renderer_row<document::RenderValue<V>>(name);
}

#define KIV_TEXT_VIEW_PROPS(X)                                                                                   \
    X(custom, markdown, "markdown", Source, std::nullopt, source_row)                                           \
    X(custom, html, "html", Source, std::nullopt, source_row)                                                   \
    X(custom, document, "document", std::optional<Document>, std::nullopt, document_row)                       \
    X(custom, options, "options", MarkdownOptions, MarkdownOptions{}, options_row)                              \
    X(custom, extensions, "extensions", Extensions, Extensions{}, extensions_row)                               \
    X(custom, classes, "classes", TextViewClasses, TextViewClasses{}, classes_row)                              \
    X(custom, styles, "styles", TextViewStyles, TextViewStyles{}, styles_row)                                   \
    X(custom, selectable, "selectable", bool, false, bool_row)                                                  \
    X(custom, links, "links", TextViewLinks, TextViewLinks::Report, empty_ts_row_links)                         \
    X(custom, code_block_scrollbar, "codeBlockScrollbar", bool, true, bool_row)                                 \
    X(custom, table_scrollbar, "tableScrollbar", bool, true, bool_row)                                          \
    X(slot, streaming_caret, "streamingCaret")                                                                  \
    X(custom, render_custom, "renderCustom", CustomRenderer, std::nullopt, render_row<CustomNode>)              \
    X(custom, render_code_block, "renderCodeBlock", CodeRenderer, std::nullopt, render_row<CodeBlock>)          \
    X(custom, render_code_block_action, "renderCodeBlockAction", ActionRenderer, std::nullopt,                  \
      render_row<TextViewCodeAction>)                                                                           \
    X(custom, code_block_actions, "codeBlockActions", CodeActions, CodeActions{}, code_actions_row)             \
    X(custom, render_table_actions, "renderTableActions", TableRenderer, std::nullopt, render_row<Table>)       \
    X(custom, render_math, "renderMath", MathRenderer, std::nullopt, render_row<TextViewMath>)                  \
    X(custom, render_image, "renderImage", ImageRenderer, std::nullopt, render_row<Image>)

struct TextViewProps {
    KIV_PROPS_RECORD(TextViewProps, KIV_TEXT_VIEW_PROPS)
};

// The "linkPress" payload: the target and the modifier keys held at the press.
struct TextViewLinkPressEvent {
    SharedString url;
    bool control = false, alt = false, shift = false, platform = false;
    bool operator==(const TextViewLinkPressEvent&) const = default;
};

// The "codeBlockAction" payload: the pressed action's id and the block it belongs to.
struct TextViewCodeActionEvent {
    SharedString id;
    CodeBlock code;
    bool operator==(const TextViewCodeActionEvent&) const = default;
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
// The modifiers' object is made in view.cpp.
#define KIV_TEXT_VIEW_EVENTS(X)                                                          \
    X(LinkPress, link_press, "linkPress", "", "event", ((TextViewLinkPressEvent, link)), \
      (put, "url", link.url), (put, "modifiers", modifiers_json(link)))                  \
    X(ImagePress, image_press, "imagePress", "", "event", ((Image, image)),              \
      (made, "image", Image::to_js(image, host)))                                        \
    X(CodeBlockAction, code_block_action, "codeBlockAction", "", "event",                \
      ((TextViewCodeActionEvent, action)), (put, "id", action.id),                       \
      (made, "code", CodeBlock::to_js(action.code, host)))                               \
    X(SelectionChange, selection_change, "selectionChange", "", "event",                 \
      ((selection::TextViewSelectionEvent, selection)), (put, "text", selection.text),   \
      (put, "start", selection.start), (put, "bounds", selection.bounds),                \
      (put, "pageBounds", selection.page_bounds))

struct TextViewEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(TextViewEvent, KIV_TEXT_VIEW_EVENTS)
    Kind kind = Kind::LinkPress;
    TextViewLinkPressEvent link;
    Image image;
    TextViewCodeActionEvent action;
    selection::TextViewSelectionEvent selection;
};

// The receiver of "selectedText": the view's last selection, its document and the prop cells.
struct TextViewApi {
    std::shared_ptr<selection::ReportedCell> reported;
    kiv_core::element::reactive::Memo<Document> document;
    std::shared_ptr<const TextViewProps> props;

    std::string selected_text(std::optional<selection::TextSelectionFormat> format) const;

    static const kiv_core::element::component::Method METHODS[1];
};

// What precedes a block: nothing, a heading, another block (a plain quote too), a quote with an
// alert. Headings' margins and the character-cell blank lines follow it.
enum class Before : uint8_t { Nothing = 0, Heading = 1, Other = 2, Alert = 3 };

struct TextView {
    using Props = TextViewProps;
    using Event = TextViewEvent;
    using Api = TextViewApi;
    static constexpr std::string_view TYPE_NAME = "kiv_base::text_view::view::TextView";
    static ElNode view(Props& props, uint32_t emitter);

    // The document of a Markdown or HTML text, read with the given settings and no plugins.
    static Document parse_html(std::string_view html, const Extensions& extensions);
};

// The script module "TextView".
struct TextViewModule {
    static constexpr std::string_view NAME = "TextView";
    static constexpr std::string_view TYPE_PATH = "kiv_base::text_view::view::TextViewModule";
    static constexpr std::string_view DOC = "";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const std::span<const kiv_core::element::module::Function> FUNCTIONS;
    static constexpr std::span<const kiv_core::element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_base::text_view::view

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::text_view::view::TextViewLinks> {
    static Decoded<kiv_base::text_view::view::TextViewLinks> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::text_view::view::TextViewCodeAction> {
    static Decoded<kiv_base::text_view::view::TextViewCodeAction> from_js(JsIn v) {
        return kiv_base::text_view::view::TextViewCodeAction::from_js(v);
    }
};

}  // namespace kiv_core::element::value
