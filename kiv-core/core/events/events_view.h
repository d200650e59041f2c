#pragma once
// What the event side's files reach of the core: the actions' view, the nodes by key and by id,
// the event side's state, the commands for the platform and the platform's answers. The kinds the
// core handles before any listener (dispatch_table.cpp), fetches, web evaluation and quitting take
// this view instead of the whole core; its operations hand over in core.cpp, and the core's members
// of the names below hand over to these functions there.

#include "kiv-core/core/actions/actions_view.h"
#include "kiv-core/core/store/nodes_view.h"
#include "kiv-core/time/time.h"
#include "kiv-core/element/json.h"
#include "kiv-core/ops/command.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::element::system {
class JsError;
}
namespace kiv_core::element::task {
struct ImageSize;
}
namespace kiv_core::element::reactive {
class Owner;
}
namespace kiv_core::desktop::window_state {
struct WindowPlacement;
}
namespace kiv_core::platform {
struct FetchEvent;
struct HttpRequest;
}

namespace kiv_core::core {

namespace events {
struct EventState;
struct ClipboardAnswer;
}  // namespace events

struct EventsView : ActionsView {
    EventsView(Core& core);

    NodeStore& store;
    IdTable& ids;
    std::shared_ptr<events::EventState>& event_store;
    std::vector<std::pair<uint32_t, ops::Command>>& commands;
    // Layout listeners waiting to be told their node's frame once (layout_listeners.cpp).
    std::vector<std::function<void()>>& layout_seeds;

    // As `Core::node` and `Core::contains`.
    Node& node(Key key) const { return store.node(key); }
    bool contains(Key key) const { return store.contains(key); }

    // The core's operations of the same names.
    events::EventState& event_state() const;
    void answer_host(uint64_t id, tl::expected<element::Json, element::system::JsError> result) const;
    void answer_open_url(uint32_t id, bool opened) const;
    void answer_clipboard(uint32_t id, const events::ClipboardAnswer& answer) const;
    void answer_image_info(uint32_t id, tl::expected<element::task::ImageSize, std::string> result) const;
    void url_scheme(std::string url, bool page, bool quiet, uint8_t kind) const;
    void keep_window_placement(uint32_t window_id, const desktop::window_state::WindowPlacement& placement,
                               bool shown) const;
    std::optional<element::reactive::Owner> state_owner(uint32_t instance) const;
    void flush_component_emits() const;
};

// The core's operations of the same names: fetches (fetches.cpp), web evaluation (web_eval.cpp) and
// quitting (quit.cpp); the layout listeners' seeds are layout_listeners.h.
namespace actions {
void take_fetches(const EventsView& core, std::vector<std::pair<uint32_t, platform::HttpRequest>>& requests,
                  std::vector<uint32_t>& abandoned);
bool fetch_event(const EventsView& core, uint32_t id, platform::FetchEvent event);
void fetch_refused(const EventsView& core, uint32_t id, std::string message, std::string url);
void start_web_evaluation(const EventsView& core, uint32_t node, std::string script, time::Duration limit,
                          std::function<void(tl::expected<element::Json, element::system::JsError>)> deliver,
                          std::function<bool()> awaited);
void web_view_released(const EventsView& core, uint32_t node);
bool start_quit(const EventsView& core);
}  // namespace actions
// The platform's answers handed to whoever waits for them (host_answers.cpp).
namespace events {
void answer_host(const EventsView& core, uint64_t id, tl::expected<element::Json, element::system::JsError> result);
void answer_open_url(const EventsView& core, uint32_t id, bool opened);
void answer_clipboard(const EventsView& core, uint32_t id, const ClipboardAnswer& answer);
void answer_image_info(const EventsView& core, uint32_t id, tl::expected<element::task::ImageSize, std::string> result);
void open_url_on_platform(const EventsView& core, uint32_t id, std::string url);
}  // namespace events

}  // namespace kiv_core::core
