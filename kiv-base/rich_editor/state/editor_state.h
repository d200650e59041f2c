#pragma once
// One immutable snapshot of a rich-text editor: schema, document, selection, stored marks, the
// plugins and each plugin's state. Applying a transaction gives the next state: the plugins may
// refuse it, update their states from it and append transactions of their own, for at most 64
// rounds. `PluginSpec` is the plugin interface: every hook has a default, so a plugin provides only
// its key and the hooks it needs.

#include "kiv-base/rich_editor/state/decoration.h"
#include "kiv-base/rich_editor/state/transaction.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::state {

class EditorState;
class PluginSpec;

// The key of a plugin: a shared text; equal keys have equal texts.
class PluginKey {
public:
    explicit PluginKey(std::string_view text) : m_text(std::make_shared<const std::string>(text)) {}
    const std::string& text() const { return *m_text; }
    bool operator==(const PluginKey& other) const { return text() == other.text(); }
    // The state of the plugin with this key in a state, when it is of type T.
    template <class T>
    std::shared_ptr<const T> get_state(const EditorState& state) const;

private:
    std::shared_ptr<const std::string> m_text;
};

// A plugin's state: a shared immutable value of any type.
struct PluginValue {
    std::shared_ptr<const void> value;
    std::type_index type = typeid(void);
    template <class T>
    static PluginValue of(std::shared_ptr<const T> v) {
        return PluginValue{std::static_pointer_cast<const void>(std::move(v)), typeid(T)};
    }
    template <class T>
    std::shared_ptr<const T> as() const {
        return type == std::type_index(typeid(T)) ? std::static_pointer_cast<const T>(value) : nullptr;
    }
};

// The inputs of the view's hooks. The view controller fills them in; the records it keeps to
// itself (the view, the clipboard parser) are only named here.
struct EditorView;
struct ClipboardParser;

// What a plugin offers the view for a node or mark type, by the type's name: a shared object of
// any kind. The view takes an offer only when it is of the kind it looks for (a node view for a
// node type, a mark view for a mark type) and passes over the others.
struct ViewObject {
    virtual ~ViewObject() = default;
};
struct ViewOffer {
    std::string name;
    std::shared_ptr<const ViewObject> value;
};
using DispatchFn = std::function<void(Transaction)>;

struct KeyEvent {
    std::string key;  // "a", "Enter", "ArrowLeft"…
    bool primary = false;  // Command on Apple platforms, Ctrl elsewhere
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
};

struct ClickEvent {
    bool primary = false;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
    bool read_only = false;
    bool decline_link = false;
};

struct PasteInput {
    const EditorState* state = nullptr;
    Slice slice;
    const DispatchFn* dispatch = nullptr;
};

struct KeyPressInput {
    const EditorState* state = nullptr;
    KeyEvent event;
    const DispatchFn* dispatch = nullptr;
};

struct ClickInput {
    const EditorState* state = nullptr;
    size_t pos = 0;
    ClickEvent event;
    const DispatchFn* dispatch = nullptr;
};

struct ClickOnInput {
    ClickInput click;
    Node node;            // the node clicked
    size_t node_pos = 0;  // the position before it
    bool direct = false;  // the click is on the node itself, not on a descendant
};

struct DropInput {
    const EditorState* state = nullptr;
    Slice slice;
    size_t pos = 0;
    bool moved = false;
    const DispatchFn* dispatch = nullptr;
};

struct ViewInput {
    const EditorState* state = nullptr;
    const EditorView* view = nullptr;
};

struct EditorStateConfig {
    Schema schema;
    std::optional<Node> doc;
    std::optional<Selection> initial_selection;
    std::optional<std::vector<Mark>> stored_marks;
    std::vector<std::shared_ptr<const PluginSpec>> plugin_list;

    EditorStateConfig& plugins(std::vector<std::shared_ptr<const PluginSpec>> list) {
        plugin_list = std::move(list);
        return *this;
    }
    EditorStateConfig& selection(Selection s) {
        initial_selection = std::move(s);
        return *this;
    }
};

class PluginSpec {
public:
    virtual ~PluginSpec() = default;
    // 1–7: state and transactions.
    virtual PluginKey key() const = 0;
    virtual std::optional<PluginValue> init_state(const EditorStateConfig& config, const EditorState& state) const;
    virtual std::optional<PluginValue> apply_state(const Transaction& tr, const PluginValue& previous,
                                                   const EditorState& old_state, const EditorState& new_state) const;
    virtual std::optional<Json> state_to_json(const PluginValue& value) const;
    virtual std::optional<PluginValue> state_from_json(const Json& json) const;
    virtual bool filter_transaction(const Transaction& tr, const EditorState& state) const;
    virtual std::optional<Transaction> append_transaction(std::span<const Transaction> unseen,
                                                          const EditorState& old_state,
                                                          const EditorState& new_state) const;
    // 8–18: events.
    virtual bool handle_key_down(const EditorState& state, const KeyEvent& event, const DispatchFn* dispatch) const;
    virtual bool handle_text_input(const EditorState& state, size_t from, size_t to, std::string_view text,
                                   const DispatchFn* dispatch) const;
    virtual bool handle_paste(const PasteInput& input) const;
    virtual bool handle_key_press(const KeyPressInput& input) const;
    virtual bool handle_click_on(const ClickOnInput& input) const;
    virtual bool handle_click(const ClickInput& input) const;
    virtual bool handle_double_click_on(const ClickOnInput& input) const;
    virtual bool handle_double_click(const ClickInput& input) const;
    virtual bool handle_triple_click_on(const ClickOnInput& input) const;
    virtual bool handle_triple_click(const ClickInput& input) const;
    virtual bool handle_drop(const DropInput& input) const;
    // 19–24: clipboard. `transform_pasted` sees the state pasted into, so that a plugin can fit the
    // slice to the selection it replaces (the character limit, a code block at the cursor).
    virtual Slice transform_pasted(const EditorState& state, const Slice& slice) const;
    virtual std::string transform_pasted_text(std::string text) const;
    virtual std::string transform_pasted_html(std::string html) const;
    virtual std::shared_ptr<const ClipboardParser> clipboard_parser() const;
    virtual std::optional<std::string> clipboard_text_serializer(const Slice& slice) const;
    virtual std::optional<Slice> clipboard_text_parser(std::string_view text, const ResolvedPos& at,
                                                       bool plain) const;
    // 25–34: the view.
    virtual std::optional<Selection> create_selection_between(const EditorView* view, const ResolvedPos& anchor,
                                                              const ResolvedPos& head) const;
    virtual std::optional<bool> editable(const ViewInput& input) const;
    virtual std::optional<model::Attrs> attributes(const ViewInput& input) const;
    virtual std::vector<ViewOffer> node_views() const;
    virtual std::vector<ViewOffer> mark_views() const;
    virtual bool handle_scroll_to_selection(const ViewInput& input) const;
    virtual std::optional<DecorationSet> decorations(const EditorState& state) const;
    virtual void view_created(const EditorView* view) const;
    virtual void view_updated(const EditorView* view) const;
    virtual void view_destroyed(const EditorView* view) const;
};

using Plugins = std::vector<std::shared_ptr<const PluginSpec>>;
using PluginIndex = std::unordered_map<std::string, size_t>;

// Key text to plugin index; a key given twice is an error naming it.
model::Result<PluginIndex, StateError> index_plugins(const Plugins& plugins);
// The document's check, as a state error.
model::Result<model::Unit, StateError> check_document(const Node& doc);

struct AppliedTransactions;

class EditorState {
public:
    using StateResult = model::Result<EditorState, StateError>;
    using Applied = AppliedTransactions;

    static StateResult create(const EditorStateConfig& config);

    const Schema& schema() const { return m_inner->schema; }
    const Node& doc() const { return m_inner->doc; }
    const Selection& selection() const { return m_inner->selection; }
    const std::optional<std::vector<Mark>>& stored_marks() const { return m_inner->stored_marks; }
    const Plugins& plugins() const { return *m_inner->plugins; }
    uint64_t id() const { return m_inner->id; }
    uint64_t scroll_requests() const { return m_inner->scroll_requests; }
    bool same(const EditorState& other) const { return m_inner == other.m_inner; }

    Transaction tr() const;
    StateResult apply(Transaction tr) const;
    model::Result<Applied, StateError> apply_transaction(Transaction tr) const;
    StateResult apply_inner(const Transaction& tr) const;

    const PluginValue* plugin_state(const PluginKey& key) const;
    Json to_json() const;

private:
    // `apply_transaction`; the transactions are listed only when `keep` is set or a plugin appends.
    model::Result<Applied, StateError> apply_appending(Transaction&& tr, bool keep) const;
    struct Inner {
        // Shared by every state of one line of history: the list is set once, when it starts.
        std::shared_ptr<const Plugins> plugins;
        std::vector<std::optional<PluginValue>> plugin_states;
        std::optional<std::vector<Mark>> stored_marks;
        Selection selection;
        Schema schema;
        Node doc;
        std::shared_ptr<const PluginIndex> plugin_index;
        uint64_t id = 0;
        uint64_t scroll_requests = 0;
    };
    explicit EditorState(std::shared_ptr<const Inner> inner) : m_inner(std::move(inner)) {}
    std::shared_ptr<const Inner> m_inner;
};

// The state after a transaction and every transaction applied, the given one first.
struct AppliedTransactions {
    EditorState state;
    std::vector<Transaction> transactions;
};

template <class T>
std::shared_ptr<const T> PluginKey::get_state(const EditorState& state) const {
    const PluginValue* value = state.plugin_state(*this);
    return value ? value->as<T>() : nullptr;
}

}  // namespace kiv_base::rich_editor::state
