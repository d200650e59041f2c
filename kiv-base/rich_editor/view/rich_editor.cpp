// The rich editor component's view and its method table, from the methods list.

#include "kiv-base/rich_editor/view/rich_editor.h"

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/render.h"

#include "kiv-base/lib/method_rows.h"
#include "kiv-base/lib/methods_list.h"

#include "kiv-core/element/reactive/runtime.h"

#include <string>

namespace kiv_base::rich_editor::view {

namespace {

std::string rich_api_none(kiv_core::element::component::TsTypes&) { return ""; }

void rich_api_focus(const RichEditorApi& api) { (void)api.rv->sink_ref().focus(); }
void rich_api_blur(const RichEditorApi& api) { (void)api.rv->sink_ref().blur(); }
model::Json rich_api_doc_json(const RichEditorApi& api) { return api.rv->session().state().doc().to_json(); }
model::Json rich_api_state_json(const RichEditorApi& api) { return api.rv->session().state().to_json(); }
kiv_core::element::Json rich_api_selection(const RichEditorApi& api) {
    return selection_json(RichEditorSelection::of(api.rv->session().state()));
}
tl::expected<void, std::string> rich_api_set_doc_json(const RichEditorApi& api, model::Json doc) {
    if (auto failed = api.rv->set_doc_json(doc)) return tl::make_unexpected(std::move(*failed));
    return {};
}
void rich_api_insert_text(const RichEditorApi& api, std::string text) { api.rv->text_input(text, false); }
void rich_api_set_selection(const RichEditorApi& api, uint32_t anchor, uint32_t head) {
    api.rv->select_range(anchor, head);
}

}  // namespace

// X("scriptName", body, result, ("argument", type text)...), as in lib/methods_list.h.
#define KIV_RICH_EDITOR_METHODS(X)                                           \
    X("focus", rich_api_focus, nullptr)                                      \
    X("blur", rich_api_blur, nullptr)                                        \
    X("docJson", rich_api_doc_json, &rich_api_none)                          \
    X("stateJson", rich_api_state_json, &rich_api_none)                      \
    X("selection", rich_api_selection, &rich_api_none)                       \
    X("setDocJson", rich_api_set_doc_json, nullptr, ("doc", &rich_api_none)) \
    X("insertText", rich_api_insert_text, nullptr, ("text", &rich_api_none)) \
    X("setSelection", rich_api_set_selection, nullptr, ("anchor", &rich_api_none), ("head", &rich_api_none))

KIV_METHODS_DEFINE(RichEditorApi, KIV_RICH_EDITOR_METHODS)

kiv_core::element::builder::ElNode RichEditor::view(Props& props, uint32_t emitter) {
    const controller::Rv rv = controller::Rv::make(props, emitter);
    kiv_core::element::reactive::register_api(emitter,
                                              RichEditorApi{std::make_shared<const controller::Rv>(rv)});
    return render::render(rv);
}

}  // namespace kiv_base::rich_editor::view
