#pragma once
// What the rich editor's stage tests share: documents of paragraphs and marked text, an editor on
// the widget stage over a document (`RichStage`), and a picture matched once the stage has settled.

#include "kiv-base/rich_editor/view/props.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-core/element/json.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rich_editor_stage_test {

namespace rve = kiv_base::rich_editor::view;
namespace rvc = kiv_base::rich_editor::view::controller;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;

inline Json rich_stage_para(std::vector<Json> content) {
    Json p{{"type", "paragraph"}};
    if (!content.empty()) p["content"] = content;
    return p;
}
inline Json rich_stage_text(std::string text, std::vector<std::string> marks = {}) {
    Json t{{"type", "text"}, {"text", std::move(text)}};
    if (!marks.empty()) {
        Json list = Json::array();
        for (auto& m : marks) list.push_back(Json{{"type", m}});
        t["marks"] = list;
    }
    return t;
}
inline Json rich_stage_doc(std::vector<Json> blocks) { return Json{{"type", "doc"}, {"content", blocks}}; }

struct RichStage {
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    explicit RichStage(Json content, std::function<void(rve::RichEditorProps&)> more = {}, float width = 300, float height = 200) {
        page.width = width;
        page.height = height;
        stage = std::make_unique<WidgetStage>(
            page.build([content, more] {
                rve::RichEditorProps props = rve::RichEditorProps::initial();
                props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(content));
                props.auto_focus = Prop<bool>(true);
                if (more) more(props);
                return props;
            }),
            kiv_base::testing::WidgetStageOptions{.width = width + 20, .height = height + 20});
    }
    std::string text() const { return rich_editor_stage::doc_text(*stage); }
    std::string selection() { return rich_editor_stage::selection_of(*stage); }
    kiv_host::headless::HeadlessEditor* editor() {
        auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage->app().window());
        for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
            auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
            if (!e->removed()) return e;
        }
        return nullptr;
    }
    size_t count(std::string_view id) const {
        size_t n = 0;
        for (const auto& v : stage->views())
            if (v.test_id == id) ++n;
        return n;
    }
    std::vector<std::string> notes() {
        auto out = stage->notes();
        stage->clear_notes();
        return out;
    }
};

using RichLines = std::vector<std::string>;

// The picture against its reference once the stage has settled far enough (each settle waits
// for the engine's next frames, never for a clock).
inline kiv_host::testing::ImageMatch rich_stage_match(WidgetStage& stage, std::string_view name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto m = stage.matches(name);
    while (!m && std::chrono::steady_clock::now() < until) {
        if (!stage.app().settle()) break;
        m = stage.matches(name);
    }
    return m;
}

}  // namespace rich_editor_stage_test
