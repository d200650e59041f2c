// The ambient layer names the shell model's desktop types unqualified, so it comes before this
// module's own desktop namespace.
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"

#include "kiv-core/element/desktop/window.h"

#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/fatal.h"
#include "kiv-core/ops/payload.h"

#include <string>

namespace kiv_core::element::desktop {

namespace {

using ops::EventKind;
using ops::EventPayload;

bool has_desktop_windows() {
    switch (ambient::os()) {
    case platform::OsKind::Macos:
    case platform::OsKind::Windows:
    case platform::OsKind::Linux: return true;
    default: return false;
    }
}

// Whether a caller's handle has its element reference and all four signals alive.
bool complete(const WindowRef& ref) {
    return ref.element.handle().live() && ref.state.handle().live() && ref.insets.handle().live() &&
           ref.close_request.handle().live() && ref.attributes.handle().live();
}

// What the platform reports about a shown window, delivered to its signals and callbacks.
void on_window_event(const WindowRef& ref, const Window& window, const ops::WindowEvent& event) {
    std::visit(
        [&](const auto& change) {
            using T = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<T, kiv_core::desktop::window_state::WindowState>) {
                ref.state.try_set(change);
            } else if constexpr (std::is_same_v<T, geometry::Edges<geometry::Points>>) {
                ref.insets.try_set(change);
            } else if constexpr (std::is_same_v<T, CloseReason>) {
                if (window.on_close_request) (*window.on_close_request)(change);
                // A counter, so that a request repeating the last reason still notifies.
                if (auto previous = ref.close_request.try_get())
                    ref.close_request.try_set({previous->first + 1, change});
            } else {
                (*ref.close)(change);
            }
        },
        event.change);
}

// The window's options as the modal node carries them: the options, the modifiers, then each
// attribute source and the run-time attributes merged over them in order.
WindowOptions current_options(const Window& window, const WindowRef& ref) {
    WindowOptions options = window.options;
    for (const AttributesModifier& modify : window.modifiers) (*modify)(options.attributes);
    for (const reactive::Reactive<WindowAttributes>& source : window.attributes)
        options.attributes.merge(source.get());
    options.attributes.merge(ref.attributes.get());
    return options;
}

// One showing of the window, built under the branch's fresh owner.
flow::Elements show(const Window& window, reactive::Signal<bool> closed) {
    WindowRef ref;
    if (window.window_ref && complete(*window.window_ref)) {
        ref = *window.window_ref;
    } else {
        ref = fresh_window_ref();
        ref.element = ambient::element_ref();
    }
    // Every showing starts without run-time attribute changes.
    reactive::untracked([&] { ref.attributes.set(WindowAttributes{}); });

    auto on_close = window.on_close;
    ref.close = std::make_shared<const std::function<void(WindowCloseCause)>>(
        [closed, on_close](WindowCloseCause cause) {
            closed.set(true);
            if (on_close) (*on_close)(cause);
        });
    ref.id = SharedString(window.options.id);
    ref = register_live_window(std::move(ref));

    ElNode modal = host::modal();
    if (auto target = ref.element.target()) modal.attrs.mut().target = *target;

    auto described = std::make_shared<const Window>(window);
    auto getter = std::make_shared<std::function<WindowOptions()>>(
        [described, ref] { return current_options(*described, ref); });
    modal.bind_attr<WindowOptions>(std::move(getter), [](builder::Attrs& attrs, WindowOptions options) {
        attrs.window = std::make_shared<const WindowOptions>(std::move(options));
    });

    modal.listeners.emplace_back(
        EventKind::Window, builder::Listener<EventPayload>::of_event([described, ref](const EventPayload& p) {
            if (auto w = p.get_if<ops::payload::Window>()) on_window_event(ref, *described, w->event);
        }));
    auto close = ref.close;
    modal.listeners.emplace_back(EventKind::Dismiss, builder::Listener<EventPayload>::without_event([close] {
                                     (*close)(WindowCloseCause::ClosePress);
                                 }));

    if (window.children) {
        for (AnyElement& child : (*window.children)()) modal.children.push_back(std::move(child));
    }
    flow::Elements out;
    out.push_back(std::move(modal));
    return out;
}

}  // namespace

WindowRef fresh_window_ref() {
    WindowRef ref;
    ref.state = reactive::signal(std::optional<kiv_core::desktop::window_state::WindowState>());
    ref.insets = reactive::signal(geometry::Edges<geometry::Points>{});
    ref.close_request = reactive::signal(std::pair<uint64_t, CloseReason>{0, CloseReason::CloseButton});
    ref.attributes = reactive::signal(WindowAttributes{});
    return ref;
}

ElNode Window::into_element() const {
    if (!has_desktop_windows())
        return flow::If{reactive::Reactive<bool>(false), flow::render_fn([] { return flow::Elements{}; }),
                        nullptr}
            .into_element();

    reactive::Signal<bool> closed = reactive::signal(false);
    std::optional<reactive::Reactive<bool>> open = this->open;
    auto condition = std::make_shared<std::function<bool()>>([open, closed] {
        const bool is_open = open ? open->get() : true;
        if (is_open) return !closed.get();
        // Closing by the user lasts until `open` turns false; then the next opening shows it again.
        reactive::untracked([&] { closed.set(false); });
        return false;
    });
    auto window = std::make_shared<const Window>(*this);
    return flow::If{reactive::Reactive<bool>(std::move(condition)),
                    flow::render_fn([window, closed] { return show(*window, closed); }), nullptr}
        .into_element();
}

ElNode OpenedWindowsHost::view(Props&, uint32_t) {
    reactive::Signal<OpenedWindows> opened = ambient::global<OpenedWindows>();
    auto items =
        std::make_shared<std::function<std::vector<Opened>()>>([opened] { return opened.get().list; });
    return flow::each<Opened, std::string>(
        reactive::Reactive<std::vector<Opened>>(std::move(items)), [](const Opened& o) { return o.id.str(); },
        [](reactive::ReadSignal<Opened> row, reactive::ReadSignal<size_t>) -> flow::Elements {
            Opened record = reactive::untracked([&] { return row.get(); });
            reactive::Owner owner = record.owner;
            reactive::cleanup_boxed([owner] { owner.dispose(); });
            if (!record.window || !*record.window) return {};
            // The copy starts without the reactive attribute entries of the record's description.
            Window copy = **record.window;
            copy.attributes.clear();
            flow::Elements out;
            out.push_back(copy.into_element());
            return out;
        });
}

quit::QuitSubscription add_quit_listener(quit::Listener listener) {
    const SharedRegistry<quit::QuitListeners>& registry = ambient::registries().quit;
    uint64_t id = 0;
    {
        auto listeners = registry->borrow();
        id = listeners->add(std::move(listener));
    }
    return quit::QuitSubscription(registry, id);
}

}  // namespace kiv_core::element::desktop
