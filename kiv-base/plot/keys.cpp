#include "kiv-base/plot/keys.h"

#include <algorithm>

namespace kiv_base::plot::keys {

namespace {

std::optional<size_t> plot_keys_lowest(size_t count, const std::function<bool(size_t)>& usable) {
    for (size_t i = 0; i < count; ++i)
        if (usable(i)) return i;
    return std::nullopt;
}

std::optional<size_t> plot_keys_highest(size_t count, const std::function<bool(size_t)>& usable) {
    for (size_t i = count; i-- > 0;)
        if (usable(i)) return i;
    return std::nullopt;
}

}  // namespace

std::optional<size_t> step(size_t count, const std::function<bool(size_t)>& usable,
                           std::optional<size_t> current, Step step) {
    const auto stays = [&](size_t c) { return c < count && usable(c); };
    switch (step) {
    case Step::First: return plot_keys_lowest(count, usable);
    case Step::Last: return plot_keys_highest(count, usable);
    case Step::Prev: {
        if (!current) return plot_keys_highest(count, usable);
        for (size_t i = std::min(*current, count); i-- > 0;)
            if (usable(i)) return i;
        if (stays(*current)) return current;
        return plot_keys_lowest(count, usable);
    }
    case Step::Next: {
        if (!current) return plot_keys_lowest(count, usable);
        for (size_t i = *current + 1; i < count; ++i)
            if (usable(i)) return i;
        if (stays(*current)) return current;
        return plot_keys_highest(count, usable);
    }
    case Step::Up:
    case Step::Down:
        if (current && stays(*current)) return current;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kiv_base::plot::keys
