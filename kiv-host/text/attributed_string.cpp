#include "kiv-host/text/attributed_string.h"

#include <algorithm>

namespace kiv_host::text {

AttributesRef AttributedString::attributes_at(uint32_t index) const {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), index,
                               [](uint32_t i, const AttributeRange& r) { return i < r.end; });
    if (it == ranges.end() || it->start > index) return nullptr;
    return it->attributes;
}

void AttributedString::set(uint32_t start, uint32_t end, AttributesRef attributes) {
    end = std::min<uint32_t>(end, uint32_t(text.size()));
    if (start >= end) return;
    std::vector<AttributeRange> out;
    out.reserve(ranges.size() + 2);
    bool placed = false;
    for (const AttributeRange& r : ranges) {
        if (r.end <= start || r.start >= end) {
            if (!placed && r.start >= end) {
                out.push_back({start, end, attributes});
                placed = true;
            }
            out.push_back(r);
            continue;
        }
        if (r.start < start) out.push_back({r.start, start, r.attributes});
        if (!placed) {
            out.push_back({start, end, attributes});
            placed = true;
        }
        if (r.end > end) out.push_back({end, r.end, r.attributes});
    }
    if (!placed) out.push_back({start, end, attributes});
    ranges = std::move(out);
}

}  // namespace kiv_host::text
