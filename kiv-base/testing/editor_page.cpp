#include "kiv-base/testing/editor_page.h"

#include "kiv-base/editor/editor.h"
#include "kiv-base/editor/text/buffer.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/components_view.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_base::editor::testing {

namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;

// The controller of the first mounted `Editor`, by the methods handle its view registered
// (engine thread, inside the runtime).
std::optional<Ed> ed_mounted(const kiv_core::core::ComponentsView& core) {
    std::optional<Ed> found;
    for (const auto& [id, instance] : core.comps().instances) {
        if (found) break;
        reactive::call_api(id, [&](const reactive::Value& api) {
            if (!api || !api.holds<EditorApi>()) return false;
            found = *api.shared<EditorApi>().ed;
            return true;
        });
    }
    return found;
}

std::string ed_note(const EditorEvent& e) {
    std::string out(e.name());
    switch (e.kind) {
        case EditorEvent::Kind::Change: {
            // Whole texts are noted for the documents tests read back; a large document's notes
            // would otherwise hold a copy of it for every keystroke.
            constexpr size_t WHOLE_TEXT = 1 << 16;
            const uint64_t bytes = e.text ? e.text->len() : 0;
            out += bytes <= WHOLE_TEXT ? " " + e.value() : fmt::format(" ({} bytes)", bytes);
            break;
        }
        case EditorEvent::Kind::SelectionChange:
            for (const auto& s : e.selections)
                out += fmt::format(" {}:{}-{}:{}", s.anchor.line, s.anchor.column, s.head.line, s.head.column);
            break;
        case EditorEvent::Kind::SearchChange:
            out += fmt::format(" {} {}", e.result.count, e.result.current ? std::to_string(*e.result.current) : "-");
            break;
        case EditorEvent::Kind::FoldChange:
            for (const auto& f : e.folds) out += fmt::format(" {}-{}", f.start_line, f.end_line);
            break;
        case EditorEvent::Kind::FindWithSelection: out += " " + e.query; break;
        case EditorEvent::Kind::LineNumberPress: out += fmt::format(" {}", e.line); break;
        case EditorEvent::Kind::ContextMenu:
            out += fmt::format(" {}:{}", e.menu.position.line, e.menu.position.column);
            // A touch selection's menu: where it stands and the selection's page rectangle.
            if (e.menu.selection)
                out += fmt::format(" at {:g},{:g} box {:g},{:g} {:g}x{:g}", e.menu.x, e.menu.y, e.menu.selection->x,
                                   e.menu.selection->y, e.menu.selection->width, e.menu.selection->height);
            break;
        default:
            if (!e.payload.is_null()) out += " " + e.payload.dump();
            break;
    }
    return out;
}

}  // namespace

kiv_base::testing::WidgetStage::Build EdPage::build() const {
    const EdPage page = *this;
    return [page](const kiv_base::testing::Notes& notes) -> builder::ElNode {
        EditorProps props = EditorProps::initial();
        if (page.props) page.props(props);
        return kiv_core::element::component::ComponentElement<Editor>(std::move(props))
            .app_class(kiv_core::element::SharedString(fmt::format("w-[{:g}px] h-[{:g}px]", page.width, page.height)))
            .on_event(builder::Listener<EditorEvent>::of_event([notes](const EditorEvent& e) { notes.add(ed_note(e)); }))
            .into_element();
    };
}

kiv_host::headless::HeadlessEditor* ed_editor(kiv_base::testing::WidgetStage& stage) {
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
    for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
        auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
        if (!e->removed()) return e;
    }
    return nullptr;
}

bool ed_ready(kiv_base::testing::WidgetStage& stage, const EdPage& page) {
    if (!stage.started()) return false;
    bool mounted = false;
    ed_with(stage, page, [&](const Ed& ed) {
        mounted = true;
        (void)ed.input.focus();
    });
    bool focused = false;
    ed_with(stage, page, [&](const Ed& ed) { focused = ed.focused.get_untracked(); });
    return mounted && focused;
}

void ed_with(kiv_base::testing::WidgetStage& stage, const EdPage& page, const std::function<void(const Ed&)>& f) {
    stage.app().on_engine([&](const kiv_core::core::ComponentsView& core) {
        auto entered = core.comps().runtime.enter();
        *page.ed = ed_mounted(core);
        if (!*page.ed) return;
        const Ed& ed = **page.ed;
        ed.owner.scope([&] { f(ed); });
    });
    stage.app().settle();
}

std::string ed_shown(kiv_base::testing::WidgetStage& stage, const EdPage& page) {
    std::string out = "(no editor)";
    stage.app().on_engine([&](const kiv_core::core::ComponentsView& core) {
        auto entered = core.comps().runtime.enter();
        *page.ed = ed_mounted(core);
        if (!*page.ed) return;
        (*page.ed)->with_state([&](const State& st) {
            out = st.buffer.text() + "|";
            for (size_t i = 0; i < st.selections.list.size(); ++i) {
                if (i) out += ",";
                out += fmt::format("{}-{}", st.selections.list[i].anchor, st.selections.list[i].head);
            }
        });
    });
    return out;
}

std::vector<std::string> ed_notes(kiv_base::testing::WidgetStage& stage, std::string_view name) {
    std::vector<std::string> out;
    for (const std::string& n : stage.notes())
        if (n == name || (n.size() > name.size() && n.starts_with(name) && n[name.size()] == ' ')) out.push_back(n);
    return out;
}

bool ed_with_component(kiv_base::testing::UserStage& stage, const std::function<void(const Ed&)>& body) {
    bool found = false;
    stage.on_engine([&](const kiv_core::core::ComponentsView& core) {
        auto entered = core.comps().runtime.enter();
        if (const std::optional<Ed> ed = ed_mounted(core)) {
            body(*ed);
            found = true;
        }
    });
    return found;
}

std::vector<kiv_base::testing::WidgetView> ed_views_by_y(const kiv_base::testing::UserStage& stage, std::string_view id) {
    std::vector<kiv_base::testing::WidgetView> out;
    for (const auto& v : stage.views())
        if (v.test_id == id) out.push_back(v);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.frame.y < b.frame.y; });
    return out;
}

}  // namespace kiv_base::editor::testing
