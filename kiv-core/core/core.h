#pragma once
// The engine core: the node store addressed by front-end ids, the layout tree, the text engine and
// caches, and the queues of mount items, commands and script events that a commit hands out. It
// lives on the engine thread; ops come in through `apply`, and every change of a node that the
// platform must hear about goes through `mark` (or, for structure, straight into `mount`).

#include "kiv-core/core/apply_error.h"
#include "kiv-core/core/id_table.h"
#include "kiv-core/core/js_event.h"
#include "kiv-core/core/layout.h"
#include "kiv-core/core/layout_tree.h"
#include "kiv-core/core/node.h"
#include "kiv-core/core/shaders.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/text/measure_cache.h"
#include "kiv-core/text/text_engine.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv_core::core {

using ApplyResult = tl::expected<void, ApplyError>;

// What the component world does with an op it intercepts.
struct Interception {
    enum class Outcome : uint8_t { Consumed, Failed, Handed };
    Outcome outcome = Outcome::Handed;
    ApplyError error;
    std::optional<ops::Op> op;
};

// The parts of the component world the node store calls into. The component machinery fills the
// hooks; unset hooks do nothing.
struct Components {
    // Interceptors registered by components (drag handles, key maps, native commands).
    uint32_t interceptors = 0;
    std::function<Interception(ops::Op)> intercept;
    bool webviews_available = true;
    // Parents whose children moved, for components that watch order; each id once in a row.
    std::vector<uint32_t> reordered;
    ops::StatusBarConfig status_bar;
    bool status_bar_changed = false;
    std::function<void(ops::op::Evaluate)> start_web_evaluation;
    std::function<void(uint32_t id, uint32_t call)> answer_measure;
    std::function<void(uint32_t id, uint32_t call)> answer_scroll_position;
    std::function<void(std::shared_ptr<ops::NativeCall>)> native_call;
    std::function<void(std::shared_ptr<ops::NativeCall>, std::string error)> settle;
    std::function<void(uint32_t id, bool block)> block_native;
    std::function<void()> clear_responder;
    std::function<void(uint32_t id)> cancel_press;
    // Hands answers that became due to their waiting tasks.
    std::function<void()> hand_answers;
    // Whether the native call's posts run now or wait (set while a native call runs).
    bool posts_busy = false;
};

class Core {
public:
    Core(std::shared_ptr<text::TextEngine> text_engine, float width, float height);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core();

    // --- store ---
    tl::expected<Key, ApplyError> key(uint32_t id) const;
    tl::expected<Key, ApplyError> alloc(uint32_t id, NodeKind kind, ops::Tag tag);
    void mark(Key key, uint32_t bits);
    void deny(std::string message);
    void became(Key key, kiv_layout::Style layout_style);
    Node& node(Key key);
    const Node& node(Key key) const;
    bool contains(Key key) const { return key < m_slots.size() && m_slots[key].node != nullptr; }
    size_t node_count() const { return m_count; }

    // --- operations ---
    ApplyResult apply(ops::Op op);
    ApplyResult apply_op(ops::Op op);
    void discard_ops(std::vector<ops::Op> remaining);

    // --- properties ---
    ApplyResult set_prop(uint32_t id, const ops::Prop& prop);

    // --- tree edits ---
    ApplyResult insert(uint32_t parent_id, uint32_t child_id, std::optional<uint32_t> anchor);
    void unlink(Key child, bool emit);
    void detach(Key key);
    ApplyResult release(uint32_t id);
    void restack(Key key);
    // The parent's id and the id of the child's next sibling.
    std::pair<uint32_t, std::optional<uint32_t>> retag_position(Key parent, Key child) const;

    // --- mounting ---
    uint32_t mount_state(Key key);
    void ensure_created(Key key);
    void emit_frames(Key key);
    void emit_frames_in(Key key, bool hidden, float ox, float oy);
    void set_frame(Key key, std::array<float, 4> frame);
    void report_frame(Key key);
    void take_events(std::vector<JsEvent>& destination);
    // The native sibling a child's view goes before: the next created, non-inline, non-fixed
    // sibling in stacking order.
    std::optional<uint32_t> native_before(Key parent, Key child) const;

    // --- upkeep ---
    void remount();
    void sync_kept();
    void set_spare(Key key, bool spare);
    ShaderResult compile(std::string_view source);

    // --- style ---
    ApplyResult set_style(Key key, const style::Style& style);
    // Nodes with sticky insets, in the order they became sticky.
    std::vector<Key> sticky_nodes;
    bool sticky_changed = false;
    // Re-derives the layout node's style from the node's kept layout style and its kind.
    void sync_layout_style(Key key);
    // Hands the effective text colour down to a node that has none of its own.
    void pass_color(Key key, std::optional<style::Color> color);
    // Marks the text blocks below the node that inherit its text style.
    void mark_inheriting_text(Key key);
    // Marks the images and canvases in the subtree that draw in the current colour.
    void mark_current_color_users(Key key);

    // --- text measurement ---
    // The size of a text context for a query, from (in this order) its previous query, its fit
    // range, the shared cache, and only then the text engine; rounded up to the device-pixel grid.
    geometry::Size<float> measure_text(TextContext& text, bool has_width, float width);
    // Live resizing: texts measured in an earlier round keep their size until the resize ends.
    void set_resizing(bool on);
    bool resizing = false;
    uint32_t resize_generation = 0;

    // --- commit ---
    // Sends what the marks ask for, lays the tree out when it changed, emits frames and hands the
    // queued items out; none when nothing was queued.
    std::optional<mount::MountBatch> commit();
    // Turns each marked node's dirty bits into its mount items.
    void flush();
    void layout_round();

    float display_scale() const { return m_scale; }
    void set_display_scale(float scale);
    void set_viewport(float width, float height);

    // Fields shared by the engine's parts.
    Components components;
    IdTable ids;
    LayoutTree layout;
    std::shared_ptr<text::TextEngine> text_engine;
    text::MeasureCache measure_cache;
    std::shared_ptr<ShaderCompiler> shader_compiler;
    ShaderCache shaders;
    std::vector<mount::MountItem> mount;
    std::vector<std::pair<uint32_t, ops::Command>> commands;
    std::vector<JsEvent> events;
    std::vector<Key> marked;
    std::vector<Key> pending_roots;
    std::vector<Key> pending_lists;
    std::vector<Key> pending_scrollbars;
    std::vector<std::pair<Key, uint32_t>> cullables;
    // Ids the culling pass listed for the script side since events were last taken.
    std::vector<uint32_t> culled_ids;
    std::set<std::string> denials;
    bool has_scrollbar_builder = false;
    std::optional<ops::LayoutAnimation> root_layout_animation;
    size_t node_limit = std::numeric_limits<size_t>::max();
    Key root = 0;
    bool layout_dirty = true;
    bool recull = false;
    bool tree_changed = false;
    bool relayout_requested = false;
    uint64_t batches = 0;
    // Nodes the platform asked to keep rendered, the focused node, and the lists kept last time.
    std::vector<uint32_t> kept_ids;
    std::optional<std::pair<Key, uint32_t>> focused;
    std::vector<Key> kept_lists;
    // Raw-text and text nodes waiting for their text to be laid out and sent.
    std::vector<Key> text_queue;

    // --- layout passes and node queries ---
    // A leaf laid out by `style` around what its content measures.
    kiv_layout::LayoutOutput measure_leaf_layout(uint32_t layout_node, const kiv_layout::LayoutInput& input,
                                                 const kiv_layout::Style& style);
    LayoutRecords layout_records;

private:
    struct Slot {
        std::unique_ptr<Node> node;
        Key next_free = NO_KEY;
    };
    Key put(std::unique_ptr<Node> node);
    void free_slot(Key key);
    [[noreturn]] static void invalid_key();
    bool is_inline(const Node& child) const;
    bool is_layout_child(const Node& parent, const Node& child) const;
    void set_inline(Key key, bool on);
    void mark_text_block(Key key);
    void queue_text(Key key);
    kiv_layout::Size<float> measure_leaf(uint32_t layout_node, kiv_layout::Size<std::optional<float>> known,
                                         kiv_layout::Size<kiv_layout::AvailableSpace> available);
    void collect_text(Key key);
    void flush_node(Key key);
    void emit_children_frames(Key key, bool hidden, float ox, float oy);

    std::vector<Slot> m_slots;
    Key m_free = NO_KEY;
    size_t m_count = 0;
    float m_width = 0, m_height = 0;
    float m_scale = 1.0f;
};

// The layout style of the root for a viewport of that size.
kiv_layout::Style root_style(float width, float height);

}  // namespace kiv_core::core
