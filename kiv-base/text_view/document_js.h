#pragma once
// The document records at the script boundary: the value conversions a prop row or a script
// function uses, the render values a render callback receives (a script renderer runs again only
// when the value differs by the records' equality), and the keys the text view renders them under.

#include "kiv-base/text_view/document.h"

#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"
#include "kiv-core/element/value.h"

#include <string_view>

namespace kiv_base::text_view::document {

// A document record as a render place holds it: `same` for a value of the same record type that is
// equal, its script form the record's `to_js`.
template <class T>
class RenderValue final : public kiv_core::element::renderer::RenderValue,
                          public kiv_core::element::renderer::ScriptRenderValue {
public:
    explicit RenderValue(T value) : m_value(std::move(value)) {}

    const T& value() const { return m_value; }
    bool same(const kiv_core::element::renderer::RenderValue& other) const override {
        const auto* o = dynamic_cast<const RenderValue*>(&other);
        return o && o->m_value == m_value;
    }
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> render_js(
        const kiv_core::element::js::JsHost& host) const override {
        return T::to_js(m_value, host);
    }

private:
    T m_value;
};

// The keys a render callback's place is named by: the rendered node's element key behind the kind.
namespace render_key {
kiv_core::element::SharedString custom(std::string_view key);
kiv_core::element::SharedString code(std::string_view key);
// A code block's action: the block's key, a full stop and the action's index.
kiv_core::element::SharedString action(std::string_view block_key, size_t index);
kiv_core::element::SharedString table(std::string_view key);
kiv_core::element::SharedString math(std::string_view key);
kiv_core::element::SharedString image(std::string_view key);
}  // namespace render_key

}  // namespace kiv_base::text_view::document

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::text_view::document::Document> {
    static Decoded<kiv_base::text_view::document::Document> from_js(JsIn value);
    static Result<JsOwned> to_js(const kiv_base::text_view::document::Document& value, const JsHost& host);
};

}  // namespace kiv_core::element::value
