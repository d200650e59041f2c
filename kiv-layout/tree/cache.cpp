#include "kiv-layout/tree/cache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace kiv_layout {

// The entry records of the cache's block (named here, not file-local: the block is a member type).

// The part of an input a cached answer depends on, packed: everything but the run mode, the
// requested axis (the algorithms always size both axes) and the room along an axis whose size is
// known. Absent sizes and the amounts of intrinsic constraints are stored as zero and never compared.
struct CacheQuestion {
    float known_width = 0, known_height = 0;
    float parent_width = 0, parent_height = 0;
    float available_width = 0, available_height = 0;
    AvailableKind available_kind_width = AvailableKind::MaxContent;
    AvailableKind available_kind_height = AvailableKind::MaxContent;
    // Bits: known width, known height, parent width, parent height, inherent sizing, collapsible
    // top margin, collapsible bottom margin.
    uint8_t flags = 0;
    // Not part of the question, in the byte the question would otherwise leave as padding: for the
    // performed layout the bits of the answer stored with it (`CacheAnswer`), for a measurement the
    // index of its answer among the block's answers.
    uint8_t answer_flags = 0;

    static CacheQuestion of(const LayoutInput& in) {
        CacheQuestion q;
        q.known_width = in.known_dimensions.width.value_or(0.0f);
        q.known_height = in.known_dimensions.height.value_or(0.0f);
        q.parent_width = in.parent_size.width.value_or(0.0f);
        q.parent_height = in.parent_size.height.value_or(0.0f);
        // The room along an axis whose size is known changes nothing: the box takes that size and
        // offers its content the room inside it. Left out, a box keeps its answers when only its
        // parent's size along that axis changed.
        if (!in.known_dimensions.width) {
            q.available_kind_width = in.available_space.width.kind;
            q.available_width = in.available_space.width.value_or(0.0f);
        }
        if (!in.known_dimensions.height) {
            q.available_kind_height = in.available_space.height.kind;
            q.available_height = in.available_space.height.value_or(0.0f);
        }
        q.flags = static_cast<uint8_t>((in.known_dimensions.width ? 1 : 0) | (in.known_dimensions.height ? 2 : 0) |
                                       (in.parent_size.width ? 4 : 0) | (in.parent_size.height ? 8 : 0) |
                                       (in.sizing_mode == SizingMode::InherentSize ? 16 : 0) |
                                       (in.vertical_margins_are_collapsible.start ? 32 : 0) |
                                       (in.vertical_margins_are_collapsible.end ? 64 : 0));
        return q;
    }
    // Inputs that must give the same answer. Floats compare as numbers, as the unpacked input's do.
    bool same(const CacheQuestion& o) const {
        return flags == o.flags && known_width == o.known_width && known_height == o.known_height &&
               parent_width == o.parent_width && parent_height == o.parent_height &&
               available_kind_width == o.available_kind_width &&
               available_kind_height == o.available_kind_height && available_width == o.available_width &&
               available_height == o.available_height;
    }
};

// An output without its out-of-flow candidates and margins, packed. Vertical margins are set only
// inside block formatting contexts, so most answers carry none: those that do keep them in a side
// table of the block (`Margins`), one row per entry slot.
struct CacheAnswer {
    Size<float> size;
    Size<float> content_size;
    float baseline_x = 0, baseline_y = 0;

    // Bits of `flags`.
    static constexpr uint8_t BASELINE_X = 1, BASELINE_Y = 2, COLLAPSES_THROUGH = 4, MARGINS = 8;

    static CacheAnswer of(const LayoutOutput& out, uint8_t& flags) {
        CacheAnswer a;
        a.size = out.size;
        a.content_size = out.content_size;
        a.baseline_x = out.first_baselines.x.value_or(0.0f);
        a.baseline_y = out.first_baselines.y.value_or(0.0f);
        flags = static_cast<uint8_t>((out.first_baselines.x ? BASELINE_X : 0) |
                                     (out.first_baselines.y ? BASELINE_Y : 0) |
                                     (out.margins_can_collapse_through ? COLLAPSES_THROUGH : 0) |
                                     (has_margins(out) ? MARGINS : 0));
        return a;
    }
    LayoutOutput output(uint8_t flags) const {
        LayoutOutput out;
        out.size = size;
        out.content_size = content_size;
        if (flags & BASELINE_X) out.first_baselines.x = baseline_x;
        if (flags & BASELINE_Y) out.first_baselines.y = baseline_y;
        out.margins_can_collapse_through = (flags & COLLAPSES_THROUGH) != 0;
        return out;
    }
    // Whether the output's margins differ in any bit from the empty sets (a -0 margin is kept too,
    // so an answer reads back exactly as it was stored).
    static bool has_margins(const LayoutOutput& out) {
        const CollapsibleMarginSet sets[2] = {out.top_margin, out.bottom_margin};
        static const CollapsibleMarginSet none[2] = {};
        return std::memcmp(sets, none, sizeof sets) != 0;
    }
};

// A measurement's answer with its bits. Different questions often get the same answer (a text that
// fits whatever the room offered, a box whose size is fixed), so measurements share them.
struct CacheKept {
    CacheAnswer answer;
    uint8_t flags = 0;

    // Equal in every bit, so that a shared answer reads back exactly as each was stored.
    bool same(const CacheKept& o) const {
        return flags == o.flags && std::memcmp(&answer, &o.answer, sizeof answer) == 0;
    }
};
static_assert(sizeof(CacheAnswer) == 6 * sizeof(float), "answers compare bitwise: no padding");

// The margins of one entry, for the entries that have any.
struct CacheMargins {
    CollapsibleMarginSet top;
    CollapsibleMarginSet bottom;
};

struct CacheEntry {
    CacheQuestion question;
    CacheAnswer answer;

    static CacheEntry of(const LayoutInput& input, const LayoutOutput& output) {
        CacheEntry e;
        e.question = CacheQuestion::of(input);
        e.answer = CacheAnswer::of(output, e.question.answer_flags);
        return e;
    }
    bool has_margins() const { return (question.answer_flags & CacheAnswer::MARGINS) != 0; }
};

// The block is made for every node laid out, so it holds its parts in the fewest bytes and
// allocations: the out-of-flow candidates and the margins (few boxes have any) each behind one
// pointer, and right after the block, in the same allocation, the measurements' questions and
// their distinct answers, with room for exactly those stored.
struct Cache::Block {
    // The row of the margin table that holds the performed layout's margins; measurement `i` uses
    // row `i`.
    static constexpr int LAYOUT_ROW = MEASURE_SLOTS;

    CacheEntry layout;
    bool has_layout = false;
    // The measurement a full ring overwrites next.
    uint8_t next = 0;
    // Measurements stored (in store order; at most MEASURE_SLOTS, then overwritten round the ring)
    // and the room for their questions.
    uint8_t count : 4 = 0;
    uint8_t room : 4 = 0;
    // Distinct answers stored (at most MEASURE_SLOTS) and the room for them.
    uint8_t answers : 4 = 0;
    uint8_t answer_room : 4 = 0;
    // The performed layout's out-of-flow candidates; none while it placed none.
    std::unique_ptr<std::vector<OutOfFlowCandidate>> out_of_flow;
    // Margins by row (a row is valid while its entry's answer has the margins bit); made on the
    // first entry with margins.
    std::unique_ptr<CacheMargins[]> margins;

    // A block is made with room for its questions and answers behind it: `new (room) Block`, the
    // room of the questions in the low four bits and that of the answers in the high four.
    static void* operator new(std::size_t size, uint8_t rooms) {
        return ::operator new(size + std::size_t(rooms & 15) * sizeof(CacheQuestion) +
                              std::size_t(rooms >> 4) * sizeof(CacheKept));
    }
    static void operator delete(void* block) { ::operator delete(block); }
    static void operator delete(void* block, uint8_t) { ::operator delete(block); }

    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    CacheQuestion* questions() { return reinterpret_cast<CacheQuestion*>(this + 1); }
    const CacheQuestion* questions() const { return reinterpret_cast<const CacheQuestion*>(this + 1); }
    CacheKept* kept() { return reinterpret_cast<CacheKept*>(questions() + room); }
    const CacheKept* kept() const { return reinterpret_cast<const CacheKept*>(questions() + room); }

    static std::unique_ptr<Block> make(uint8_t room, uint8_t answer_room) {
        std::unique_ptr<Block> b(new (static_cast<uint8_t>(room | (answer_room << 4))) Block());
        b->room = room;
        b->answer_room = answer_room;
        return b;
    }

    // A block with the given room holding what `from` holds; `steal` takes the out-of-flow
    // candidates and margins over instead of copying them.
    static std::unique_ptr<Block> copy(Block& from, uint8_t room, uint8_t answer_room, bool steal) {
        std::unique_ptr<Block> b = make(room, answer_room);
        b->layout = from.layout;
        b->has_layout = from.has_layout;
        b->next = from.next;
        b->count = from.count;
        b->answers = from.answers;
        if (steal) {
            b->out_of_flow = std::move(from.out_of_flow);
            b->margins = std::move(from.margins);
        } else {
            if (from.out_of_flow) b->out_of_flow = std::make_unique<std::vector<OutOfFlowCandidate>>(*from.out_of_flow);
            if (from.margins) {
                b->margins = std::make_unique<CacheMargins[]>(MEASURE_SLOTS + 1);
                std::copy(from.margins.get(), from.margins.get() + MEASURE_SLOTS + 1, b->margins.get());
            }
        }
        std::uninitialized_copy(from.questions(), from.questions() + from.count, b->questions());
        std::uninitialized_copy(from.kept(), from.kept() + from.answers, b->kept());
        return b;
    }

    // Writes the performed layout's entry with its margins.
    void put_layout(const CacheEntry& entry, const LayoutOutput& output) {
        layout = entry;
        if (entry.has_margins()) put_margins(LAYOUT_ROW, output);
    }
    void put_margins(int row, const LayoutOutput& output) {
        if (!margins) margins = std::make_unique<CacheMargins[]>(MEASURE_SLOTS + 1);
        margins[row] = {output.top_margin, output.bottom_margin};
    }
    LayoutOutput layout_output() const {
        LayoutOutput out = layout.answer.output(layout.question.answer_flags);
        if (layout.has_margins()) {
            out.top_margin = margins[LAYOUT_ROW].top;
            out.bottom_margin = margins[LAYOUT_ROW].bottom;
        }
        return out;
    }
    LayoutOutput measure_output(int i) const {
        const CacheKept& k = kept()[questions()[i].answer_flags];
        LayoutOutput out = k.answer.output(k.flags);
        if (k.flags & CacheAnswer::MARGINS) {
            out.top_margin = margins[i].top;
            out.bottom_margin = margins[i].bottom;
        }
        return out;
    }

    // Drops the answers no measurement but `except` refers to, keeping the order of the others.
    void drop_unused_answers(int except) {
        uint8_t to[MEASURE_SLOTS] = {};
        bool used[MEASURE_SLOTS] = {};
        for (int j = 0; j < count; ++j)
            if (j != except) used[questions()[j].answer_flags] = true;
        uint8_t kept_count = 0;
        for (uint8_t a = 0; a < answers; ++a) {
            if (!used[a]) continue;
            to[a] = kept_count;
            kept()[kept_count++] = kept()[a];
        }
        for (int j = 0; j < count; ++j)
            if (j != except) questions()[j].answer_flags = to[questions()[j].answer_flags];
        answers = kept_count;
    }

    // Stores a measurement in slot `slot` of the block (a new one at the end, or one replaced), sharing
    // an equal answer already kept; the block may be made again larger.
    static void store_measure(std::unique_ptr<Block>& holder, int slot, const CacheQuestion& question,
                              const LayoutOutput& output) {
        CacheKept k;
        k.answer = CacheAnswer::of(output, k.flags);
        Block* b = holder.get();
        int index = -1;
        for (int a = 0; a < b->answers; ++a)
            if (b->kept()[a].same(k)) index = a;
        if (index < 0) {
            // A replaced slot gives its answer up first; so do answers that replaced slots left
            // unused, before the block grows.
            if (b->answers == b->answer_room && b->answers > 0) b->drop_unused_answers(slot < b->count ? slot : -1);
            const bool more_questions = slot >= b->room;
            if (b->answers == b->answer_room || more_questions) {
                holder = Block::copy(*b, static_cast<uint8_t>(more_questions ? b->room + 1 : b->room),
                                      static_cast<uint8_t>(b->answers == b->answer_room ? b->answer_room + 1 : b->answer_room),
                                      true);
                b = holder.get();
            }
            index = b->answers;
            ::new (static_cast<void*>(b->kept() + index)) CacheKept(k);
            b->answers = static_cast<uint8_t>(index + 1);
        } else if (slot >= b->room) {
            holder = Block::copy(*b, static_cast<uint8_t>(b->room + 1), b->answer_room, true);
            b = holder.get();
        }
        CacheQuestion q = question;
        q.answer_flags = static_cast<uint8_t>(index);
        if (slot >= b->count) {
            ::new (static_cast<void*>(b->questions() + slot)) CacheQuestion(q);
            b->count = static_cast<uint8_t>(slot + 1);
        } else {
            b->questions()[slot] = q;
        }
        if (k.flags & CacheAnswer::MARGINS) b->put_margins(slot, output);
    }
};

Cache::Cache() = default;
Cache::Cache(const Cache& other)
    : m_block(other.m_block ? Block::copy(*other.m_block, other.m_block->count, other.m_block->answers, false)
                            : nullptr) {}
Cache::Cache(Cache&&) noexcept = default;
Cache& Cache::operator=(const Cache& other) {
    if (this != &other)
        m_block = other.m_block ? Block::copy(*other.m_block, other.m_block->count, other.m_block->answers, false)
                                : nullptr;
    return *this;
}
Cache& Cache::operator=(Cache&&) noexcept = default;
Cache::~Cache() = default;

bool Cache::empty() const { return !m_block || (!m_block->has_layout && m_block->count == 0); }

std::size_t Cache::heap_bytes() const {
    if (!m_block) return 0;
    std::size_t bytes = sizeof(Block) + std::size_t(m_block->room) * sizeof(CacheQuestion) +
                        std::size_t(m_block->answer_room) * sizeof(CacheKept);
    if (m_block->margins) bytes += (MEASURE_SLOTS + 1) * sizeof(CacheMargins);
    if (m_block->out_of_flow)
        bytes += sizeof(std::vector<OutOfFlowCandidate>) +
                 m_block->out_of_flow->capacity() * sizeof(OutOfFlowCandidate);
    return bytes;
}

std::optional<LayoutOutput> Cache::get(const LayoutInput& input) const {
    if (!m_block) return std::nullopt;
    const CacheQuestion q = CacheQuestion::of(input);
    if (m_block->has_layout && m_block->layout.question.same(q)) {
        LayoutOutput out = m_block->layout_output();
        if (m_block->out_of_flow) out.out_of_flow = *m_block->out_of_flow;
        return out;
    }
    if (input.run_mode == RunMode::PerformLayout) return std::nullopt;
    for (uint8_t i = 0; i < m_block->count; ++i)
        if (m_block->questions()[i].same(q)) return m_block->measure_output(i);
    return std::nullopt;
}

void Cache::store(const LayoutInput& input, const LayoutOutput& output) {
    static_assert(sizeof(Block) <= 72, "a cache block grew: it is made for every node laid out");
    static_assert(alignof(CacheQuestion) <= alignof(Block) && sizeof(Block) % alignof(CacheQuestion) == 0 &&
                      sizeof(CacheQuestion) % alignof(CacheKept) == 0,
                  "the questions and answers after a block must be aligned");
    static_assert(std::is_trivially_copyable_v<CacheQuestion> && std::is_trivially_copyable_v<CacheKept>);
    if (input.run_mode != RunMode::PerformLayout && input.run_mode != RunMode::ComputeSize) return;
    if (!m_block) m_block = Block::make(0, 0);
    Block& b = *m_block;
    if (input.run_mode == RunMode::PerformLayout) {
        b.put_layout(CacheEntry::of(input, output), output);
        if (output.out_of_flow.empty())
            b.out_of_flow.reset();
        else if (b.out_of_flow)
            *b.out_of_flow = output.out_of_flow;
        else
            b.out_of_flow = std::make_unique<std::vector<OutOfFlowCandidate>>(output.out_of_flow);
        b.has_layout = true;
        return;
    }
    const CacheQuestion question = CacheQuestion::of(input);
    for (uint8_t i = 0; i < b.count; ++i) {
        if (b.questions()[i].same(question)) {
            Block::store_measure(m_block, i, question, output);
            return;
        }
    }
    // Room for exactly the entries asked for: most nodes are measured once or twice.
    if (b.count < MEASURE_SLOTS) {
        Block::store_measure(m_block, b.count, question, output);
        return;
    }
    const uint8_t slot = b.next;
    b.next = static_cast<uint8_t>((b.next + 1) % MEASURE_SLOTS);
    Block::store_measure(m_block, slot, question, output);
}

void Cache::clear() {
    if (!m_block) return;
    // The stored layout's candidates go with it; the room stays for the answers of the next pass.
    m_block->out_of_flow.reset();
    m_block->has_layout = false;
    m_block->count = 0;
    m_block->answers = 0;
    m_block->next = 0;
}

}  // namespace kiv_layout
