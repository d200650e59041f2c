#include "kiv_macos_app/script_app.h"

#include "kiv-core/desktop/window.h"
#include "kiv-core/element/json.h"
#include "kiv-core/log/log.h"
#include "kiv-platform-apple/unified_log/unified_log.h"
#include "kiv_macos_app/root/native_root.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace kiv_macos_app {

namespace {

namespace app = kiv_platform_macos::app;

constexpr std::string_view RUNNER_LOG = "kiv_macos_app";
// "kiv.json" is a few lines of settings; more than this is not one.
constexpr uintmax_t MAX_KIV_JSON_BYTES = 1024 * 1024;

bool existing_directory(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// A whole file of at most `limit` bytes; none when there is no such file.
tl::expected<std::optional<std::string>, std::string> read_file(const std::filesystem::path& file,
                                                                uintmax_t limit) {
    // Not blocking, so that a pipe or device in the file's place is refused rather than waited on.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return tl::unexpected(fmt::format("{}: cannot be read: {}", file.string(), std::strerror(errno)));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return tl::unexpected(fmt::format("{}: cannot be read: not a file", file.string()));
    }
    if (uintmax_t(info.st_size) > limit) {
        ::close(fd);
        return tl::unexpected(fmt::format("{}: {} bytes, more than the {} the runner reads", file.string(),
                                          uintmax_t(info.st_size), limit));
    }
    std::string text;
    text.reserve(size_t(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return tl::unexpected(fmt::format("{}: cannot be read: {}", file.string(), std::strerror(error)));
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (text.size() + size_t(n) > limit) {
            ::close(fd);
            return tl::unexpected(
                fmt::format("{}: more than the {} bytes the runner reads", file.string(), limit));
        }
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(text));
}

// The main window's options of "kiv.json" ("window"); none without them. Options that are not valid
// are logged and the application opens the default window.
std::optional<kiv_core::desktop::window::MainWindowOptions> window_options(
    const std::filesystem::path& kiv_json) {
    auto text = read_file(kiv_json, MAX_KIV_JSON_BYTES);
    // An unreadable kiv.json stops the start with the grants' own message; nothing to add here.
    if (!text || !*text) return std::nullopt;
    auto json = kiv_core::element::Json::parse(**text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto window = json.find("window");
    if (window == json.end()) return std::nullopt;
    auto options = kiv_core::desktop::window::MainWindowOptions::from_json(*window);
    if (!options) {
        kiv_core::log::warn(RUNNER_LOG, "kiv.json: window: {}", options.error());
        return std::nullopt;
    }
    return std::move(*options);
}

}  // namespace

tl::expected<AppPlace, std::string> find_app(const Launch& launch) {
    AppPlace place;
    place.arguments = launch.arguments;
    if (place.arguments.empty()) place.arguments.push_back("kiv-run");
    // The first argument names the directory when it is one: it is the runner's, not the application's.
    if (place.arguments.size() > 1 && existing_directory(place.arguments[1])) {
        place.dir = place.arguments[1];
        place.arguments.erase(place.arguments.begin() + 1);
        place.development = true;
        return place;
    }
    if (launch.app_dir_env) {
        place.dir = *launch.app_dir_env;
        place.development = true;
        if (!existing_directory(place.dir))
            return tl::unexpected(fmt::format("the application directory {} (KIV_APP_DIR) is not a directory",
                                              place.dir.string()));
        return place;
    }
    if (place.arguments.size() > 1) {
        // Neither an option, nor a URL or file the launch would open: a directory that is not there.
        const std::string& first = place.arguments[1];
        std::error_code no_directory;
        const auto cwd = std::filesystem::current_path(no_directory);
        if (!first.empty() && first[0] != '-' && app::launch_urls({place.arguments[0], first}, cwd).empty())
            return tl::unexpected(fmt::format("the application directory {} does not exist", first));
    }
    place.dir = app::application_directory(std::nullopt, launch.executable);
    if (!existing_directory(place.dir))
        return tl::unexpected(fmt::format(
            "no application directory: name one as the first argument or in KIV_APP_DIR ({} does not exist)",
            place.dir.empty() ? std::string("the directory beside the program") : place.dir.string()));
    return place;
}

tl::expected<ScriptApp, std::string> load_app(const std::filesystem::path& dir,
                                              const std::vector<std::string>& arguments,
                                              const std::optional<std::string>& chunk_dir_env) {
    // The defaults, with the script limits as they are: a script runs under the host's budgets.
    app::AppOptions options;
    app::apply_app_directory(options, dir);
    for (const auto& argument : arguments)
        if (argument == "--fps") {
            options.fps = true;
            break;
        }
    // Chunks are files beside the bundle unless the environment names their own directory.
    options.chunk_dir = chunk_dir_env ? std::filesystem::path(*chunk_dir_env) : dir;

    const auto bundle_file = dir / "bundle.js";
    auto bundle = read_file(bundle_file, MAX_BUNDLE_BYTES);
    if (!bundle) return tl::unexpected(std::move(bundle.error()));
    if (!*bundle)
        return tl::unexpected(
            fmt::format("{}: no such file (an application directory holds its script as bundle.js)",
                        bundle_file.string()));
    auto source = std::make_shared<kiv_engine::Bundle>();
    source->bundle = std::move(**bundle);
    // The source map, when the bundler wrote one, turns error positions into the application's own.
    auto map = read_file(dir / "bundle.js.map", MAX_BUNDLE_BYTES);
    if (!map)
        kiv_core::log::warn(RUNNER_LOG, "{}", map.error());
    else if (*map)
        source->source_map = std::make_shared<const std::string>(std::move(**map));
    source->main_window = window_options(dir / "kiv.json");
    return ScriptApp{app::AppSource{std::shared_ptr<const kiv_engine::Bundle>(std::move(source))},
                     std::move(options)};
}

int run(const Launch& launch) {
    auto place = find_app(launch);
    // Every later line goes to the system log; a run from a named directory is a development run,
    // which logs everything and copies it to stderr.
    kiv_platform_apple::unified_log::install(
        {.prefix = "", .verbose = launch.app_dir_env.has_value() || (place && place->development)});
    const auto refuse = [](const std::string& why) {
        std::fprintf(stderr, "kiv-run: %s\n", why.c_str());
        return 1;
    };
    if (!place) return refuse(place.error());
    auto loaded = load_app(place->dir, place->arguments, launch.chunk_dir_env);
    if (!loaded) return refuse(loaded.error());
    return app::run_app(std::move(loaded->source), std::move(loaded->options), place->arguments);
}

}  // namespace kiv_macos_app
