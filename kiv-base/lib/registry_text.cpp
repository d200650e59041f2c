// The text surfaces' lists of the UI set "kiv/base": the text view, the code editor, the diff
// view, the rich editor and the terminal.

#include "kiv-base/diff/diff_view.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/lib/registering.h"
#include "kiv-base/rich_editor/js/js.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/term/term.h"
#include "kiv-base/text_view/view.h"

namespace kiv_base::parts {

namespace {

using namespace registering;

// The text view, then its script module.
constexpr Registration TEXT_VIEW[] = {
    component<text_view::view::TextView>(),
    script_module<text_view::view::TextViewModule>(),
};

// The code editor.
constexpr Registration EDITOR[] = {
    component<editor::Editor>(),
};

// The diff view.
constexpr Registration DIFF[] = {
    component<diff::DiffView>(),
};

// The rich editor's script surface (its modules and classes), right after its component.
void add_rich_editor_script(Registry& set) { set = rich_editor::js::register_(std::move(set)); }

constexpr Registration RICH_EDITOR[] = {
    component<rich_editor::view::RichEditor>(),
    Registration{"RichEditorApi", &add_rich_editor_script},
};

// The terminal.
constexpr Registration TERM[] = {
    component<kiv_base::term::Terminal>(),
};

}  // namespace

std::span<const Registration> text_view_registrations() { return TEXT_VIEW; }

Registry text_view(Registry set) { return registering::run(std::move(set), TEXT_VIEW); }

std::span<const Registration> editor_registrations() { return EDITOR; }

Registry editor(Registry set) { return registering::run(std::move(set), EDITOR); }

std::span<const Registration> diff_registrations() { return DIFF; }

Registry diff(Registry set) { return registering::run(std::move(set), DIFF); }

std::span<const Registration> rich_editor_registrations() { return RICH_EDITOR; }

Registry rich_editor(Registry set) { return registering::run(std::move(set), RICH_EDITOR); }

std::span<const Registration> term_registrations() { return TERM; }

Registry term(Registry set) { return registering::run(std::move(set), TERM); }

}  // namespace kiv_base::parts
