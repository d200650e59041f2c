#pragma once
// Paste rules: patterns applied to every text node of pasted content before it is inserted. A mark
// rule puts a mark on the text of each match's last group and drops the delimiters around it; a
// text rule replaces each match, or only its first group, with other text. The rules run one after
// the other over the whole content; text inside code is left alone, and so is a paste into code.

#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/extensions/pattern.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::rich_editor::extensions::paste_rules {

using input_rules::InputMatch;
using model::Fragment;
using model::MarkType;
using model::Node;
using model::Slice;
using state::EditorState;

struct PasteAction {
    struct Mark {
        input_rules::AttrsFn attrs;  // none: the mark without attributes
        MarkType type;
    };
    struct Text {
        std::string replacement;
    };
    std::variant<Mark, Text> value;
};

// All matches in a text, each with its start (bytes), ascending and not overlapping.
using PasteFind = std::shared_ptr<const std::function<std::vector<std::pair<size_t, InputMatch>>(std::string_view)>>;

struct PasteRule {
    PasteAction action;
    PasteFind find;
    // Bytes a text must hold one of for `find` to find anything in it (none: not known).
    std::optional<std::bitset<256>> needs;

    // A finder over every non-overlapping match of the pattern from left to right, keeping the
    // matches the test lets through (none: every match).
    static PasteFind regex(pattern::Pattern pattern, input_rules::AcceptFn accept = nullptr);
};

PasteRule mark_paste_rule(pattern::Pattern pattern, MarkType type, input_rules::AttrsFn attrs = nullptr);
PasteRule text_paste_rule(pattern::Pattern pattern, std::string replacement);

class PasteRules final : public state::PluginSpec {
public:
    PasteRules(std::vector<PasteRule> rules, state::PluginKey key) : m_rules(std::move(rules)), m_key(std::move(key)) {}
    const std::vector<PasteRule>& rules() const { return m_rules; }

    state::PluginKey key() const override { return m_key; }
    // A paste into a code node is left as it is; any other gets every rule.
    Slice transform_pasted(const EditorState& state, const Slice& slice) const override;

private:
    std::vector<PasteRule> m_rules;
    state::PluginKey m_key;
};

// The plugin with the next key "pasteRules$N".
std::shared_ptr<const state::PluginSpec> paste_rules(std::vector<PasteRule> rules);

// The slice with every rule applied in order to its content; open depths kept.
Slice apply_paste_rules(const std::vector<PasteRule>& rules, const Slice& slice);
// The fragment with the rule applied to its text nodes outside code.
Fragment map_fragment(const Fragment& fragment, const PasteRule& rule, bool in_code);
// The nodes that replace a text node under the rule.
std::vector<Node> apply_to_text(const Node& text, const PasteRule& rule);

}  // namespace kiv_base::rich_editor::extensions::paste_rules
