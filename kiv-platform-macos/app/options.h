#pragma once
// How an application starts: its options with their defaults, and what the runner reads to fill them
// (the application directory, its "app.json", the command line and the environment).

#include <tl/expected.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_core::access {
struct Capabilities;
}

namespace kiv_platform_macos::app {

enum class Appearance : uint8_t { System, Light, Dark };

// Where the main window is centred when nothing else places it: a display by index, or the first
// display other than the primary one.
struct DisplayIndex {
    size_t index = 0;
};
struct OtherDisplay {};
using DisplayChoice = std::variant<std::monostate, DisplayIndex, OtherDisplay>;

inline constexpr std::string_view DEFAULT_ID = "dev.kiv.app";

struct AppOptions {
    DisplayChoice display;
    std::optional<std::filesystem::path> assets;
    std::string id = std::string(DEFAULT_ID);
    std::string name = "kiv";
    std::optional<std::filesystem::path> chunk_dir;
    std::optional<std::filesystem::path> data_dir;
    uint64_t heap_limit = 268'435'456;
    uint64_t stack_limit = 4'194'304;
    uint64_t script_counters[3] = {8'000'000, 1'000'000, 200'000};
    std::chrono::milliseconds script_budgets[2] = {std::chrono::seconds(10), std::chrono::seconds(2)};
    uint32_t default_width = 1200;
    uint32_t default_height = 800;
    bool unconstrained = false;
    bool non_activating = false;
    bool accessory = false;
    bool hide_on_close = false;
    bool fps = false;
    bool notifications = false;
    Appearance appearance = Appearance::System;
    // The application directory the options were read from; its files anchor `${pluginDir}` grants.
    std::optional<std::filesystem::path> app_dir;
    // What the `capabilities` of the application's "kiv.json" grant; none when it has no kiv.json,
    // and then it gets what an application that declares nothing gets.
    std::shared_ptr<const kiv_core::access::Capabilities> capabilities;
    // The URL schemes the application claims ("schemes" of its "kiv.json"): links in them opened
    // anywhere on the desktop are handed to it.
    std::vector<std::string> url_schemes;
    // Why "kiv.json" could not be read: an application whose grants are unknown does not start.
    std::optional<std::string> manifest_error;
};

// The application directory: `app_dir_env` when given (used as it is), else the shared data
// directory beside the executable's ("<prefix>/bin/app" gives "<prefix>/share/kiv"), else empty.
std::filesystem::path application_directory(const std::optional<std::string>& app_dir_env,
                                            const std::optional<std::filesystem::path>& executable);

// Applies the string members "id", "name", "appearance" and "activationPolicy" of an "app.json"
// text; unreadable JSON and members of other types change nothing.
void apply_manifest(AppOptions& options, std::string_view json_text);

// The capabilities "kiv.json" at `file` declares: none when there is no such file, every grant of an
// application that declares nothing when it has no `capabilities` object, else exactly what that
// object grants. A file that cannot be read, is not JSON or declares something the reader does not
// know gives the text "<file>: <what is wrong>". The URL schemes it claims go to `schemes` when given.
tl::expected<std::shared_ptr<const kiv_core::access::Capabilities>, std::string> read_kiv_json(
    const std::filesystem::path& file, std::vector<std::string>* schemes = nullptr);

// What the application directory gives the options: the assets under it, "app.json", and the
// capabilities of "kiv.json" (when there is a directory). The script limits are left as they are.
void apply_app_directory(AppOptions& options, const std::filesystem::path& app_dir);

// The options the runner starts an application with: the defaults with script limits lifted, the
// assets under the application directory, "app.json", the capabilities of "kiv.json" (when there is
// an application directory), "--fps" among the arguments, and the chunk directory.
AppOptions runner_options(const std::filesystem::path& app_dir, const std::vector<std::string>& arguments,
                          const std::optional<std::string>& chunk_dir_env);

// The URLs a launch was asked to open: the arguments after the program's name that are URLs with a
// scheme, and local files (made absolute, as "file://" URLs); options ("-…") and anything else are
// left out. At most MAX_LAUNCH_URLS.
std::vector<std::string> launch_urls(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& working_directory);
inline constexpr size_t MAX_LAUNCH_URLS = 1024;

}  // namespace kiv_platform_macos::app
