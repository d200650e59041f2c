#include "kiv-base/kit/popup/open_state.h"

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"

#include <array>

namespace kiv_base::popup {

namespace reactive = kiv_core::element::reactive;

namespace {

constexpr std::array<std::string_view, REASON_COUNT> NAMES = {
    "triggerPress", "pressOutside", "backdropPress", "swipe",       "cancel",     "select",
    "hover",        "focus",        "longPress",     "contextMenu", "inputChange",
};

}  // namespace

std::string_view reason_name(OpenChangeReason reason) { return NAMES.at(static_cast<uint8_t>(reason)); }

kiv_core::element::js::Result<kiv_core::element::js::JsOwned> reason_to_js(
    OpenChangeReason reason, const kiv_core::element::js::JsHost& host) {
    auto made = host.new_string(reason_name(reason));
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

OpenState OpenState::make(Prop<std::optional<bool>> open, Prop<bool> default_open) {
    const bool initial = default_open.get_untracked();
    return OpenState{Owner::current(), Controlled<bool>::make(std::move(open), initial),
                     reactive::stored<std::optional<bool>>(std::nullopt)};
}

bool OpenState::get() const { return flag.get(); }

bool OpenState::get_untracked() const { return flag.get_untracked(); }

void OpenState::request(bool wanted, kiv_core::reactive::FunctionRef<void()> announce) const {
    bool current = false;
    if (const auto waiting = pending.get())
        current = *waiting;
    else
        current = get_untracked();
    if (current == wanted) return;
    announce();
    if (flag.controlled()) {
        pending.replace(wanted);
        // Once the host has taken the events, the component compares with the prop again.
        const Stored<std::optional<bool>> cell = pending;
        owner.scope([&] {
            kiv_core::element::ambient::after_answer([cell] { cell.try_with([](std::optional<bool>& v) { v.reset(); }); });
        });
    } else {
        flag.own.set(wanted);
    }
}

}  // namespace kiv_base::popup
