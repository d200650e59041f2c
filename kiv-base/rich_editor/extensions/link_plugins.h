#pragma once
// The link extension's plugins, built from one set of options by `link`: the options plugin, an
// address turned into a link when white space is typed after it (or Enter splits its paragraph),
// pasted addresses linked (one address over a selection links the selection, addresses inside
// pasted content become links), and a click on a link that selects or opens it. Opening goes to the
// system only for a target that passes both the link scheme test and the system's own URL checks.

#include "kiv-base/rich_editor/extensions/link.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::extensions::link {

using model::Fragment;
using model::Mark;
using model::Node;
using model::Slice;
using state::Transaction;

class Autolink final : public state::PluginSpec {
public:
    explicit Autolink(LinkOptions options) : m_options(std::move(options)) {}
    state::PluginKey key() const override;
    std::optional<Transaction> append_transaction(std::span<const Transaction> transactions,
                                                  const EditorState& old_state,
                                                  const EditorState& new_state) const override;
    // Links the last word of a textblock's text (the text starts at the textblock's content, p is
    // the position before the textblock) when it is wholly an address.
    static void link_word_before(const LinkOptions& options, Transaction& tr, const EditorState& state,
                                 const MarkType& type, size_t p, std::string_view text);

private:
    LinkOptions m_options;
};

class PasteLink final : public state::PluginSpec {
public:
    explicit PasteLink(LinkOptions options) : m_options(std::move(options)) {}
    state::PluginKey key() const override;
    bool handle_paste(const state::PasteInput& input) const override;
    bool handle_paste(const EditorState& state, const Slice& slice, const state::DispatchFn* dispatch) const;
    // The pasted content with its addresses linked (none inside code, or into a code block).
    Slice transform_pasted(const EditorState& state, const Slice& slice) const override;
    static Fragment link_fragment(const LinkOptions& options, const Fragment& fragment, const MarkType& type,
                                  bool in_code);

private:
    LinkOptions m_options;
};

class ClickLink final : public state::PluginSpec {
public:
    explicit ClickLink(LinkOptions options) : m_options(std::move(options)) {}
    state::PluginKey key() const override;
    bool handle_click(const state::ClickInput& input) const override;

private:
    LinkOptions m_options;
};

struct LinkAt {
    Mark mark;
    size_t from = 0;
    size_t to = 0;
};

// The link of the type around a position, over the whole run of siblings that carry it.
std::optional<LinkAt> link_at(const Node& doc, size_t pos, const MarkType& type);
// The textblocks between two positions with the position before each, in document order.
std::vector<std::pair<Node, size_t>> textblocks_in(const Node& doc, size_t from, size_t to);

// `LinkConfig`, then `Autolink`, `ClickLink` and `PasteLink` as the options call for them.
state::Plugins link(const LinkOptions& options);

}  // namespace kiv_base::rich_editor::extensions::link
