#include "kiv-host/text/shaper.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace kiv_host::text {

namespace {

// One buffer per thread, reused: shaping is on the hot path of every measurement.
hb_buffer_t* thread_buffer() {
    struct Buffer {
        hb_buffer_t* buffer = hb_buffer_create();
        ~Buffer() { hb_buffer_destroy(buffer); }
    };
    thread_local Buffer reused;
    return reused.buffer;
}

// Room in `out` for `count` more glyphs. A text shaped piece by piece appends to one vector: it grows by
// doubling, so that pieces with more glyphs than were reserved for cost no more than one copy of the
// whole in all.
void make_room(std::vector<ShapedGlyph>& out, size_t count) {
    const size_t size = out.size();
    if (out.capacity() < size + count) out.reserve(std::max(size + count, 2 * out.capacity()));
}

// Runs the shaper over the buffer as `shape_whole_into` sets it up, the features passed from the stack
// (a font turns on a handful at most).
void run_shaper(hb_buffer_t* buffer, const Face& face, std::span<const Feature> features) {
    constexpr size_t ON_STACK = 8;
    hb_feature_t on_stack[ON_STACK];
    std::vector<hb_feature_t> on_heap;
    hb_feature_t* hb_features = on_stack;
    if (features.size() > ON_STACK) {
        on_heap.resize(features.size());
        hb_features = on_heap.data();
    }
    for (size_t i = 0; i < features.size(); ++i)
        hb_features[i] = {features[i].tag, features[i].value, 0, unsigned(-1)};
    hb_shape(face.hb_font(), buffer, hb_features, unsigned(features.size()));
}

// ---- Which characters split text into pieces that shape alone ----

// Big-endian reads from a font table; a read past its end marks the table malformed and gives 0. So
// does any read past a budget: offsets in a table can point many lists at one, and a font made so
// could otherwise keep the search over its rules going for hours. Real fonts need a small fraction.
class TableReader {
public:
    explicit TableReader(hb_blob_t* blob) : m_blob(blob) {
        unsigned length = 0;
        m_data = reinterpret_cast<const uint8_t*>(hb_blob_get_data(blob, &length));
        m_size = length;
    }
    ~TableReader() { hb_blob_destroy(m_blob); }
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    bool empty() const { return m_size == 0; }
    bool bad() const { return m_bad; }
    // Marks the table as one this cannot read.
    void refuse() const { m_bad = true; }
    uint16_t u16(size_t at) const {
        if (at > m_size || m_size - at < 2 || m_reads_left == 0) return fail();
        --m_reads_left;
        return uint16_t(m_data[at] << 8 | m_data[at + 1]);
    }
    uint32_t u32(size_t at) const { return uint32_t(u16(at)) << 16 | u16(at + 2); }

private:
    uint16_t fail() const {
        m_bad = true;
        return 0;
    }
    hb_blob_t* m_blob;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    mutable bool m_bad = false;
    mutable uint32_t m_reads_left = uint32_t{1} << 24;
};

// The class a class definition at `at` (none when 0) gives a glyph.
uint16_t glyph_class(const TableReader& t, size_t at, hb_codepoint_t glyph) {
    if (at == 0) return 0;
    switch (t.u16(at)) {
    case 1: {
        const uint32_t first = t.u16(at + 2), count = t.u16(at + 4);
        return glyph >= first && glyph - first < count ? t.u16(at + 6 + 2 * (glyph - first)) : 0;
    }
    case 2:
        for (uint32_t i = 0, n = t.u16(at + 2); i < n && !t.bad(); ++i) {
            const size_t range = at + 4 + 6 * size_t(i);
            if (glyph >= t.u16(range) && glyph <= t.u16(range + 2)) return t.u16(range + 4);
        }
        return 0;
    default: t.refuse(); return 0;
    }
}

// An offset from `base` read at `at`; 0 stays 0 (no table).
size_t offset16(const TableReader& t, size_t base, size_t at) {
    const uint16_t o = t.u16(at);
    return o ? base + o : 0;
}

// Whether a class-based (chain) context subtable at `at` has a rule that matches the glyph by its class
// anywhere but at its first input glyph (which its coverage decides). A glyph outside a class
// definition has class 0, which rules may name as well: its glyph lists do not show such matches.
bool class_rules_match(const TableReader& t, size_t at, bool chain, hb_codepoint_t glyph) {
    auto any_of_class = [&](size_t list, uint32_t count, uint16_t cls) {
        for (uint32_t j = 0; j < count; ++j)
            if (t.u16(list + 2 * size_t(j)) == cls) return true;
        return false;
    };
    if (!chain) {
        const uint16_t cls = glyph_class(t, offset16(t, at, at + 4), glyph);
        for (uint32_t k = 0, sets = t.u16(at + 6); k < sets && !t.bad(); ++k) {
            const size_t set = offset16(t, at, at + 8 + 2 * size_t(k));
            if (!set) continue;
            for (uint32_t r = 0, rules = t.u16(set); r < rules && !t.bad(); ++r) {
                const size_t rule = set + t.u16(set + 2 + 2 * size_t(r));
                const uint16_t inputs = t.u16(rule);
                if (inputs > 1 && any_of_class(rule + 4, inputs - 1u, cls)) return true;
            }
        }
        return false;
    }
    const uint16_t backtrack_class = glyph_class(t, offset16(t, at, at + 4), glyph);
    const uint16_t input_class = glyph_class(t, offset16(t, at, at + 6), glyph);
    const uint16_t lookahead_class = glyph_class(t, offset16(t, at, at + 8), glyph);
    for (uint32_t k = 0, sets = t.u16(at + 10); k < sets && !t.bad(); ++k) {
        const size_t set = offset16(t, at, at + 12 + 2 * size_t(k));
        if (!set) continue;
        for (uint32_t r = 0, rules = t.u16(set); r < rules && !t.bad(); ++r) {
            size_t p = set + t.u16(set + 2 + 2 * size_t(r));
            const uint16_t backtrack = t.u16(p);
            if (any_of_class(p + 2, backtrack, backtrack_class)) return true;
            p += 2 + 2 * size_t(backtrack);
            const uint16_t inputs = t.u16(p);
            if (inputs > 1 && any_of_class(p + 2, inputs - 1u, input_class)) return true;
            p += 2 + 2 * size_t(inputs > 0 ? inputs - 1 : 0);
            if (any_of_class(p + 2, t.u16(p), lookahead_class)) return true;
        }
    }
    return false;
}
// Adds the glyphs of the old kerning table's pairs to `glyphs`; false when it has a subtable this
// cannot read.
bool kerning_pairs_into(hb_face_t* face, hb_set_t* glyphs) {
    TableReader kern(hb_face_reference_table(face, HB_TAG('k', 'e', 'r', 'n')));
    if (kern.empty()) return true;
    if (kern.u16(0) != 0) return false;  // the AAT form
    size_t at = 4;
    for (uint32_t k = 0, tables = kern.u16(2); k < tables && !kern.bad(); ++k) {
        const uint16_t length = kern.u16(at + 2), coverage = kern.u16(at + 4);
        // Format 0, horizontal, neither minimum nor cross-stream values.
        if ((coverage >> 8) != 0 || (coverage & 0x7) != 0x1) return false;
        const uint32_t pairs = kern.u16(at + 6);
        for (uint32_t i = 0; i < pairs && !kern.bad(); ++i) {
            const size_t pair = at + 14 + 6 * size_t(i);
            hb_set_add(glyphs, kern.u16(pair));
            hb_set_add(glyphs, kern.u16(pair + 2));
        }
        // A long subtable's length field wraps: the pairs give its true end.
        at += std::max<size_t>(length, 14 + 6 * size_t(pairs));
    }
    return !kern.bad();
}

// Adds the glyphs of the coverage table at `at` to `glyphs`.
void coverage_into(const TableReader& t, size_t at, hb_set_t* glyphs) {
    switch (t.u16(at)) {
    case 1:
        for (uint32_t i = 0, n = t.u16(at + 2); i < n && !t.bad(); ++i)
            hb_set_add(glyphs, t.u16(at + 4 + 2 * size_t(i)));
        return;
    case 2:
        for (uint32_t i = 0, n = t.u16(at + 2); i < n && !t.bad(); ++i) {
            const size_t range = at + 4 + 6 * size_t(i);
            const uint16_t first = t.u16(range), last = t.u16(range + 2);
            if (first <= last) hb_set_add_range(glyphs, first, last);
        }
        return;
    default: t.refuse(); return;
    }
}

// Characters of text that may shape piece by piece: printable ASCII and the Latin letters, signs and
// punctuation up to the IPA block, without the soft hyphen (which the shaper hides). None is a mark,
// a control or a character the shaper treats by its neighbours.
bool plain_unit(char16_t c) { return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x250 && c != 0xAD); }

// The script a slot of `Face::splits` stands for.
hb_script_t slot_script(size_t slot) { return slot == 0 ? HB_SCRIPT_LATIN : HB_SCRIPT_INVALID; }

// Which slot of `Face::splits` a script takes; none for scripts whose text is shaped whole.
std::optional<size_t> script_slot(hb_script_t script) {
    if (script == HB_SCRIPT_LATIN) return 0;
    if (script == HB_SCRIPT_INVALID) return 1;
    return std::nullopt;
}

// A glyph that no substitution or positioning of the plan sees (by glyph, coverage or class), that none
// skips, and that no old kerning pair holds, stands apart: nothing reaches across it, and it comes out of
// shaping the same wherever it stands, but for what a pair ending with it does to it and the glyph
// before it, which a piece that ends with it keeps. The ASCII characters of such glyphs end pieces.
Face::Splits find_splits(const Face& face, size_t slot) {
    hb_font_t* font = face.hb_font();
    hb_face_t* hb_face = hb_font_get_face(font);
    Face::Splits splits;
    // Apple's layout tables take the place of the OpenType ones: not looked into.
    for (hb_tag_t tag : {HB_TAG('m', 'o', 'r', 'x'), HB_TAG('m', 'o', 'r', 't'), HB_TAG('k', 'e', 'r', 'x'),
                         HB_TAG('t', 'r', 'a', 'k')}) {
        hb_blob_t* blob = hb_face_reference_table(hb_face, tag);
        const bool present = hb_blob_get_length(blob) > 0;
        hb_blob_destroy(blob);
        if (present) return splits;
    }
    splits.usable = true;

    hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
    props.direction = HB_DIRECTION_LTR;
    props.script = slot_script(slot);
    props.language = hb_language_get_default();
    hb_shape_plan_t* plan = hb_shape_plan_create_cached(hb_face, &props, nullptr, 0, nullptr);
    hb_set_t* seen = hb_set_create();
    bool readable = kerning_pairs_into(hb_face, seen);
    struct ClassRules {
        const TableReader* table;
        size_t at;
        bool chain;
    };
    std::vector<ClassRules> class_rules;
    // Mark attachment moves a mark by the glyph before it, marks skipped: it sees no glyph across the
    // start of a piece that starts with neither a mark nor a glyph it moves, which shaping checks.
    hb_set_t* marks = hb_set_create();
    TableReader gsub(hb_face_reference_table(hb_face, HB_OT_TAG_GSUB));
    TableReader gpos(hb_face_reference_table(hb_face, HB_OT_TAG_GPOS));
    for (const TableReader* table : {&gsub, &gpos}) {
        const bool is_gsub = table == &gsub;
        const hb_tag_t table_tag = is_gsub ? HB_OT_TAG_GSUB : HB_OT_TAG_GPOS;
        hb_set_t* lookups = hb_set_create();
        hb_ot_shape_plan_collect_lookups(plan, table_tag, lookups);
        for (hb_codepoint_t index = HB_SET_VALUE_INVALID; readable && hb_set_next(lookups, &index);) {
            const size_t list = table->u16(8);
            const size_t lookup = list + table->u16(list + 2 + 2 * size_t(index));
            // A lookup that skips base glyphs reaches across any of them.
            constexpr uint16_t IGNORE_BASE_GLYPHS = 0x2;
            const uint16_t type = table->u16(lookup), flags = table->u16(lookup + 2);
            if (flags & IGNORE_BASE_GLYPHS) readable = false;
            bool attaches_marks = !is_gsub;
            for (uint32_t s = 0, n = table->u16(lookup + 4); s < n && !table->bad(); ++s) {
                size_t subtable = lookup + table->u16(lookup + 6 + 2 * size_t(s));
                uint16_t kind = type;
                if (kind == (is_gsub ? 7 : 9)) {  // an extension: the real subtable is further on
                    kind = table->u16(subtable + 2);
                    subtable += table->u32(subtable + 4);
                }
                const bool context = kind == (is_gsub ? 5 : 7), chain = kind == (is_gsub ? 6 : 8);
                if ((context || chain) && table->u16(subtable) == 2)
                    class_rules.push_back({table, subtable, chain});
                // Mark to base, to ligature and to mark: the first coverage lists the marks moved, the
                // second of mark to mark the marks they attach to.
                attaches_marks = attaches_marks && kind >= 4 && kind <= 6;
                if (attaches_marks) {
                    coverage_into(*table, subtable + table->u16(subtable + 2), marks);
                    if (kind == 6) coverage_into(*table, subtable + table->u16(subtable + 4), marks);
                }
            }
            if (!attaches_marks)
                hb_ot_layout_lookup_collect_glyphs(hb_face, table_tag, index, seen, seen, seen, seen);
            readable = readable && !table->bad();
        }
        hb_set_destroy(lookups);
    }
    splits.marks = std::shared_ptr<hb_set_t>(marks, hb_set_destroy);
    for (char16_t c = 0x20; readable && c < 0x7F; ++c) {
        hb_codepoint_t glyph = 0;
        if (!hb_font_get_nominal_glyph(font, c, &glyph) || hb_set_has(seen, glyph)) continue;
        const hb_ot_layout_glyph_class_t glyph_class = hb_ot_layout_get_glyph_class(hb_face, glyph);
        if (glyph_class != HB_OT_LAYOUT_GLYPH_CLASS_UNCLASSIFIED &&
            glyph_class != HB_OT_LAYOUT_GLYPH_CLASS_BASE_GLYPH)
            continue;
        bool matched = false;
        for (const ClassRules& rules : class_rules)
            matched = matched || class_rules_match(*rules.table, rules.at, rules.chain, glyph);
        readable = !gsub.bad() && !gpos.bad();
        if (!matched) splits.ascii[c >> 6] |= uint64_t(1) << (c & 63);
    }
    // A table this could not read splits nothing: the text still shapes piecewise, as one piece.
    if (!readable) splits.ascii[0] = splits.ascii[1] = 0;
    hb_set_destroy(seen);
    splits.plan = std::shared_ptr<hb_shape_plan_t>(plan, hb_shape_plan_destroy);
    return splits;
}

// ---- Shaping piece by piece ----

// The script the shaper guesses for the text: that of its first character of a script of its own.
hb_script_t guessed_script(std::u16string_view text) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    for (char16_t c : text) {
        // Letters of ASCII are Latin, its other characters common to all scripts.
        if (c < 0x80) {
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return HB_SCRIPT_LATIN;
            continue;
        }
        const hb_script_t script = hb_unicode_script(unicode, c);
        if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN)
            return script;
    }
    return HB_SCRIPT_INVALID;
}

// A piece shaped once: its glyphs in font units, clusters counted from its start.
struct Piece {
    static constexpr size_t UNITS = 16;
    struct Glyph {
        uint32_t glyph;
        int32_t advance;
        int32_t x_offset;
        int32_t y_offset;
        uint8_t cluster;
    };
    uint64_t face = 0;  // the face's serial; 0 for an empty entry
    uint8_t slot = 0;
    uint8_t length = 0;
    uint8_t count = 0;
    bool leading_mark = false;  // whether its first glyph is a mark or one mark attachment moves
    char16_t units[UNITS];
    Glyph glyphs[UNITS];
};

// The pieces shaped last on this thread, by hash: a piece of the same hash takes the place of another.
// Faces are immutable and known by serial, so an entry never goes stale.
class Pieces {
public:
    static constexpr size_t SIZE = 1024;
    Piece& entry(uint64_t face, size_t slot, std::u16string_view units) {
        uint64_t h = (face * 0x9E3779B97F4A7C15ull) ^ slot;
        for (char16_t c : units) h = (h ^ c) * 0x100000001B3ull;
        if (!m_pieces) m_pieces = std::make_unique<Piece[]>(SIZE);
        return m_pieces[(h ^ (h >> 29)) & (SIZE - 1)];
    }

private:
    std::unique_ptr<Piece[]> m_pieces;
};

// Shapes [start, end) of the text on its own, with what guessing gives for the whole text it is part of:
// every piece is shaped by the same plan.
const hb_glyph_info_t* shape_alone(hb_buffer_t* buffer, std::u16string_view text, uint32_t start,
                                   uint32_t end, const Face& face, hb_script_t script, hb_shape_plan_t* plan,
                                   const hb_glyph_position_t** positions, unsigned* count) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data() + start), int(end - start), 0,
                        int(end - start));
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, script);
    hb_buffer_set_language(buffer, hb_language_get_default());
    hb_shape_plan_execute(plan, face.hb_font(), buffer, nullptr, 0);
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, count);
    *positions = hb_buffer_get_glyph_positions(buffer, count);
    return info;
}

// Whether a glyph may be moved by mark attachment, or skipped as a mark while it looks for its base.
bool may_attach(const Face::Splits& splits, hb_face_t* face, hb_codepoint_t glyph) {
    return hb_set_has(splits.marks.get(), glyph) ||
           hb_ot_layout_get_glyph_class(face, glyph) == HB_OT_LAYOUT_GLYPH_CLASS_MARK;
}

// Shapes the range piece by piece; false, with `out` as it was, when a piece after the first starts with
// a glyph mark attachment may join to the piece before it.
bool shape_pieces_into(std::vector<ShapedGlyph>& out, std::u16string_view text, uint32_t start, uint32_t end,
                       const Face& face, double size, hb_script_t script, size_t slot,
                       const Face::Splits& splits) {
    thread_local Pieces pieces;
    hb_buffer_t* buffer = thread_buffer();
    hb_face_t* hb_face = hb_font_get_face(face.hb_font());
    const double scale = size / face.units_per_em();
    const size_t base = out.size();
    // Mostly a glyph per unit.
    make_room(out, end - start);
    for (uint32_t from = start; from < end;) {
        uint32_t to = from;
        while (to < end && !splits.ends_piece(text[to])) ++to;
        if (to < end) ++to;
        const std::u16string_view units = text.substr(from, to - from);
        Piece* entry = units.size() <= Piece::UNITS ? &pieces.entry(face.serial(), slot, units) : nullptr;
        const bool known = entry && entry->face == face.serial() && entry->slot == slot &&
                           entry->length == units.size() &&
                           std::equal(units.begin(), units.end(), entry->units);
        bool leading_mark = false;
        if (!known) {
            const hb_glyph_position_t* pos = nullptr;
            unsigned count = 0;
            const hb_glyph_info_t* info =
                shape_alone(buffer, text, from, to, face, script, splits.plan.get(), &pos, &count);
            leading_mark = count > 0 && may_attach(splits, hb_face, info[0].codepoint);
            make_room(out, count);
            for (unsigned i = 0; i < count; ++i)
                out.push_back({info[i].codepoint, from + info[i].cluster, pos[i].x_advance * scale,
                               pos[i].x_offset * scale, pos[i].y_offset * scale});
            if (entry && count <= Piece::UNITS) {
                entry->face = face.serial();
                entry->slot = uint8_t(slot);
                entry->length = uint8_t(units.size());
                entry->count = uint8_t(count);
                entry->leading_mark = leading_mark;
                std::copy(units.begin(), units.end(), entry->units);
                for (unsigned i = 0; i < count; ++i)
                    entry->glyphs[i] = {info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset,
                                        uint8_t(info[i].cluster)};
            }
        } else {
            leading_mark = entry->leading_mark;
            make_room(out, entry->count);
            for (unsigned i = 0; i < entry->count; ++i) {
                const Piece::Glyph& g = entry->glyphs[i];
                out.push_back(
                    {g.glyph, from + g.cluster, g.advance * scale, g.x_offset * scale, g.y_offset * scale});
            }
        }
        if (leading_mark && from > start) {
            out.resize(base);
            return false;
        }
        from = to;
    }
    return true;
}

}  // namespace

const Face::Splits* shaping_splits(const Face& face, uint32_t script) {
    const std::optional<size_t> slot = script_slot(hb_script_t(script));
    return slot ? &face.splits(*slot, find_splits) : nullptr;
}

std::vector<ShapedGlyph> shape(std::u16string_view text, uint32_t start, uint32_t end, const Face& face,
                               double size, std::span<const Feature> features, bool rtl) {
    std::vector<ShapedGlyph> out;
    shape_into(out, text, start, end, face, size, features, rtl);
    return out;
}

void shape_into(std::vector<ShapedGlyph>& out, std::u16string_view text, uint32_t start, uint32_t end,
                const Face& face, double size, std::span<const Feature> features, bool rtl) {
    if (start >= end) return;
    const std::u16string_view range = text.substr(start, end - start);
    if (!rtl && features.empty() && std::all_of(range.begin(), range.end(), plain_unit)) {
        const hb_script_t script = guessed_script(range);
        if (const std::optional<size_t> slot = script_slot(script)) {
            const Face::Splits& splits = face.splits(*slot, find_splits);
            if (splits.usable && shape_pieces_into(out, text, start, end, face, size, script, *slot, splits))
                return;
        }
    }
    shape_whole_into(out, text, start, end, face, size, features, rtl);
}

void shape_whole_into(std::vector<ShapedGlyph>& out, std::u16string_view text, uint32_t start, uint32_t end,
                      const Face& face, double size, std::span<const Feature> features, bool rtl) {
    if (start >= end) return;
    hb_buffer_t* buffer = thread_buffer();
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), start,
                        int(end - start));
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    run_shaper(buffer, face, features);

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const double scale = size / face.units_per_em();
    make_room(out, count);
    const size_t base = out.size();
    out.resize(base + count);
    ShapedGlyph* glyph = out.data() + base;
    for (unsigned i = 0; i < count; ++i) {
        glyph[i] = {info[i].codepoint, info[i].cluster, pos[i].x_advance * scale, pos[i].x_offset * scale,
                    pos[i].y_offset * scale};
    }
}

}  // namespace kiv_host::text
