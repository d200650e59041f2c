#include "kiv-layout/tree/cache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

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
    // Not part of the question: the bits of the answer stored with it (`CacheAnswer`), in the byte
    // the question would otherwise leave as padding.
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
    static constexpr uint8_t BASELINE_X = 1, BASELINE_Y = 2, COLLAPSES_THROUGH = 4, MARGINS = 8,
                             BASELINES_LEFT_OUT = 16;

    static CacheAnswer of(const LayoutOutput& out, uint8_t& flags) {
        CacheAnswer a;
        a.size = out.size;
        a.content_size = out.content_size;
        a.baseline_x = out.first_baselines.x.value_or(0.0f);
        a.baseline_y = out.first_baselines.y.value_or(0.0f);
        flags = static_cast<uint8_t>((out.first_baselines.x ? BASELINE_X : 0) |
                                     (out.first_baselines.y ? BASELINE_Y : 0) |
                                     (out.margins_can_collapse_through ? COLLAPSES_THROUGH : 0) |
                                     (has_margins(out) ? MARGINS : 0) |
                                     (out.baselines_left_out ? BASELINES_LEFT_OUT : 0));
        return a;
    }
    LayoutOutput output(uint8_t flags) const {
        LayoutOutput out;
        out.size = size;
        out.content_size = content_size;
        if (flags & BASELINE_X) out.first_baselines.x = baseline_x;
        if (flags & BASELINE_Y) out.first_baselines.y = baseline_y;
        out.margins_can_collapse_through = (flags & COLLAPSES_THROUGH) != 0;
        out.baselines_left_out = (flags & BASELINES_LEFT_OUT) != 0;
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
    // An answer without the baselines answers no request that asks for them.
    bool answers(const LayoutInput& input) const {
        return input.axis != RequestedAxis::Both || (question.answer_flags & CacheAnswer::BASELINES_LEFT_OUT) == 0;
    }
};

// What few blocks need: the out-of-flow candidates of the performed layout and the margins of the
// entries that have any (only boxes inside block formatting contexts).
struct CacheRare {
    // The performed layout's out-of-flow candidates; empty while it placed none.
    std::vector<OutOfFlowCandidate> out_of_flow;
    // Margins by row (a row is valid while its entry has the margins bit); made on the first entry
    // with margins.
    std::unique_ptr<CacheMargins[]> margins;
    // A flex container's items, kept for its layout (see `FlexKept`).
    FlexKept kept;

    bool needed() const { return !out_of_flow.empty() || margins != nullptr || kept.sized != nullptr; }
};

// The block is made for every node laid out, so it holds its parts in the fewest bytes and one
// allocation: the performed layout, then the measurements in room for exactly those stored, right
// after the block's own fields; what few boxes have (out-of-flow candidates, margins) behind one
// pointer. A block that needs room for one more measurement is made again, one entry larger.
struct Cache::Block {
    // The row of the margin table that holds the performed layout's margins; measurement `i` uses
    // row `i`.
    static constexpr int LAYOUT_ROW = MEASURE_SLOTS;

    CacheEntry layout;
    bool has_layout = false;
    // The measurement a full ring overwrites next.
    uint8_t next = 0;
    // Measurements stored (in store order; at most MEASURE_SLOTS, then overwritten round the ring)
    // and the room after the block for them.
    uint8_t count = 0;
    uint8_t room = 0;
    std::unique_ptr<CacheRare> rare;

    // A block with room for `room` measurements after it.
    static std::unique_ptr<Block> make(uint8_t room) {
        std::unique_ptr<Block> block(new (room) Block());
        block->room = room;
        return block;
    }
    static void* operator new(std::size_t size, uint8_t room) {
        return ::operator new(size + std::size_t(room) * sizeof(CacheEntry));
    }
    // Only for a constructor that throws, which none does.
    static void operator delete(void* p, uint8_t) { ::operator delete(p); }
    static void operator delete(void* p) { ::operator delete(p); }

    CacheEntry* measures() { return reinterpret_cast<CacheEntry*>(this + 1); }
    const CacheEntry* measures() const { return reinterpret_cast<const CacheEntry*>(this + 1); }

    // A block with this one's layout and measurements and room for `room` measurements (at least
    // those it holds); the rare record is left to the caller.
    std::unique_ptr<Block> with_room(uint8_t room) const {
        std::unique_ptr<Block> block = make(room);
        block->layout = layout;
        block->has_layout = has_layout;
        block->next = next;
        block->count = count;
        std::memcpy(static_cast<void*>(block->measures()), measures(),
                    std::size_t(count) * sizeof(CacheEntry));
        return block;
    }
    std::unique_ptr<Block> copy() const {
        std::unique_ptr<Block> block = with_room(count);
        if (rare) {
            block->rare = std::make_unique<CacheRare>();
            block->rare->out_of_flow = rare->out_of_flow;
            if (rare->margins) {
                block->rare->margins = std::make_unique<CacheMargins[]>(MEASURE_SLOTS + 1);
                std::copy(rare->margins.get(), rare->margins.get() + MEASURE_SLOTS + 1,
                          block->rare->margins.get());
            }
        }
        return block;
    }

    // Writes an entry into a place (the layout or a measurement slot) with its margins at `row`.
    void put(CacheEntry& place, int row, const CacheEntry& entry, const LayoutOutput& output) {
        place = entry;
        if (!entry.has_margins()) return;
        if (!rare) rare = std::make_unique<CacheRare>();
        if (!rare->margins) rare->margins = std::make_unique<CacheMargins[]>(MEASURE_SLOTS + 1);
        rare->margins[row] = {output.top_margin, output.bottom_margin};
    }
    LayoutOutput output(const CacheEntry& entry, int row) const {
        LayoutOutput out = entry.answer.output(entry.question.answer_flags);
        if (entry.has_margins()) {
            out.top_margin = rare->margins[row].top;
            out.bottom_margin = rare->margins[row].bottom;
        }
        return out;
    }
};
static_assert(sizeof(CacheEntry) <= 52);
static_assert(std::is_trivially_copyable_v<CacheEntry> && std::is_trivially_destructible_v<CacheEntry>);

Cache::Cache() = default;
Cache::Cache(const Cache& other) : m_block(other.m_block ? other.m_block->copy() : nullptr) {}
Cache::Cache(Cache&&) noexcept = default;
Cache& Cache::operator=(const Cache& other) {
    if (this != &other) m_block = other.m_block ? other.m_block->copy() : nullptr;
    return *this;
}
Cache& Cache::operator=(Cache&&) noexcept = default;
Cache::~Cache() = default;

bool Cache::empty() const { return !m_block || (!m_block->has_layout && m_block->count == 0); }

std::size_t Cache::heap_bytes() const {
    if (!m_block) return 0;
    std::size_t bytes = sizeof(Block) + m_block->room * sizeof(CacheEntry);
    if (const CacheRare* rare = m_block->rare.get()) {
        bytes += sizeof(CacheRare) + rare->out_of_flow.capacity() * sizeof(OutOfFlowCandidate);
        if (rare->margins) bytes += (MEASURE_SLOTS + 1) * sizeof(CacheMargins);
        bytes += rare->kept.heap_bytes();
    }
    return bytes;
}

bool Cache::same_question(const LayoutInput& stored, const LayoutInput& asked) {
    return CacheQuestion::of(stored).same(CacheQuestion::of(asked));
}

std::optional<LayoutOutput> Cache::get(const LayoutInput& input) const {
    if (!m_block) return std::nullopt;
    const CacheQuestion q = CacheQuestion::of(input);
    if (m_block->has_layout && m_block->layout.question.same(q) && m_block->layout.answers(input)) {
        LayoutOutput out = m_block->output(m_block->layout, Block::LAYOUT_ROW);
        if (m_block->rare) out.out_of_flow = m_block->rare->out_of_flow;
        return out;
    }
    if (input.run_mode == RunMode::PerformLayout) return std::nullopt;
    const CacheEntry* measures = m_block->measures();
    for (uint8_t i = 0; i < m_block->count; ++i)
        if (measures[i].question.same(q) && measures[i].answers(input)) return m_block->output(measures[i], i);
    return std::nullopt;
}

void Cache::store(const LayoutInput& input, const LayoutOutput& output) {
    static_assert(sizeof(Block) <= 64, "a cache block grew: it is made for every node laid out");
    static_assert(sizeof(Block) % alignof(CacheEntry) == 0, "measurements follow the block");
    if (input.run_mode != RunMode::PerformLayout && input.run_mode != RunMode::ComputeSize) return;
    const bool performed = input.run_mode == RunMode::PerformLayout;
    // A node first measured gets room for that measurement at once.
    if (!m_block) m_block = Block::make(performed ? 0 : 1);
    const CacheEntry entry = CacheEntry::of(input, output);
    if (performed) {
        Block& b = *m_block;
        b.put(b.layout, Block::LAYOUT_ROW, entry, output);
        if (!output.out_of_flow.empty()) {
            if (!b.rare) b.rare = std::make_unique<CacheRare>();
            b.rare->out_of_flow = output.out_of_flow;
        } else if (b.rare) {
            b.rare->out_of_flow.clear();
            if (!b.rare->needed()) b.rare.reset();
        }
        b.has_layout = true;
        return;
    }
    uint8_t slot = 0;
    while (slot < m_block->count && !m_block->measures()[slot].question.same(entry.question)) ++slot;
    // An answer with the baselines answers every request an answer without them does: it stays.
    if (slot < m_block->count && output.baselines_left_out &&
        !(m_block->measures()[slot].question.answer_flags & CacheAnswer::BASELINES_LEFT_OUT))
        return;
    if (slot == m_block->count) {
        if (m_block->count < MEASURE_SLOTS) {
            // Room for exactly the entries asked for: most nodes are measured once or twice.
            if (m_block->count == m_block->room) {
                std::unique_ptr<Block> grown = m_block->with_room(static_cast<uint8_t>(m_block->count + 1));
                grown->rare = std::move(m_block->rare);
                m_block = std::move(grown);
            }
            ++m_block->count;
        } else {
            slot = m_block->next;
            m_block->next = static_cast<uint8_t>((slot + 1) % MEASURE_SLOTS);
        }
    }
    Block& b = *m_block;
    b.put(b.measures()[slot], slot, entry, output);
}

FlexKept* Cache::kept(bool make) {
    if (!make) return m_block && m_block->rare ? &m_block->rare->kept : nullptr;
    if (!m_block) m_block = Block::make(0);
    if (!m_block->rare) m_block->rare = std::make_unique<CacheRare>();
    return &m_block->rare->kept;
}

void Cache::drop_layout() {
    if (!m_block) return;
    if (m_block->rare) {
        m_block->rare->out_of_flow.clear();
        if (!m_block->rare->needed()) m_block->rare.reset();
    }
    m_block->has_layout = false;
}

void Cache::clear() {
    if (!m_block) return;
    // The stored layout's candidates and the kept items go with it; the measurements' room stays
    // for the next pass.
    if (m_block->rare) {
        m_block->rare->out_of_flow.clear();
        m_block->rare->kept.clear();
        if (!m_block->rare->needed()) m_block->rare.reset();
    }
    m_block->has_layout = false;
    m_block->count = 0;
    m_block->next = 0;
}

}  // namespace kiv_layout
