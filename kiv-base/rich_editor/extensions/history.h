#pragma once
// The undo history: every recorded change is kept as inverted steps in the `done` branch, grouped
// into events (changes close in time and touching adjacent ranges, or of one input-method
// composition); undo moves an event to the `undone` branch and redo back. Changes that are not
// recorded, or that were rebased from elsewhere, only move the recorded positions.
//
// Items are shared handles in a persistent chunked sequence, so a new branch shares all full chunks
// of the old one. Map-only items (from changes that are not recorded) are folded into the steps
// they follow once more than 500 pile up, so a long run of unrecorded changes keeps the branch
// bounded. `depth` from scripts is capped at `kMaxHistoryDepth`.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/transform/step.h"
#include "kiv-base/rich_editor/transform/step_map.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kiv_base::rich_editor::extensions::history {

using commands::Dispatch;
using model::Json;
using state::EditorState;
using state::SelectionBookmark;
using state::Transaction;
using transform::Mapping;
using transform::Step;
using transform::StepMap;

inline constexpr uint64_t kMaxHistoryDepth = 10'000;
// Map-only items past this many are folded into the steps before them.
inline constexpr size_t kMapOnlyCompactLimit = 500;

struct Item {
    StepMap map;
    std::unique_ptr<const Step> step;
    std::optional<SelectionBookmark> selection;
    std::optional<size_t> mirror_offset;

    // This item followed by `later` as one item, when their steps merge.
    static std::optional<Item> merge(const Item& first, const Item& later);
};
using ItemPtr = std::shared_ptr<const Item>;

// An immutable sequence of item handles: full chunks shared through one shared list, and a last,
// partly filled chunk. A chunk has room for its full count of handles; the first sequence to push
// past a chunk's filled slots claims the next one in place, so appending to the newest sequence
// copies nothing (and, once the chunk is full, only the list of chunk handles). Pushing onto an
// older sequence, whose next slot another one has taken, copies its part of the chunk.
class ItemSeq {
public:
    ItemSeq() = default;
    static ItemSeq from(std::vector<ItemPtr> items);
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const ItemPtr& at(size_t index) const;
    const ItemPtr& back() const { return at(m_size - 1); }
    ItemSeq push_back(ItemPtr item) const&;
    // The same for a sequence no longer needed: its handles move on instead of being counted again.
    ItemSeq push_back(ItemPtr item) &&;
    // This sequence followed by `items`: its full chunks shared, the rest packed anew.
    ItemSeq append(std::vector<ItemPtr> items) const;
    ItemSeq prefix(size_t count) const;
    // The items after the first `skip`: whole chunks before them dropped, the others shared.
    ItemSeq suffix(size_t skip) const;
    std::vector<ItemPtr> to_vector() const;

private:
    static constexpr size_t kChunk = 16;
    struct Chunk {
        std::array<ItemPtr, kChunk> slots;
        // Slots written so far; a slot, once written, never changes.
        std::atomic<size_t> filled{0};
    };
    using Chunks = std::vector<std::shared_ptr<Chunk>>;
    // Item i lies in slot m_start + i, counting through the chunks of the list and then the tail:
    // slots [0, m_full) fill the first m_full / kChunk chunks of the list (which may hold more, for a
    // longer sequence sharing this one's start), slots from m_full on lie in the tail. A sequence
    // cut at the front starts inside its first chunk (or its tail, when the list is empty).
    std::shared_ptr<const Chunks> m_chunks;
    std::shared_ptr<Chunk> m_tail;
    size_t m_start = 0;
    size_t m_full = 0;
    size_t m_size = 0;
};

class Branch {
public:
    Branch() = default;
    Branch(ItemSeq items, size_t event_count, size_t map_only)
        : m_items(std::move(items)), m_event_count(event_count), m_map_only(map_only) {}
    static Branch of(std::vector<ItemPtr> items, size_t event_count);

    const ItemSeq& items() const { return m_items; }
    size_t event_count() const { return m_event_count; }
    size_t map_only_count() const { return m_map_only; }

    // `inverted`, when given, holds the inverse of each of the transform's steps, made as it was
    // applied (the undo does so while each document is at hand); otherwise they are made here.
    Branch add_transform(const transform::Transform& tr, std::optional<SelectionBookmark> selection,
                         uint64_t depth, std::vector<transform::StepBox>* inverted = nullptr) const;
    Branch add_maps(std::span<const StepMap> maps) const;
    Branch rebased(const transform::Transform& tr, size_t rebased_count) const;
    Mapping remapping(size_t from, size_t to) const;
    // Folds the map-only items before `upto` into the steps around them.
    static Branch compact(const ItemSeq& items, size_t upto);

private:
    ItemSeq m_items;
    size_t m_event_count = 0;
    size_t m_map_only = 0;
};

// Blocks for the lists of ranges made with every recorded change: short lists take blocks of the
// rich editor's record pool, longer ones the general allocator.
void* range_block_take(size_t bytes);
void range_block_give(void* block, size_t bytes) noexcept;

template <class T>
struct RangeAllocator {
    using value_type = T;
    RangeAllocator() noexcept = default;
    template <class U>
    RangeAllocator(const RangeAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(range_block_take(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { range_block_give(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const RangeAllocator<U>&) const noexcept {
        return true;
    }
};

// Ranges as (from, to) pairs of positions.
using Ranges = std::vector<size_t, RangeAllocator<size_t>>;

enum class HistoryOp : uint8_t { None, Undo, Redo };

struct HistoryState {
    std::optional<int64_t> last_composition;
    Branch done;
    Branch undone;
    std::optional<Ranges> last_ranges;
    uint64_t last_time = 0;
    uint64_t depth = 100;
    uint64_t new_group_delay = 500;
    HistoryOp last_history_op = HistoryOp::None;
};

struct HistoryMeta {
    HistoryState state;
    bool is_redo = false;
};

class History final : public state::PluginSpec {
public:
    History(uint64_t depth = 100, uint64_t new_group_delay = 500)
        : m_depth(std::min(depth, kMaxHistoryDepth)), m_new_group_delay(new_group_delay) {}
    uint64_t depth() const { return m_depth; }
    uint64_t new_group_delay() const { return m_new_group_delay; }

    state::PluginKey key() const override;
    std::optional<state::PluginValue> init_state(const state::EditorStateConfig& config,
                                                 const EditorState& state) const override;
    std::optional<state::PluginValue> apply_state(const Transaction& tr, const state::PluginValue& previous,
                                                  const EditorState& old_state,
                                                  const EditorState& new_state) const override;

private:
    uint64_t m_depth;
    uint64_t m_new_group_delay;
};

std::shared_ptr<const History> history(uint64_t depth = 100, uint64_t new_group_delay = 500);
std::shared_ptr<const HistoryState> history_state(const EditorState& state);

bool undo(const EditorState& state, Dispatch dispatch);
bool redo(const EditorState& state, Dispatch dispatch);
commands::CommandFn build_command(bool redo, bool scroll);
std::optional<Transaction> hist_transaction(const HistoryState& history, const EditorState& state, bool redo);

std::optional<Ranges> map_ranges(const std::optional<Ranges>& ranges, const Mapping& mapping);
Ranges ranges_for(std::span<const StepMap> maps);
bool is_adjacent_to(const Transaction& tr, const std::optional<Ranges>& ranges);

}  // namespace kiv_base::rich_editor::extensions::history
