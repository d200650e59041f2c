#include "kiv-base/text_view/view.h"

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/text_view/document_js.h"
#include "kiv-base/text_view/html/reader.h"
#include "kiv-base/text_view/view_read.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"

#include <utility>

namespace kiv_base::text_view::view {

namespace {

namespace js = kiv_core::element::js;
namespace module = kiv_core::element::module;
using kiv_core::element::JsIn;
using kiv_core::element::PropError;
using kiv_core::element::Thrown;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::Method;
using kiv_core::element::component::MethodArgDecl;
using kiv_core::element::component::MethodOp;
using kiv_core::element::component::MethodResult;
using kiv_core::element::component::PropSpec;
using kiv_core::element::value::Decoded;

using Decoder = tl::expected<AnyValue, PropError> (*)(JsIn);

PropSpec text_view_row(std::string_view name, Decoder decode) {
    PropSpec row;
    row.name = std::string(name);
    row.decode = decode;
    return row;
}

// A source text: none for null and undefined, else a string of at most 16 MiB.
Decoded<Source> read_source(JsIn in) {
    if (in.is_nullish()) return Source();
    auto text = kiv_core::element::value::from_js<SharedString>(in);
    if (!text) return tl::make_unexpected(std::move(text.error()));
    if (text->view().size() > MAX_SOURCE_BYTES) return tl::make_unexpected(PropError(std::string(SOURCE_TOO_LONG)));
    return Source(std::move(*text));
}

Decoded<std::vector<TextViewCodeAction>> read_code_actions(JsIn in) {
    auto length = in.array_len();
    if (!length) return tl::make_unexpected(PropError(std::move(length.error())));
    if (!*length) return tl::make_unexpected(in.expected("an array"));
    if (**length > MAX_CODE_ACTIONS)
        return tl::make_unexpected(PropError(fmt::format("a text view takes at most {} code actions, got {}",
                                                         MAX_CODE_ACTIONS, **length)));
    std::vector<TextViewCodeAction> actions;
    actions.reserve(std::min<size_t>(**length, 1024));
    for (size_t i = 0; i < **length; ++i) {
        auto item = in.index(i);
        if (!item) return tl::make_unexpected(PropError(std::move(item.error())));
        auto action = TextViewCodeAction::from_js(item->in());
        if (!action) return tl::make_unexpected(std::move(action.error()).at_index(i));
        actions.push_back(std::move(*action));
    }
    return actions;
}

// The first argument failure of a script function as its thrown error.
template <class T>
tl::expected<T, Thrown> text_view_arg(const js::JsHost& host, size_t at, std::string_view function,
                                      std::string_view name, Decoded<T> (*decode)(JsIn)) {
    js::JsOwned value = host.own(host.arg(at));
    auto decoded = decode(value.in());
    if (!decoded)
        return tl::make_unexpected(kiv_core::element::class_::bad_arg(std::move(decoded.error()), function, name));
    return std::move(*decoded);
}

Decoded<std::string> required_source(JsIn in) {
    auto text = kiv_core::element::value::from_js<std::string>(in);
    if (!text) return tl::make_unexpected(std::move(text.error()));
    if (text->size() > MAX_SOURCE_BYTES) return tl::make_unexpected(PropError(std::string(SOURCE_TOO_LONG)));
    return text;
}

Decoded<std::optional<MarkdownOptions>> optional_options(JsIn in) {
    if (in.is_nullish()) return std::optional<MarkdownOptions>();
    auto options = MarkdownOptions::from_js(in);
    if (!options) return tl::make_unexpected(std::move(options.error()));
    return std::optional<MarkdownOptions>(*options);
}

Decoded<Extensions> optional_extensions(JsIn in) {
    if (in.is_nullish()) return Extensions();
    return MarkdownExtension::list_from_js(in);
}

Decoded<Document> required_document(JsIn in) { return Document::from_js(in); }

tl::expected<js::JsRaw, Thrown> into_result(js::Result<js::JsOwned> made) {
    if (!made) return tl::make_unexpected(Thrown(made.error()));
    return std::move(*made).into_raw();
}

tl::expected<js::JsRaw, Thrown> call_parse(const js::JsHost& host) {
    auto text = text_view_arg<std::string>(host, 0, "TextView.parse", "markdown", &required_source);
    if (!text) return tl::make_unexpected(std::move(text.error()));
    auto options = text_view_arg<std::optional<MarkdownOptions>>(host, 1, "TextView.parse", "options", &optional_options);
    if (!options) return tl::make_unexpected(std::move(options.error()));
    auto extensions = text_view_arg<Extensions>(host, 2, "TextView.parse", "extensions", &optional_extensions);
    if (!extensions) return tl::make_unexpected(std::move(extensions.error()));
    extension::Parser parser;
    parser.extensions = std::move(*extensions);
    parser.options = options->value_or(MarkdownOptions{});
    return into_result(Document::to_js(read_markdown(parser, *text), host));
}

tl::expected<js::JsRaw, Thrown> call_parse_html(const js::JsHost& host) {
    auto text = text_view_arg<std::string>(host, 0, "TextView.parseHtml", "html", &required_source);
    if (!text) return tl::make_unexpected(std::move(text.error()));
    auto extensions = text_view_arg<Extensions>(host, 1, "TextView.parseHtml", "extensions", &optional_extensions);
    if (!extensions) return tl::make_unexpected(std::move(extensions.error()));
    return into_result(Document::to_js(TextView::parse_html(*text, *extensions), host));
}

tl::expected<js::JsRaw, Thrown> call_plain_text(const js::JsHost& host) {
    auto document = text_view_arg<Document>(host, 0, "TextView.plainText", "document", &required_document);
    if (!document) return tl::make_unexpected(std::move(document.error()));
    return into_result(kiv_core::element::value::to_js<std::string>(document->plain_text(), host));
}

constexpr module::ArgDecl PARSE_ARGS[] = {
    {"markdown", module::no_type, false}, {"options", module::no_type, true}, {"extensions", module::no_type, true}};
constexpr module::ArgDecl PARSE_HTML_ARGS[] = {{"html", module::no_type, false},
                                               {"extensions", module::no_type, true}};
constexpr module::ArgDecl PLAIN_TEXT_ARGS[] = {{"document", module::no_type, false}};

const module::Function TEXT_VIEW_FUNCTIONS[] = {
    {module::Sync{&call_parse}, "parse", "", PARSE_ARGS, nullptr, {}, nullptr, false},
    {module::Sync{&call_parse_html}, "parseHtml", "", PARSE_HTML_ARGS, nullptr, {}, nullptr, false},
    {module::Sync{&call_plain_text}, "plainText", "", PLAIN_TEXT_ARGS, nullptr, {}, nullptr, false},
};

tl::expected<MethodOp, Thrown> call_selected_text(const js::JsHost& host) {
    js::JsOwned value = host.own(host.arg(0));
    std::optional<selection::TextSelectionFormat> format;
    if (!value.in().is_nullish()) {
        auto options = selection::TextSelectionOptions::from_js(value.in());
        if (!options)
            return tl::make_unexpected(
                kiv_core::element::class_::bad_arg(std::move(options.error()), "selectedText", "options"));
        format = options->format;
    }
    return kiv_core::element::component::method_op<TextViewApi>([format](TextViewApi& api) -> MethodResult {
        return kiv_core::element::call::to_js_box<std::string>(api.selected_text(format));
    });
}

constexpr MethodArgDecl SELECTED_TEXT_ARGS[] = {{"options", nullptr, true}};
std::string selected_text_result(kiv_core::element::component::TsTypes&) { return "string"; }

// The modifier keys of a "linkPress", in their script order.
kiv_core::element::Json modifiers_json(const TextViewLinkPressEvent& link) {
    return kiv_core::element::Json{
        {"control", link.control}, {"alt", link.alt}, {"shift", link.shift}, {"platform", link.platform}};
}

}  // namespace

PropSpec source_row(std::string_view name) {
    return text_view_row(name, [](JsIn in) -> tl::expected<AnyValue, PropError> {
        auto source = read_source(in);
        if (!source) return tl::make_unexpected(std::move(source.error()));
        return AnyValue::of<Source>(std::move(*source));
    });
}

PropSpec document_row(std::string_view name) {
    return text_view_row(name, [](JsIn in) -> tl::expected<AnyValue, PropError> {
        if (in.is_nullish()) return AnyValue::of<std::optional<Document>>(std::nullopt);
        auto document = Document::from_js(in);
        if (!document) return tl::make_unexpected(std::move(document.error()));
        return AnyValue::of<std::optional<Document>>(std::move(*document));
    });
}

PropSpec options_row(std::string_view name) {
    return text_view_row(name, [](JsIn in) -> tl::expected<AnyValue, PropError> {
        // No shortcut for null: only an object gives options.
        if (in.kind() != js::JsKind::Object) return tl::make_unexpected(in.expected("an object"));
        auto options = MarkdownOptions::from_js(in);
        if (!options) return tl::make_unexpected(std::move(options.error()));
        return AnyValue::of<MarkdownOptions>(*options);
    });
}

PropSpec extensions_row(std::string_view name) {
    return text_view_row(name, [](JsIn in) -> tl::expected<AnyValue, PropError> {
        auto list = MarkdownExtension::list_from_js(in);
        if (!list) return tl::make_unexpected(std::move(list.error()));
        return AnyValue::of<Extensions>(std::move(*list));
    });
}

PropSpec classes_row(std::string_view name) {
    return text_view_row(name, [](JsIn in) -> tl::expected<AnyValue, PropError> {
        auto map = TextViewClasses::from_js(in);
        if (!map) return tl::make_unexpected(std::move(map.error()));
        return AnyValue::of<TextViewClasses>(std::move(*map));
    });
}

PropSpec styles_row(std::string_view name) {
    return text_view_row(name, [](JsIn in) -> tl::expected<AnyValue, PropError> {
        auto map = TextViewStyles::from_js(in);
        if (!map) return tl::make_unexpected(std::move(map.error()));
        return AnyValue::of<TextViewStyles>(std::move(*map));
    });
}

PropSpec bool_row(std::string_view name) {
    return text_view_row(name, [](JsIn in) -> tl::expected<AnyValue, PropError> {
        auto on = in.kind() == js::JsKind::Bool ? in.as_bool() : std::nullopt;
        if (!on) return tl::make_unexpected(in.expected("a boolean"));
        return AnyValue::of<bool>(*on);
    });
}

PropSpec empty_ts_row_links(std::string_view name) {
    return text_view_row(name, [](JsIn in) -> tl::expected<AnyValue, PropError> {
        auto links = kiv_core::element::value::JsValue<TextViewLinks>::from_js(in);
        if (!links) return tl::make_unexpected(std::move(links.error()));
        return AnyValue::of<TextViewLinks>(*links);
    });
}

PropSpec code_actions_row(std::string_view name) {
    return text_view_row(name, [](JsIn in) -> tl::expected<AnyValue, PropError> {
        auto actions = read_code_actions(in);
        if (!actions) return tl::make_unexpected(std::move(actions.error()));
        return AnyValue::of<CodeActions>(std::move(*actions));
    });
}

KIV_PROPS_DEFINE(TextViewProps, KIV_TEXT_VIEW_PROPS)

Decoded<TextViewCodeAction> TextViewCodeAction::from_js(JsIn value) {
    if (value.kind() != js::JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    auto id = kiv_core::element::value::object_field<SharedString>(value, "id", false);
    if (!id) return tl::make_unexpected(std::move(id.error()));
    if (!*id) return tl::make_unexpected(kiv_core::element::value::missing_field("id"));
    auto label = kiv_core::element::value::object_field<SharedString>(value, "label", false);
    if (!label) return tl::make_unexpected(std::move(label.error()));
    return TextViewCodeAction{std::move(**id), std::move(*label)};
}

js::Result<js::JsOwned> TextViewCodeAction::to_js(const TextViewCodeAction& action, const js::JsHost& host) {
    kiv_core::element::Json json{{"id", std::string(action.id.view())}};
    json["label"] = action.label ? kiv_core::element::Json(std::string(action.label->view())) : kiv_core::element::Json();
    auto made = host.json(json);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

KIV_EVENTS_DEFINE(TextViewEvent, KIV_TEXT_VIEW_EVENTS)

std::string TextViewApi::selected_text(std::optional<selection::TextSelectionFormat> format) const {
    const auto f = format.value_or(selection::TextSelectionFormat::Plain);
    const selection::Reported& last = reported->value;
    if (last.text.empty()) return {};
    std::optional<selection::Source> source = kiv_core::element::reactive::untracked([&] {
        std::optional<selection::Source> s;
        if (const Source md = props->markdown.get_untracked())
            s = selection::Source{std::string(md->view()), selection::Source::Kind::Markdown};
        else if (const Source html = props->html.get_untracked())
            s = selection::Source{std::string(html->view()), selection::Source::Kind::Html};
        return s;
    });
    return document.with_untracked(
        [&](const Document& doc) { return selection::selected(doc, source, last, f); });
}

const Method TextViewApi::METHODS[1] = {
    {"selectedText", "", SELECTED_TEXT_ARGS, nullptr, &call_selected_text, &selected_text_result},
};

Document TextView::parse_html(std::string_view html, const Extensions& extensions) {
    extension::Parser parser;
    parser.extensions = extensions;
    Document document;
    document.blocks = html::blocks(parser, html);
    return document;
}

const std::span<const module::Function> TextViewModule::FUNCTIONS{TEXT_VIEW_FUNCTIONS};

}  // namespace kiv_base::text_view::view

namespace kiv_core::element::value {

Decoded<kiv_base::text_view::view::TextViewLinks> JsValue<kiv_base::text_view::view::TextViewLinks>::from_js(JsIn v) {
    using kiv_base::text_view::view::TextViewLinks;
    if (v.kind() == js::JsKind::String) {
        if (auto s = v.as_string()) {
            if (*s == "report") return TextViewLinks::Report;
            if (*s == "open") return TextViewLinks::Open;
        }
    }
    return tl::make_unexpected(v.expected(R"(one of "report" | "open")"));
}

}  // namespace kiv_core::element::value
