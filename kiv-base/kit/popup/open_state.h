#pragma once
// The open flag of a popup component. The owner either controls it through the component's `open`
// prop (a value) or leaves it to the component (no value, the flag is the component's own). Every
// change the component wants goes through `request`, which announces it to the owner first and
// applies it only when the flag is the component's own; while a controlled request waits for the
// owner's answer, repeats of it are dropped.

#include "kiv-base/kit/popup/reason.h"
#include "kiv-base/lib/controlled.h"

#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/reactive/function.h"

#include <optional>

namespace kiv_base::popup {

using kiv_base::Controlled;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Owner;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;

// Plain handles, copied freely; everything belongs to the owner current when the state was made.
struct OpenState {
    Owner owner;
    // The `open` prop over the component's own flag.
    Controlled<bool> flag;
    // The value asked for while controlled and not yet answered; none when nothing waits.
    Stored<std::optional<bool>> pending;

    // Made while the component's view is built; `default_open` is read once, untracked.
    static OpenState make(Prop<std::optional<bool>> open, Prop<bool> default_open);

    // The flag in effect: `open` when it holds a value, else the component's own. Tracked.
    bool get() const;
    bool get_untracked() const;
    // Asks for `wanted`: nothing happens when it is already what is in effect (or what waits for an
    // answer); otherwise `announce` tells the owner, and then the flag changes when it is the
    // component's own, or the request waits for the host's answer when the owner controls it.
    void request(bool wanted, kiv_core::reactive::FunctionRef<void()> announce) const;
};

}  // namespace kiv_base::popup
