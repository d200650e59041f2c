// Applying the actions the component world queued: each answers at once, files its answer under a
// request number and asks the platform, queues a request for a later step, or changes core state.

#include "kiv-core/core/actions/actions.h"
#include "kiv-core/host_channel/errors.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/audio/audio.h"
#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/core/actions/device_actions.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/dispatch.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/scroll/scrollbars.h"
#include "kiv-core/element/after_layout.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/file_requests.h"
#include "kiv-core/element/measuring.h"
#include "kiv-core/element/module_actions.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/services.h"
#include "kiv-core/element/sound/sound.h"
#include "kiv-core/element/speech.h"
#include "kiv-core/element/system.h"
#include "kiv-core/log/log.h"
#include "kiv-core/open_url/open_url.h"
#include "kiv-core/url_scheme/checks.h"

#include <fmt/format.h>
#include "kiv-core/text/text_engine.h"

namespace kiv_core::core {

namespace {

namespace amb = element::ambient::action;
namespace svc = element::services::action;
namespace task = element::task;
using actions::Answer;

constexpr std::string_view PICKER_DENIED = "the picker is not granted: add `\"picker\": true` to capabilities in kiv.json";

void request(Core& core, ops::Command command) { core.commands.emplace_back(ops::ROOT_NODE, std::move(command)); }

void apply_node_op(Core& core, ops::Op op) {
    if (auto done = core.apply_op(std::move(op)); !done)
        log::warn("js", "an action's op was refused: {}", done.error().debug());
}

bool apply_waits(Core& core, const task::Action& action) {
    events::EventState& ev = core.event_state();
    if (auto* a = action.as<amb::NextUrlSchemeOpen>()) {
        events::park(ev.links, a->answer.cell());
        return true;
    }
    if (auto* a = action.as<amb::NextOpenFiles>()) {
        if (!ev.files.empty()) {
            std::vector<std::string> all(ev.files.begin(), ev.files.end());
            ev.files.clear();
            a->answer.deliver(std::move(all));
            return true;
        }
        if (ev.files_waiter) ev.files_waiter->cell->deliver(tl::unexpected(std::string(events::SUPERSEDED)));
        ev.files_waiter = events::Waiter<std::vector<std::string>>{a->answer.cell()};
        return true;
    }
    if (auto* a = action.as<amb::NextSecondInstance>()) {
        events::park(ev.second_instances, a->answer.cell());
        return true;
    }
    if (auto* a = action.as<amb::NextAppUrlChange>()) {
        ev.app_url_changes_observed = true;
        events::park(ev.app_url_changes, a->answer.cell());
        return true;
    }
    return false;
}

bool apply_animation(Core& core, const task::Action& action) {
    namespace an = element::animated::op;
    namespace aops = animation::ops;
    events::EventState& ev = core.event_state();
    // Graph operations wait in order for the commit, which sends them to the platform's animator.
    // The action is this call's alone (it is dropped once applied): its operation moves out rather
    // than being copied, which matters for the operations carrying many tables.
    auto apply = [&](aops::AnimationOp op) { ev.animation_ops.push_back(std::move(op)); };
    if (auto* a = action.as<an::Animate>()) {
        // The room an operation of tables kept for more runs is given back where it mostly went
        // unused: the graph keeps the outputs as they come.
        if (auto* tables = std::get_if<aops::op::CreateTables>(&a->op);
            tables && tables->outputs.capacity() > 2 * tables->outputs.size())
            tables->outputs.shrink_to_fit();
        apply(std::move(a->op));
        return true;
    }
    if (auto* a = action.as<an::AnimateThen>()) {
        std::optional<uint32_t> number;
        if (auto* start = std::get_if<aops::op::StartAnimation>(&a->op)) number = start->animation;
        if (auto* start = std::get_if<aops::op::StartComposite>(&a->op)) number = start->animation;
        if (number) ev.animations.wait_done(*number, a->done);
        apply(std::move(a->op));
        return true;
    }
    if (auto* a = action.as<an::ReadValue>()) {
        uint32_t number = element::animated::next_id(*core.comps().executor);
        // A wrapped counter skips numbers still waiting for their value: replacing one would leave
        // its reader waiting for ever.
        while (ev.animations.waits(number)) number = element::animated::next_id(*core.comps().executor);
        ev.animations.wait_value(number, a->cell);
        apply(aops::op::ReadValue{a->id, number});
        return true;
    }
    return false;
}

// A document or image pick: refused without the picker capability (an empty answer), or sent to the
// platform under a pick number; the platform's answer is finished for the pick before it is delivered.
void apply_pick(Core& core, picker::Pick pick, const element::task::Answer<std::vector<picker::PickedFile>>& answer) {
    events::EventState& ev = core.event_state();
    if (!ev.grants.allows_picker()) {
        answer.deliver({});
        core.deny(std::string(PICKER_DENIED));
        return;
    }
    uint32_t id = ev.picks.file({pick, answer.cell()});
    if (const auto* documents = std::get_if<picker::FilePickRequest>(&pick.request))
        request(core, ops::command::PickFiles{id, std::make_shared<const picker::FilePickRequest>(*documents)});
    else
        request(core, ops::command::PickImages{id, std::make_shared<const picker::PickRequest>(
                                                       std::get<picker::PickRequest>(pick.request))});
}

}  // namespace

void Core::apply_actions() {
    std::deque<element::task::Action> queued = comps().executor->take_actions();
    for (auto& action : queued) apply_action(std::move(action));
}

void Core::apply_action(element::task::Action action) {
    events::EventState& ev = event_state();
    if (!action) return;
    if (auto* a = action.as<amb::NodeCommand>()) {
        apply_node_op(*this, ops::op::Command{std::move(a->command), a->node});
        return;
    }
    // Measurements come by the thousand (a menu's page step measures every item of its level): they
    // are looked for before the rarer actions.
    if (auto* a = action.as<element::element_ref::action::Measure>()) {
        ev.measures.emplace_back(a->node, a->answer.cell());
        return;
    }
    if (auto* a = action.as<element::element_ref::action::MeasureMany>()) {
        using element::element_ref::action::MeasureBatches;
        comps().executor->registry<MeasureBatches>()->waiting.push_back(std::move(*a));
        return;
    }
    if (auto* a = action.as<amb::AfterLayoutReports>()) {
        // Runs with the layout listeners that join a node already laid out: after the pass's
        // reports, inside the component runtime.
        layout_seeds.push_back([this, run = std::move(a->run)] {
            if (!run) return;
            auto done = element::reactive::shield([&] { run(); });
            if (!done) log::error("kiv_core", "work held back until the layout reports failed: {}",
                                  dispatch::failure_text(done.error()));
            apply_actions();
        });
        return;
    }
    if (auto* a = action.as<amb::Dialog>()) {
        uint32_t id = ev.dialogs.file(a->answer.cell());
        auto dialog = std::make_shared<ops::Dialog>(std::move(a->dialog));
        dialog->id = id;
        request(*this, ops::command::Dialog{std::move(dialog)});
        return;
    }
    if (auto* a = action.as<actions::Settle>()) {
        if (a->id != 0) {
            events.push_back(JsEvent{0, ops::EventKind::Press,
                                     std::make_shared<const CallSettle>(CallSettle{a->id, std::move(a->result)})});
            return;
        }
        // Nobody awaits a call numbered 0: only a failure is worth a line.
        if (!a->result) log::warn("js", "a call into native code failed: {}", a->result.error().message());
        return;
    }
    if (auto* a = action.as<svc::ImageSize>()) {
        if (ev.features.terminal) {
            a->answer.deliver(tl::unexpected(std::string("a terminal decodes no images")));
            return;
        }
        uint32_t id = ev.image_infos.file(a->answer.cell());
        request(*this, ops::command::ImageInfo{id, std::move(a->src)});
        return;
    }
    if (auto* a = action.as<svc::Fetch>()) {
        events::PendingFetch pending;
        pending.answer = a->answer.cell();
        uint32_t id = ev.fetches.file(std::move(pending));
        ev.fetch_queue.emplace_back(id, std::move(*a->request));
        return;
    }
    if (device_actions::apply_clipboard(*this, action)) return;
    if (auto* a = action.as<actions::MainThread>()) {
        ev.main_thread_tasks.push_back(std::move(a->task));
        return;
    }
    if (auto* a = action.as<svc::RegisterFont>()) {
        auto family = text::font_family(a->data);
        if (!family) {
            a->answer.deliver(tl::unexpected(family.error()));
            return;
        }
        auto registered = register_font(a->data);
        if (registered)
            a->answer.deliver(std::move(*family));
        else
            a->answer.deliver(tl::unexpected(registered.error()));
        return;
    }
    if (auto* a = action.as<svc::PickFiles>()) {
        apply_pick(*this, picker::Pick{std::move(a->request)}, a->answer);
        return;
    }
    if (auto* a = action.as<svc::PickImages>()) {
        apply_pick(*this, picker::Pick{std::move(a->request)}, a->answer);
        return;
    }
    if (auto* a = action.as<svc::FileRequest>()) {
        if (!ev.features.file_dialogs) {
            std::move(a->answer).deliver({}, std::string("this platform has no file dialogs, file manager or trash"));
            return;
        }
        // Paths reach the platform's file manager as they stand, so only absolute ones are taken:
        // a relative path would resolve against whatever directory the process happens to be in.
        if (const std::string* path = a->request.path(); path && (path->empty() || path->front() != '/')) {
            std::string text = fmt::format("`{}` is not an absolute path", *path);
            log::warn("js", "{}", text);
            std::move(a->answer).deliver({}, std::move(text));
            return;
        }
        uint32_t id = ev.file_requests.file(std::move(a->answer));
        request(*this, ops::command::FileRequest{id, std::make_shared<const file_dialog::FileRequest>(std::move(a->request))});
        return;
    }
    if (auto* a = action.as<svc::HostCall>()) {
        if (!ev.features.host_channel) {
            a->answer.deliver(tl::unexpected(host_channel::no_host()));
            return;
        }
        uint64_t id = ev.host_calls.file(a->answer.cell());
        request(*this, ops::command::HostCall{id, std::move(a->name), std::move(a->args)});
        return;
    }
    if (auto* a = action.as<actions::HostPost>()) {
        if (ev.features.host_channel) request(*this, ops::command::HostPost{std::move(a->name), std::move(a->args)});
        return;
    }
    if (action.as<actions::PruneHostCalls>()) {
        ev.host_calls.erase_if([](const auto& cell) { return cell.use_count() <= 1; });
        return;
    }
    if (auto* a = action.as<svc::OpenUrl>()) {
        // Checked again here whoever asked: the same rules as the script function and the links.
        if (auto checked = open_url::check_url(a->url); !checked) {
            log::warn("js", "{}", checked.error());
            a->answer.deliver(false);
            return;
        }
        if (!ev.grants.allows_open_url(a->url)) {
            a->answer.deliver(false);
            deny(open_url::not_granted(a->url).message());
            return;
        }
        uint32_t id = ev.open_urls.file(a->answer.cell());
        ev.url_opens.emplace_back(id, std::move(a->url));
        return;
    }
    if (auto* a = action.as<amb::PickScreenColor>()) {
        if (!ev.features.screen_color) {
            a->answer.deliver(std::nullopt);
            return;
        }
        uint32_t id = ev.screen_colors.file(a->answer.cell());
        request(*this, ops::command::PickScreenColor{id});
        return;
    }
    if (device_actions::apply_speech(*this, action)) return;
    if (device_actions::apply_notification(*this, action)) return;
    if (apply_waits(*this, action)) return;
    if (auto* a = action.as<actions::AppUrl>()) {
        a->answer.deliver(ev.app_url->url);
        return;
    }
    if (auto* a = action.as<actions::SetAppUrl>()) {
        if (!url_scheme::same_origin(ev.app_url->page_base, a->url)) {
            log::warn("js", "set_app_url: {} is not of the page's origin", a->url);
            return;
        }
        ev.app_url->url = a->url;
        if (ev.features.web) {
            if (a->push)
                request(*this, ops::command::PushAppUrl{std::move(a->url)});
            else
                request(*this, ops::command::SetAppUrl{std::move(a->url)});
        }
        return;
    }
    if (device_actions::apply_audio(*this, action)) return;
    if (auto* a = action.as<amb::WebInputAvailable>()) {
        a->answer.deliver(ev.features.web_input && ev.grants.allows_web_input());
        return;
    }
    if (auto* a = action.as<amb::WebEvaluateAvailable>()) {
        a->answer.deliver(ev.features.web_evaluation && ev.grants.allows_webviews());
        return;
    }
    if (auto* a = action.as<amb::WebViewAvailable>()) {
        a->answer.deliver(ev.features.web_views && ev.grants.allows_webviews());
        return;
    }
    if (apply_animation(*this, action)) return;
    if (auto* a = action.as<actions::ReportViewable>()) {
        if (ev.report_viewable) ev.report_viewable(a->node);
        return;
    }
    if (auto* a = action.as<actions::ShowHint>()) {
        if (ev.show_hint) ev.show_hint(a->node);
        return;
    }
    if (auto* a = action.as<amb::NextFrame>()) {
        ev.frame_waiters.push_back(a->answer.cell());
        return;
    }
    if (auto* a = action.as<actions::SetAppearance>()) {
        set_appearance(a->appearance);
        return;
    }
    if (auto* a = action.as<actions::SetTokens>()) {
        ev.tokens = std::move(a->tokens);
        return;
    }
    if (auto* a = action.as<element::module::action::SetTranslations>()) {
        ev.translations = std::move(a->translations);
        return;
    }
    if (auto* a = action.as<element::module::action::SetLocale>()) {
        ev.locale = std::move(a->locale);
        return;
    }
    if (auto* a = action.as<element::module::action::SetBuiltinScrollbars>()) {
        // Every scrolling node takes the new renderer at the next scrollbar pass.
        scrollbars::install(*this, a->render, a->state);
        return;
    }
    if (auto* a = action.as<actions::MeasureScrollPosition>()) {
        ev.scroll_positions.emplace_back(a->node, a->answer.cell());
        return;
    }
    if (auto* a = action.as<actions::StartWebEvaluation>()) {
        start_web_evaluation(a->node, std::move(a->script), a->limit, std::move(a->deliver), std::move(a->awaited));
        return;
    }
    if (auto* a = action.as<actions::WebEvaluationTimeout>()) {
        auto pending = ev.evaluations.take(a->id);
        if (!pending) return;
        if (pending->deliver)
            pending->deliver(
                tl::unexpected(events::coded_error("ETIMEDOUT", "the web view's script did not answer in time")));
        commands.emplace_back(pending->node, ops::Command(ops::command::CancelEvaluate{a->id}));
        // The evaluation's timer ends with it.
        return;
    }
    if (auto* a = action.as<element::element_ref::action::TransitionTime>()) {
        ev.transition_times.emplace_back(a->node, a->answer.cell());
        return;
    }
    if (auto* a = action.as<element::element_ref::action::PressAt>()) {
        ev.presses.push_back({a->node, a->point, a->answer.cell()});
        return;
    }
    log::warn("js", "an action of a kind the engine does not know was dropped");
}

}  // namespace kiv_core::core
