// The document records' script forms: their JSON form handed to the host, and a script document
// turned into JSON by the host and read strictly.

#include "kiv-base/text_view/document_js.h"

#include <fmt/format.h>

namespace kiv_base::text_view::document {

namespace {

using kiv_core::element::JsHost;
using kiv_core::element::JsIn;
using kiv_core::element::JsOwned;
using kiv_core::element::value::PropError;

tl::expected<JsOwned, std::string> document_js_of(const Json& json, const JsHost& host) {
    auto made = host.json(json);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

tl::expected<JsOwned, std::string> document_js_of(Written written, const JsHost& host) {
    if (!written) return tl::make_unexpected(std::move(written.error()));
    return document_js_of(*written, host);
}

kiv_core::element::SharedString document_js_key(std::string_view kind, std::string_view key) {
    return kiv_core::element::SharedString(fmt::format("{}:{}", kind, key));
}

}  // namespace

tl::expected<Document, PropError> Document::from_js(JsIn value) {
    auto json = value.to_json();
    if (!json) return tl::make_unexpected(PropError(std::move(json.error())));
    auto read = from_json(*json);
    if (!read) return tl::make_unexpected(PropError(fmt::format("TextViewDocument: {}", read.error())));
    return std::move(*read);
}

tl::expected<JsOwned, std::string> Document::to_js(const Document& document, const JsHost& host) {
    return document_js_of(to_json(document), host);
}
tl::expected<JsOwned, std::string> CodeBlock::to_js(const CodeBlock& value, const JsHost& host) {
    return document_js_of(to_json(value), host);
}
tl::expected<JsOwned, std::string> Table::to_js(const Table& value, const JsHost& host) {
    return document_js_of(to_json(value), host);
}
tl::expected<JsOwned, std::string> Image::to_js(const Image& value, const JsHost& host) {
    return document_js_of(to_json(value), host);
}
tl::expected<JsOwned, std::string> CustomNode::to_js(const CustomNode& value, const JsHost& host) {
    return document_js_of(to_json(value), host);
}

namespace render_key {
kiv_core::element::SharedString custom(std::string_view key) { return document_js_key("custom", key); }
kiv_core::element::SharedString code(std::string_view key) { return document_js_key("code", key); }
kiv_core::element::SharedString action(std::string_view block_key, size_t index) {
    return kiv_core::element::SharedString(fmt::format("action:{}.{}", block_key, index));
}
kiv_core::element::SharedString table(std::string_view key) { return document_js_key("table", key); }
kiv_core::element::SharedString math(std::string_view key) { return document_js_key("math", key); }
kiv_core::element::SharedString image(std::string_view key) { return document_js_key("image", key); }
}  // namespace render_key

}  // namespace kiv_base::text_view::document

namespace kiv_core::element::value {

Decoded<kiv_base::text_view::document::Document> JsValue<kiv_base::text_view::document::Document>::from_js(
    JsIn value) {
    return kiv_base::text_view::document::Document::from_js(value);
}

Result<JsOwned> JsValue<kiv_base::text_view::document::Document>::to_js(
    const kiv_base::text_view::document::Document& value, const JsHost& host) {
    return kiv_base::text_view::document::Document::to_js(value, host);
}

}  // namespace kiv_core::element::value
