#include "kiv-host/text/attributed_string.h"

#include <algorithm>
#include <iterator>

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
    // Only the ranges that overlap [start, end) change: they are found by bisection and replaced in
    // place, so setting many short ranges one after another stays cheap.
    auto first = std::upper_bound(ranges.begin(), ranges.end(), start,
                                  [](uint32_t i, const AttributeRange& r) { return i < r.end; });
    auto last = std::lower_bound(first, ranges.end(), end,
                                 [](const AttributeRange& r, uint32_t e) { return r.start < e; });
    AttributeRange pieces[3];
    size_t count = 0;
    if (first != last && first->start < start) pieces[count++] = {first->start, start, first->attributes};
    pieces[count++] = {start, end, std::move(attributes)};
    if (first != last && std::prev(last)->end > end)
        pieces[count++] = {end, std::prev(last)->end, std::prev(last)->attributes};
    size_t at = size_t(first - ranges.begin());
    size_t replaced = size_t(last - first);
    for (size_t k = 0; k < std::min(count, replaced); ++k) ranges[at + k] = std::move(pieces[k]);
    if (count > replaced) {
        ranges.insert(ranges.begin() + ptrdiff_t(at + replaced), std::make_move_iterator(pieces + replaced),
                      std::make_move_iterator(pieces + count));
    } else if (count < replaced) {
        ranges.erase(ranges.begin() + ptrdiff_t(at + count), ranges.begin() + ptrdiff_t(at + replaced));
    }
}

}  // namespace kiv_host::text
