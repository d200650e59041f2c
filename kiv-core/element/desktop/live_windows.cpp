// The ambient layer names the shell model's desktop types unqualified, so it comes before this
// module's own desktop namespace.
#include "kiv-core/element/ambient.h"

#include "kiv-core/element/desktop/live_windows.h"
#include "kiv-core/element/reactive/memo.h"

#include <algorithm>

namespace kiv_core::element::desktop {

namespace {

// Takes the list out of the signal, reusing it when nothing else holds it, lets `change` edit it
// and writes it back.
template <typename F>
void change_list(F change) {
    reactive::Signal<LiveWindows> live = ambient::global<LiveWindows>();
    std::shared_ptr<std::vector<WindowRef>> list =
        reactive::untracked([&] { return live.get_untracked().list; });
    std::shared_ptr<std::vector<WindowRef>> next;
    if (list && list.use_count() == 2)  // the signal's copy and ours
        next = list;
    else
        next = std::make_shared<std::vector<WindowRef>>(list ? *list : std::vector<WindowRef>{});
    list.reset();
    change(*next);
    live.set(LiveWindows{std::move(next)});
}

}  // namespace

std::vector<WindowRef> live_windows() {
    auto list = ambient::global<LiveWindows>().get().list;
    return list ? *list : std::vector<WindowRef>{};
}

WindowRef add_live_window(WindowRef window) {
    window.registration = std::make_shared<const char>('\0');
    change_list([&](std::vector<WindowRef>& list) { list.push_back(window); });
    return window;
}

void remove_live_window(const WindowRef& window) {
    change_list([&](std::vector<WindowRef>& list) {
        list.erase(std::remove_if(list.begin(), list.end(), [&](const WindowRef& w) { return w.same_window(window); }),
                   list.end());
    });
}

WindowRef register_live_window(WindowRef window) {
    WindowRef listed = add_live_window(std::move(window));
    reactive::cleanup_boxed([listed] { remove_live_window(listed); });
    return listed;
}

}  // namespace kiv_core::element::desktop
