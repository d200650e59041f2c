// The rich editor component's view and its method table.

#include "kiv-base/rich_editor/view/rich_editor.h"

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/render.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/reactive/runtime.h"

#include <string>

namespace kiv_base::rich_editor::view {

namespace {

namespace component = kiv_core::element::component;
namespace call = kiv_core::element::call;
namespace reactive = kiv_core::element::reactive;
using component::MethodArgDecl;
using component::MethodOp;
using component::MethodResult;
using component::method_op;
using kiv_core::element::Thrown;
using kiv_core::element::class_::arg;
using kiv_core::element::js::JsHost;
using RichCall = tl::expected<MethodOp, Thrown>;

std::string rich_api_none(component::TsTypes&) { return ""; }

constexpr MethodArgDecl RICH_API_DOC[] = {{"doc", &rich_api_none, false}};
constexpr MethodArgDecl RICH_API_TEXT[] = {{"text", &rich_api_none, false}};
constexpr MethodArgDecl RICH_API_RANGE[] = {{"anchor", &rich_api_none, false}, {"head", &rich_api_none, false}};

template <class F>
MethodOp rich_api_do(F body) {
    return method_op<RichEditorApi>([body = std::move(body)](RichEditorApi& api) -> MethodResult {
        body(*api.rv);
        return call::to_js_nothing();
    });
}

template <class F>
MethodOp rich_api_answer(F body) {
    return method_op<RichEditorApi>(
        [body = std::move(body)](RichEditorApi& api) -> MethodResult { return call::to_js_box(body(*api.rv)); });
}

RichCall rich_api_focus(const JsHost&) {
    return rich_api_do([](const controller::Rv& rv) { (void)rv.sink_ref().focus(); });
}
RichCall rich_api_blur(const JsHost&) {
    return rich_api_do([](const controller::Rv& rv) { (void)rv.sink_ref().blur(); });
}
RichCall rich_api_doc_json(const JsHost&) {
    return rich_api_answer([](const controller::Rv& rv) { return rv.session().state().doc().to_json(); });
}
RichCall rich_api_state_json(const JsHost&) {
    return rich_api_answer([](const controller::Rv& rv) { return rv.session().state().to_json(); });
}
RichCall rich_api_selection(const JsHost&) {
    return rich_api_answer([](const controller::Rv& rv) { return selection_json(RichEditorSelection::of(rv.session().state())); });
}
RichCall rich_api_set_doc_json(const JsHost& host) {
    auto doc = arg<model::Json>(host, 0, "setDocJson", "doc");
    if (!doc) return tl::make_unexpected(std::move(doc.error()));
    return method_op<RichEditorApi>([doc = std::move(*doc)](RichEditorApi& api) -> MethodResult {
        if (auto failed = api.rv->set_doc_json(doc)) return tl::make_unexpected(Thrown(std::string_view(*failed)));
        return call::to_js_nothing();
    });
}
RichCall rich_api_insert_text(const JsHost& host) {
    auto text = arg<std::string>(host, 0, "insertText", "text");
    if (!text) return tl::make_unexpected(std::move(text.error()));
    return rich_api_do([text = std::move(*text)](const controller::Rv& rv) { rv.text_input(text, false); });
}
RichCall rich_api_set_selection(const JsHost& host) {
    auto anchor = arg<uint32_t>(host, 0, "setSelection", "anchor");
    if (!anchor) return tl::make_unexpected(std::move(anchor.error()));
    auto head = arg<uint32_t>(host, 1, "setSelection", "head");
    if (!head) return tl::make_unexpected(std::move(head.error()));
    return rich_api_do([anchor = *anchor, head = *head](const controller::Rv& rv) { rv.select_range(anchor, head); });
}

}  // namespace

const component::Method RichEditorApi::METHODS[8] = {
    {"focus", "", {}, nullptr, &rich_api_focus, nullptr},
    {"blur", "", {}, nullptr, &rich_api_blur, nullptr},
    {"docJson", "", {}, nullptr, &rich_api_doc_json, &rich_api_none},
    {"stateJson", "", {}, nullptr, &rich_api_state_json, &rich_api_none},
    {"selection", "", {}, nullptr, &rich_api_selection, &rich_api_none},
    {"setDocJson", "", RICH_API_DOC, nullptr, &rich_api_set_doc_json, nullptr},
    {"insertText", "", RICH_API_TEXT, nullptr, &rich_api_insert_text, nullptr},
    {"setSelection", "", RICH_API_RANGE, nullptr, &rich_api_set_selection, nullptr},
};

kiv_core::element::builder::ElNode RichEditor::view(Props& props, uint32_t emitter) {
    const controller::Rv rv = controller::Rv::make(props, emitter);
    reactive::register_api(emitter, RichEditorApi{std::make_shared<const controller::Rv>(rv)});
    return render::render(rv);
}

}  // namespace kiv_base::rich_editor::view
