#include "kiv-core/core/components/components.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/core/store/insert_runs.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/perf/perf_monitor.h"

namespace kiv_engine::driver {

using kiv_core::core::ApplyError;
using kiv_core::mount::MountBatch;
using kiv_core::mount::MountItem;
using kiv_core::ops::EventKind;
namespace item = kiv_core::mount::item;
namespace log = kiv_core::log;

namespace {

uint64_t micros_of(Duration d) { return d.secs * 1'000'000 + d.nanos / 1000; }

// Whether the core's own components have work waiting for the next commit, now that the host has
// taken the events.
bool core_answers_due(const kiv_core::core::Core& core) {
    return core.component_store && core.component_store->executor && core.component_store->executor->has_due_answers();
}

// The (kind, node) key of an item that sets one aspect of a node, none for other items.
std::optional<uint64_t> set_key(const MountItem& it) {
    auto key = [&](uint32_t id) { return (uint64_t(it.index()) << 32) | id; };
    if (auto* x = std::get_if<item::Frame>(&it)) return key(x->id);
    if (auto* x = std::get_if<item::Overflow>(&it)) return key(x->id);
    if (auto* x = std::get_if<item::ViewStyle>(&it)) return key(x->id);
    if (auto* x = std::get_if<item::Text>(&it)) return key(x->id);
    if (auto* x = std::get_if<item::Listeners>(&it)) return key(x->id);
    if (auto* x = std::get_if<item::Image>(&it)) return key(x->id);
    return std::nullopt;
}

}  // namespace

void extend_frame(MountBatch& frame, MountBatch later) {
    const size_t first_new = frame.items.size();
    if (frame.items.capacity() - frame.items.size() < later.items.size() &&
        later.items.capacity() - later.items.size() >= frame.items.size()) {
        // The later batch has room for the frame's items: they move in ahead of its own, and no
        // new storage is made for the two together.
        later.items.insert(later.items.begin(), std::make_move_iterator(frame.items.begin()),
                           std::make_move_iterator(frame.items.end()));
        frame.items = std::move(later.items);
    } else {
        kiv_core::mount::reserve_more(frame.items, later.items.size());
        for (auto& it : later.items) frame.items.push_back(std::move(it));
    }
    for (size_t i = std::max<size_t>(first_new, 1); i < frame.items.size(); ++i) {
        const auto* content = std::get_if<item::ScrollContent>(&frame.items[i]);
        if (!content) continue;
        for (size_t j = i; j-- > 0;) {
            if (auto* by = std::get_if<item::ScrollBy>(&frame.items[j]); by && by->id == content->id) break;
            if (auto* earlier = std::get_if<item::ScrollContent>(&frame.items[j]);
                earlier && earlier->id == content->id) {
                earlier->width = content->width;
                earlier->height = content->height;
                break;
            }
        }
    }
}

void keep_last_sets(MountBatch& frame, std::unordered_map<uint64_t, size_t>& scratch) {
    scratch.clear();
    bool repeated = false;
    for (size_t i = 0; i < frame.items.size(); ++i) {
        if (auto key = set_key(frame.items[i])) {
            auto [slot, fresh] = scratch.try_emplace(*key, i);
            if (!fresh) {
                slot->second = i;
                repeated = true;
            }
        }
    }
    if (!repeated) return;
    // Kept items close up in place: a second vector would hold a copy's worth of storage beside
    // the frame at its largest.
    size_t kept = 0;
    for (size_t i = 0; i < frame.items.size(); ++i) {
        auto key = set_key(frame.items[i]);
        if (key && scratch[*key] != i) continue;
        if (kept != i) frame.items[kept] = std::move(frame.items[i]);
        ++kept;
    }
    frame.items.erase(frame.items.begin() + std::ptrdiff_t(kept), frame.items.end());
}

void release_spare_ops(std::vector<kiv_core::ops::Op>& ops) {
    if (ops.capacity() <= Driver::SPARE_OPS) return;
    std::vector<kiv_core::ops::Op> smaller;
    smaller.reserve(std::max(Driver::SPARE_OPS, ops.size()));
    for (auto& op : ops) smaller.push_back(std::move(op));
    ops = std::move(smaller);
}

void Driver::apply_ops(std::vector<kiv_core::ops::Op>& ops, uint32_t& applied) {
    applied += uint32_t(ops.size());
    kiv_core::core::apply_runs(*m_core, ops, [&](size_t at, const ApplyError& error) {
        if (error.kind == ApplyError::Kind::TooManyNodes || error.kind == ApplyError::Kind::IdOutOfRange) {
            std::vector<kiv_core::ops::Op> rest(std::make_move_iterator(ops.begin() + long(at) + 1),
                                                std::make_move_iterator(ops.end()));
            m_core->discard_ops(std::move(rest));
            if (m_script) {
                m_script->stop(
                    error.kind == ApplyError::Kind::TooManyNodes
                        ? fmt::format("the app created more than {} nodes and was stopped", error.value)
                        : fmt::format("the app sent an invalid op ({}) and was stopped", error.debug()));
            }
            return false;
        }
        log::error("kiv_engine", "invalid op: {}", error.debug());
        return true;
    });
}

bool Driver::offer_open_urls() {
    // The requests the core accepted (checked and granted) while applying actions.
    auto requests = std::exchange(m_core->event_state().url_opens, {});
    // The embedding app's URL opener sees each first; what it does not take goes to the platform as
    // the core's command.
    for (auto& [id, url] : requests) {
        if (m_host_channel->open_url(id, url, m_sender)) continue;
        m_core->commands.emplace_back(
            1, kiv_core::ops::Command(kiv_core::ops::command::OpenUrl{id, std::move(url)}));
    }
    return !requests.empty();
}

std::optional<MountBatch> Driver::commit() {
    const Instant started = kiv_core::time::now();
    std::optional<MountBatch> frame;
    uint32_t passes_with_batch = 0;
    uint32_t applied = 0;
    Duration script_time{};

    for (uint32_t pass = 0; pass < MAX_COMMIT_PASSES; ++pass) {
        const Instant pass_started = kiv_core::time::now();
        auto binds = std::exchange(m_list_binds, {});
        if (m_script) {
            m_script->take_ops(m_ops);
            for (const auto& bind : binds) m_script->bind_list(bind.node, bind.binds, bind.binds.size());
            m_script->take_ops(m_ops);
            m_script->run_posted();
        }

        auto events = std::exchange(m_events, {});
        for (auto& event : events) {
            if (auto* fields = std::get_if<kiv_core::ops::PayloadFields>(&event.payload)) {
                kiv_core::ops::EventPayload payload = kiv_core::ops::EventPayload::fields(*fields);
                const bool handled = dispatch_event(*m_side, event.node, event.kind, payload);
                if (!handled && m_script) m_script->dispatch_event(event.node, event.kind, payload);
            } else if (auto* whole = std::get_if<kiv_core::ops::EventPayload>(&event.payload)) {
                // A component's event the core made for the script that placed the component is the
                // script's alone: offered to the core's listeners, the component's own listener on
                // its root would hear its own emit again.
                const bool handled = event.kind != EventKind::NativeEvent &&
                                     dispatch_event(*m_side, event.node, event.kind, *whole);
                if (!handled && m_script) m_script->dispatch_event(event.node, event.kind, *whole);
            } else if (auto* frame = std::get_if<std::array<float, 4>>(&event.payload);
                       frame && event.kind == EventKind::Layout) {
                // Layout reports reach the components' layout listeners too.
                kiv_core::ops::PageBounds bounds{
                    {kiv_core::geometry::Points((*frame)[0]), kiv_core::geometry::Points((*frame)[1])},
                    {kiv_core::geometry::Points((*frame)[2]), kiv_core::geometry::Points((*frame)[3])}};
                const bool handled = dispatch_event(*m_side, event.node, event.kind,
                                                    kiv_core::ops::EventPayload(kiv_core::ops::payload::Bounds{bounds}));
                if (!handled && m_script) m_script->deliver(std::move(event));
            } else if (auto* ids = std::get_if<std::vector<uint32_t>>(&event.payload);
                       ids && event.kind == EventKind::ViewableItemsChange && event.node == kiv_core::ops::ROOT_NODE) {
                // Stand-ins the engine asks for: a component's own hear it on their node; the rest
                // are the script's rows.
                std::vector<uint32_t> rest;
                for (uint32_t id : *ids)
                    if (!dispatch_event(*m_side, id, event.kind, kiv_core::ops::EventPayload()))
                        rest.push_back(id);
                if (m_script && !rest.empty()) {
                    event.payload = std::move(rest);
                    m_script->deliver(std::move(event));
                }
            } else if (m_script) {
                m_script->deliver(std::move(event));
            }
        }
        // Layout listeners that joined a node already laid out hear where it is.
        m_core->run_layout_seeds();
        if (m_script) m_script->take_ops(m_ops);
        script_time = Duration::from_nanos(
            (script_time.secs + kiv_core::time::now().saturating_since(pass_started).secs) *
                1'000'000'000ull +
            script_time.nanos + kiv_core::time::now().saturating_since(pass_started).nanos);

        // The batch's storage, emptied, is what the script's next operations are queued in (the host
        // takes it in exchange for its own), up to the capacity kept between commits: a run of
        // thousands of operations then grows no queue from nothing at every pass.
        std::vector<kiv_core::ops::Op> batch = std::exchange(m_ops, {});
        apply_ops(batch, applied);
        batch.clear();
        if (m_ops.empty()) m_ops.swap(batch);
        release_spare_ops(m_ops);

        if (auto batch = m_core->commit()) {
            ++passes_with_batch;
            if (frame)
                extend_frame(*frame, std::move(*batch));
            else
                frame = std::move(*batch);
        }
        m_core->take_events(m_events);
        // The rows a script's lists now show wait in the core's list round: the script binds them
        // at the start of the next pass.
        if (m_script)
            for (auto& bind : std::exchange(m_core->list_round().binds, {}))
                m_list_binds.push_back(ListBind{bind.list, std::move(bind.cells)});

        const bool opened = offer_open_urls();
        bool posted = false, tokens_changed = false;
        if (m_script) {
            posted = m_script->has_posted();
            if (m_side->tokens != m_script_tokens) {
                m_script_tokens = m_side->tokens;
                m_script->set_tokens(m_script_tokens);
                tokens_changed = true;
            }
        }
        const bool again = !m_list_binds.empty() || !m_events.empty() || !m_core->layout_seeds.empty() || posted ||
                           opened || tokens_changed ||
                           m_side->executor->has_due_answers() || core_answers_due(*m_core);
        if (!again) break;
        if (m_side->executor->has_due_answers()) run_component_tasks(*m_side);
    }

    if (frame && passes_with_batch > 1) keep_last_sets(*frame, m_set_scratch);
    if (applied > 0) m_gc_pending = true;
    const size_t items = frame ? frame->items.size() : 0;
    if (applied > 0 || frame) {
        const Duration total = kiv_core::time::now().saturating_since(started);
        if (m_perf) {
            const Duration native =
                total > script_time
                    ? Duration::from_nanos((total.secs * 1'000'000'000ull + total.nanos) -
                                           (script_time.secs * 1'000'000'000ull + script_time.nanos))
                    : Duration{};
            m_counters.native =
                Duration::from_nanos(m_counters.native.secs * 1'000'000'000ull + m_counters.native.nanos +
                                     native.secs * 1'000'000'000ull + native.nanos);
            m_counters.ops += applied;
            m_counters.items += uint32_t(items);
        }
        if (m_timing && log::enabled(log::Level::Info))
            log::info("kiv::perf", "commit: {} ops, {}µs (list js {}µs), {} mount items, {} nodes", applied,
                      micros_of(total), micros_of(script_time), items, m_core->node_count());
    }
    return frame;
}

void Driver::dispatch_mouse_moves() {
    if (m_mouse_moves.empty()) return;
    m_last_mouse_dispatch = kiv_core::time::now();
    auto moves = std::exchange(m_mouse_moves, {});
    for (auto& [node, payload] : moves) dispatch_everywhere(node, EventKind::MouseMove, payload);
}

void Driver::dispatch_touch_move() {
    auto move = std::exchange(m_touch_move, std::nullopt);
    if (!move || !m_script) return;
    m_script->dispatch_event(
        move->first, EventKind::Touch,
        kiv_core::ops::EventPayload(kiv_core::ops::payload::Touch{std::move(move->second)}));
}

void Driver::load_fonts() {
    if (!m_script) return;
    for (const auto& name : m_script->take_fonts()) {
        std::string failure;
        if (!m_assets) {
            failure = "this host cannot load assets";
        } else if (auto bytes = m_assets->read(name); !bytes) {
            failure = bytes.error();
        } else if (auto done = register_font(*m_core, *bytes); !done) {
            failure = done.error();
        } else {
            continue;
        }
        m_script->report(*m_sink, error::AppErrorKind::Font, "font failed",
                         fmt::format("font failed: {}: {}", name, failure));
    }
}

void Driver::load_chunks() {
    if (!m_script) return;
    for (auto& id : m_script->take_chunk_requests()) {
        if (m_sink->load_chunk(id)) continue;
        // A platform that cannot load chunks fails them through the inbox, like its own answers.
        m_sender.send(message::Chunk{
            ChunkFailure{std::move(id), "this host does not load chunks (the app was built split)"}});
    }
}

}  // namespace kiv_engine::driver
