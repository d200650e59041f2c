#include "kiv-base/rich_editor/extensions/history.h"

#include "kiv-base/rich_editor/model/record_pool.h"
#include "kiv-base/rich_editor/model/slice_replace.h"
#include "kiv-base/rich_editor/transform/replace.h"
#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-core/fatal.h"

#include <algorithm>
#include <limits>
#include <typeindex>
#include <typeinfo>

namespace kiv_base::rich_editor::extensions::history {

namespace {

constexpr std::string_view kHistoryKey = "history$";
// How many items ahead an undo fetches the step it will take.
constexpr size_t kUndoFetchAhead = 8;
// How many inverses ahead recording a transform fetches the one it will merge.
constexpr size_t kInverseFetchAhead = 8;

const state::PluginKey& history_key() {
    static const state::PluginKey key{kHistoryKey};
    return key;
}

ItemPtr history_item(StepMap map, std::unique_ptr<const Step> step = nullptr,
                     std::optional<SelectionBookmark> selection = std::nullopt,
                     std::optional<size_t> mirror_offset = std::nullopt) {
    return model::make_record<Item>(Item{std::move(map), std::move(step), std::move(selection), mirror_offset});
}

// The helpers below hold nothing but fetches: as functions of their own they would pass for ones
// without effects and their calls be dropped, so they are always inlined.

// Fetches the cache lines an item spans, for a loop that reads it a few items on.
[[gnu::always_inline]] inline void history_prefetch_item(const Item* item) {
    const auto at = reinterpret_cast<uintptr_t>(item);
    for (uintptr_t offset = 0; offset < sizeof(Item); offset += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at + offset));
}

// Fetches a shared record of `bytes` with the reference counts before it.
[[gnu::always_inline]] inline void history_prefetch_record(uintptr_t at, uintptr_t bytes) {
    __builtin_prefetch(reinterpret_cast<const void*>(at - 16));
    for (uintptr_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at + offset));
}

const transform::ReplaceStep* history_plain_replace(const Step* step) {
    if (!step || typeid(*step) != typeid(transform::ReplaceStep)) return nullptr;
    return static_cast<const transform::ReplaceStep*>(step);
}

// Frees a block of items made for a transform of many steps. Each item's step and the records
// under it were made among many others (an undo makes them while it rebuilds each document) and
// are out of the caches when the block goes: freeing them one after another would wait on each
// record in turn, so what freeing an item reads is fetched in stages a few items before: the
// step, then for a plain replacement the root chunk of its slice's content, then the record of
// its first child (a typed character's inverse is a text of one node), as each stage needs the
// one before at hand.
struct HistoryItemBlockFree {
    size_t count;
    void operator()(Item* items) const {
        constexpr size_t kAhead = 6;
        for (size_t i = 0; i < count; ++i) {
            if (i + 3 * kAhead < count) {
                if (const Step* step = items[i + 3 * kAhead].step.get()) __builtin_prefetch(step);
            }
            if (i + 2 * kAhead < count) {
                if (const auto* step = history_plain_replace(items[i + 2 * kAhead].step.get())) {
                    // A chunk's record spans a few cache lines (its children come after its sums).
                    if (const auto* chunk = step->slice().content().root_chunk().get())
                        history_prefetch_record(reinterpret_cast<uintptr_t>(chunk), 192);
                }
            }
            if (i + kAhead < count) {
                if (const auto* step = history_plain_replace(items[i + kAhead].step.get())) {
                    if (const model::Node* first = step->slice().content().first_child())
                        history_prefetch_record(reinterpret_cast<uintptr_t>(&first->inner()), 128);
                }
            }
            items[i].step.reset();
        }
        delete[] items;
    }
};

std::shared_ptr<Item[]> history_item_block(size_t count) {
    return std::shared_ptr<Item[]>(new Item[count], HistoryItemBlockFree{count});
}

std::unique_ptr<const Step> history_share(transform::StepBox step) { return std::unique_ptr<const Step>(std::move(step)); }

size_t history_map_only(const std::vector<ItemPtr>& items) {
    size_t n = 0;
    for (const ItemPtr& item : items) n += item->step ? 0 : 1;
    return n;
}

// The step mapped through the maps of `mapping` from `from` on, without copying the mapping.
transform::StepBox history_map_step(Mapping& mapping, size_t from, const Step& step) {
    const size_t old_from = mapping.from(), old_to = mapping.to();
    mapping.set_window(std::min(from, mapping.maps().size()), mapping.maps().size());
    transform::StepBox mapped = step.map(mapping);
    mapping.set_window(old_from, old_to);
    return mapped;
}

SelectionBookmark history_map_bookmark(Mapping& mapping, size_t from, const SelectionBookmark& bookmark) {
    const size_t old_from = mapping.from(), old_to = mapping.to();
    mapping.set_window(std::min(from, mapping.maps().size()), mapping.maps().size());
    SelectionBookmark mapped = bookmark.map(mapping);
    mapping.set_window(old_from, old_to);
    return mapped;
}

std::optional<int64_t> history_composition(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        const uint64_t v = value->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (value->is_number_integer()) return value->get<int64_t>();
    return std::nullopt;
}

// The node of `doc` that `step` retypes, when that is all the step does: it replaces the wrapper
// of the node spanning [from, to) by an empty node of the same size around the same content. Such
// a step keeps every position and every node boundary, so a run of them leaves each document
// between them shaped as the first one.
std::optional<model::Node> history_rewrapped_node(const Step& step, const model::Node& doc) {
    const auto* around = dynamic_cast<const transform::ReplaceAroundStep*>(&step);
    if (!around || !around->structure() || around->insert() != 1) return std::nullopt;
    if (around->from() >= around->to() || around->gap_from() != around->from() + 1 ||
        around->gap_to() + 1 != around->to())
        return std::nullopt;
    const model::Slice& slice = around->slice();
    if (slice.open_start() != 0 || slice.open_end() != 0 || slice.content().child_count() != 1) return std::nullopt;
    const model::Node& wrapper = slice.content().child(0);
    if (wrapper.is_text() || wrapper.is_leaf() || wrapper.content().size() != 0) return std::nullopt;
    std::optional<model::Node> node = doc.node_at(around->from());
    if (!node || node->is_text() || node->is_leaf() || node->node_size() != around->to() - around->from())
        return std::nullopt;
    return node;
}

// The inverse of each of the transform's steps, made against the first document alone when every
// step rewraps a different node of it: the documents between are then shaped as the first, and a
// node no earlier step rewrapped still has its first wrapper, which is all such an inverse reads:
// the step giving the node its old wrapper back, empty, around the same content, as inverting
// against the document before the step makes it. A command over a whole selection (new attributes
// for every heading, say) is recorded this way without making each document between its steps
// again. Empty when the steps are of other kinds.
std::vector<transform::StepBox> history_inverses_of_rewraps(const transform::Transform& tr) {
    std::vector<transform::StepBox> out;
    const auto& steps = tr.steps();
    if (steps.size() < 2) return out;
    const model::Node& first = tr.before();
    std::vector<model::Node> wrappers;
    wrappers.reserve(steps.size());
    std::vector<size_t> starts;
    starts.reserve(steps.size());
    bool ascending = true;
    for (const transform::StepBox& step : steps) {
        std::optional<model::Node> node = history_rewrapped_node(*step, first);
        if (!node) return out;
        const size_t from = static_cast<const transform::ReplaceAroundStep&>(*step).from();
        ascending = ascending && (starts.empty() || starts.back() < from);
        starts.push_back(from);
        wrappers.push_back(node->copy(model::Fragment()));
    }
    if (!ascending) {
        std::vector<size_t> sorted = starts;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return out;
    }
    out.reserve(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& around = static_cast<const transform::ReplaceAroundStep&>(*steps[i]);
        out.push_back(std::make_unique<transform::ReplaceAroundStep>(
            around.from(), around.to(), around.from() + 1, around.to() - 1,
            model::Slice(model::Fragment::from(wrappers[i]), 0, 0), 1, true));
    }
    return out;
}

// Applies a plain replace step (`step`) to the transform and adds its inverse to `inverses`, with
// the step's ends resolved once for both: the document, the inverse and the failures that applying
// the step and inverting it against the document before give.
bool history_take_replace(Transaction& tr, transform::StepBox step, std::vector<transform::StepBox>& inverses) {
    const auto& replace = static_cast<const transform::ReplaceStep&>(*step);
    auto from = model::ResolvedPos::resolve(tr.doc(), replace.from());
    if (!from) return false;
    auto to = model::ResolvedPos::resolve(tr.doc(), replace.to());
    if (!to) return false;
    auto made = transform::apply_replace_between(from.value(), to.value(), replace.slice());
    if (!made) return false;
    inverses.push_back(std::make_unique<transform::ReplaceStep>(replace.from(), replace.from() + replace.slice().size(),
                                                                model::slice_between(from.value(), to.value())));
    tr.add_step(std::move(step), std::move(made.value()));
    return true;
}

bool history_json_is(const Json* value, bool expected) {
    return value && value->is_boolean() && value->get<bool>() == expected;
}

// The metadata the history reads, found in one walk over the transaction's entries (most carry
// one or two) rather than one search per key; only its own keys' values are written as JSON.
struct HistoryMetaEntries {
    const Json* appended = nullptr;
    const Json* close = nullptr;
    const Json* add_to_history = nullptr;
    const Json* rebased = nullptr;
    const Json* composition = nullptr;

    explicit HistoryMetaEntries(const Transaction& tr) {
        std::pair<const Json**, std::string_view> unwritten[5];
        size_t unwritten_count = 0;
        tr.visit_meta([&](const std::string& text, const Json* made, const state::DeferredMeta*) {
            const std::string_view key = text;
            const Json** slot = nullptr;
            if (key == std::string_view("appendedTransaction")) {
                slot = &appended;
            } else if (key == std::string_view("closeHistory$")) {
                slot = &close;
            } else if (key == std::string_view("addToHistory")) {
                slot = &add_to_history;
            } else if (key == std::string_view("rebased")) {
                slot = &rebased;
            } else if (key == std::string_view("composition")) {
                slot = &composition;
            }
            if (!slot) return;
            if (made)
                *slot = made;
            else
                unwritten[unwritten_count++] = {slot, key};
        });
        // A deferred value under one of the keys is written as JSON after the walk, which must not
        // change the entries it walks.
        for (size_t i = 0; i < unwritten_count; ++i) *unwritten[i].first = tr.get_meta(unwritten[i].second);
    }
};

}  // namespace

// --- the item sequence ---

ItemSeq ItemSeq::from(std::vector<ItemPtr> items) { return ItemSeq().append(std::move(items)); }

const ItemPtr& ItemSeq::at(size_t index) const {
    if (index >= m_size) kiv_core::fatal("An item index lies past the end of its branch.");
    const size_t slot = m_start + index;
    if (slot < m_full) return (*m_chunks)[slot / kChunk]->slots[slot % kChunk];
    return m_tail->slots[slot - m_full];
}

ItemSeq ItemSeq::push_back(ItemPtr item) const& {
    ItemSeq out = *this;
    return std::move(out).push_back(std::move(item));
}

ItemSeq ItemSeq::push_back(ItemPtr item) && {
    const size_t in_tail = m_start + m_size - m_full;
    if (in_tail == kChunk) {
        // The tail is full: it joins the list of chunks, and a new tail starts.
        auto chunks = std::make_shared<Chunks>();
        chunks->reserve(m_full / kChunk + 1);
        if (m_chunks) chunks->assign(m_chunks->begin(), m_chunks->begin() + static_cast<std::ptrdiff_t>(m_full / kChunk));
        chunks->push_back(std::move(m_tail));
        m_chunks = std::move(chunks);
        m_full += kChunk;
        m_tail = std::make_shared<Chunk>();
        m_tail->slots[0] = std::move(item);
        m_tail->filled.store(1, std::memory_order_relaxed);
    } else {
        size_t expected = in_tail;
        if (m_tail && m_tail->filled.compare_exchange_strong(expected, in_tail + 1, std::memory_order_acq_rel)) {
            // No sequence has written past this one's end: the next slot is ours.
            m_tail->slots[in_tail] = std::move(item);
        } else {
            auto tail = std::make_shared<Chunk>();
            for (size_t i = 0; i < in_tail; ++i) tail->slots[i] = m_tail->slots[i];
            tail->slots[in_tail] = std::move(item);
            tail->filled.store(in_tail + 1, std::memory_order_relaxed);
            m_tail = std::move(tail);
        }
    }
    ++m_size;
    return std::move(*this);
}

ItemSeq ItemSeq::append(std::vector<ItemPtr> items) const {
    if (items.empty()) return *this;
    const size_t in_tail = m_start + m_size - m_full;
    if (in_tail + items.size() < kChunk) {
        ItemSeq out = *this;
        for (ItemPtr& item : items) out = std::move(out).push_back(std::move(item));
        return out;
    }
    // The full chunks stay shared (with the start in the first of them); the items after them and
    // the new ones are packed into new chunks. With no full chunk, all items are packed afresh.
    ItemSeq out;
    out.m_start = m_full > 0 ? m_start : 0;
    const size_t packed_from = m_full > 0 ? m_full - m_start : 0;
    auto chunks = std::make_shared<Chunks>();
    chunks->reserve((out.m_start + m_size + items.size()) / kChunk);
    if (m_chunks) chunks->assign(m_chunks->begin(), m_chunks->begin() + static_cast<std::ptrdiff_t>(m_full / kChunk));
    auto chunk = std::make_shared<Chunk>();
    size_t fill = 0;
    const auto put = [&](ItemPtr item) {
        if (fill == kChunk) {
            chunk->filled.store(kChunk, std::memory_order_relaxed);
            chunks->push_back(std::move(chunk));
            chunk = std::make_shared<Chunk>();
            fill = 0;
        }
        chunk->slots[fill++] = std::move(item);
    };
    for (size_t i = packed_from; i < m_size; ++i) put(at(i));
    for (ItemPtr& item : items) put(std::move(item));
    chunk->filled.store(fill, std::memory_order_relaxed);
    out.m_size = m_size + items.size();
    // A last chunk that is full stays the tail, as pushing leaves one.
    out.m_full = out.m_start + out.m_size - fill;
    out.m_chunks = std::move(chunks);
    out.m_tail = std::move(chunk);
    return out;
}

ItemSeq ItemSeq::prefix(size_t count) const {
    if (count >= m_size) return *this;
    ItemSeq out = *this;
    out.m_size = count;
    const size_t end = m_start + count;
    if (end < m_full) {
        // The cut falls among the full chunks: the chunk it falls in becomes the (shared) tail.
        out.m_full = end / kChunk * kChunk;
        out.m_tail = (*m_chunks)[end / kChunk];
    }
    return out;
}

ItemSeq ItemSeq::suffix(size_t skip) const {
    if (skip == 0) return *this;
    if (skip >= m_size) return ItemSeq();
    const size_t first = m_start + skip;
    if (first >= m_full) {
        // What is left lies in the tail: a copy of at most one chunk's items.
        std::vector<ItemPtr> rest;
        rest.reserve(m_size - skip);
        for (size_t i = skip; i < m_size; ++i) rest.push_back(at(i));
        return from(std::move(rest));
    }
    // Whole chunks before the first kept item leave the list; the rest stays shared.
    const size_t dropped = first / kChunk;
    ItemSeq out = *this;
    out.m_chunks = std::make_shared<const Chunks>(m_chunks->begin() + static_cast<std::ptrdiff_t>(dropped),
                                                  m_chunks->begin() + static_cast<std::ptrdiff_t>(m_full / kChunk));
    out.m_full = m_full - dropped * kChunk;
    out.m_start = first - dropped * kChunk;
    out.m_size = m_size - skip;
    return out;
}

std::vector<ItemPtr> ItemSeq::to_vector() const {
    std::vector<ItemPtr> out;
    out.reserve(m_size);
    for (size_t i = 0; i < m_size; ++i) out.push_back(at(i));
    return out;
}

// --- items and branches ---

std::optional<Item> Item::merge(const Item& first, const Item& later) {
    if (!first.step || !later.step || later.selection) return std::nullopt;
    transform::StepBox merged = later.step->merge(*first.step);
    if (!merged) return std::nullopt;
    StepMap map = merged->get_map().invert();
    return Item{std::move(map), history_share(std::move(merged)), first.selection, std::nullopt};
}

Branch Branch::of(std::vector<ItemPtr> items, size_t event_count) {
    const size_t map_only = history_map_only(items);
    return Branch(ItemSeq::from(std::move(items)), event_count, map_only);
}

Branch Branch::add_transform(const transform::Transform& tr, std::optional<SelectionBookmark> selection,
                             uint64_t depth, std::vector<transform::StepBox>* inverted_steps) const {
    std::vector<transform::StepBox> rewrap_inverses;
    if (!inverted_steps) {
        rewrap_inverses = history_inverses_of_rewraps(tr);
        if (!rewrap_inverses.empty()) inverted_steps = &rewrap_inverses;
    }
    ItemSeq old = m_items;
    size_t map_only = m_map_only;
    size_t count = m_event_count;
    const auto& steps = tr.steps();
    const Item* last = old.empty() ? nullptr : old.back().get();
    // A transform of one step (most of them) makes its item in its record, with no item between.
    ItemPtr single;
    if (steps.size() == 1) {
        transform::StepBox inverted = inverted_steps && !inverted_steps->empty() && (*inverted_steps)[0]
                                          ? std::move((*inverted_steps)[0])
                                          : steps[0]->invert(tr.doc_before(0));
        // As `Item::merge` does: an item opening an event never merges with the one before.
        transform::StepBox merged;
        if (last && last->step && inverted && !selection) merged = inverted->merge(*last->step);
        if (merged) {
            StepMap map = merged->get_map().invert();
            single = model::make_record<Item>(std::move(map), history_share(std::move(merged)), last->selection,
                                              std::nullopt);
            old = old.prefix(old.size() - 1);
        } else {
            if (selection) ++count;
            single = model::make_record<Item>(tr.mapping().maps()[0], history_share(std::move(inverted)),
                                              std::move(selection), std::nullopt);
        }
    }
    // The new items of a transform of several steps live in one block, made and freed at once; an
    // item that merges with the one before it takes that one's slot while none is shared yet.
    std::shared_ptr<Item[]> block;
    if (steps.size() > 1) block = history_item_block(steps.size());
    Item* const slots = block.get();
    size_t used = 0;
    for (size_t i = 0; block && i < steps.size(); ++i) {
        // Inverses made while an undo applied its steps were made among many other records and
        // are out of the caches by now: the one a few items on is fetched before its merge reads it.
        if (inverted_steps && i + kInverseFetchAhead < inverted_steps->size()) {
            if (const Step* ahead = (*inverted_steps)[i + kInverseFetchAhead].get()) __builtin_prefetch(ahead);
        }
        transform::StepBox inverted = inverted_steps && i < inverted_steps->size() && (*inverted_steps)[i]
                                          ? std::move((*inverted_steps)[i])
                                          : steps[i]->invert(tr.doc_before(i));
        Item item{tr.mapping().maps()[i], history_share(std::move(inverted)), selection, std::nullopt};
        if (last) {
            if (std::optional<Item> merged = Item::merge(*last, item)) {
                item = std::move(*merged);
                if (used > 0) {
                    --used;
                } else {
                    old = old.prefix(old.size() - 1);
                }
            }
        }
        slots[used] = std::move(item);
        last = &slots[used];
        ++used;
        if (selection) {
            ++count;
            selection.reset();
        }
    }
    if (block && used * 2 < steps.size()) {
        // Most steps merged: the items move to a block of their own size, so that the slots left
        // empty are not kept for as long as the items live.
        std::shared_ptr<Item[]> fitted = history_item_block(used);
        for (size_t k = 0; k < used; ++k) fitted[k] = std::move(block[k]);
        block = std::move(fitted);
    }
    const uint64_t overflow = count > depth ? count - depth : 0;
    if (overflow > 20) {
        uint64_t counter = overflow;
        std::optional<size_t> cut;
        for (size_t i = 0; i < old.size(); ++i) {
            if (!old.at(i)->selection) continue;
            if (counter == 0) {
                cut = i;
                break;
            }
            --counter;
        }
        if (cut) {
            // The map-only items dropped are counted off (none to look for when the branch had none):
            // the items kept are not read again.
            for (size_t i = 0; i < *cut && map_only > 0; ++i) map_only -= old.at(i)->step ? 0 : 1;
            old = old.suffix(*cut);
        }
        count -= static_cast<size_t>(overflow);
    }
    if (single) {
        old = std::move(old).push_back(std::move(single));
    } else if (used == 1) {
        old = std::move(old).push_back(ItemPtr(block, &block[0]));
    } else if (used > 1) {
        std::vector<ItemPtr> added;
        added.reserve(used);
        for (size_t k = 0; k < used; ++k) added.emplace_back(block, &block[k]);
        old = old.append(std::move(added));
    }
    return Branch(std::move(old), count, map_only);
}

Branch Branch::add_maps(std::span<const StepMap> maps) const {
    if (m_event_count == 0) return *this;
    std::vector<ItemPtr> added;
    added.reserve(maps.size());
    for (const StepMap& map : maps) added.push_back(history_item(map));
    ItemSeq items = m_items.append(std::move(added));
    const size_t map_only = m_map_only + maps.size();
    if (map_only > kMapOnlyCompactLimit) return compact(items, items.size());
    return Branch(std::move(items), m_event_count, map_only);
}

Mapping Branch::remapping(size_t from, size_t to) const {
    Mapping out;
    const size_t end = std::min(to, m_items.size());
    for (size_t i = from; i < end; ++i) {
        const ItemPtr& item = m_items.at(i);
        const size_t before = out.maps().size();
        out.append_map(item->map);
        if (item->mirror_offset && i >= *item->mirror_offset && i - *item->mirror_offset >= from) {
            out.set_mirror(before - *item->mirror_offset, before);
        }
    }
    return out;
}

Branch Branch::rebased(const transform::Transform& tr, size_t rebased_count) const {
    if (m_event_count == 0) return *this;
    const size_t n = m_items.size();
    const size_t start = rebased_count >= n ? 0 : n - rebased_count;
    size_t count = m_event_count;
    for (size_t i = start; i < n; ++i) {
        if (m_items.at(i)->selection) --count;
    }
    const Mapping& mapping = tr.mapping();
    size_t new_until = tr.steps().size();
    std::vector<ItemPtr> rebased_items;
    size_t k = rebased_count;
    for (size_t i = start; i < n; ++i) {
        const ItemPtr& item = m_items.at(i);
        if (k == 0) break;
        --k;
        const std::optional<size_t> mirror = mapping.get_mirror(k);
        if (!mirror || *mirror >= mapping.maps().size()) continue;
        const size_t p = *mirror;
        new_until = std::min(new_until, p);
        StepMap map = mapping.maps()[p];
        if (item->step && p < tr.steps().size()) {
            std::unique_ptr<const Step> step = history_share(tr.steps()[p]->invert(tr.doc_before(p)));
            std::optional<SelectionBookmark> selection;
            if (item->selection && k + 1 <= p) {
                selection = item->selection->map(mapping.slice(k + 1, p));
                ++count;
            }
            rebased_items.push_back(history_item(std::move(map), std::move(step), std::move(selection)));
        } else {
            rebased_items.push_back(history_item(std::move(map)));
        }
    }
    std::vector<ItemPtr> items;
    items.reserve(start + rebased_items.size() + tr.steps().size());
    for (size_t i = 0; i < start; ++i) items.push_back(m_items.at(i));
    for (size_t i = rebased_count; i < new_until && i < mapping.maps().size(); ++i) {
        items.push_back(history_item(mapping.maps()[i]));
    }
    for (ItemPtr& item : rebased_items) items.push_back(std::move(item));
    const size_t map_only = history_map_only(items);
    if (map_only > kMapOnlyCompactLimit) {
        const size_t upto = items.size() - rebased_items.size();
        return compact(ItemSeq::from(std::move(items)), upto);
    }
    return Branch(ItemSeq::from(std::move(items)), count, map_only);
}

Branch Branch::compact(const ItemSeq& items, size_t upto) {
    const Branch whole(items, 0, 0);
    Mapping remap = whole.remapping(0, upto);
    size_t map_from = remap.maps().size();
    std::vector<ItemPtr> out;
    size_t events = 0;
    for (size_t j = items.size(); j-- > 0;) {
        const ItemPtr& item = items.at(j);
        if (j >= upto) {
            out.push_back(item);
            if (item->selection) ++events;
            continue;
        }
        if (!item->step) {
            map_from = map_from > 0 ? map_from - 1 : 0;
            continue;
        }
        transform::StepBox mapped = history_map_step(remap, map_from, *item->step);
        map_from = map_from > 0 ? map_from - 1 : 0;
        if (!mapped) continue;
        StepMap m = mapped->get_map();
        remap.append_map(m, map_from);
        std::optional<SelectionBookmark> selection;
        if (item->selection) {
            selection = history_map_bookmark(remap, map_from, *item->selection);
            ++events;
        }
        Item fresh{m.invert(), history_share(std::move(mapped)), std::move(selection), std::nullopt};
        if (!out.empty()) {
            if (std::optional<Item> merged = Item::merge(*out.back(), fresh)) {
                out.back() = model::make_record<Item>(std::move(*merged));
                continue;
            }
        }
        out.push_back(model::make_record<Item>(std::move(fresh)));
    }
    std::reverse(out.begin(), out.end());
    return Branch::of(std::move(out), events);
}

// --- ranges ---

void* range_block_take(size_t bytes) {
    if (model::kRecordPoolEnabled && bytes != 0 && bytes <= model::kRecordPoolLargest) return model::record_pool_take(bytes);
    return ::operator new(bytes);
}

void range_block_give(void* block, size_t bytes) noexcept {
    if (model::kRecordPoolEnabled && bytes != 0 && bytes <= model::kRecordPoolLargest) {
        model::record_pool_give(block, bytes);
        return;
    }
    ::operator delete(block, bytes);
}

std::optional<Ranges> map_ranges(const std::optional<Ranges>& ranges, const Mapping& mapping) {
    if (!ranges) return std::nullopt;
    Ranges out;
    for (size_t i = 0; i + 1 < ranges->size(); i += 2) {
        const size_t from = mapping.map((*ranges)[i], 1);
        const size_t to = mapping.map((*ranges)[i + 1], -1);
        if (from <= to) {
            out.push_back(from);
            out.push_back(to);
        }
    }
    return out;
}

Ranges ranges_for(std::span<const StepMap> maps) {
    Ranges out;
    for (size_t i = maps.size(); i-- > 0;) {
        if (maps[i].ranges().empty()) continue;
        out.reserve(maps[i].ranges().size() / 3 * 2);
        maps[i].for_each([&](size_t, size_t, size_t from, size_t to) {
            out.push_back(from);
            out.push_back(to);
        });
        break;
    }
    return out;
}

bool is_adjacent_to(const Transaction& tr, const std::optional<Ranges>& ranges) {
    if (!ranges) return false;
    if (!tr.doc_changed()) return true;
    if (tr.mapping().maps().empty()) return false;
    bool adjacent = false;
    tr.mapping().maps().front().for_each([&](size_t start, size_t end, size_t, size_t) {
        for (size_t i = 0; i + 1 < ranges->size(); i += 2) {
            if (start <= (*ranges)[i + 1] && end >= (*ranges)[i]) adjacent = true;
        }
    });
    return adjacent;
}

// --- the plugin ---

state::PluginKey History::key() const { return history_key(); }

std::optional<state::PluginValue> History::init_state(const state::EditorStateConfig&, const EditorState&) const {
    HistoryState fresh;
    fresh.depth = m_depth;
    fresh.new_group_delay = m_new_group_delay;
    return state::PluginValue::of<HistoryState>(model::make_record<HistoryState>(std::move(fresh)));
}

std::optional<state::PluginValue> History::apply_state(const Transaction& tr, const state::PluginValue& previous,
                                                       const EditorState& old_state, const EditorState&) const {
    // Read in place: the previous value outlives this call.
    if (previous.type != std::type_index(typeid(HistoryState)) || !previous.value) return previous;
    const auto* old = static_cast<const HistoryState*>(previous.value.get());
    if (auto meta = tr.get_meta_any<HistoryMeta>(kHistoryKey)) {
        HistoryState next = meta->state;
        next.last_history_op = meta->is_redo ? HistoryOp::Redo : HistoryOp::Undo;
        return state::PluginValue::of<HistoryState>(model::make_record<HistoryState>(std::move(next)));
    }
    // Every field but the branches and the last ranges, which each path below makes anew (or keeps)
    // from the old ones and `last`: a branch about to be replaced is not copied first. The state is
    // made in its record, not moved there.
    std::shared_ptr<HistoryState> record = model::make_record<HistoryState>();
    HistoryState& s = *record;
    s.last_composition = old->last_composition;
    s.last_time = old->last_time;
    s.depth = old->depth;
    s.new_group_delay = old->new_group_delay;
    s.last_history_op = old->last_history_op;
    static const std::optional<Ranges> kNoRanges;
    const std::optional<Ranges>* last = &old->last_ranges;
    const HistoryMetaEntries meta(tr);
    const bool appended = history_json_is(meta.appended, true);
    if (!appended) s.last_history_op = HistoryOp::None;
    if (meta.close) {
        last = &kNoRanges;
        s.last_time = 0;
        s.last_composition.reset();
    }
    const auto pack = [&record] { return state::PluginValue::of<HistoryState>(std::move(record)); };
    if (!tr.doc_changed()) {
        s.done = old->done;
        s.undone = old->undone;
        s.last_ranges = *last;
        return pack();
    }
    const std::vector<StepMap>& maps = tr.mapping().maps();
    if (appended && s.last_history_op != HistoryOp::None) {
        if (s.last_history_op == HistoryOp::Redo) {
            s.done = old->done.add_transform(tr, std::nullopt, s.depth);
            s.undone = old->undone;
            s.last_ranges = ranges_for(maps);
        } else {
            s.done = old->done;
            s.undone = old->undone.add_transform(tr, std::nullopt, s.depth);
        }
        return pack();
    }
    if (history_json_is(meta.add_to_history, false)) {
        const Json* rebased = meta.rebased;
        if (rebased && rebased->is_number_integer() && (rebased->is_number_unsigned() || rebased->get<int64_t>() >= 0)) {
            const size_t n = rebased->get<size_t>();
            s.done = old->done.rebased(tr, n);
            s.undone = old->undone.rebased(tr, n);
        } else {
            s.done = old->done.add_maps(maps);
            s.undone = old->undone.add_maps(maps);
        }
        s.last_ranges = map_ranges(*last, tr.mapping());
        return pack();
    }
    const std::optional<int64_t> composition = history_composition(meta.composition);
    bool new_group = false;
    if (s.last_time == 0) {
        new_group = true;
    } else if (appended || (composition && composition == s.last_composition)) {
        new_group = false;
    } else if (s.last_time + s.new_group_delay < tr.time()) {
        new_group = true;
    } else {
        new_group = !is_adjacent_to(tr, *last);
    }
    s.last_ranges = appended ? map_ranges(*last, tr.mapping()) : ranges_for(maps);
    s.done = old->done.add_transform(tr, new_group ? std::optional<SelectionBookmark>(old_state.selection().bookmark())
                                                   : std::nullopt,
                                     s.depth);
    s.last_time = tr.time();
    if (composition) s.last_composition = composition;
    return pack();
}

std::shared_ptr<const History> history(uint64_t depth, uint64_t new_group_delay) {
    return std::make_shared<const History>(depth, new_group_delay);
}

std::shared_ptr<const HistoryState> history_state(const EditorState& state) {
    return history_key().get_state<HistoryState>(state);
}

// --- undo and redo ---

std::optional<Transaction> hist_transaction(const HistoryState& history, const EditorState& state, bool redo) {
    const Branch& source = redo ? history.undone : history.done;
    const Branch& target = redo ? history.done : history.undone;
    const ItemSeq& items = source.items();
    if (source.event_count() == 0 || items.empty()) return std::nullopt;
    std::optional<size_t> end;
    for (size_t i = items.size(); i-- > 0;) {
        if (items.at(i)->selection) {
            end = i;
            break;
        }
    }
    if (!end) return std::nullopt;
    Transaction tr = state.tr();
    // Each step's inverse is made below while the document before it is at hand, so the
    // documents between the first and the last need not stay alive as the steps go on.
    tr.keep_intermediate_docs(false);
    tr.reserve_steps(items.size() - *end);
    std::optional<Mapping> remap;
    size_t map_from = 0;
    std::vector<ItemPtr> before;
    std::vector<ItemPtr> after;
    std::optional<SelectionBookmark> restore;
    size_t removed_map_only = 0;
    // The inverse of each step this transaction takes, made while its document is at hand.
    std::vector<transform::StepBox> inverses;
    inverses.reserve(items.size() - *end);
    const auto take = [&](transform::StepBox step) {
        const transform::Step& given = *step;
        if (typeid(given) == typeid(transform::ReplaceStep)) {
            if (!static_cast<const transform::ReplaceStep&>(given).structure())
                return history_take_replace(tr, std::move(step), inverses);
        }
        const model::Node before = tr.doc();
        if (!tr.step(std::move(step))) return false;
        inverses.push_back(tr.steps().back()->invert(before));
        return true;
    };
    for (size_t i = items.size(); i-- > *end;) {
        const ItemPtr& item = items.at(i);
        // The steps of a long event lie wherever they were made: the one a few items on is fetched
        // now, so that reading it does not stall the loop when it comes; its item, read to find the
        // step, was fetched as many items before that.
        if (i >= *end + 2 * kUndoFetchAhead) history_prefetch_item(items.at(i - 2 * kUndoFetchAhead).get());
        if (i >= *end + kUndoFetchAhead) {
            if (const Step* ahead = items.at(i - kUndoFetchAhead)->step.get()) __builtin_prefetch(ahead);
        }
        if (!item->step) {
            ++removed_map_only;
            if (!remap) {
                remap = source.remapping(*end, i + 1);
                map_from = remap->maps().size();
            }
            map_from = map_from > 0 ? map_from - 1 : 0;
            before.push_back(item);
            continue;
        }
        if (remap) {
            before.push_back(history_item(item->map));
            std::optional<StepMap> m;
            if (transform::StepBox mapped = history_map_step(*remap, map_from, *item->step)) {
                if (take(std::move(mapped))) {
                    m = tr.mapping().maps().empty() ? StepMap() : tr.mapping().maps().back();
                    after.push_back(history_item(*m, nullptr, std::nullopt, after.size() + before.size()));
                }
            }
            map_from = map_from > 0 ? map_from - 1 : 0;
            if (m) remap->append_map(*m, map_from);
        } else {
            (void)take(item->step->boxed_clone());
        }
        if (item->selection) {
            restore = remap ? history_map_bookmark(*remap, map_from, *item->selection) : *item->selection;
            break;
        }
    }
    if (!restore) return std::nullopt;
    ItemSeq remaining = items.prefix(*end);
    size_t map_only = source.map_only_count() - removed_map_only;
    for (size_t i = before.size(); i-- > 0;) {
        map_only += before[i]->step ? 0 : 1;
        remaining = std::move(remaining).push_back(before[i]);
    }
    for (ItemPtr& item : after) {
        map_only += 1;
        remaining = std::move(remaining).push_back(std::move(item));
    }
    const Branch rest(std::move(remaining), source.event_count() - 1, map_only);
    const state::Selection selection = restore->resolve(tr.doc());
    const Branch moved = target.add_transform(tr, state.selection().bookmark(), history.depth, &inverses);
    HistoryState next;
    next.done = redo ? moved : rest;
    next.undone = redo ? rest : moved;
    next.depth = history.depth;
    next.new_group_delay = history.new_group_delay;
    tr.set_selection(selection);
    tr.set_meta_any(std::string(kHistoryKey), std::make_shared<const HistoryMeta>(HistoryMeta{std::move(next), redo}));
    tr.set_meta("addToHistory", Json(false));
    return tr;
}

commands::CommandFn build_command(bool redo, bool scroll) {
    return commands::CommandFn([redo, scroll](const EditorState& state, Dispatch dispatch) {
        auto hist = history_state(state);
        if (!hist) return false;
        if ((redo ? hist->undone : hist->done).event_count() == 0) return false;
        if (!dispatch) return true;
        std::optional<Transaction> tr = hist_transaction(*hist, state, redo);
        if (!tr) return false;
        if (scroll) tr->set_scroll_into_view();
        (*dispatch)(std::move(*tr));
        return true;
    });
}

bool undo(const EditorState& state, Dispatch dispatch) {
    static const commands::CommandFn command = build_command(false, true);
    return command(state, dispatch);
}

bool redo(const EditorState& state, Dispatch dispatch) {
    static const commands::CommandFn command = build_command(true, true);
    return command(state, dispatch);
}

}  // namespace kiv_base::rich_editor::extensions::history
