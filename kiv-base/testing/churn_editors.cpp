// The churn pages' editors: the code editor and the rich editor.

#include "kiv-base/testing/churn_pages.h"

#include "kiv-base/editor/editor.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-core/element/component/component.h"

#include <fmt/format.h>

namespace kiv_base::testing::churn {

using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;

namespace {

std::string text_lines(size_t n, const char* word) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += fmt::format("{} line {} with a few words\n", word, i);
    return text;
}

}  // namespace

builder::ElNode code_editor() {
    kiv_base::editor::EditorProps props = kiv_base::editor::EditorProps::initial();
    props.default_value = Prop<std::optional<SharedString>>(SharedString(text_lines(200, "let")));
    return ComponentElement<kiv_base::editor::Editor>(std::move(props))
        .app_class(SharedString("w-[400px] h-[240px]"))
        .into_element();
}

builder::ElNode rich_editor() {
    namespace rve = kiv_base::rich_editor::view;
    using kiv_core::element::Json;
    Json content = Json::array();
    for (int i = 0; i < 20; ++i)
        content.push_back(Json{{"type", "paragraph"},
                               {"content", Json::array({Json{{"type", "text"}, {"text", text_lines(1, "prose")}}})}});
    rve::RichEditorProps props = rve::RichEditorProps::initial();
    props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(Json{{"type", "doc"}, {"content", content}}));
    return ComponentElement<rve::RichEditor>(std::move(props)).app_class(SharedString("w-[400px] h-[240px]")).into_element();
}

}  // namespace kiv_base::testing::churn
