#include "kiv-base/rich_editor/model/node.h"

#include "kiv-base/rich_editor/extensions/link_detect.h"
#include "kiv-base/rich_editor/model/child_chunk.h"
#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/model/record_pool.h"
#include "kiv-core/fatal.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv_base::rich_editor::model {

// --- Record pool ---

namespace {

constexpr size_t kRecordPoolClasses = kRecordPoolLargest / kRecordPoolGrain;
constexpr size_t kRecordPoolSlab = 64 * 1024;
// Blocks moved at once between a thread's list and the shared store; a thread keeps up to twice
// as many free before it hands a batch on.
constexpr size_t kRecordPoolBatch = 256;
constexpr size_t kRecordPoolKeep = 2 * kRecordPoolBatch;

// A free block links to the next one, and remembers the one after that as it was when the block
// was freed (every block has room for both): a take fetches that one ahead, so a run of takes from
// a list whose blocks are out of the caches waits for none of them. The second link is only ever a
// hint to fetch: once lists are cut and joined it may point anywhere in a slab, which is harmless.
struct RecordPoolBlock {
    RecordPoolBlock* next;
    RecordPoolBlock* after;
};
static_assert(sizeof(RecordPoolBlock) <= kRecordPoolGrain);

struct RecordPoolBatch {
    RecordPoolBlock* head;
    size_t count;
};

struct RecordPoolShared {
    std::mutex lock;
    std::vector<RecordPoolBatch> batches[kRecordPoolClasses];
    size_t counts[kRecordPoolClasses] = {};  // blocks in each class's batches
};

// Never destroyed: records may be freed while the process exits.
RecordPoolShared& record_pool_shared_store() {
    static RecordPoolShared* store = new RecordPoolShared();
    return *store;
}

struct RecordPoolLocal {
    RecordPoolBlock* heads[kRecordPoolClasses];
    size_t counts[kRecordPoolClasses];
    bool registered;  // the thread's exit hands the lists back
    bool gone;        // the thread is exiting: blocks go straight to the shared store
};
thread_local constinit RecordPoolLocal record_pool_local{};

size_t record_pool_class(size_t size) { return (size + kRecordPoolGrain - 1) / kRecordPoolGrain - 1; }

// Blocks of one class as a batch on the shared store (`count` blocks linked from `head`).
void record_pool_store_batch(size_t cls, RecordPoolBlock* head, size_t count) {
    RecordPoolShared& store = record_pool_shared_store();
    std::lock_guard<std::mutex> guard(store.lock);
    store.batches[cls].push_back({head, count});
    store.counts[cls] += count;
}

// A batch from the shared store (its block count in `count`), or null.
RecordPoolBlock* record_pool_take_batch(size_t cls, size_t& count) {
    RecordPoolShared& store = record_pool_shared_store();
    std::lock_guard<std::mutex> guard(store.lock);
    if (store.batches[cls].empty()) return nullptr;
    const RecordPoolBatch batch = store.batches[cls].back();
    store.batches[cls].pop_back();
    store.counts[cls] -= batch.count;
    count = batch.count;
    return batch.head;
}

struct RecordPoolExit {
    ~RecordPoolExit() {
        RecordPoolLocal& local = record_pool_local;
        for (size_t cls = 0; cls < kRecordPoolClasses; ++cls) {
            if (local.heads[cls]) record_pool_store_batch(cls, local.heads[cls], local.counts[cls]);
            local.heads[cls] = nullptr;
            local.counts[cls] = 0;
        }
        local.gone = true;
    }
};

void record_pool_register(RecordPoolLocal& local) {
    thread_local RecordPoolExit exit_hook;
    (void)exit_hook;
    local.registered = true;
}

RecordPoolBlock* record_pool_carve(size_t cls, size_t& count) {
    const size_t block = (cls + 1) * kRecordPoolGrain;
    auto* slab = static_cast<unsigned char*>(::operator new(kRecordPoolSlab));
    count = kRecordPoolSlab / block;
    RecordPoolBlock* head = nullptr;
    for (size_t i = count; i-- > 0;) {
        auto* b = reinterpret_cast<RecordPoolBlock*>(slab + i * block);
        b->after = head ? head->next : nullptr;
        b->next = head;
        head = b;
    }
    return head;
}

}  // namespace

void* record_pool_take(size_t size) {
    const size_t cls = record_pool_class(size);
    RecordPoolLocal& local = record_pool_local;
    if (RecordPoolBlock* b = local.heads[cls]) {
        // Blocks come back in the order they were freed, which may be anywhere: the next two are
        // fetched now so the next records do not wait for them (the second for reading only, as
        // a stale hint may point at a block another thread is using).
        local.heads[cls] = b->next;
        if (b->next) __builtin_prefetch(b->next, 1);
        if (b->after) __builtin_prefetch(b->after, 0);
        --local.counts[cls];
        return b;
    }
    size_t count = 0;
    RecordPoolBlock* head = record_pool_take_batch(cls, count);
    if (!head) head = record_pool_carve(cls, count);
    if (local.gone) {
        // An exiting thread keeps no list: the rest of the batch goes back.
        if (head->next) record_pool_store_batch(cls, head->next, count - 1);
        return head;
    }
    if (!local.registered) record_pool_register(local);
    local.heads[cls] = head->next;
    local.counts[cls] = count - 1;
    return head;
}

void record_pool_give(void* block, size_t size) noexcept {
    const size_t cls = record_pool_class(size);
    RecordPoolLocal& local = record_pool_local;
    auto* b = static_cast<RecordPoolBlock*>(block);
    if (local.gone) {
        b->next = nullptr;
        b->after = nullptr;
        record_pool_store_batch(cls, b, 1);
        return;
    }
    if (!local.registered) record_pool_register(local);
    RecordPoolBlock* head = local.heads[cls];
    b->after = head ? head->next : nullptr;
    b->next = head;
    local.heads[cls] = b;
    if (++local.counts[cls] <= kRecordPoolKeep) return;
    // The first batch of the list goes to the shared store.
    RecordPoolBlock* last = b;
    for (size_t i = 1; i < kRecordPoolBatch; ++i) last = last->next;
    local.heads[cls] = last->next;
    last->next = nullptr;
    local.counts[cls] -= kRecordPoolBatch;
    record_pool_store_batch(cls, b, kRecordPoolBatch);
}

size_t record_pool_thread_free(size_t size) { return record_pool_local.counts[record_pool_class(size)]; }

size_t record_pool_shared_free(size_t size) {
    RecordPoolShared& store = record_pool_shared_store();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.counts[record_pool_class(size)];
}

namespace {

const SchemaInner* child_chunk_schema_of(const Node& n) { return &n.type().schema().inner(); }

// A leaf chunk over `nodes` (at most the fanout), its sums counted.
ChildChunkPtr child_chunk_leaf(std::vector<Node> nodes) {
    auto c = make_record<ChildChunk>();
    c->count = nodes.size();
    bool first = true;
    for (const Node& n : nodes) {
        c->size += n.node_size();
        c->marked = c->marked || !n.marks().empty();
        const SchemaInner* s = child_chunk_schema_of(n);
        if (first) {
            c->schema = s;
            first = false;
        } else if (c->schema != s) {
            c->schema = nullptr;
        }
    }
    c->nodes = std::move(nodes);
    return c;
}

// An inner chunk over `kids` (of one height, at most the fanout).
ChildChunkPtr child_chunk_inner(std::vector<ChildChunkPtr> kids) {
    auto c = make_record<ChildChunk>();
    c->height = kids.front()->height + 1;
    c->schema = kids.front()->schema;
    for (const ChildChunkPtr& k : kids) {
        c->count += k->count;
        c->size += k->size;
        c->marked = c->marked || k->marked;
        if (c->schema != k->schema) c->schema = nullptr;
    }
    c->kids = std::move(kids);
    return c;
}

// A root over a run of chunks of one height: the chunk itself when there is one.
ChildChunkPtr child_chunk_group(std::vector<ChildChunkPtr> kids) {
    if (kids.empty()) return nullptr;
    if (kids.size() == 1) return std::move(kids.front());
    return child_chunk_inner(std::move(kids));
}

bool child_chunk_full_enough(const ChildChunk& c) { return c.width() >= kChildChunkMin; }

// Entries of two chunks of one height as one chunk, or as two under a new parent when they do not
// fit in one (each then holds at least the minimum).
template <class T, class Make>
ChildChunkPtr child_chunk_merge(std::vector<T> all, Make make) {
    if (all.size() <= kChildChunkMax) return make(std::move(all));
    size_t split = std::min(kChildChunkMax, all.size() - kChildChunkMin);
    std::vector<T> right(std::make_move_iterator(all.begin() + ptrdiff_t(split)), std::make_move_iterator(all.end()));
    all.resize(split);
    return child_chunk_inner({make(std::move(all)), make(std::move(right))});
}

ChildChunkPtr child_chunk_merge_kids(std::vector<ChildChunkPtr> a, const ChildChunkPtr* b, size_t b_count) {
    a.insert(a.end(), b, b + b_count);
    return child_chunk_merge(std::move(a), child_chunk_inner);
}

// The children of `a` followed by those of `b` (either may be null). Logarithmic: chunks are made
// only along the seam. Each argument is a root or a chunk of a tree, and at every step of the
// descent one side is a chunk below a root, so every chunk made below the result holds at least the
// minimum.
ChildChunkPtr child_chunk_concat(const ChildChunkPtr& a, const ChildChunkPtr& b) {
    if (!a) return b;
    if (!b) return a;
    if (a->height < b->height) {
        if (a->height + 1 == b->height && child_chunk_full_enough(*a))
            return child_chunk_merge_kids({a}, b->kids.data(), b->kids.size());
        ChildChunkPtr joined = child_chunk_concat(a, b->kids.front());
        if (joined->height + 1 == b->height)
            return child_chunk_merge_kids({joined}, b->kids.data() + 1, b->kids.size() - 1);
        return child_chunk_merge_kids(joined->kids, b->kids.data() + 1, b->kids.size() - 1);
    }
    if (a->height > b->height) {
        std::vector<ChildChunkPtr> front(a->kids.begin(), a->kids.end() - 1);
        if (b->height + 1 == a->height && child_chunk_full_enough(*b)) {
            front.push_back(a->kids.back());
            return child_chunk_merge_kids(std::move(front), &b, 1);
        }
        ChildChunkPtr joined = child_chunk_concat(a->kids.back(), b);
        if (joined->height + 1 == a->height) return child_chunk_merge_kids(std::move(front), &joined, 1);
        return child_chunk_merge_kids(std::move(front), joined->kids.data(), joined->kids.size());
    }
    if (child_chunk_full_enough(*a) && child_chunk_full_enough(*b)) return child_chunk_inner({a, b});
    if (a->leaf()) {
        std::vector<Node> all(a->nodes.begin(), a->nodes.end());
        all.insert(all.end(), b->nodes.begin(), b->nodes.end());
        return child_chunk_merge(std::move(all), child_chunk_leaf);
    }
    return child_chunk_merge_kids(a->kids, b->kids.data(), b->kids.size());
}

// Children [from, to) of a chunk tree, sharing every chunk that lies whole inside the range.
ChildChunkPtr child_chunk_slice(const ChildChunkPtr& c, size_t from, size_t to) {
    if (!c) return nullptr;
    to = std::min(to, c->count);
    if (from >= to) return nullptr;
    if (from == 0 && to == c->count) return c;
    if (c->leaf())
        return child_chunk_leaf(std::vector<Node>(c->nodes.begin() + ptrdiff_t(from), c->nodes.begin() + ptrdiff_t(to)));
    ChildChunkPtr out;
    std::vector<ChildChunkPtr> whole;
    size_t start = 0;
    for (const ChildChunkPtr& k : c->kids) {
        size_t end = start + k->count;
        if (end > from && start < to) {
            if (from <= start && end <= to) {
                whole.push_back(k);
            } else {
                out = child_chunk_concat(out, child_chunk_group(std::move(whole)));
                whole.clear();
                out = child_chunk_concat(out, child_chunk_slice(k, from > start ? from - start : 0, std::min(to, end) - start));
            }
        }
        if (end >= to) break;
        start = end;
    }
    return child_chunk_concat(out, child_chunk_group(std::move(whole)));
}

// A tree over a list of children, bottom up: chunks of a level share the entries evenly, so each
// holds at least the minimum once there is more than one.
template <class T, class Make>
std::vector<ChildChunkPtr> child_chunk_level(std::vector<T> items, Make make) {
    std::vector<ChildChunkPtr> out;
    size_t n = items.size();
    size_t groups = (n + kChildChunkMax - 1) / kChildChunkMax;
    out.reserve(groups);
    size_t at = 0;
    for (size_t g = 0; g < groups; ++g) {
        size_t take = n / groups + (g < n % groups ? 1 : 0);
        std::vector<T> part(std::make_move_iterator(items.begin() + ptrdiff_t(at)),
                            std::make_move_iterator(items.begin() + ptrdiff_t(at + take)));
        at += take;
        out.push_back(make(std::move(part)));
    }
    return out;
}

ChildChunkPtr child_chunk_build(std::vector<Node> nodes) {
    if (nodes.empty()) return nullptr;
    if (nodes.size() <= kChildChunkMax) return child_chunk_leaf(std::move(nodes));
    std::vector<ChildChunkPtr> level = child_chunk_level(std::move(nodes), child_chunk_leaf);
    while (level.size() > 1) level = child_chunk_level(std::move(level), child_chunk_inner);
    return level.front();
}

// Calls f(node) for children [from, to) in order, stopping when it answers false; gives false then.
template <class F>
bool child_chunk_each(const ChildChunk& c, size_t from, size_t to, F&& f) {
    if (c.leaf()) {
        for (size_t i = from; i < to && i < c.nodes.size(); ++i)
            if (!f(c.nodes[i])) return false;
        return true;
    }
    size_t start = 0;
    for (const ChildChunkPtr& k : c.kids) {
        size_t end = start + k->count;
        if (end > from && start < to) {
            if (!child_chunk_each(*k, from > start ? from - start : 0, std::min(to, end) - start, f)) return false;
        }
        if (end >= to) break;
        start = end;
    }
    return true;
}

void child_chunk_walk(const ChildChunk& c, size_t& offset, size_t& index,
                      const std::function<void(const Node&, size_t, size_t)>& f) {
    if (c.leaf()) {
        for (const Node& n : c.nodes) {
            f(n, offset, index);
            offset += n.node_size();
            ++index;
        }
        return;
    }
    for (const auto& k : c.kids) child_chunk_walk(*k, offset, index, f);
}

ChildChunkPtr child_chunk_replace(const ChildChunk& c, size_t index, const Node& node) {
    if (c.leaf() && c.nodes.size() == 1) {
        // The only child (a paragraph's one text, say): the chunk is made around the new one in
        // place, as a list of it would make it, without a list.
        auto one = make_record<ChildChunk>();
        one->count = 1;
        one->size = node.node_size();
        one->marked = !node.marks().empty();
        one->schema = child_chunk_schema_of(node);
        one->nodes.push_back(node);
        return one;
    }
    if (c.leaf()) {
        std::vector<Node> nodes(c.nodes.begin(), c.nodes.end());
        nodes[index] = node;
        return child_chunk_leaf(std::move(nodes));
    }
    std::vector<ChildChunkPtr> kids = c.kids;
    for (auto& k : kids) {
        if (index < k->count) {
            k = child_chunk_replace(*k, index, node);
            return child_chunk_inner(std::move(kids));
        }
        index -= k->count;
    }
    kiv_core::fatal("A child index is past the child count.");
}

// A walk over a chunk tree that can step over a whole chunk: the entry under the cursor is a child
// chunk (of an inner chunk) or a node (of a leaf chunk).
class ChildChunkCursor {
public:
    explicit ChildChunkCursor(const ChildChunk* root) {
        if (root) m_stack.push_back({root, 0});
    }
    bool done() const { return m_stack.empty(); }
    // The height of the chunk under the cursor, or -1 on a node.
    int height() const { return m_stack.back().c->leaf() ? -1 : int(m_stack.back().c->height) - 1; }
    const ChildChunk* chunk() const { return m_stack.back().c->kids[m_stack.back().i].get(); }
    const Node& node() const { return m_stack.back().c->nodes[m_stack.back().i]; }
    void descend() { m_stack.push_back({chunk(), 0}); }
    void next() {
        while (!m_stack.empty()) {
            Frame& f = m_stack.back();
            if (++f.i < f.c->width()) return;
            m_stack.pop_back();
        }
    }

private:
    struct Frame {
        const ChildChunk* c;
        size_t i;
    };
    std::vector<Frame> m_stack;
};

// Equal children in two trees of the same count: chunks shared by both are stepped over whole, so
// comparing a fragment with an edited version of itself costs time along the changed seams only.
bool child_chunk_equal(const ChildChunk* a, const ChildChunk* b) {
    if (a == b) return true;
    ChildChunkCursor x(a), y(b);
    while (!x.done() && !y.done()) {
        int hx = x.height(), hy = y.height();
        if (hx > hy) {
            x.descend();
        } else if (hy > hx) {
            y.descend();
        } else if (hx < 0) {
            if (!x.node().eq(y.node())) return false;
            x.next();
            y.next();
        } else if (x.chunk() == y.chunk()) {
            x.next();
            y.next();
        } else {
            x.descend();
            y.descend();
        }
    }
    return x.done() && y.done();
}

// The match state over a whole chunk from `state`, remembered in the chunk.
std::optional<uint32_t> child_chunk_match_whole(const ChildChunk& c, const SchemaInner& schema, uint32_t state);

std::optional<uint32_t> child_chunk_match_node(const Node& n, const SchemaInner& schema, uint32_t state) {
    const NodeType& t = n.type();
    if (&t.schema().inner() != &schema) return std::nullopt;
    int64_t edge = schema.match_states[state].find(t.index());
    if (edge < 0) return std::nullopt;
    return schema.match_states[state].edges[size_t(edge)].second;
}

std::optional<uint32_t> child_chunk_match_range(const ChildChunk& c, const SchemaInner& schema, uint32_t state,
                                                size_t from, size_t to) {
    if (from == 0 && to >= c.count) return child_chunk_match_whole(c, schema, state);
    if (c.leaf()) {
        for (size_t i = from; i < to && i < c.nodes.size(); ++i) {
            auto next = child_chunk_match_node(c.nodes[i], schema, state);
            if (!next) return std::nullopt;
            state = *next;
        }
        return state;
    }
    size_t start = 0;
    for (const ChildChunkPtr& k : c.kids) {
        size_t end = start + k->count;
        if (end > from && start < to) {
            auto next = child_chunk_match_range(*k, schema, state, from > start ? from - start : 0, std::min(to, end) - start);
            if (!next) return std::nullopt;
            state = *next;
        }
        if (end >= to) break;
        start = end;
    }
    return state;
}

std::optional<uint32_t> child_chunk_match_whole(const ChildChunk& c, const SchemaInner& schema, uint32_t state) {
    // A chunk of another schema's types fails at its first child; one of mixed schemas is walked.
    if (c.schema && c.schema != &schema) return std::nullopt;
    const bool memo = c.schema == &schema;
    std::atomic<uint64_t>& slot = c.matched[state & 1];
    if (memo) {
        uint64_t seen = slot.load(std::memory_order_acquire);
        if (seen >> 32 == uint64_t(state) + 1) {
            uint32_t end = uint32_t(seen);
            if (end == 0) return std::nullopt;
            return end - 1;
        }
    }
    std::optional<uint32_t> out = state;
    if (c.leaf()) {
        for (const Node& n : c.nodes) {
            out = child_chunk_match_node(n, schema, *out);
            if (!out) break;
        }
    } else {
        for (const ChildChunkPtr& k : c.kids) {
            out = child_chunk_match_whole(*k, schema, *out);
            if (!out) break;
        }
    }
    if (memo) slot.store((uint64_t(state) + 1) << 32 | (out ? uint64_t(*out) + 1 : 0), std::memory_order_release);
    return out;
}

// Checks every child below a chunk in order, remembering a chunk that passed whole.
std::optional<SchemaError> child_chunk_check(const ChildChunk& c) {
    if (c.checked.load(std::memory_order_acquire)) return std::nullopt;
    if (c.leaf()) {
        for (const Node& n : c.nodes) {
            auto ok = n.check();
            if (!ok) return std::move(ok.error());
        }
    } else {
        for (const ChildChunkPtr& k : c.kids)
            if (auto failed = child_chunk_check(*k)) return failed;
    }
    c.checked.store(true, std::memory_order_release);
    return std::nullopt;
}

}  // namespace

std::optional<uint32_t> child_chunks_match(const Fragment& fragment, const SchemaInner& schema, uint32_t state,
                                           size_t start, size_t end) {
    end = std::min(end, fragment.child_count());
    if (start >= end) return state;
    return child_chunk_match_range(*fragment.root_chunk(), schema, state, start, end);
}

bool child_chunks_marked(const Fragment& fragment) { return fragment.root_chunk() && fragment.root_chunk()->marked; }

namespace {

// A text node like `like` (type, marks) holding `text` of `length` UTF-16 units, counted by the caller.
Node node_text_sized(const Node& like, std::string text, size_t length) {
    auto inner = make_record<NodeInner>(like.type(), like.mark_set(), std::move(text), length);
    inner->leaf = like.is_leaf();
    return Node(std::move(inner));
}

// Parts of texts shorter than this are copied: a short string costs less than the reference.
constexpr size_t kTextPartInPlace = 256;

// The written bytes of a holder with room to grow, claimed with a compare-and-swap: the only field
// of a holder that changes after it is shared, and only ever upwards.
std::atomic_ref<uint32_t> node_text_written(const NodeInner& holder) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(holder.text.bytes));
}

// The bytes a record holding text holds: those written so far for a holder with room to grow.
size_t node_text_held(const NodeInner& holder) {
    if (holder.text.from == NodeInner::kTextGrows) return node_text_written(holder).load(std::memory_order_acquire);
    return holder.text.own.size();
}

// The text node of record `inner` (whose whole text is `head`) followed by `tail`, `units` UTF-16
// units in all, reading a holder with room to grow: the next bytes of the holder `inner` reads when
// it reads everything written there and the room takes the tail, else a new holder with room for
// as much again. None for short texts, which are copied.
std::optional<Node> node_text_grown(const std::shared_ptr<const NodeInner>& inner, std::string_view head,
                                    std::string_view tail, size_t units) {
    const size_t total = head.size() + tail.size();
    if (total < kTextPartInPlace || total > UINT32_MAX / 2) return std::nullopt;
    const NodeInner::Text& text = inner->text;
    std::shared_ptr<const NodeInner> holder;
    if (text.source && text.from == 0 && text.source->text.from == NodeInner::kTextGrows &&
        text.source->text.own.size() - text.bytes >= tail.size()) {
        uint32_t expected = text.bytes;
        // Only the record that reads every written byte wins the room; the others copy.
        if (node_text_written(*text.source)
                .compare_exchange_strong(expected, static_cast<uint32_t>(total), std::memory_order_acq_rel)) {
            // Bytes past every reader's end: no record reads them yet.
            std::memcpy(const_cast<char*>(text.source->text.own.data()) + head.size(), tail.data(), tail.size());
            holder = text.source;
        }
    }
    if (!holder) {
        std::string room(std::max<size_t>(2 * total, 2 * kTextPartInPlace), '\0');
        std::memcpy(room.data(), head.data(), head.size());
        std::memcpy(room.data() + head.size(), tail.data(), tail.size());
        auto fresh = make_record<NodeInner>(inner->type, MarkSet(), std::move(room), 0);
        fresh->text.from = NodeInner::kTextGrows;
        fresh->text.bytes = static_cast<uint32_t>(total);
        fresh->leaf = inner->leaf;
        holder = std::move(fresh);
    }
    auto grown = make_record<NodeInner>(inner->type, inner->marks, std::move(holder), 0, static_cast<uint32_t>(total),
                                        units);
    grown->leaf = inner->leaf;
    return Node(std::move(grown));
}

// The text node of record `inner` cut to its bytes [start, start + bytes) (`units` UTF-16 units),
// reading them in place from the text it reads, when that part is long and at least half of that
// text (so a part never keeps much more alive than itself); none otherwise.
std::optional<Node> node_text_part(const std::shared_ptr<const NodeInner>& inner, size_t start, size_t bytes,
                                   size_t units) {
    const NodeInner::Text& text = inner->text;
    const std::shared_ptr<const NodeInner>& holder = text.source ? text.source : inner;
    const size_t held = node_text_held(*holder);
    if (bytes < kTextPartInPlace || bytes * 2 < held || held > UINT32_MAX) return std::nullopt;
    const size_t at = (text.source ? text.from : 0) + start;
    auto part = make_record<NodeInner>(inner->type, inner->marks, holder, static_cast<uint32_t>(at),
                                       static_cast<uint32_t>(bytes), units);
    part->leaf = inner->leaf;
    return Node(std::move(part));
}

std::string node_json_string(const std::string& text) { return kiv_core::element::json_text(Json(text)); }

SchemaError node_json_error(std::string message) {
    return SchemaError{SchemaError::Kind::JsonInput, {}, std::move(message)};
}
SchemaError node_validity_error(std::string message) {
    return SchemaError{SchemaError::Kind::Validity, {}, std::move(message)};
}

// UTF-16 units of a run of UTF-8 bytes: each lead byte counts one, a four-byte lead one more,
// continuation bytes none (as `utf16_length` counts). `n` is a whole number of 16-byte groups, at
// most 127 of them (each byte lane of the sum then stays below 255).
size_t text_units_in(const unsigned char* p, size_t n) {
#if defined(__SSE2__)
    __m128i sum = _mm_setzero_si128();
    const __m128i above_continuation = _mm_set1_epi8(-65), four_lead = _mm_set1_epi8(0x6F);
    const __m128i flip = _mm_set1_epi8(-128);
    for (size_t k = 0; k < n; k += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        // As signed bytes, continuation bytes are -128..-65; with the top bit flipped, unsigned
        // order becomes signed order, so 0xF0 and above compare above 0x6F. A true lane is -1.
        sum = _mm_sub_epi8(sum, _mm_cmpgt_epi8(x, above_continuation));
        sum = _mm_sub_epi8(sum, _mm_cmpgt_epi8(_mm_xor_si128(x, flip), four_lead));
    }
    __m128i total = _mm_sad_epu8(sum, _mm_setzero_si128());
    return size_t(_mm_cvtsi128_si64(total)) + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#else
    size_t units = 0;
    for (size_t k = 0; k < n; ++k) units += size_t((p[k] & 0xC0) != 0x80) + size_t(p[k] >= 0xF0);
    return units;
#endif
}

bool text_lead_byte(unsigned char b) { return (b & 0xC0) != 0x80; }
size_t text_lead_units(unsigned char b) { return b >= 0xF0 ? 2 : 1; }

constexpr size_t kTextSeekBlock = 256;

// From byte `byte` (whose UTF-16 offset is `units`), the start of the first character whose end
// passes `target`, walking forward in blocks counted at once; the end of the text when none. Returns
// the byte and the UTF-16 offset of that character's start.
std::pair<size_t, size_t> text_seek_forward(std::string_view text, size_t byte, size_t units, size_t target) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    while (byte + kTextSeekBlock <= n) {
        size_t u = text_units_in(p + byte, kTextSeekBlock);
        if (units + u > target) break;
        units += u;
        byte += kTextSeekBlock;
    }
    // A block can end inside a character: its continuation bytes were counted with their lead.
    for (; byte < n; ++byte) {
        if (!text_lead_byte(p[byte])) continue;
        size_t w = text_lead_units(p[byte]);
        if (units + w > target) break;
        units += w;
    }
    return {byte, units};
}

// The same seek walking back from the end of a text of `length` units: the start of the character
// that holds unit `target` (a target at the length gives the end).
std::pair<size_t, size_t> text_seek_backward(std::string_view text, size_t length, size_t target) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t byte = text.size(), units = length;  // `units` is the offset of `byte`
    while (byte >= kTextSeekBlock) {
        size_t u = text_units_in(p + byte - kTextSeekBlock, kTextSeekBlock);
        // Stop while the block's first byte could still start a character before the target.
        if (units < target + u) break;
        units -= u;
        byte -= kTextSeekBlock;
    }
    // `byte` may sit on a continuation byte: step to the character start that holds it, uncounted.
    while (byte < text.size() && !text_lead_byte(p[byte])) ++byte;
    if (byte == text.size()) units = length;
    while (units > target) {
        // Back over one character.
        size_t start = byte;
        do {
            --start;
        } while (start > 0 && !text_lead_byte(p[start]));
        units -= text_lead_units(p[start]);
        byte = start;
    }
    return {byte, units};
}

}  // namespace

TextPoint text_point(std::string_view text, size_t length, size_t unit) {
    if (unit >= length) return {text.size(), false};
    // Only an all-ASCII text has as many bytes as units.
    if (text.size() == length) return {unit, false};
    auto [byte, at] = unit <= length / 2 ? text_seek_forward(text, 0, 0, unit) : text_seek_backward(text, length, unit);
    return {byte, at < unit};
}

bool text_splits_pair(const Node& text, size_t unit) {
    return text.is_text() && unit > 0 && unit < text.text_len() &&
           text_point(text.text_view(), text.text_len(), unit).inside_pair;
}

std::pair<size_t, size_t> utf16_slice(std::string_view text, size_t from, size_t to) {
    size_t e = std::max(from, to);
    auto [start, units] = text_seek_forward(text, 0, 0, from);
    // Both ends move back to the start of a character they fall inside.
    size_t end = text_seek_forward(text, start, units, e).first;
    return {start, end};
}

// --- Mark ---

std::vector<Mark> Mark::add_to_set(const std::vector<Mark>& set) const {
    if (set.empty()) return {*this};
    std::optional<std::vector<Mark>> copy;
    bool placed = false;
    for (size_t i = 0; i < set.size(); ++i) {
        const Mark& other = set[i];
        if (*this == other) return set;
        if (m_type.schema() == other.m_type.schema()) {
            if (m_type.excludes(other.m_type)) {
                if (!copy) copy.emplace(set.begin(), set.begin() + static_cast<ptrdiff_t>(i));
                continue;
            }
            if (other.m_type.excludes(m_type)) return set;
        }
        if (!placed && m_type.rank() < other.m_type.rank()) {
            if (!copy) copy.emplace(set.begin(), set.begin() + static_cast<ptrdiff_t>(i));
            copy->push_back(*this);
            placed = true;
        }
        if (copy) copy->push_back(other);
    }
    if (!copy) copy = set;
    if (!placed) copy->push_back(*this);
    return std::move(*copy);
}

std::vector<Mark> Mark::remove_from_set(const std::vector<Mark>& set) const {
    std::vector<Mark> out;
    for (const Mark& m : set)
        if (!(m == *this)) out.push_back(m);
    return out;
}

bool Mark::is_in_set(const std::vector<Mark>& set) const {
    return std::find(set.begin(), set.end(), *this) != set.end();
}

std::vector<Mark> Mark::set_from(std::vector<Mark> marks) {
    if (marks.size() >= 2)
        std::stable_sort(marks.begin(), marks.end(),
                         [](const Mark& a, const Mark& b) { return a.type().rank() < b.type().rank(); });
    return marks;
}

bool Mark::same_set(const std::vector<Mark>& a, const std::vector<Mark>& b) { return a == b; }

Json Mark::to_json() const {
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(m_attrs.empty() ? 1 : 2);
    members.emplace("type", Json(m_type.name()));
    if (!m_attrs.empty()) members.emplace("attrs", m_attrs.to_json());
    return out;
}

SchemaResult<std::optional<Attrs>> attrs_from_json(const Json* value) {
    if (!value || value->is_null()) return std::optional<Attrs>{};
    if (!value->is_object()) return node_json_error("attrs must be an object");
    return std::optional<Attrs>{object_attrs(*value)};
}

SchemaResult<Mark> Mark::from_json(const Schema& schema, const Json& value) {
    const Json* type = nullptr;
    if (value.is_object()) {
        auto it = value.find("type");
        if (it != value.end()) type = &*it;
    }
    if (!type || !type->is_string()) return node_json_error("Invalid input for Mark.fromJSON");
    const std::string& name = type->get_ref<const std::string&>();
    auto mark_type = schema.mark_type(name);
    if (!mark_type) return node_json_error("There is no mark type " + name + " in this schema");
    auto it = value.find("attrs");
    auto attrs = attrs_from_json(it == value.end() ? nullptr : &*it);
    if (!attrs) return attrs.error();
    auto made = mark_type->create(attrs.value());
    if (!made) return made;
    auto checked = check_attrs(mark_type->spec().attrs, made.value().attrs(), "mark", name);
    if (!checked) return checked.error();
    return made;
}

MarkSet share_marks(std::vector<Mark> marks) {
    if (marks.empty()) return nullptr;
    return make_record<std::vector<Mark>>(std::move(marks));
}

std::vector<Mark> marks_kept_on_split(const std::vector<Mark>& marks) {
    std::vector<Mark> out;
    for (const Mark& m : marks)
        if (m.type().spec().keep_on_split) out.push_back(m);
    return out;
}

// --- Fragment ---

Fragment Fragment::from_joined(std::vector<Node> nodes) {
    auto root = child_chunk_build(std::move(nodes));
    size_t size = root ? root->size : 0;
    return Fragment(std::move(root), size);
}

namespace {

// Whether `from` keeps the child `n`, standing after `before` (none for the first), as it is.
bool fragment_keeps_child(const Node* before, const Node& n) {
    return !n.is_text() || (n.text_len() != 0 && !(before && before->is_text() && before->same_markup(n)));
}

}  // namespace

bool Fragment::is_joined() const {
    bool joined = true;
    const Node* before = nullptr;
    for_each([&](const Node& n, size_t, size_t) {
        joined = joined && fragment_keeps_child(before, n);
        before = &n;
    });
    return joined;
}

Fragment Fragment::from(std::vector<Node> nodes) {
    // Most lists have nothing to join or drop: they are taken as they are.
    bool plain = true;
    for (size_t i = 0; i < nodes.size() && plain; ++i) plain = fragment_keeps_child(i > 0 ? &nodes[i - 1] : nullptr, nodes[i]);
    if (plain) return from_joined(std::move(nodes));
    std::vector<Node> kept;
    kept.reserve(nodes.size());
    // A run of texts with equal markup is joined once, so a long run stays linear.
    std::string run;
    size_t run_length = 0;
    bool joining = false;
    auto finish_run = [&] {
        if (joining) kept.back() = node_text_sized(kept.back(), std::move(run), run_length);
        joining = false;
        run.clear();
    };
    for (Node& n : nodes) {
        if (n.is_text()) {
            if (n.text_len() == 0) continue;
            if (!kept.empty() && kept.back().is_text() && kept.back().same_markup(n)) {
                if (!joining) {
                    run = kept.back().text_view();
                    run_length = kept.back().text_len();
                    joining = true;
                }
                run += n.text_view();
                run_length += n.text_len();
                continue;
            }
        }
        finish_run();
        kept.push_back(std::move(n));
    }
    finish_run();
    return from_joined(std::move(kept));
}

Fragment Fragment::from(const Node& node) {
    // One node: its chunk made at once, as a list of it makes it (an empty text gives the empty
    // fragment).
    if (node.is_text() && node.text_len() == 0) return Fragment();
    auto c = make_record<ChildChunk>();
    c->count = 1;
    c->size = node.node_size();
    c->marked = !node.marks().empty();
    c->schema = child_chunk_schema_of(node);
    c->nodes.push_back(node);
    const size_t size = c->size;
    return Fragment(std::move(c), size);
}

size_t Fragment::child_count() const { return m_root ? m_root->count : 0; }

const Node& Fragment::child(size_t index) const {
    if (!m_root || index >= m_root->count) kiv_core::fatal("A child index is past the child count.");
    const ChildChunk* c = m_root.get();
    while (!c->leaf()) {
        for (const auto& k : c->kids) {
            if (index < k->count) {
                c = k.get();
                break;
            }
            index -= k->count;
        }
    }
    return c->nodes[index];
}

const Node* Fragment::first_child() const { return child_count() ? &child(0) : nullptr; }
const Node* Fragment::last_child() const { return child_count() ? &child(child_count() - 1) : nullptr; }

size_t Fragment::offset_of(size_t index) const {
    if (!m_root) return 0;
    if (index >= m_root->count) return m_size;
    size_t offset = 0;
    const ChildChunk* c = m_root.get();
    while (!c->leaf()) {
        for (const auto& k : c->kids) {
            if (index < k->count) {
                c = k.get();
                break;
            }
            index -= k->count;
            offset += k->size;
        }
    }
    for (size_t i = 0; i < index; ++i) offset += c->nodes[i].node_size();
    return offset;
}

std::pair<size_t, size_t> Fragment::find_index(size_t pos) const {
    if (pos == 0) return {0, 0};
    if (pos >= m_size || !m_root) return {child_count(), m_size};
    const ChildChunk* c = m_root.get();
    size_t index = 0, offset = 0;
    while (!c->leaf()) {
        const ChildChunk* next = nullptr;
        for (const auto& k : c->kids) {
            if (offset + k->size >= pos) {
                next = k.get();
                break;
            }
            offset += k->size;
            index += k->count;
        }
        if (!next) return {child_count(), m_size};
        c = next;
    }
    for (const Node& n : c->nodes) {
        size_t end = offset + n.node_size();
        if (end >= pos) {
            if (end == pos) return {index + 1, end};
            return {index, offset};
        }
        offset = end;
        ++index;
    }
    return {child_count(), m_size};
}

std::vector<Node> Fragment::nodes() const {
    std::vector<Node> out;
    out.reserve(child_count());
    for_each([&](const Node& n, size_t, size_t) { out.push_back(n); });
    return out;
}

void Fragment::for_each(const std::function<void(const Node&, size_t, size_t)>& f) const {
    if (!m_root) return;
    size_t offset = 0, index = 0;
    child_chunk_walk(*m_root, offset, index, f);
}

Fragment Fragment::append(const Fragment& other) const {
    if (other.m_size == 0) return *this;
    if (m_size == 0) return other;
    const Node& last = *last_child();
    const Node& first = *other.first_child();
    ChildChunkPtr left = m_root, right = other.m_root;
    if (last.is_text() && first.is_text() && last.same_markup(first)) {
        // The texts meeting at the seam become one node.
        ChildChunkPtr joined = child_chunk_leaf({last.join_text(first)});
        left = child_chunk_concat(child_chunk_slice(m_root, 0, child_count() - 1), joined);
        right = child_chunk_slice(other.m_root, 1, other.child_count());
    }
    ChildChunkPtr root = child_chunk_concat(left, right);
    return Fragment(root, root->size);
}

Fragment Fragment::cut(size_t from, size_t to) const {
    if (from == 0 && to >= m_size) return *this;
    to = std::min(to, m_size);
    if (from >= to) return Fragment();
    size_t count = child_count();
    // The first child overlapping [from, to): find_index moves past a child ending exactly at
    // `from`; a child of no size there lies outside too.
    auto [first, s] = find_index(from);
    while (first < count && s == from && child(first).node_size() == 0) ++first;
    if (first >= count) return Fragment();
    // The last child starting before `to`.
    auto [after, t] = find_index(to);
    size_t last = t == to ? after - 1 : after;
    auto part = [&](size_t index, size_t start) {
        const Node& child = this->child(index);
        if (child.is_text())
            return child.cut(from > start ? from - start : 0, std::min<size_t>(child.text_len(), to - start));
        size_t inner_to = to > start + 1 ? to - start - 1 : 0;
        return child.cut(from > start + 1 ? from - start - 1 : 0, std::min(child.content_size(), inner_to));
    };
    // A text cut at an end inside a character outside the basic plane can keep nothing of it; a
    // fragment holds no empty text, so such a part is left out.
    auto leaf = [](Node piece) -> ChildChunkPtr {
        if (piece.is_text() && piece.text_len() == 0) return nullptr;
        return child_chunk_leaf({std::move(piece)});
    };
    if (first == last) {
        const Node& only = child(first);
        if (s >= from && s + only.node_size() <= to) return Fragment(child_chunk_slice(m_root, first, first + 1), only.node_size());
        ChildChunkPtr piece = leaf(part(first, s));
        return piece ? Fragment(piece, piece->size) : Fragment();
    }
    ChildChunkPtr head, tail;
    size_t lo = first, hi = last + 1;
    if (s < from) {
        head = leaf(part(first, s));
        lo = first + 1;
    }
    size_t last_start = t == to ? t - child(last).node_size() : t;
    if (last_start + child(last).node_size() > to) {
        tail = leaf(part(last, last_start));
        hi = last;
    }
    ChildChunkPtr root = child_chunk_concat(child_chunk_concat(head, child_chunk_slice(m_root, lo, hi)), tail);
    return Fragment(root, root ? root->size : 0);
}

Fragment Fragment::cut_by_index(size_t from, size_t to) const {
    ChildChunkPtr root = child_chunk_slice(m_root, from, to);
    return Fragment(root, root ? root->size : 0);
}

Fragment Fragment::replace_child(size_t index, const Node& node) const {
    if (index >= child_count()) kiv_core::fatal("A child index is past the child count.");
    const Node& current = child(index);
    if (current.eq(node)) return *this;
    auto root = child_chunk_replace(*m_root, index, node);
    size_t size = root->size;
    return Fragment(std::move(root), size);
}

Fragment Fragment::add_to_start(const Node& node) const {
    ChildChunkPtr root = child_chunk_concat(child_chunk_leaf({node}), m_root);
    return Fragment(root, root->size);
}

Fragment Fragment::add_to_end(const Node& node) const {
    ChildChunkPtr root = child_chunk_concat(m_root, child_chunk_leaf({node}));
    return Fragment(root, root->size);
}

void Fragment::nodes_between_at(size_t from, size_t to, const Visitor& visit, size_t node_start,
                                const Node* parent) const {
    if (!m_root) return;
    // The first child ending after `from` (or starting at it).
    auto [index, pos] = find_index(from);
    size_t i = index;
    child_chunk_each(*m_root, index, child_count(), [&](const Node& child) {
        if (pos >= to) return false;
        size_t end = pos + child.node_size();
        if (end > from && visit(child, node_start + pos, parent, i) && child.content_size() != 0) {
            size_t start = pos + 1;
            child.content().nodes_between_at(from > start ? from - start : 0,
                                             std::min(child.content_size(), to > start ? to - start : 0), visit,
                                             node_start + start, &child);
        }
        pos = end;
        ++i;
        return true;
    });
}

std::string Fragment::text_between(size_t from, size_t to, const std::optional<std::string>& block_separator,
                                   const std::optional<std::string>& leaf_text) const {
    std::string out;
    bool first = true;
    nodes_between_at(
        from, to,
        [&](const Node& node, size_t pos, const Node*, size_t) {
            std::string piece;
            if (node.is_text()) {
                size_t a = std::max(from, pos) - pos;
                const std::string_view all = node.text_view();
                size_t s = text_point(all, node.text_len(), a).byte;
                size_t e = text_point(all, node.text_len(), std::max(a, to - pos)).byte;
                piece = all.substr(s, e - s);
            } else if (node.is_leaf()) {
                if (leaf_text) {
                    piece = *leaf_text;
                } else if (node.type().spec().leaf_text) {
                    piece = *node.type().spec().leaf_text;
                }
            }
            if (node.is_block() && ((node.is_leaf() && !piece.empty()) || node.inline_content()) && block_separator) {
                if (first) {
                    first = false;
                } else {
                    out += *block_separator;
                }
            }
            out += piece;
            return true;
        },
        0, nullptr);
    return out;
}

bool Fragment::operator==(const Fragment& other) const {
    if (m_root == other.m_root) return true;
    if (child_count() != other.child_count() || m_size != other.m_size) return false;
    return child_chunk_equal(m_root.get(), other.m_root.get());
}

std::string Fragment::text() const {
    std::string out = "<";
    for_each([&](const Node& n, size_t, size_t i) {
        if (i) out += ", ";
        out += n.text_form();
    });
    return out + ">";
}

Json Fragment::to_json() const {
    Json out = Json::array();
    auto& list = out.get_ref<Json::array_t&>();
    list.reserve(child_count());
    for_each([&](const Node& n, size_t, size_t) { list.push_back(n.to_json()); });
    return out;
}

namespace {

SchemaResult<Node> node_from_json_at(const Schema& schema, const Json& value, size_t depth);

SchemaResult<Fragment> fragment_from_json_at(const Schema& schema, const Json* value, size_t depth) {
    if (!value || value->is_null()) return Fragment();
    if (!value->is_array()) return node_json_error("Invalid input for Fragment.fromJSON");
    // Children sit one level deeper: refuse before descending when they would pass the limit.
    if (depth + 1 >= kNodeMaxDepth)
        return node_json_error("Node JSON nested deeper than " + std::to_string(kNodeMaxDepth) + " levels");
    std::vector<Node> nodes;
    nodes.reserve(value->size());
    for (const Json& item : *value) {
        auto node = node_from_json_at(schema, item, depth + 1);
        if (!node) return node.error();
        nodes.push_back(std::move(node.value()));
    }
    return Fragment::from(std::move(nodes));
}

SchemaResult<Node> node_from_json_at(const Schema& schema, const Json& value, size_t depth) {
    if (!value.is_object()) return node_json_error("Invalid input for Node.fromJSON");
    std::vector<Mark> marks;
    auto marks_it = value.find("marks");
    if (marks_it != value.end() && !marks_it->is_null()) {
        if (!marks_it->is_array()) return node_json_error("Invalid mark data for Node.fromJSON");
        for (const Json& m : *marks_it) {
            auto mark = Mark::from_json(schema, m);
            if (!mark) return mark.error();
            // A link to a script address is read as its text alone.
            if (extensions::link::is_refused_link(mark.value())) continue;
            marks.push_back(std::move(mark.value()));
        }
    }
    auto type_it = value.find("type");
    if (type_it == value.end() || !type_it->is_string()) return node_json_error("Invalid input for Node.fromJSON");
    const std::string& name = type_it->get_ref<const std::string&>();
    if (name == "text") {
        auto text_it = value.find("text");
        if (text_it == value.end() || !text_it->is_string()) return node_json_error("Invalid text node in JSON");
        return schema.text(text_it->get<std::string>(), marks);
    }
    auto type = schema.node_type(name);
    if (!type) return node_json_error("There is no node type " + name + " in this schema");
    auto content_it = value.find("content");
    auto content = fragment_from_json_at(schema, content_it == value.end() ? nullptr : &*content_it, depth);
    if (!content) return content.error();
    auto attrs_it = value.find("attrs");
    auto attrs = attrs_from_json(attrs_it == value.end() ? nullptr : &*attrs_it);
    if (!attrs) return attrs.error();
    auto made = type->create(attrs.value(), content.value(), marks);
    if (!made) return made;
    auto checked = type->check_attrs(made.value().attrs());
    if (!checked) return checked.error();
    return made;
}

}  // namespace

SchemaResult<Fragment> Fragment::from_json(const Schema& schema, const Json& value) {
    return fragment_from_json_at(schema, &value, 0);
}

// --- Node ---

const std::string& NodeInner::Text::make_chars() const {
    auto* fresh = new std::string(view());
    const std::string* expected = nullptr;
    if (made.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return *fresh;
    // Another thread made it first.
    delete fresh;
    return *expected;
}

Node Node::new_text(const NodeType& type, std::shared_ptr<const std::string> text, std::vector<Mark> marks) {
    return new_text(type, text ? *text : std::string(), std::move(marks));
}

Node Node::new_text(const NodeType& type, std::string text, std::vector<Mark> marks) {
    uint32_t len = kiv_core::text::utf16_length(text);
    auto inner = make_record<NodeInner>(type, share_marks(std::move(marks)), std::move(text), len);
    inner->leaf = type.is_leaf();
    return Node(std::move(inner));
}

Node Node::make(const NodeType& type, Attrs attrs, Fragment content, std::vector<Mark> marks) {
    auto inner = make_record<NodeInner>(type, std::move(attrs), std::move(content), share_marks(std::move(marks)));
    inner->leaf = type.is_leaf();
    return Node(std::move(inner));
}

const std::string& Node::text() const {
    static const std::string none;
    return m_inner->text_node ? m_inner->text.chars() : none;
}

std::string_view Node::text_view() const { return m_inner->text_node ? m_inner->text.view() : std::string_view(); }

Node Node::with_text(std::string text) const {
    if (!is_text() || text == m_inner->text.view()) return *this;
    return new_text(type(), std::move(text), marks());
}

Node Node::join_text(const Node& next) const {
    const std::string_view first = text_view(), second = next.text_view();
    if (std::optional<Node> grown = node_text_grown(m_inner, first, second, size_t(text_len()) + next.text_len()))
        return *grown;
    std::string joined;
    joined.reserve(first.size() + second.size());
    joined += first;
    joined += second;
    return node_text_sized(*this, std::move(joined), size_t(text_len()) + next.text_len());
}

Node Node::splice_text(size_t from, size_t to, std::string_view insert, size_t insert_units) const {
    const std::string_view all = text_view();
    size_t length = text_len();
    to = std::min(to, length);
    from = std::min(from, to);
    TextPoint a = text_point(all, length, from), b = text_point(all, length, to);
    // A half of a surrogate pair stays one unit wide, as U+FFFD: the result keeps every unit outside
    // [from, to), as every position map expects.
    static constexpr std::string_view kHalf = "\xEF\xBF\xBD";
    size_t rest = b.byte;
    if (b.inside_pair) rest += kiv_core::text::utf8_length_at(all, b.byte);
    // A deletion at either end keeps one part of the text, which a long text reads in place.
    if (insert.empty() && !a.inside_pair && !b.inside_pair && (a.byte == 0 || rest == all.size())) {
        const size_t start = a.byte == 0 ? rest : 0;
        const size_t kept = a.byte == 0 ? all.size() - rest : a.byte;
        if (std::optional<Node> part = node_text_part(m_inner, start, kept, length - (to - from))) return *part;
    }
    // Typing at the end grows the text in place.
    if (from == length && !insert.empty() && !a.inside_pair) {
        if (std::optional<Node> grown = node_text_grown(m_inner, all, insert, length + insert_units)) return *grown;
    }
    std::string out;
    out.reserve(a.byte + insert.size() + (all.size() - rest) + 2 * kHalf.size());
    out.append(all, 0, a.byte);
    if (a.inside_pair) out += kHalf;
    out += insert;
    if (b.inside_pair) out += kHalf;
    out.append(all, rest, std::string::npos);
    return node_text_sized(*this, std::move(out), length - (to - from) + insert_units);
}

Node Node::copy(const Fragment& content) const {
    if (is_text() || content == this->content()) return *this;
    return with_content(content);
}

Node Node::with_content(Fragment content) const {
    if (is_text()) return *this;
    auto inner = make_record<NodeInner>(type(), attrs(), std::move(content), m_inner->marks);
    inner->leaf = m_inner->leaf;
    return Node(std::move(inner));
}

Node Node::mark(std::vector<Mark> marks) const {
    if (marks == this->marks()) return *this;
    return with_marks(share_marks(std::move(marks)));
}

Node Node::with_marks(const MarkSet& marks) const {
    if (marks == m_inner->marks || (marks ? *marks : kNoMarks) == this->marks()) return *this;
    std::shared_ptr<NodeInner> inner;
    if (is_text()) {
        // The new record reads the same text (or part) from the record that holds it.
        const NodeInner::Text& text = m_inner->text;
        if (text.source) {
            inner = make_record<NodeInner>(type(), marks, text.source, text.from, text.bytes, text_len());
        } else if (text.own.size() <= UINT32_MAX) {
            inner = make_record<NodeInner>(type(), marks, m_inner, 0, static_cast<uint32_t>(text.own.size()), text_len());
        } else {
            inner = make_record<NodeInner>(type(), marks, text.own, text_len());
        }
    } else {
        inner = make_record<NodeInner>(type(), attrs(), content(), marks);
    }
    inner->leaf = m_inner->leaf;
    return Node(std::move(inner));
}

Node Node::cut(size_t from, size_t to) const {
    if (is_text()) {
        size_t length = text_len();
        to = std::min(to, length);
        if (from == 0 && to == length) return *this;
        if (from >= to) return node_text_sized(*this, std::string(), 0);
        const std::string_view all = text_view();
        TextPoint a = text_point(all, length, from), b = text_point(all, length, to);
        // An end between the two units of a surrogate pair moves back to the start of that
        // character, so the part holds whole characters only and is one unit shorter at that end.
        const size_t first = from - (a.inside_pair ? 1 : 0), last = to - (b.inside_pair ? 1 : 0);
        if (last <= first) return node_text_sized(*this, std::string(), 0);
        if (std::optional<Node> part = node_text_part(m_inner, a.byte, b.byte - a.byte, last - first)) return *part;
        return node_text_sized(*this, std::string(all.substr(a.byte, b.byte - a.byte)), last - first);
    }
    to = std::min(to, content_size());
    if (from == 0 && to == content_size()) return *this;
    return copy(content().cut(from, to));
}

bool Node::same_markup(const Node& other) const {
    return type() == other.type() && attrs() == other.attrs() && marks() == other.marks();
}

std::optional<Node> Node::node_at(size_t pos) const {
    const Node* node = this;
    for (;;) {
        const Fragment& content = node->content();
        if (pos >= content.size() || content.child_count() == 0) return std::nullopt;
        auto [index, offset] = content.find_index(pos);
        if (index >= content.child_count()) return std::nullopt;
        const Node& child = content.child(index);
        if (offset == pos || child.is_text()) return child;
        pos -= offset + 1;
        node = &child;
    }
}

ChildBefore Node::child_before(size_t pos) const {
    if (pos == 0) return {std::nullopt, 0, 0};
    if (pos > content_size()) kiv_core::fatal("child_before was given a position past the content size.");
    auto [index, offset] = content().find_index(pos);
    if (offset < pos) return {content().child(index), index, offset};
    const Node& prev = content().child(index - 1);
    return {prev, index - 1, offset - prev.node_size()};
}

std::optional<ContentMatch> Node::content_match_at(size_t index) const {
    return type().content_match().match_fragment(content(), 0, index);
}

ContentMatch Node::content_match_at_lenient(size_t index) const {
    ContentMatch match = type().content_match();
    size_t count = std::min(index, child_count());
    // Children that all fit answer from the chunks' remembered matches; else walk to the first
    // that does not.
    if (auto state = child_chunks_match(content(), match.schema().inner(), match.state(), 0, count))
        return ContentMatch(match.schema(), *state);
    for (size_t i = 0; i < count; ++i) {
        auto next = match.match_type(child(i).type());
        if (!next) break;
        match = *next;
    }
    return match;
}

bool Node::can_replace(size_t from, size_t to, const Fragment& replacement, size_t start, size_t end) const {
    auto m1 = content_match_at(from);
    if (!m1) return false;
    auto m2 = m1->match_fragment(replacement, start, end);
    if (!m2) return false;
    auto m3 = m2->match_fragment(content(), to, child_count());
    if (!m3 || !m3->valid_end()) return false;
    size_t stop = std::min(end, replacement.child_count());
    for (size_t i = start; i < stop; ++i)
        if (!type().allows_marks(replacement.child(i).marks())) return false;
    return true;
}

bool Node::can_replace_with(size_t from, size_t to, const NodeType& type,
                            const std::optional<std::vector<Mark>>& marks) const {
    if (marks && !this->type().allows_marks(*marks)) return false;
    auto m1 = content_match_at(from);
    if (!m1) return false;
    auto m2 = m1->match_type(type);
    if (!m2) return false;
    auto m3 = m2->match_fragment(content(), to, child_count());
    return m3 && m3->valid_end();
}

bool Node::has_markup(const NodeType& type, const std::optional<Attrs>& attrs,
                      const std::optional<std::vector<Mark>>& marks) const {
    if (!(type == this->type())) return false;
    if (attrs) {
        if (!(*attrs == this->attrs())) return false;
    } else {
        auto defaults = compute_attrs(type.spec().attrs, std::nullopt);
        if (!defaults || !(defaults.value() == this->attrs())) return false;
    }
    static const std::vector<Mark> none;
    return this->marks() == (marks ? *marks : none);
}

bool Node::range_has_mark(size_t from, size_t to, const MarkType& type) const {
    if (to <= from) return false;
    bool found = false;
    nodes_between(from, to, [&](const Node& node, size_t, const Node*, size_t) {
        for (const Mark& m : node.marks())
            if (m.type() == type) found = true;
        return !found;
    });
    return found;
}

std::string Node::text_content() const {
    if (is_text()) return text();
    if (is_leaf()) return type().spec().leaf_text.value_or("");
    return content().text_between(0, content_size(), std::string(), std::nullopt);
}

std::string Node::text_between(size_t from, size_t to, const std::optional<std::string>& block_separator,
                               const std::optional<std::string>& leaf_text) const {
    return content().text_between(from, to, block_separator, leaf_text);
}

void Node::nodes_between(size_t from, size_t to, const Fragment::Visitor& visit) const {
    content().nodes_between_at(from, to, visit, 0, this);
}

SchemaResult<Unit> Node::check() const {
    if (m_inner->checked.load(std::memory_order_acquire)) return Unit{};
    if (!is_text()) {
        auto content_ok = type().check_content(content());
        if (!content_ok) return content_ok;
        auto attrs_ok = type().check_attrs(attrs());
        if (!attrs_ok) return attrs_ok;
    } else if (text_len() == 0) {
        return node_validity_error("Empty text nodes are not allowed");
    }
    std::vector<Mark> set;
    for (const Mark& m : marks()) {
        auto ok = check_attrs(m.type().spec().attrs, m.attrs(), "mark", m.type().name());
        if (!ok) return ok;
        // A single mark is its own set; longer lists are rebuilt as `add_to_set` builds them.
        if (marks().size() > 1) set = m.add_to_set(set);
    }
    if (marks().size() > 1 && !(set == marks())) {
        std::string names;
        for (const Mark& m : marks()) {
            if (!names.empty()) names += ", ";
            names += m.type().name();
        }
        return node_validity_error("Invalid collection of marks for node " + type().name() + ": " + names);
    }
    if (const ChildChunkPtr& root = content().root_chunk())
        if (auto failure = child_chunk_check(*root)) return std::move(*failure);
    m_inner->checked.store(true, std::memory_order_release);
    return Unit{};
}

bool Node::eq(const Node& other) const {
    if (m_inner == other.m_inner) return true;
    // Nodes of different sizes differ (a child spliced by typing or deleting): nothing else is read.
    if (node_size() != other.node_size()) return false;
    if (!(type() == other.type()) || !(attrs() == other.attrs()) || !(marks() == other.marks())) return false;
    if (is_text() != other.is_text()) return false;
    if (is_text()) return text_view() == other.text_view();
    return content() == other.content();
}

std::string Node::text_form() const {
    std::string out;
    for (const Mark& m : marks()) out += m.type().name() + "(";
    if (is_text()) {
        out += node_json_string(text());
    } else {
        out += type().name();
        if (content_size() != 0) {
            std::string inner = content().text();
            out += "(" + inner.substr(1, inner.size() - 2) + ")";
        }
    }
    out.append(marks().size(), ')');
    return out;
}

Json Node::to_json() const {
    // Members are placed into an object sized for them at once, in the order the JSON keeps.
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(size_t(1) + !attrs().empty() + (content_size() != 0) + !marks().empty() + is_text());
    members.emplace("type", Json(type().name()));
    if (!attrs().empty()) members.emplace("attrs", attrs().to_json());
    if (content_size() != 0) members.emplace("content", content().to_json());
    if (!marks().empty()) {
        Json marks_json = Json::array();
        auto& list = marks_json.get_ref<Json::array_t&>();
        list.reserve(marks().size());
        for (const Mark& m : marks()) list.push_back(m.to_json());
        members.emplace("marks", std::move(marks_json));
    }
    if (is_text()) members.emplace("text", Json(text()));
    return out;
}

SchemaResult<Node> Node::from_json(const Schema& schema, const Json& value) {
    return node_from_json_at(schema, value, 0);
}

namespace {

// A string as the JSON library writes it, quotes included: UTF-8 kept as it is, `"`, `\` and the
// control characters escaped. A text that is not valid UTF-8 is left to the library (which writes
// U+FFFD for each broken sequence).
void node_json_write_string(std::string& out, std::string_view text) {
    bool plain = true, ascii = true;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        plain = plain && b >= 0x20 && b != '"' && b != '\\';
        ascii = ascii && b < 0x80;
    }
    if (!ascii && !kiv_core::text::is_valid_utf8(text)) {
        out += kiv_core::element::json_text(Json(std::string(text)));
        return;
    }
    out += '"';
    if (plain) {
        out += text;
    } else {
        static constexpr char HEX[] = "0123456789abcdef";
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            switch (b) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (b < 0x20) {
                        out += "\\u00";
                        out += HEX[b >> 4];
                        out += HEX[b & 0xF];
                    } else {
                        out += c;
                    }
            }
        }
    }
    out += '"';
}

void node_json_write_attrs(std::string& out, const Attrs& attrs) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : attrs.entries()) {
        if (!first) out += ',';
        first = false;
        node_json_write_string(out, key);
        out += ':';
        if (value.is_string())
            node_json_write_string(out, value.get_ref<const std::string&>());
        else
            out += kiv_core::element::json_text(value);
    }
    out += '}';
}

void node_json_write(std::string& out, const Node& node);

void node_json_write_children(std::string& out, const ChildChunk& chunk, bool& first) {
    if (!chunk.leaf()) {
        for (const auto& kid : chunk.kids) node_json_write_children(out, *kid, first);
        return;
    }
    for (const Node& child : chunk.nodes) {
        if (!first) out += ',';
        first = false;
        node_json_write(out, child);
    }
}

// The members in the order `Node::to_json` places them.
void node_json_write(std::string& out, const Node& node) {
    out += "{\"type\":";
    node_json_write_string(out, node.type().name());
    if (!node.attrs().empty()) {
        out += ",\"attrs\":";
        node_json_write_attrs(out, node.attrs());
    }
    if (node.content_size() != 0) {
        out += ",\"content\":[";
        bool first = true;
        if (const auto& root = node.content().root_chunk()) node_json_write_children(out, *root, first);
        out += ']';
    }
    if (!node.marks().empty()) {
        out += ",\"marks\":[";
        bool first = true;
        for (const Mark& m : node.marks()) {
            if (!first) out += ',';
            first = false;
            out += "{\"type\":";
            node_json_write_string(out, m.type().name());
            if (!m.attrs().empty()) {
                out += ",\"attrs\":";
                node_json_write_attrs(out, m.attrs());
            }
            out += '}';
        }
        out += ']';
    }
    if (node.is_text()) {
        out += ",\"text\":";
        node_json_write_string(out, node.text_view());
    }
    out += '}';
}

}  // namespace

std::string Node::to_json_text() const {
    std::string out;
    node_json_write(out, *this);
    return out;
}

}  // namespace kiv_base::rich_editor::model
