#include "kiv-host/text/shaper.h"

#include <hb.h>

#include <algorithm>

namespace kiv_host::text {

std::vector<ShapedGlyph> shape(std::u16string_view text, uint32_t start, uint32_t end, const Face& face,
                               double size, std::span<const Feature> features, bool rtl) {
    std::vector<ShapedGlyph> out;
    shape_into(out, text, start, end, face, size, features, rtl);
    return out;
}

void shape_into(std::vector<ShapedGlyph>& out, std::u16string_view text, uint32_t start, uint32_t end,
                const Face& face, double size, std::span<const Feature> features, bool rtl) {
    if (start >= end) return;
    // One buffer per thread, reused: shaping is on the hot path of every measurement.
    struct Buffer {
        hb_buffer_t* buffer = hb_buffer_create();
        ~Buffer() { hb_buffer_destroy(buffer); }
    };
    thread_local Buffer reused;
    hb_buffer_t* buffer = reused.buffer;
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), start,
                        int(end - start));
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);

    // A font turns on a handful of features at most: they are passed from the stack, not the heap.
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

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const double scale = size / face.units_per_em();
    // A text shaped piece by piece appends to one vector: it grows by doubling, so that pieces with more
    // glyphs than were reserved for cost no more than one copy of the whole in all.
    const size_t base = out.size();
    if (out.capacity() < base + count) out.reserve(std::max(base + count, 2 * out.capacity()));
    out.resize(base + count);
    ShapedGlyph* glyph = out.data() + base;
    for (unsigned i = 0; i < count; ++i) {
        glyph[i] = {info[i].codepoint, info[i].cluster, pos[i].x_advance * scale, pos[i].x_offset * scale,
                    pos[i].y_offset * scale};
    }
}

}  // namespace kiv_host::text
