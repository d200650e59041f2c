#pragma once
// Helpers for the command tests: a state made from a document literal (tag <a> the anchor or cursor,
// <b> the head of a range, <n> a selected node), a command run dry and for real, and the result
// applied, written as short forms.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/state/selection.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rich_command_test {

using namespace rich_model_test;
namespace rc = kiv_base::rich_editor::commands;
namespace rcs = kiv_base::rich_editor::state;

inline rcs::EditorState rc_state(const RichDoc& d, rcs::Plugins plugins = {}) {
    std::optional<rcs::Selection> sel;
    if (d.tags.count("n")) {
        sel = rcs::NodeSelection::create(d.node, d.tag("n"));
    } else if (d.tags.count("a")) {
        sel = rcs::TextSelection::create(d.node, d.tag("a"), d.tags.count("b") ? d.tag("b") : d.tag("a"));
    }
    rcs::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    config.plugins(std::move(plugins));
    if (sel) config.selection(*sel);
    auto created = rcs::EditorState::create(config);
    EXPECT_TRUE(created) << (created ? "" : created.error().text());
    return created.value();
}

// "3" a cursor, "1-3" a text range, "node 4", "all".
inline std::string rc_selection(const rcs::Selection& sel) {
    switch (sel.kind()) {
        case rcs::Selection::Kind::Text:
            return sel.anchor() == sel.head() ? std::to_string(sel.head())
                                              : std::to_string(sel.anchor()) + "-" + std::to_string(sel.head());
        case rcs::Selection::Kind::Node: return "node " + std::to_string(sel.from());
        case rcs::Selection::Kind::All: return "all";
        case rcs::Selection::Kind::Custom: break;
    }
    return sel.text();
}

struct RcOutcome {
    bool dry = false;
    bool real = false;
    size_t handed = 0;
    std::string doc;        // the document after, or empty when nothing was handed on
    std::string selection;  // the selection after
    bool scroll = false;
    std::optional<rcs::EditorState> after;
};

// Runs the command without and then with a hand-on, and applies what it hands on.
inline RcOutcome rc_run(const rc::CommandFn& command, const rcs::EditorState& state) {
    RcOutcome out;
    out.dry = command(state);
    std::optional<rcs::Transaction> handed;
    const auto take = [&](rcs::Transaction tr) {
        ++out.handed;
        handed.emplace(std::move(tr));
    };
    out.real = command(state, rc::DispatchFn(take));
    if (handed) {
        out.scroll = handed->scroll_into_view();
        auto applied = state.apply(std::move(*handed));
        EXPECT_TRUE(applied) << (applied ? "" : applied.error().text());
        if (applied) {
            EXPECT_TRUE(bool(applied.value().doc().check())) << "the result checks";
            out.doc = applied.value().doc().text_form();
            out.selection = rc_selection(applied.value().selection());
            out.after = applied.value();
        }
    }
    return out;
}

}  // namespace rich_command_test
