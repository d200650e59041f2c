#pragma once
// Events sent to the plugins of a state the way the editor view sends them: a key down offered to
// every plugin in order until one takes it, typed text offered to the text-input hooks (a plain
// insertion when none takes it), and a paste through the state's paste path; whatever the plugins
// hand on is applied in order.

#include "kiv-base/rich_editor/state/paste.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"
#include "kiv-core/text/unicode.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rich_command_test {

// The key with its flags; `primary` is the platform's command modifier (Command on Apple platforms,
// Ctrl elsewhere), so an Apple event sets it with `meta` and another with `ctrl`.
inline rcs::KeyEvent ext_key_event(std::string key, bool primary = false, bool ctrl = false, bool alt = false,
                                   bool shift = false, bool meta = false) {
    return rcs::KeyEvent{std::move(key), primary, ctrl, alt, shift, meta};
}

struct ExtKeyResult {
    bool handled = false;
    rcs::EditorState state;
};

inline rcs::EditorState ext_apply_all(rcs::EditorState state, std::vector<rcs::Transaction>& handed) {
    for (rcs::Transaction& tr : handed) {
        auto applied = state.apply(std::move(tr));
        EXPECT_TRUE(applied) << (applied ? "" : applied.error().text());
        if (!applied) break;
        EXPECT_TRUE(bool(applied.value().doc().check())) << "the result checks";
        state = applied.value();
    }
    return state;
}

inline ExtKeyResult ext_key(const rcs::EditorState& state, const rcs::KeyEvent& event) {
    std::vector<rcs::Transaction> handed;
    const rcs::DispatchFn take = [&](rcs::Transaction tr) { handed.push_back(std::move(tr)); };
    bool handled = false;
    for (const auto& plugin : state.plugins()) {
        if (plugin->handle_key_down(state, event, &take)) {
            handled = true;
            break;
        }
    }
    return ExtKeyResult{handled, ext_apply_all(state, handed)};
}

// Types the text one character at a time.
inline rcs::EditorState ext_type(rcs::EditorState state, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = kiv_core::text::utf8_length_at(text, i);
        const std::string ch(text.substr(i, n));
        i += n;
        std::vector<rcs::Transaction> handed;
        const rcs::DispatchFn take = [&](rcs::Transaction tr) { handed.push_back(std::move(tr)); };
        bool taken = false;
        for (const auto& plugin : state.plugins()) {
            if (plugin->handle_text_input(state, state.selection().from(), state.selection().to(), ch, &take)) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            rcs::Transaction tr = state.tr();
            tr.insert_text(ch);
            handed.push_back(std::move(tr));
        }
        state = ext_apply_all(state, handed);
    }
    return state;
}

inline rcs::EditorState ext_paste(const rcs::EditorState& state, const Slice& slice) {
    rcs::PasteResult pasted = rcs::paste(state, slice);
    return ext_apply_all(state, pasted.transactions);
}

}  // namespace rich_command_test
