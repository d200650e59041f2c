#include "kiv-core/runtime/updater/module.h"

#include "kiv-core/desktop/command.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/callback.h"
#include "kiv-core/element/later.h"
#include "kiv-core/element/thrown.h"
#include "kiv-core/restart/restart.h"
#include "kiv-core/runtime/updater/blocking.h"
#include "kiv-core/runtime/updater/host.h"
#include "kiv-core/runtime/updater/jobs.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <random>

namespace kiv_core::runtime::updater {

namespace {

namespace module = element::module;
namespace task = element::task;
using element::Thrown;
using element::js::JsHost;
using element::js::JsIn;
using element::js::JsKind;
using element::system::JsError;
using element::system::Later;
using element::system::System;
using module::Starter;
using native::Outcome;
using task::Unit;
using Progress = element::callback::Callback<UpdateProgress>;

constexpr std::string_view UNAVAILABLE = "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM";

// The application release the last check found that this run can download and install.
struct Pending {
    kiv_updater::Available available;
    std::filesystem::path updates;
    kiv_updater::Installation installation;
    std::shared_ptr<UpdaterHost> host;
    std::optional<std::filesystem::path> downloaded;
};

// The updater's state for one script runtime.
struct Found {
    std::shared_ptr<Pending> pending;
    std::shared_ptr<const native::PendingPackage> package;
    bool busy = false;
};

// Numbers the downloaded archives of this process.
std::atomic<uint64_t> next_download{0};

// Holds a runtime's updater busy until the operation finishes or is dropped, or for good once kept.
class Busy {
public:
    explicit Busy(std::shared_ptr<Found> found) : m_found(std::move(found)) { m_found->busy = true; }
    Busy(Busy&& other) noexcept : m_found(std::move(other.m_found)) {}
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    Busy& operator=(Busy&&) = delete;
    ~Busy() {
        if (m_found) m_found->busy = false;
    }
    Found& found() const { return *m_found; }
    // The process restarts: the runtime stays busy until it ends.
    void keep() { m_found.reset(); }

private:
    std::shared_ptr<Found> m_found;
};

tl::expected<Busy, JsError> enter(const System& system) {
    auto found = system.locals.get<Found>();
    if (found->busy) return tl::unexpected(JsError::error("an update operation is already in progress"));
    return Busy(std::move(found));
}

JsError no_update() {
    return JsError::error(
               "no update this run can install: check `canInstall` of `checkForUpdate`'s update, or send the user to "
               "its `url`")
        .with_code(UNAVAILABLE);
}

// Awaits `job` while handing each progress message to the callback, when there is one. Each wake-up
// looks at the job and the channel in a fresh random order; progress still queued when the job
// finishes is dropped.
template <class T>
task::BoxFuture<Outcome<T>> with_progress(task::BoxFuture<Outcome<T>> job,
                                          process::Receiver<UpdateProgress> progress,
                                          std::optional<Progress> callback) {
    struct State {
        task::BoxFuture<Outcome<T>> job;
        process::Receiver<UpdateProgress> progress;
        std::optional<Progress> callback;
        bool open = true;
    };
    auto state = std::make_shared<State>(State{std::move(job), std::move(progress), std::move(callback)});
    return task::poll_fn<Outcome<T>>([state](task::Context& cx) -> std::optional<Outcome<T>> {
        thread_local std::minstd_rand coin{std::random_device{}()};
        for (;;) {
            const bool channel_first = (coin() & 1) != 0;
            bool took = false;
            for (int turn = 0; turn < 2 && !took; ++turn) {
                if ((turn == 0) != channel_first) {
                    if (auto done = state->job->poll(cx)) return std::move(*done);
                    continue;
                }
                if (!state->open) continue;
                auto received = state->progress.poll(cx);
                if (received.kind == process::Received<UpdateProgress>::Kind::Closed) state->open = false;
                if (received.kind != process::Received<UpdateProgress>::Kind::Value) continue;
                if (state->callback) state->callback->post(*received.value);
                took = true;
            }
            if (!took) return std::nullopt;
        }
    });
}

// Asks the application to quit and start again, then waits for good.
task::Async<Outcome<Unit>> restart_after(Busy busy) {
    auto command = std::make_shared<const kiv_core::desktop::DesktopCommand>(
        kiv_core::desktop::DesktopCommand{kiv_core::desktop::command::Restart{}});
    element::ambient::act(task::Action::of(
        element::ambient::action::NodeCommand{1, ops::Command(ops::command::Desktop{std::move(command)})}));
    busy.keep();
    co_await task::poll_fn<Unit>([](task::Context&) -> std::optional<Unit> { return std::nullopt; });
    co_return Unit{};
}

// The jobs, each made outside the operations' coroutines so that their closures own plain copies.
task::BoxFuture<Outcome<std::optional<native::FoundRelease>>> release_job(std::shared_ptr<UpdaterHost> host) {
    return native::blocking<std::optional<native::FoundRelease>>([host] { return native::check_release(*host); });
}

task::BoxFuture<Outcome<std::optional<kiv_updater::Installation>>> installation_job(std::string id,
                                                                                     std::vector<uint8_t> config) {
    return native::blocking<std::optional<kiv_updater::Installation>>(
        [id = std::move(id), config = std::move(config)]() -> Outcome<std::optional<kiv_updater::Installation>> {
            return native::replaceable(id, config);
        });
}

task::BoxFuture<Outcome<std::optional<native::FoundPackage>>> package_check_job(std::shared_ptr<UpdaterHost> host) {
    return native::blocking<std::optional<native::FoundPackage>>([host] { return native::check_package(*host); });
}

// A download job with its progress forwarded to `callback`.
task::BoxFuture<Outcome<std::filesystem::path>> app_download_job(native::AppDownload job,
                                                                 std::optional<Progress> callback) {
    auto [sender, receiver] = process::channel<UpdateProgress>();
    auto running = native::blocking<std::filesystem::path>([job = std::move(job), sender = std::move(sender)]() mutable {
        auto result = native::download_app(job, sender);
        sender.reset();
        return result;
    });
    return with_progress<std::filesystem::path>(std::move(running), std::move(receiver), std::move(callback));
}

task::BoxFuture<Outcome<Unit>> package_download_job(std::shared_ptr<const native::PendingPackage> package,
                                                    std::optional<Progress> callback) {
    auto [sender, receiver] = process::channel<UpdateProgress>();
    auto running = native::blocking<Unit>([package = std::move(package), sender = std::move(sender)]() mutable {
        auto result = native::download_package(*package, sender);
        sender.reset();
        return result;
    });
    return with_progress<Unit>(std::move(running), std::move(receiver), std::move(callback));
}

task::BoxFuture<Outcome<Unit>> install_job(kiv_updater::Installation installation, native::AppInstall archive) {
    return native::blocking<Unit>([installation = std::move(installation), archive = std::move(archive)] {
        return native::install(installation, archive);
    });
}

task::Async<Outcome<std::optional<AppUpdate>>> check(System system) {
    auto busy = enter(system);
    if (!busy) co_return tl::unexpected(std::move(busy.error()));
    Found& found = busy->found();
    std::shared_ptr<UpdaterHost> host = system.updater;
    if (!host) {
        found.pending.reset();
        co_return std::nullopt;
    }
    auto release = co_await release_job(host);
    if (!release) co_return tl::unexpected(std::move(release.error()));
    if (!*release) {
        found.pending.reset();
        co_return std::nullopt;
    }
    native::FoundRelease& r = **release;
    AppUpdate update{r.available.version, r.available.notes, r.available.url, false};
    auto installation = co_await installation_job(r.config.id, r.config_bytes);
    if (!installation) co_return tl::unexpected(std::move(installation.error()));
    // A release is installable only from a signed manifest that gives its digest.
    if (*installation && r.available.installable && r.available.sha256 && system.data_dir) {
        update.can_install = true;
        const auto& kept = found.pending;
        const bool same = kept && kept->available.version == r.available.version && kept->available.sha256 &&
                          kept->available.sha256 == r.available.sha256;
        if (!same)
            found.pending = std::make_shared<Pending>(Pending{std::move(r.available),
                                                              std::filesystem::path(*system.data_dir) / "updates",
                                                              std::move(**installation), host, std::nullopt});
    } else {
        found.pending.reset();
    }
    co_return update;
}

task::Async<Outcome<Unit>> download(System system, std::optional<Progress> callback) {
    auto busy = enter(system);
    if (!busy) co_return tl::unexpected(std::move(busy.error()));
    std::shared_ptr<Pending> pending = busy->found().pending;
    if (!pending) co_return tl::unexpected(no_update());
    native::AppDownload job{pending->available.size,
                            pending->updates,
                            fmt::format("download-{}-{}", ::getpid(), next_download.fetch_add(1)),
                            *pending->available.sha256,
                            pending->available.url,
                            pending->host};
    auto path = co_await app_download_job(std::move(job), std::move(callback));
    if (!path) co_return tl::unexpected(std::move(path.error()));
    if (pending->downloaded) {
        std::error_code ignored;
        std::filesystem::remove(*pending->downloaded, ignored);
    }
    pending->downloaded = std::move(*path);
    co_return Unit{};
}

task::Async<Outcome<Unit>> install(System system) {
    auto busy = enter(system);
    if (!busy) co_return tl::unexpected(std::move(busy.error()));
    std::shared_ptr<Pending> pending = busy->found().pending;
    if (!pending) co_return tl::unexpected(no_update());
    if (!pending->downloaded) co_return tl::unexpected(JsError::error("nothing is downloaded: call downloadUpdate first"));
    restart::remember_program();
    // The archive is checked again against the manifest's digest when it is installed: it lay in the
    // updates folder since it was verified. (A named value: GCC 12 destroys a temporary aggregate made
    // inside a co_await expression twice.)
    native::AppInstall archive{*pending->downloaded, *pending->available.sha256, pending->available.size};
    auto installed = co_await install_job(pending->installation, std::move(archive));
    if (!installed) co_return tl::unexpected(std::move(installed.error()));
    co_return co_await restart_after(std::move(*busy));
}

task::Async<Outcome<std::optional<PackageUpdate>>> check_package(System system) {
    auto busy = enter(system);
    if (!busy) co_return tl::unexpected(std::move(busy.error()));
    Found& found = busy->found();
    std::shared_ptr<UpdaterHost> host = system.updater;
    if (!host || !system.data_dir) {
        found.package.reset();
        co_return std::nullopt;
    }
    auto checked = co_await package_check_job(host);
    if (!checked) co_return tl::unexpected(std::move(checked.error()));
    if (!*checked) {
        found.package.reset();
        co_return std::nullopt;
    }
    native::FoundPackage& p = **checked;
    PackageUpdate update{p.available.version, p.available.build, p.available.notes, p.available.size};
    // A package named by an unsigned manifest is only reported.
    if (p.available.downloadable)
        found.package = std::make_shared<const native::PendingPackage>(
            native::PendingPackage{std::move(p.available), std::filesystem::path(*system.data_dir) / "updates",
                                   p.config.id, p.config.package_roots(), host, p.build});
    else
        found.package.reset();
    co_return update;
}

task::Async<Outcome<Unit>> download_package(System system, std::optional<Progress> callback) {
    auto busy = enter(system);
    if (!busy) co_return tl::unexpected(std::move(busy.error()));
    std::shared_ptr<const native::PendingPackage> package = busy->found().package;
    if (!package)
        co_return tl::unexpected(JsError::error("no package to download: checkForPackage found none").with_code(UNAVAILABLE));
    co_return co_await package_download_job(std::move(package), std::move(callback));
}

task::Async<Outcome<Unit>> restart_to_package(System system) {
    auto busy = enter(system);
    if (!busy) co_return tl::unexpected(std::move(busy.error()));
    std::error_code error;
    if (!system.data_dir ||
        !std::filesystem::exists(std::filesystem::path(*system.data_dir) / "updates" / native::NEXT_PACKAGE, error))
        co_return tl::unexpected(JsError::error("nothing is downloaded: call downloadPackage first"));
    co_return co_await restart_after(std::move(*busy));
}

// The "onProgress" argument: none for undefined or null, else a function.
tl::expected<std::optional<Progress>, Thrown> progress_arg(const JsHost& host, std::string_view function) {
    JsIn value{host, host.arg(0)};
    if (value.is_nullish()) return std::nullopt;
    auto decoded = element::value::JsValue<Progress>::from_js(value);
    if (!decoded) return tl::unexpected(element::class_::bad_arg(std::move(decoded.error()), function, "onProgress"));
    return std::optional<Progress>(std::move(*decoded));
}

template <class T>
tl::expected<Starter, Thrown> later(task::Async<Outcome<T>> operation) {
    return element::system::start(Later<T>(std::move(operation).boxed()));
}

tl::expected<Starter, Thrown> check_call(const JsHost& host) { return later(check(host.system())); }

tl::expected<Starter, Thrown> download_call(const JsHost& host) {
    auto callback = progress_arg(host, "downloadUpdate");
    if (!callback) return tl::unexpected(std::move(callback.error()));
    return later(download(host.system(), std::move(*callback)));
}

tl::expected<Starter, Thrown> install_call(const JsHost& host) { return later(install(host.system())); }

tl::expected<Starter, Thrown> check_package_call(const JsHost& host) { return later(check_package(host.system())); }

tl::expected<Starter, Thrown> download_package_call(const JsHost& host) {
    auto callback = progress_arg(host, "downloadPackage");
    if (!callback) return tl::unexpected(std::move(callback.error()));
    return later(download_package(host.system(), std::move(*callback)));
}

tl::expected<Starter, Thrown> restart_to_package_call(const JsHost& host) {
    return later(restart_to_package(host.system()));
}

template <class T>
tl::expected<element::js::JsRaw, Thrown> answer(const JsHost& host, const T& value) {
    auto made = element::value::JsValue<T>::to_js(value, host);
    if (!made) return tl::unexpected(Thrown(std::move(made.error())));
    return std::move(*made).into_raw();
}

tl::expected<element::js::JsRaw, Thrown> running_package_call(const JsHost& host) {
    return answer(host, running_package(host.system()));
}

tl::expected<element::js::JsRaw, Thrown> shell_info_call(const JsHost& host) {
    return answer(host, shell_info(host.system()));
}

constexpr module::ArgDecl ON_PROGRESS[] = {{"onProgress", module::no_type, true}};

}  // namespace

const module::Function Updater::FUNCTIONS[8] = {
    {module::Task{check_call}, "checkForUpdate", "A newer release of the application, or null.", {}, nullptr, {},
     module::no_type, false},
    {module::Task{download_call}, "downloadUpdate", "Downloads and verifies the release the last check found.",
     ON_PROGRESS, nullptr, {}, module::no_type, false},
    {module::Task{install_call}, "installAndRestart", "Installs the downloaded release and restarts the application.",
     {}, nullptr, {}, module::no_type, false},
    {module::Task{check_package_call}, "checkForPackage", "A newer script package, or null.", {}, nullptr, {},
     module::no_type, false},
    {module::Task{download_package_call}, "downloadPackage",
     "Downloads and verifies the package the last check found as the next one to start from.", ON_PROGRESS, nullptr,
     {}, module::no_type, false},
    {module::Task{restart_to_package_call}, "restartToPackage", "Restarts the application into the downloaded package.",
     {}, nullptr, {}, module::no_type, false},
    {module::Sync{running_package_call}, "runningPackage", "The script package this process runs, or null.", {},
     nullptr, {}, module::no_type, false},
    {module::Sync{shell_info_call}, "shellInfo", "The application's version and build and what can update it.", {},
     nullptr, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::updater
