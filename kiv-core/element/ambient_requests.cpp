#include "kiv-core/element/ambient_requests.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/services.h"
#include "kiv-core/log/quote.h"

#include <fmt/format.h>

namespace kiv_core::element::ambient {

namespace {
// Makes the answer cell, queues the action holding the other handle, gives the cell to await.
template <typename A, typename T, typename... Args>
Answer<T> request(Args&&... args) {
    Answer<T> answer;
    act(Action::of(A{std::forward<Args>(args)..., answer}));
    return answer;
}

// Runs a handed-over callback under the owner captured when it was registered.
template <typename F>
auto under(reactive::Owner owner, F f) {
    return [owner, f = std::move(f)](auto&&... args) mutable {
        return reactive::with_owner(owner.graph_id(), [&] { return f(std::forward<decltype(args)>(args)...); });
    };
}

template <typename T>
std::weak_ptr<RegistryCell<T>> weak(const SharedRegistry<T>& r) {
    return r;
}
}  // namespace

Registries& registries() { return *executor()->registry<Registries>(); }

void act(Action action) { executor()->act(std::move(action)); }

Answer<std::string> clipboard_string() { return request<action::ClipboardString, std::string>(); }
Answer<std::vector<std::string>> clipboard_files() {
    return request<action::ClipboardFiles, std::vector<std::string>>();
}
Answer<bool> clipboard_has_string() { return request<action::ClipboardHasString, bool>(); }
Answer<bool> clipboard_has_image() { return request<action::ClipboardHasImage, bool>(); }
Answer<tl::expected<std::optional<ClipboardImage>, size_t>> clipboard_checked_image() {
    return request<action::ClipboardCheckedImage, tl::expected<std::optional<ClipboardImage>, size_t>>();
}
Answer<bool> show_notification(notifications::Notification notification) {
    return request<action::ShowNotification, bool>(std::move(notification));
}
Answer<notifications::NotificationPermission> notification_permission() {
    return request<action::NotificationPermission, notifications::NotificationPermission>();
}
Answer<notifications::NotificationPermission> request_notification_permission() {
    return request<action::RequestNotificationPermission, notifications::NotificationPermission>();
}
Answer<Superseded<std::string>> next_notification_press() {
    return request<action::NextNotificationPress, Superseded<std::string>>();
}
Answer<bool> speech_available() { return request<action::SpeechAvailable, bool>(); }
Answer<std::optional<color::Hsla>> pick_screen_color() {
    return request<action::PickScreenColor, std::optional<color::Hsla>>();
}
Answer<int32_t> dialog(ops::Dialog d) { return request<action::Dialog, int32_t>(std::move(d)); }

Answer<bool> open_url(std::string url) {
    auto [answer, a] = services::open_url(std::move(url));
    act(std::move(a));
    return answer;
}

Answer<bool> web_view_available() { return request<action::WebViewAvailable, bool>(); }
Answer<bool> web_input_available() { return request<action::WebInputAvailable, bool>(); }
Answer<bool> web_evaluate_available() { return request<action::WebEvaluateAvailable, bool>(); }
Answer<Instant> next_frame() { return request<action::NextFrame, Instant>(); }
Answer<Superseded<std::vector<std::string>>> next_open_files() {
    return request<action::NextOpenFiles, Superseded<std::vector<std::string>>>();
}
Answer<Superseded<std::string>> next_url_scheme_open() {
    return request<action::NextUrlSchemeOpen, Superseded<std::string>>();
}
Answer<Superseded<std::shared_ptr<const url_scheme::AppUrlChange>>> next_app_url_change() {
    return request<action::NextAppUrlChange, Superseded<std::shared_ptr<const url_scheme::AppUrlChange>>>();
}
Answer<Superseded<std::shared_ptr<const single_instance::SecondInstance>>> next_second_instance() {
    return request<action::NextSecondInstance, Superseded<std::shared_ptr<const single_instance::SecondInstance>>>();
}

void dismiss_keyboard() { act(Action::of(action::NodeCommand{1, ops::Command(ops::command::Blur{})})); }

void animate_layout(ops::LayoutAnimation animation) {
    act(Action::of(action::NodeCommand{1, ops::Command(ops::command::LayoutAnimation{std::move(animation)})}));
}

element_ref::ElementRef element_ref() {
    element_ref::Target target;
    target.executor = executor();
    return element_ref::ElementRef(reactive::Kept<element_ref::Target>::make(std::move(target)));
}

animated::AnimatedValue animated_value(float start) { return animated::AnimatedValue::make(executor(), start); }

void on_key_with(std::string_view binding, KeyOptions options, std::function<void(std::string_view)> handler) {
    const platform::OsKind system = os();
    auto parsed = keymap::Keystroke::parse_with(binding, apple_keys());
    if (!parsed) fatal(fmt::format("on_key: {}", parsed.error()));
    if (auto reason = parsed->reserved(system))
        fatal(fmt::format("on_key: {} cannot be bound: {}", Quoted{binding}, *reason));
    const reactive::Owner owner = reactive::Owner::current();
    auto window = reactive::use_context<WindowRef>();
    std::optional<element_ref::ElementRef> window_root;
    if (window) window_root = window->root;
    auto& keys = registries().keys;
    uint32_t id;
    {
        auto r = keys->borrow();
        id = r->add(*parsed, options.when, options.repeat, options.pass_through, std::string(binding),
                    under(owner, std::move(handler)), window_root);
    }
    reactive::cleanup_boxed([registry = weak(keys), id] {
        auto keys = registry.lock();
        if (!keys) return;
        std::optional<keys::ViewKey> removed;
        {
            auto r = keys->borrow();
            removed = r->remove(id);
        }
    });
}

void watch_focus(std::function<std::optional<uint32_t>()> node, std::function<void(bool)> callback) {
    const reactive::Owner owner = reactive::Owner::current();
    auto& watches = registries().watches;
    uint32_t id;
    {
        auto r = watches->borrow();
        id = r->add_focus(std::move(node), under(owner, std::move(callback)));
    }
    reactive::cleanup_boxed([registry = weak(watches), id] {
        auto watches = registry.lock();
        if (!watches) return;
        std::optional<watch::FocusWatch> removed;
        {
            auto r = watches->borrow();
            removed = r->remove_focus(id);
        }
    });
}

std::shared_ptr<bool> watch_order(std::function<std::vector<element_ref::ElementRef>()> nodes,
                                  std::function<void(const std::vector<size_t>&)> callback) {
    const reactive::Owner owner = reactive::Owner::current();
    auto& watches = registries().watches;
    std::pair<uint32_t, std::shared_ptr<bool>> added;
    {
        auto r = watches->borrow();
        added = r->add_order(std::move(nodes), under(owner, std::move(callback)));
    }
    reactive::cleanup_boxed([registry = weak(watches), id = added.first] {
        auto watches = registry.lock();
        if (!watches) return;
        std::optional<watch::Order> removed;
        {
            auto r = watches->borrow();
            removed = r->remove_order(id);
        }
    });
    return added.second;
}

void watch_scroll(std::function<std::optional<uint32_t>()> node, std::function<void(const scroll::ScrollEvent&)> callback) {
    const reactive::Owner owner = reactive::Owner::current();
    watch::Watch w;
    w.node = std::make_shared<std::function<std::optional<uint32_t>()>>(std::move(node));
    w.callback = std::make_shared<std::function<void(const scroll::ScrollEvent&)>>(under(owner, std::move(callback)));
    add_watch(std::move(w));
}

void add_watch(watch::Watch w) {
    auto watches = registries().watches;
    uint32_t id;
    {
        auto r = watches->borrow();
        id = r->take_id();
        w.id = id;
        r->watches.push_back(std::move(w));
    }
    reactive::cleanup_boxed([registry = weak(watches), id] {
        auto watches = registry.lock();
        if (!watches) return;
        std::optional<watch::Watch> removed;
        {
            auto r = watches->borrow();
            removed = r->remove_watch(id);
        }
    });
}

void on_back_press(std::function<bool()> listener) {
    const reactive::Owner owner = reactive::Owner::current();
    auto& back = registries().back;
    uint64_t id;
    {
        auto r = back->borrow();
        id = r->add(under(owner, std::move(listener)));
    }
    auto subscription = std::make_shared<back::BackSubscription>(back, id);
    reactive::cleanup_boxed([subscription]() mutable { subscription.reset(); });
}

}  // namespace kiv_core::element::ambient
