#include "kiv-base/plot/marks/bar_layout.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kiv_base::plot::bar {

namespace {

constexpr double BAR_NONE = std::numeric_limits<double>::quiet_NaN();

bool bar_same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T, class Eq>
bool bar_same_arrays(const Shared<T>& a, const Shared<T>& b, Eq eq) {
    if (a == b) return true;
    const size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
    if (na != nb) return false;
    for (size_t i = 0; i < na; ++i)
        if (!eq((*a)[i], (*b)[i])) return false;
    return true;
}

struct BarSlotKey {
    ValueScale scale;
    SharedString stack;
};

struct BarPile {
    BarSlotKey key;
    std::optional<double> base;
    std::vector<double> running;
    std::vector<double> floor;
};

}  // namespace

std::optional<scale::Domain> BarPlace::extent() const {
    scale::Extent fold;
    if (spans)
        for (const auto& [from, to] : *spans) {
            fold.add(from);
            fold.add(to);
        }
    if (bases) fold.add(*bases);
    if (base) fold.add(*base);
    return fold.result();
}

bool BarPlace::operator==(const BarPlace& o) const {
    if (id != o.id || slot != o.slot || base.has_value() != o.base.has_value()) return false;
    if (base && !bar_same_bits(*base, *o.base)) return false;
    return bar_same_arrays(spans, o.spans,
                           [](const auto& x, const auto& y) {
                               return bar_same_bits(x.first, y.first) && bar_same_bits(x.second, y.second);
                           }) &&
           bar_same_arrays(bases, o.bases, bar_same_bits);
}

BarLayout lay_out(std::span<const BarRead> entries) {
    BarLayout out;
    out.places.reserve(entries.size());
    std::vector<std::optional<BarSlotKey>> slots;
    std::vector<BarPile> piles;
    for (const BarRead& e : entries) {
        const size_t n = e.values ? e.values->size() : 0;
        std::vector<double> row_bases(n);
        for (size_t i = 0; i < n; ++i) {
            if (e.base)
                row_bases[i] = *e.base;
            else if (e.bases && i < e.bases->size())
                row_bases[i] = (*e.bases)[i];
            else
                row_bases[i] = BAR_NONE;
        }
        std::vector<std::pair<double, double>> spans(n, {BAR_NONE, BAR_NONE});
        BarPlace place;
        place.id = e.id;
        if (!e.stack) {
            place.slot = slots.size();
            slots.emplace_back();
            for (size_t i = 0; i < n; ++i) {
                const double v = (*e.values)[i];
                if (std::isfinite(row_bases[i]) && std::isfinite(v)) spans[i] = {row_bases[i], v};
            }
            place.base = e.base;
            place.bases = share(std::move(row_bases));
        } else {
            const auto same = [&](const BarSlotKey& k) { return k.scale == e.scale && k.stack == *e.stack; };
            size_t slot = 0;
            while (slot < slots.size() && !(slots[slot] && same(*slots[slot]))) ++slot;
            if (slot == slots.size()) slots.push_back(BarSlotKey{e.scale, *e.stack});
            place.slot = slot;
            BarPile* pile = nullptr;
            for (BarPile& p : piles)
                if (same(p.key)) pile = &p;
            if (!pile) {
                piles.push_back(BarPile{BarSlotKey{e.scale, *e.stack}, e.base, row_bases, row_bases});
                pile = &piles.back();
            }
            if (pile->running.size() < n) {
                const double fill = pile->base.value_or(BAR_NONE);
                pile->running.resize(n, fill);
                pile->floor.resize(n, fill);
            }
            for (size_t i = 0; i < n; ++i) {
                const double v = (*e.values)[i];
                double& top = pile->running[i];
                if (std::isfinite(v) && std::isfinite(top)) {
                    spans[i] = {top, top + v};
                    top += v;
                }
            }
            place.base = pile->base;
            place.bases = share(
                std::vector<double>(pile->floor.begin(), pile->floor.begin() + static_cast<ptrdiff_t>(n)));
        }
        place.spans = share(std::move(spans));
        out.places.push_back(std::move(place));
    }
    out.slots = slots.size();
    return out;
}

kiv_core::element::reactive::Memo<std::shared_ptr<const BarLayout>> layout(
    kiv_core::element::reactive::Signal<std::vector<BarEntry>> entries) {
    return kiv_core::element::reactive::computed([entries] {
        std::vector<BarRead> reads;
        for (const BarEntry& e : entries.get()) {
            // An entry whose handles are gone reads as one without values.
            BarRead r;
            r.id = e.id;
            if (e.values.handle().live()) r.values = e.values.get();
            if (e.bases.handle().live()) r.bases = e.bases.get();
            if (e.stack.handle().live()) r.stack = e.stack.get();
            if (e.scale.handle().live()) r.scale = e.scale.get();
            if (e.base.handle().live()) r.base = e.base.get();
            reads.push_back(std::move(r));
        }
        return std::make_shared<const BarLayout>(lay_out(reads));
    });
}

}  // namespace kiv_base::plot::bar
