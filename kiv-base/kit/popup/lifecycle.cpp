#include "kiv-base/kit/popup/lifecycle.h"

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"

#include <cstdint>
#include <memory>

namespace kiv_base::popup {

namespace reactive = kiv_core::element::reactive;

void flips(std::function<bool()> open_fn, std::function<void()> rise, std::function<void()> fall) {
    const reactive::Stored<bool> previous = reactive::stored(false);
    reactive::create_effect([previous, open_fn = std::move(open_fn), rise = std::move(rise), fall = std::move(fall)] {
        const bool now = open_fn();
        const bool was = previous.replace(now);
        if (!was && now) reactive::untracked([&] { rise(); });
        if (was && !now) reactive::untracked([&] { fall(); });
    });
}

void lifecycle(std::function<bool()> open_fn, std::function<void()> on_open, std::function<void()> on_close) {
    const reactive::Stored<uint64_t> generation = reactive::stored<uint64_t>(0);
    const reactive::Stored<bool> opened = reactive::stored(false);
    auto shared_open = std::make_shared<const std::function<void()>>(std::move(on_open));
    auto rise = [generation, opened, shared_open] {
        const uint64_t g = generation.with([](uint64_t& n) { return ++n; });
        // The owner hears of the opening after the events emitted before it.
        kiv_core::element::ambient::after_answer([generation, opened, shared_open, g] {
            if (generation.get() != g) return;
            opened.replace(true);
            reactive::untracked([&] { (*shared_open)(); });
        });
    };
    auto fall = [generation, opened, on_close = std::move(on_close)] {
        generation.with([](uint64_t& n) { ++n; });
        if (opened.replace(false)) reactive::untracked([&] { on_close(); });
    };
    flips(std::move(open_fn), std::move(rise), std::move(fall));
}

}  // namespace kiv_base::popup
