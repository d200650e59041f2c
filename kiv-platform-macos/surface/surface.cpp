#include "kiv-platform-macos/surface/surface.h"

#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/driver/engine_config.h"
#include "kiv-engine/net/assets.h"
#include "kiv-engine/storage/file_storage.h"
#include "kiv-host/loop/side_by_side.h"
#include "kiv-host/menu/menu_host.h"
#include "kiv-platform-macos/access/access.h"
#include "kiv-platform-macos/access/tree.h"
#include "kiv-platform-macos/app/shell.h"
#include "kiv-platform-macos/chrome/desktop.h"
#include "kiv-platform-macos/file_drop/file_drop.h"
#include "kiv-platform-macos/file_requests/file_grants.h"
#include "kiv-platform-macos/fps/fps.h"
#include "kiv-platform-macos/global_shortcut/global_shortcut.h"
#include "kiv-platform-macos/image/loader.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/keymap/keymap.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/shader/layers.h"
#include "kiv-platform-macos/surface/chunk.h"
#include "kiv-platform-macos/system/commands.h"
#include "kiv-platform-macos/system/environment.h"
#include "kiv-platform-macos/text/engine.h"
#include "kiv-platform-macos/text_input/text_input.h"
#include "kiv-platform-macos/window_state/window_state.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace kiv_platform_macos::surface {

namespace {

constexpr std::string_view SURFACE_LOG = "kiv_platform_macos::surface";

// The fewest graph nodes a batch makes for its graph operations to be applied aside.
constexpr size_t GRAPH_ASIDE_MIN = 4096;

std::atomic<uint64_t> NEXT_ID{1};
thread_local std::unordered_map<uint64_t, std::weak_ptr<Surface>> SURFACES;

}  // namespace

std::shared_ptr<Surface> find(uint64_t id) { return Surface::find(id); }

std::shared_ptr<Surface> Surface::find(uint64_t id) {
    auto it = SURFACES.find(id);
    return it == SURFACES.end() ? nullptr : it->second.lock();
}

Surface::Surface(kiv_host::Host& host, kiv_core::platform::Environment environment)
    : m_host(host),
      m_root(view::KivView::create(1, view::ViewKind::View)),
      m_mounter(std::make_unique<mount::Mounter>(m_root)),
      m_native(std::make_unique<native::NativeState>(
          [this] { return m_control; },
          [this](uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload) {
              event(node, kind, std::move(payload));
          },
          host.run_loop())),
      m_text_engine([] { return std::make_shared<text::CoreTextEngine>(); }),
      m_environment(std::move(environment)),
      m_id(NEXT_ID.fetch_add(1)) {}

std::shared_ptr<Surface> Surface::create(kiv_host::Host& host, kiv_core::platform::Environment environment) {
    if (!host.run_loop().is_main_thread()) kiv_core::fatal("A surface is made on the main thread.");
    std::shared_ptr<Surface> surface(new Surface(host, std::move(environment)));
    // The text system's caches warm up in the background while the first engine starts.
    text::start_prewarm();
    SURFACES[surface->m_id] = surface;
    surface->m_root->set_owning_surface(surface);
    surface->m_input = input::Input::create(std::weak_ptr<view::SurfaceLink>(surface));
    std::weak_ptr<Surface> weak = surface;
    input::Input::Hooks hooks;
    hooks.window_control = [weak](uint8_t control, bool option) {
        auto s = weak.lock();
        auto shell = s ? s->m_shell.lock() : nullptr;
        if (shell) shell->windows().control(s->m_input_window, window::WindowControl(control), option);
    };
    hooks.modality = [weak](bool keyboard) {
        if (auto s = weak.lock()) s->control([&](const auto& c) { c.set_input_modality(keyboard); });
    };
    hooks.text_menu = [weak](kiv_host::geometry::Point at) {
        auto s = weak.lock();
        auto shell = s ? s->m_shell.lock() : nullptr;
        auto* window = s ? s->window_of(s->m_input_window) : nullptr;
        if (!shell || !window) return;
        // Look Up has no service on this desktop: the menu offers Copy and Select All.
        constexpr uint32_t COPY = 1, SELECT_ALL = 2;
        kiv_host::menu::Menu menu;
        auto copy = kiv_host::menu::MenuEntry::item("Copy", COPY);
        copy.enabled = s->m_input->can_copy();
        menu.push_back(std::move(copy));
        menu.push_back(kiv_host::menu::MenuEntry::item("Select All", SELECT_ALL));
        const auto choice = shell->services().menus.popup(menu, {window->id(), at.x, at.y});
        if (choice && choice->tag == COPY) s->m_input->copy(shell->services().clipboard);
        if (choice && choice->tag == SELECT_ALL) s->m_input->select_all();
    };
    hooks.edit_menu = [weak](kiv_host::geometry::Rect bounds, std::vector<kiv_core::ops::EditAction> actions,
                             std::function<void(kiv_core::ops::EditAction)> chosen) {
        auto s = weak.lock();
        auto shell = s ? s->m_shell.lock() : nullptr;
        if (!shell || actions.empty()) return;
        // A popup runs its own loop: it opens once the batch that asked for it is applied.
        shell->later([weak, bounds, actions = std::move(actions), chosen = std::move(chosen)](app::Shell& shell) {
            auto s = weak.lock();
            auto* window = s ? s->window_of(s->m_input_window) : nullptr;
            if (!window) return;
            using kiv_core::ops::EditAction;
            kiv_host::menu::Menu menu;
            for (const EditAction action : actions) {
                const char* title = action == EditAction::Cut     ? "Cut"
                                    : action == EditAction::Copy  ? "Copy"
                                    : action == EditAction::Paste ? "Paste"
                                                                  : "Select All";
                menu.push_back(kiv_host::menu::MenuEntry::item(title, uint32_t(action) + 1));
            }
            const auto choice = shell.services().menus.popup(menu, {window->id(), bounds.x + bounds.width / 2, bounds.y});
            if (choice && choice->tag >= 1 && choice->tag <= 4 && chosen) chosen(EditAction(choice->tag - 1));
        });
    };
    surface->m_input->set_hooks(std::move(hooks));
    const auto& size = surface->m_environment.window_size;
    surface->m_root->set_frame({0, 0, double(size.width.value), double(size.height.value)});
    surface->m_root->state().placement = {0, 0, size.width.value, size.height.value, 0, 0};
    return surface;
}

// The graph operations of the batch being mounted, on a worker of their own: what they apply, the
// reports they make, and whether they may still be running.
struct Surface::GraphAside {
    kiv_host::loop::SideBySide worker{2};
    std::vector<std::shared_ptr<const kiv_core::animation::AnimationOp>> ops;
    std::vector<kiv_core::animation::graph::Finished> reports;
    size_t made = 0;
    std::function<void(size_t)> task;
    bool pending = false;
};

Surface::~Surface() {
    settle_aside(false);
    // The exporter must not ask a tree that is gone.
    if (m_window && m_access && m_root->window() == m_window) m_host.ax_export().attach(m_window, nullptr);
    if (m_access) access::remove_exporter(&m_host.ax_export());
    drop_link();
    SURFACES.erase(m_id);
    if (SURFACES.empty()) text::finish_prewarm();
    // The engine goes before the tree it mounts into (it waits for its thread as a stop does).
    m_control.reset();
    m_engine.reset();
    m_inbox.reset();
    m_file_grants.reset();
}

void Surface::detach() {
    drop_link();
    // A press waiting on the window ends with it.
    m_input->reset();
    if (m_window && m_root->window() == m_window) {
        if (m_access) m_host.ax_export().attach(m_window, nullptr);
        m_root->attach_to_window(nullptr);
    }
    if (m_access) access::remove_exporter(&m_host.ax_export());
    m_access.reset();
    m_window = nullptr;
}

void Surface::set_shell(const std::shared_ptr<app::Shell>& shell) { m_shell = shell; }

void Surface::attach(kiv_host::window::HostWindow& window) {
    m_window = &window;
    m_root->attach_to_window(&window);
    if (m_access) access::remove_exporter(&m_host.ax_export());
    m_access = std::make_unique<access::Tree>(m_root);
    m_host.ax_export().attach(&window, m_access.get());
    access::add_exporter(&m_host.ax_export());
    const auto content = window.content_rect();
    set_root_size(1, float(content.width), float(content.height));
}

// --- the engine ---

void Surface::start(kiv_engine::driver::EngineConfig config) {
    stop();
    config.environment = m_environment;
    config.width = m_environment.window_size.width.value;
    config.height = m_environment.window_size.height.value;
    // Images are fetched under the same request rules as the engine's own requests.
    m_images = image::loader::images_for(config);

    // The hosts of natively drawn nodes read the application's rules, data and assets.
    m_native->set_app({config.storage.app_id.value_or(std::string()), config.storage.data_root,
                       kiv_engine::driver::app_access(config), config.assets});
    // The file manager's actions are judged by the same rules, anchored where the engine anchors them.
    {
        file_requests::FileGrants grants;
        grants.access = kiv_engine::driver::app_access(config);
        if (config.storage.data_root)
            grants.data_dir =
                (*config.storage.data_root / kiv_engine::storage::app_dir_name(config.storage.app_id)).string();
        grants.trusted = kiv_engine::bundle_system_paths(config.trusted_paths, [](const char* name) {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
        m_file_grants = std::make_shared<const file_requests::FileGrants>(std::move(grants));
    }

    auto sink = open_inbox();

    kiv_engine::driver::StartContext start;
    start.tokens = m_tokens;
    start.displays = window_state::displays(m_host.screens());
    start.launch_urls = std::exchange(m_pending_urls, {});

    auto engine = kiv_engine::driver::Engine::start_with(std::move(config), m_text_engine, std::move(sink),
                                                         std::move(start));
    if (!engine) {
        kiv_core::log::error(SURFACE_LOG, "cannot start the engine: {}", engine.error());
        return;
    }
    m_engine = std::move(*engine);
    m_control = m_engine->control();
    if (m_perf) m_control->set_perf_monitor(m_perf);
}

std::shared_ptr<Sink> Surface::open_inbox() {
    auto connection = connect(
        m_chunk_dir, m_stamp_batches, m_id, m_host.run_loop(),
        [](uint64_t id) {
            if (auto surface = Surface::find(id)) surface->drain();
        },
        m_host.media_clock().clock());
    m_inbox.emplace(std::move(connection.inbox));
    return connection.sink;
}

void Surface::stop() {
    ++m_stops;
    m_control.reset();
    // Dropping the engine asks it to stop and waits for its thread.
    m_engine.reset();
    m_inbox.reset();
    // What the pointer was doing belongs to the tree that goes now.
    m_input->reset();
    if (m_keys) m_keys->clear();
    if (m_drops) m_drops->reset();
    if (auto shell = m_shell.lock())
        if (auto* keys = shell->shortcuts()) keys->release(m_id);
    // The secondary windows show the tree that goes now.
    std::vector<std::shared_ptr<view::KivView>> window_roots;
    for (const auto& [id, v] : m_mounter->views())
        if (v && v->window_surface()) window_roots.push_back(v);
    for (const auto& root : window_roots) close_window(*root);
    m_mounter->clear();
    m_input->views_cleared();
    m_native->clear();
    // The next engine starts a graph of its own.
    animator() = {};
    m_writer = {};
    m_nav.reset();
    m_frame_requested = false;
    m_deferred.clear();
    m_engine_behind = false;
    m_callbacks.clear();
    m_added.clear();
    m_postponed.clear();
    if (m_shaders) shader::clear(*m_shaders);
}

shader::Shaders* Surface::shaders() {
    if (!m_shaders) {
        m_shaders = shader::Shaders::create(weak_from_this());
        m_shaders->on_unavailable = [weak = weak_from_this()] {
            if (auto s = weak.lock()) s->control([](const auto& c) { c.shaders_unavailable(); });
        };
        m_shaders->post_any_thread = [&loop = m_host.run_loop()](std::function<void()> work) { loop.post(std::move(work)); };
    }
    return m_shaders.get();
}

void Surface::control(const std::function<void(const kiv_engine::driver::EngineControl&)>& operation) {
    if (m_control) operation(*m_control);
}

void Surface::set_perf_monitor(std::shared_ptr<kiv_engine::perf::PerfMonitor> monitor) {
    m_perf = std::move(monitor);
    m_stamp_batches->store(m_perf != nullptr, std::memory_order_release);
    if (m_control) m_control->set_perf_monitor(m_perf);
    ensure_ticking();
}

// --- the inbox ---

kiv_core::time::Instant Surface::monotonic() const { return m_host.media_clock().clock().now(); }

void Surface::drain() {
    auto monitor = m_perf;
    const auto started = monotonic();
    if (!m_inbox) return;
    auto taken = m_inbox->take_all();
    bool mounted = false;
    for (auto& message : taken) {
        const bool is_batch = std::holds_alternative<message::Batch>(message);
        const bool is_frame = std::holds_alternative<message::FrameRequest>(message);
        // Frame requests go ahead of waiting messages; everything else keeps its order behind them,
        // and batches also wait while animations or frame callbacks pace the display.
        if (is_frame) {
            mounted = handle(std::move(message)) || mounted;
        } else if (!m_deferred.empty() || (is_batch && (!m_callbacks.empty() || animator().running()))) {
            m_deferred.push_back(std::move(message));
        } else {
            mounted = handle(std::move(message)) || mounted;
        }
        // The surface may have stopped while a task ran.
        if (!m_inbox) break;
    }
    if (mounted) {
        write_animations();
        revisit();
        needs_display();
    }
    if (monitor) {
        const auto elapsed = monotonic().saturating_since(started);
        monitor->record_work(elapsed, mounted);
        if (mounted) fps::drained(elapsed);
    }
    if (mounted) this->mounted();
    ensure_ticking();
}

bool Surface::mount_batch(message::Batch& batch) {
    if (batch.submitted && m_perf)
        m_perf->record_latency(kiv_core::time::now().saturating_since(*batch.submitted));
    // A batch moves every frame callback's deadline to now: what it mounted may need them at once.
    const double now = this->now();
    for (auto& entry : m_callbacks) entry.deadline = now;
    // The animator sees every item before the mounter; only it takes the animation items. The
    // graph operations of a batch that makes thousands of nodes are applied aside, on a worker,
    // while the rest of the animator and the mounter apply the batch here: none of that work reads
    // the graph, and whatever reaches the animator through the surface meanwhile waits for them.
    settle_graph();
    const auto& items = batch.batch.items;
    const size_t made = kiv_core::animation::animator::Animator::nodes_made(items);
    const bool aside = made >= GRAPH_ASIDE_MIN;
    if (aside) {
        if (!m_aside) {
            m_aside = std::make_unique<GraphAside>();
            m_aside->task = [this](size_t) {
                GraphAside& a = *m_aside;
                m_animator.reserve(a.made);
                for (const auto& op : a.ops) m_animator.graph.apply(op, a.reports);
            };
        }
        // Nothing of a batch whose hand-over failed half way is applied again with this one.
        m_aside->ops.clear();
        for (const auto& item : items) {
            const auto* animation = std::get_if<kiv_core::mount::item::Animation>(&item);
            if (animation && animation->op) m_aside->ops.push_back(animation->op);
        }
        m_aside->made = made;
        m_aside->pending = true;
        m_aside->worker.start(1, m_aside->task);
    } else {
        m_animator.reserve(made);
    }
    // A failure on the way still waits for the worker before the surface goes on.
    struct Settle {
        Surface& surface;
        explicit Settle(Surface& s) : surface(s) {}
        ~Settle() { surface.settle_aside(false); }
        Settle(const Settle&) = delete;
        Settle& operator=(const Settle&) = delete;
    } settle{*this};
    static const std::vector<animation::Binding> UNBOUND;
    for (const auto& item : items) {
        if (aside && std::holds_alternative<kiv_core::mount::item::Animation>(item)) continue;
        m_animator.apply(item);
        if (auto* bound = std::get_if<kiv_core::mount::item::AnimatedBindings>(&item)) {
            auto it = m_animator.prop_bindings.find(bound->id);
            m_writer.rebound(bound->id, it == m_animator.prop_bindings.end() ? UNBOUND : it->second);
        } else if (auto* gone = std::get_if<kiv_core::mount::item::Delete>(&item)) {
            m_writer.forget(gone->id);
        }
    }
    {
        // A canvas given a new drawing is drawn again once the animated values it reads are written
        // (every mounted batch is followed by `write_animations`; `needs_display` draws what is
        // still held). The mounter is busy until it returns, or fails.
        struct Hold {
            mount::Mounter& mounter;
            bool& busy;
            Hold(mount::Mounter& m, bool& b) : mounter(m), busy(b) {
                busy = true;
                mounter.hold_drawing_redraws(true);
            }
            ~Hold() {
                mounter.hold_drawing_redraws(false);
                busy = false;
            }
            Hold(const Hold&) = delete;
            Hold& operator=(const Hold&) = delete;
        } hold(*m_mounter, m_mounter_busy);
        m_mounter->apply_batch(this, std::move(batch.batch));
    }
    settle_graph();
    if (auto shell = m_shell.lock()) shell->windows().batch_applied();
    return true;
}

void Surface::settle_aside(bool rethrow) {
    if (!m_aside || !m_aside->pending) return;
    GraphAside& aside = *m_aside;
    aside.pending = false;
    const std::exception_ptr failed = aside.worker.finish();
    // Their reports follow those collected before, in the order the operations made them.
    auto& finished = m_animator.finished;
    finished.insert(finished.end(), aside.reports.begin(), aside.reports.end());
    aside.reports.clear();
    aside.ops.clear();
    if (failed && rethrow) std::rethrow_exception(failed);
}

bool Surface::handle(Message message) {
    if (!m_inbox) return false;
    if (auto* batch = std::get_if<message::Batch>(&message)) return mount_batch(*batch);
    if (std::holds_alternative<message::Resized>(message)) m_engine_behind = false;
    m_inbox->handle(std::move(message), *this, *m_mounter);
    if (!m_inbox) return false;  // a task stopped the surface
    auto& notices = m_inbox->notices();
    if (std::exchange(notices.frame_requested, false)) m_frame_requested = true;
    notices.resized.reset();
    notices.errors.clear();
    notices.hot_update_failed = false;
    for (auto& id : std::exchange(notices.chunk_loads, {})) load_chunk(std::move(id));
    return false;
}

void Surface::load_chunk(std::string id) {
    if (!m_control) return;
    surface::load_chunk(m_host.background(), *m_control, m_chunk_dir, std::move(id));
}

void Surface::mounted() {
    if (m_mounted_observer) m_mounted_observer();
}

// --- view::SurfaceLink ---

void Surface::scroll(uint32_t node, uint32_t requests, double x, double y) {
    if (m_control) m_control->scroll(node, requests, x, y);
}

void Surface::set_states(uint32_t node, uint16_t bits) {
    if (m_control) m_control->set_states(node, bits);
}

void Surface::event(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload) {
    if (m_control) m_control->dispatch_event(node, kind, std::move(payload));
}

void Surface::input_scroll(uint32_t node, std::array<float, 6> geometry) {
    if (m_control) m_control->input_scroll(node, geometry);
}

void Surface::keep_rendered(std::vector<uint32_t> rows) {
    control([&](const auto& c) { c.keep_rendered(std::move(rows)); });
}

kiv_host::system::Clipboard* Surface::clipboard() {
    auto shell = m_shell.lock();
    return shell ? &shell->services().clipboard : nullptr;
}

void Surface::command(const kiv_core::ops::Command& command, uint32_t node) {
    auto shell = m_shell.lock();
    if (!shell) return;
    auto* desktop = std::get_if<kiv_core::ops::command::Desktop>(&command);
    if (!desktop) {
        system::command(*shell, command);
        return;
    }
    if (!desktop->command) return;
    namespace dc = kiv_core::desktop::command;
    const auto& value = desktop->command->value;
    // Hot keys belong to the surface: it releases them when it stops.
    if (auto* add = std::get_if<dc::RegisterGlobalShortcut>(&value)) {
        if (auto* keys = shell->shortcuts()) {
            keys->register_shortcut(m_id, weak_from_this(), add->id, add->shortcut);
        } else {
            global_shortcut::report_registration(*this, add->id, false);
        }
    } else if (auto* remove = std::get_if<dc::UnregisterGlobalShortcut>(&value)) {
        if (auto* keys = shell->shortcuts()) keys->unregister(m_id, remove->id);
    } else if (std::holds_alternative<dc::OpenWindow>(value) && node != window::MAIN) {
        open_window(*shell, node, *desktop->command);
    } else {
        auto view = m_mounter ? m_mounter->get(node) : nullptr;
        chrome::command(*shell, node, view ? view->layer() : nullptr, *desktop->command);
    }
}

void Surface::open_window(app::Shell& shell, uint32_t node, const kiv_core::desktop::DesktopCommand& command) {
    auto view = m_mounter ? m_mounter->get(node) : nullptr;
    auto& windows = shell.windows();
    if (view && !windows.is_window(node)) {
        // The node was inserted before its window opened, and so shown as a modal over the main
        // window: from now on its view lives only in its own window.
        m_nav.forget_modal(*this, node);
        if (view->has_parent()) view->unparent();
    }
    chrome::command(shell, node, view ? view->layer() : nullptr, command);
    if (!view || !windows.is_window(node) || view->window_surface()) return;
    view->set_window_of(weak_from_this());
    view->attach_to_window(windows.window_of(node));
    // The root follows the window's content size (the window told it while opening, before the
    // view knew its window).
    if (const auto* entry = windows.entry(node); entry && entry->last_root_size)
        place_window_root(*view, float(entry->last_root_size->width), float(entry->last_root_size->height));
    m_nav.window_opened(*this, node, *view);
    // A secondary window's views are read by assistive technology like the main window's.
    windows.set_access(node, std::make_unique<access::Tree>(view));
}

std::shared_ptr<view::KivView> Surface::window_root(uint32_t node) {
    if (node == window::MAIN || !m_mounter) return nullptr;
    auto shell = m_shell.lock();
    if (!shell || !shell->windows().is_window(node)) return nullptr;
    const auto& views = m_mounter->views();
    auto found = views.find(node);
    return found == views.end() ? nullptr : found->second;
}

bool Surface::close_window(view::KivView& root) {
    const uint32_t node = root.id();
    auto shell = m_shell.lock();
    if (node == window::MAIN || !shell || !shell->windows().is_window(node)) return false;
    // A frame clock made from the closing window goes with it; the view leaves the window while
    // the window is still there.
    if (m_link.host == node) drop_link();
    root.attach_to_window(nullptr);
    root.set_window_of({});
    shell->windows().close(node);
    if (m_input_window == node) m_input_window = window::MAIN;
    if (m_control) ensure_ticking();
    return true;
}

void Surface::window_closing(uint32_t id) {
    auto root = window_root(id);
    if (!root || !root->window_surface()) return;
    root->attach_to_window(nullptr);
    root->set_window_of({});
}

void Surface::set_appearance(uint8_t appearance) {
    if (auto shell = m_shell.lock()) system::set_appearance(*shell, appearance);
}

double Surface::now() const { return m_host.media_clock().now(); }

void Surface::post_after(double ms, std::function<void()> work) {
    const auto whole = ms > 0 ? uint64_t(std::ceil(ms)) : 0;
    m_host.run_loop().post_after(kiv_core::time::Duration::from_millis(whole), std::move(work));
}

void Surface::draw_when_shown(view::KivView& view) {
    if (auto shared = view::KivView::shared(&view)) m_postponed.push_back(shared);
}

void Surface::set_root_size(uint32_t node, std::array<float, 4> insets, float width, float height) {
    if (!m_control) return;
    m_control->set_root_size(node,
                             {kiv_core::geometry::Points(insets[0]), kiv_core::geometry::Points(insets[1]),
                              kiv_core::geometry::Points(insets[2]), kiv_core::geometry::Points(insets[3])},
                             width, height);
}

void Surface::dismiss_window(uint32_t node, kiv_core::element::desktop::WindowCloseCause cause) {
    if (auto shell = m_shell.lock()) shell->windows().dismiss(node, cause);
}

// --- window::SurfaceLink ---

void Surface::place_window_root(view::KivView& root, float width, float height) {
    auto& placement = root.state().placement;
    if (placement.x != 0 || placement.y != 0 || placement.width != width || placement.height != height) {
        placement.x = 0, placement.y = 0, placement.width = width, placement.height = height;
        root.moved();
    }
    m_nav.window_resized(*this, root);
}

void Surface::set_root_size(uint32_t id, float width, float height) {
    if (id != window::MAIN) {
        if (auto root = window_root(id); root && root->window_surface()) place_window_root(*root, width, height);
        return set_root_size(id, {0, 0, 0, 0}, width, height);
    }
    m_root->set_frame({0, 0, double(width), double(height)});
    auto& placement = m_root->state().placement;
    placement.width = width;
    placement.height = height;
    resized(width, height);
}

bool Surface::ask_close(std::function<void()> reply) {
    if (!m_control) return false;
    // The close press went to the engine just before; a step of no time behind it answers once the
    // engine has handled it.
    m_control->post(kiv_engine::driver::message::Advance{kiv_core::time::Duration{}, std::move(reply)});
    return true;
}

void Surface::set_environment(kiv_core::platform::Environment environment) {
    // The size fields are the root view's, which only the surface knows.
    environment.window_size = m_environment.window_size;
    if (environment == m_environment) return;
    m_environment = std::move(environment);
    if (m_control) m_control->set_environment(m_environment);
    // The window's own colour behind the content follows a change of appearance.
    if (auto shell = m_shell.lock()) system::follow_background(*shell, std::nullopt);
}

bool Surface::input(uint32_t window, const kiv_host::window::Event& event) {
    auto root = window == window::MAIN ? m_root : window_root(window);
    if (!root) return false;
    m_input_window = window;
    m_input->set_event_root(root);
    return m_input->input(event);
}

// Drops go to the listening node under the drag in the key root (the main window's when none is key).
uint32_t Surface::drag_entered(uint32_t, const kiv_host::window::DragInfo& drag) {
    return file_drop::drag_entered(*drops(), drag);
}

uint32_t Surface::drag_updated(uint32_t, const kiv_host::window::DragInfo& drag) {
    return file_drop::drag_updated(*drops(), drag);
}

void Surface::drag_exited(uint32_t) { drops()->exited(); }

bool Surface::perform_drop(uint32_t, const kiv_host::window::DragInfo& drag) { return drops()->perform(drag); }

void Surface::set_displays(std::vector<kiv_core::desktop::window_state::Display> displays) {
    if (m_control) m_control->set_displays(std::move(displays));
}

void Surface::set_keymap(std::shared_ptr<const std::vector<kiv_core::keymap::KeyBinding>> bindings) {
    if (!m_keys) {
        m_keys = keymap::KeyMap::create(m_host.key_monitor(), weak_from_this());
        std::weak_ptr<Surface> weak = weak_from_this();
        m_keys->set_keyboard_report([weak] {
            if (auto s = weak.lock()) s->control([](const auto& c) { c.set_input_modality(true); });
        });
        m_keys->set_blocked([weak](kiv_host::window::HostWindow* window) {
            auto s = weak.lock();
            auto shell = s ? s->m_shell.lock() : nullptr;
            if (!shell) return false;
            auto id = shell->windows().id_of(window);
            return id && shell->windows().is_blocked(*id);
        });
        m_keys->set_composition_probe(text_input::composing);
    }
    m_keys->set(std::move(bindings));
}

file_drop::Drops* Surface::drops() {
    if (!m_drops) m_drops = std::make_unique<file_drop::Drops>(weak_from_this());
    return m_drops.get();
}

}  // namespace kiv_platform_macos::surface
