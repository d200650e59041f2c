#include "kiv-core/navigation/stack.h"

#include "kiv-core/ops/payload.h"
#include "kiv-core/scroll/physics.h"

#include <algorithm>

namespace kiv_core::navigation {

namespace {

bool has(const std::vector<uint32_t>& list, uint32_t id) { return std::find(list.begin(), list.end(), id) != list.end(); }

}  // namespace

std::optional<uint32_t> Stack::pop() {
    if (entries.size() < 2) return std::nullopt;
    const uint32_t top = entries.back();
    entries.pop_back();
    popped.push_back(top);
    return top;
}

std::vector<uint32_t> Stack::reconcile(const std::vector<uint32_t>& declared) {
    std::vector<uint32_t> previous = std::move(entries);
    std::erase_if(popped, [&](uint32_t id) { return !has(declared, id); });
    entries.clear();
    for (uint32_t id : declared)
        if (!has(popped, id)) entries.push_back(id);
    return previous;
}

Reported::Change Reported::update(float w, float h, const Insets& in) {
    if (!(w > 0)) return Change::Unchanged;
    if (any && in == insets && w == width && h == height) return Change::Unchanged;
    const bool insets_changed = !any || in != insets;
    any = true;
    width = w, height = h, insets = in;
    return insets_changed ? Change::InsetsChanged : Change::SizeChanged;
}

ops::EventPayload insets_payload(const Insets& in) {
    ops::payload::Fields f;
    f.fields = {{"top", ops::PayloadValue::number(in[0])},
                {"right", ops::PayloadValue::number(in[1])},
                {"bottom", ops::PayloadValue::number(in[2])},
                {"left", ops::PayloadValue::number(in[3])}};
    return ops::EventPayload(f);
}

double ease(double t) { return scroll::ease_out(t); }

}  // namespace kiv_core::navigation
