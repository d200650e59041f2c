#include "kiv-base/kit/popup/presence.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"

#include <algorithm>
#include <memory>

namespace kiv_base::popup {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
using kiv_core::time::Duration;

namespace {

constexpr Duration ENTRY_LIMIT = Duration::from_millis(50);
constexpr Duration EXIT_LIMIT = Duration::from_secs(2);

bool present(const std::optional<SharedString>& look) { return look.has_value(); }
bool present(const Style& look) { return !(look == Style{}); }

void end_entry(const PopupPresence& p, uint64_t g) {
    if (p.generation.get() == g && p.status.get_untracked() == Status::Starting) p.status.set(Status::Steady);
}

void end_exit(const PopupPresence& p, uint64_t g) {
    if (p.generation.get() != g || p.status.get_untracked() != Status::Ending) return;
    p.mounted.set(false);
    p.status.set(Status::Steady);
}

void schedule_entry(const PopupPresence& p, uint64_t g) {
    ambient::request_animation_frame([p, g](ambient::Instant) { end_entry(p, g); });
    ambient::set_timeout(ENTRY_LIMIT, [p, g] { end_entry(p, g); });
}

// Waits for the element's transition time (at most the limit), then ends the exit.
ambient::Async<ambient::Unit> wait_out(PopupPresence p, uint64_t g) {
    const Duration time = co_await p.element_ref.transition_time();
    if (time > Duration{}) co_await ambient::timer(std::min(time, EXIT_LIMIT));
    end_exit(p, g);
    co_return;
}

uint64_t next_generation(const PopupPresence& p) {
    return p.generation.with([](uint64_t& g) { return ++g; });
}

void join(std::string& out, std::string_view part) {
    if (part.empty()) return;
    if (!out.empty()) out += ' ';
    out += part;
}

}  // namespace

PopupPresence PopupPresence::make(std::function<bool()> open_fn, StateLooks looks) {
    PopupPresence p{Signal<bool>::new_(false), Signal<Status>::new_(Status::Steady), ambient::element_ref(),
                    reactive::stored<uint64_t>(0), std::move(looks)};
    auto open = reactive::computed([open_fn = std::move(open_fn)] { return open_fn(); });
    reactive::create_effect([p, open] {
        const bool now = open.get();
        reactive::untracked([&] { p.follow(now); });
    });
    return p;
}

void PopupPresence::follow(bool open) const {
    const Status now = status.get_untracked();
    const bool shown = mounted.get_untracked();
    if (open) {
        if (shown) {
            // Reopened while closing: the element stays, and its pending removal finds nothing to do.
            if (now == Status::Ending) {
                next_generation(*this);
                status.set(Status::Steady);
            }
            return;
        }
        const uint64_t g = next_generation(*this);
        if (ambient::reduce_motion()) {
            status.set(Status::Steady);
            mounted.set(true);
            return;
        }
        const bool entry = present(looks.starting_class.get_untracked()) || present(looks.starting_style.get_untracked());
        status.set(entry ? Status::Starting : Status::Steady);
        mounted.set(true);
        if (entry) schedule_entry(*this, g);
        return;
    }
    if (now == Status::Ending || !shown) return;
    const uint64_t g = next_generation(*this);
    if (ambient::reduce_motion() ||
        (!present(looks.ending_class.get_untracked()) && !present(looks.ending_style.get_untracked()))) {
        mounted.set(false);
        status.set(Status::Steady);
        return;
    }
    status.set(Status::Ending);
    ambient::spawn<ambient::Unit>(wait_out(*this, g));
    const PopupPresence p = *this;
    ambient::set_timeout(EXIT_LIMIT, [p, g] { end_exit(p, g); });
}

std::optional<SharedString> PopupPresence::class_list() const {
    std::optional<SharedString> base;
    if (looks.class_list) base = looks.class_list->get();
    std::string addition;
    switch (status.get()) {
        case Status::Steady:
            return base;
        case Status::Starting: {
            const auto starting = looks.starting_class.get();
            if (!starting) return base;
            addition = important(starting->view());
            break;
        }
        case Status::Ending: {
            // A closing popup never takes pointer input.
            if (const auto ending = looks.ending_class.get()) addition = important(ending->view());
            join(addition, "pointer-events-none!");
            break;
        }
    }
    std::string out = base ? std::string(base->view()) : std::string();
    join(out, addition);
    return SharedString(out);
}

Style PopupPresence::style() const {
    Style base = looks.style ? looks.style->get() : Style{};
    switch (status.get()) {
        case Status::Steady:
            return base;
        case Status::Starting:
            return Style::then(base, looks.starting_style.get());
        case Status::Ending:
            return Style::then(base, looks.ending_style.get());
    }
    return base;
}

void PopupPresence::focus_back_on_close(const PopupPresence& presence, std::function<bool()> open_fn,
                                        std::function<void()> restore) {
    const Stored<bool> inside = reactive::stored(false);
    const ElementRef ref = presence.element_ref;
    // Focus is watched while the popup is mounted: a closed popup has no element to hold it, and a
    // watch of none would be asked for its element at every focus pass. A popup just mounted does
    // not hold focus yet.
    reactive::create_effect([mounted = presence.mounted, ref, inside] {
        if (!mounted.get()) return;
        inside.replace(false);
        ambient::watch_focus([ref] { return ref.node(); }, [inside](bool in) { inside.replace(in); });
    });
    const Stored<bool> was_open = reactive::stored(false);
    reactive::create_effect([inside, was_open, open_fn = std::move(open_fn), restore = std::move(restore)] {
        const bool now = open_fn();
        const bool was = was_open.replace(now);
        if (was && !now && inside.get()) reactive::untracked([&] { restore(); });
    });
}

std::string important(std::string_view list) {
    std::string out;
    size_t i = 0;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < list.size()) {
        while (i < list.size() && space(list[i])) ++i;
        const size_t start = i;
        while (i < list.size() && !space(list[i])) ++i;
        if (start == i) break;
        const std::string_view cls = list.substr(start, i - start);
        const size_t colon = cls.rfind(':');
        const std::string_view last = colon == std::string_view::npos ? cls : cls.substr(colon + 1);
        const bool marked = cls.back() == '!' || (!last.empty() && last.front() == '!');
        if (!out.empty()) out += ' ';
        out += cls;
        if (!marked) out += '!';
    }
    return out;
}

}  // namespace kiv_base::popup
