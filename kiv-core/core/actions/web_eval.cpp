// Evaluating a script inside a web view node: the checks and limits, the pending evaluation with
// its time limit, and what happens when the web view goes away.

#include "kiv-core/core/actions/actions.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/events/events_view.h"

namespace kiv_core::core {

namespace {

using Result = tl::expected<element::Json, element::system::JsError>;

}  // namespace

namespace actions {

void start_web_evaluation(const EventsView& core, uint32_t node, std::string script, time::Duration limit,
                          std::function<void(Result)> deliver, std::function<bool()> awaited) {
    if (!deliver || (awaited && !awaited())) return;
    events::EventState& ev = core.event_state();
    auto fail = [&](Result error) { deliver(std::move(error)); };
    if (!ev.features.web_evaluation)
        return fail(tl::unexpected(events::coded_error("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM", "web views evaluate no scripts here")));
    auto key = core.ids.get(node);
    if (!key || !core.contains(*key) || core.node(*key).tag != ops::Tag::WebView)
        return fail(tl::unexpected(events::coded_error("ERR_KIV_WEBVIEW_ABORTED", "the ref names no web view")));
    if (!ev.grants.allows_webviews())
        return fail(tl::unexpected(
            element::system::JsError::access_denied("the app's capabilities do not grant webview", "webview", "webview")));
    if (script.size() > 1'048'576 || ev.evaluations.size() >= 64)
        return fail(tl::unexpected(events::coded_error(
            "ERR_KIV_QUOTA_EXCEEDED", "WebView evaluation exceeds the script or pending request limit")));
    if (ev.last_evaluation == std::numeric_limits<uint32_t>::max())
        return fail(tl::unexpected(events::coded_error("ERR_KIV_QUOTA_EXCEEDED", "WebView request ids exhausted")));
    const uint32_t id = ++ev.last_evaluation;
    events::PendingEvaluation pending;
    pending.deliver = std::move(deliver);
    pending.awaited = std::move(awaited);
    pending.node = node;
    pending.timeout.emplace(element::task::act_after(core.comps().executor, node, limit,
                                                     element::task::Action::of(actions::WebEvaluationTimeout{id})));
    ev.evaluations.set_next(id);
    ev.evaluations.file(std::move(pending));
    core.commands.emplace_back(node, ops::Command(ops::command::Evaluate{id, std::move(script)}));
}

void web_view_released(const EventsView& core, uint32_t node) {
    if (!core.event_store) return;
    std::vector<events::PendingEvaluation> gone;
    core.event_store->evaluations.erase_if([&](events::PendingEvaluation& p) {
        if (p.node != node) return false;
        gone.push_back(std::move(p));
        return true;
    });
    for (auto& p : gone) {
        p.timeout.reset();
        if (p.deliver) p.deliver(tl::unexpected(events::coded_error("ERR_KIV_WEBVIEW_ABORTED", "the web view went away")));
    }
}

}  // namespace actions

}  // namespace kiv_core::core
