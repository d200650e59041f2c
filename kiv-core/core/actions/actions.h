#pragma once
// The actions the core itself defines for the component world and the engine's own code: requests
// no other service makes. The core applies every action with `Core::apply_action`; the requests
// other services define (fetches, dialogs, clipboard reads, audio, animations, ...) are theirs.

#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/system.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/time/time.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv_core::core::actions {

using element::task::Answer;

// The result of a native call for the script side.
struct Settle {
    uint32_t id = 0;
    tl::expected<CallAnswer, element::system::JsError> result;
};
// A read of the clipboard's image, answered with no image when there is none.
struct ClipboardImage {
    Answer<std::optional<element::ambient::ClipboardImage>> answer;
};
// Work to run on the main thread.
struct MainThread {
    main_thread::MainThreadTask task;
};
// A host post: no answer expected.
struct HostPost {
    std::string name;
    element::Json args;
};
// Drops the host calls nobody awaits any more.
struct PruneHostCalls {};
struct WithdrawNotification {
    std::optional<std::string> id;
};
struct NotificationBadge {
    uint32_t count = 0;
};
// The current app URL.
struct AppUrl {
    Answer<std::optional<std::string>> answer;
};
struct SetAppUrl {
    std::string url;
    bool push = false;
};
struct ReportViewable {
    uint32_t node = 0;
};
struct ShowHint {
    uint32_t node = 0;
};
// 0 light, 1 dark.
struct SetAppearance {
    uint8_t appearance = 0;
};
struct SetTokens {
    std::shared_ptr<const element::tokens::Tokens> tokens;
};
struct MeasureScrollPosition {
    uint32_t node = 0;
    Answer<std::optional<events::ListScrollPosition>> answer;
};
// A script evaluation in a web view; `deliver` receives the value or the error.
struct StartWebEvaluation {
    uint32_t node = 0;
    std::string script;
    time::Duration limit;
    std::function<void(tl::expected<element::Json, element::system::JsError>)> deliver;
    std::function<bool()> awaited;
};
struct WebEvaluationTimeout {
    uint32_t id = 0;
};

}  // namespace kiv_core::core::actions
