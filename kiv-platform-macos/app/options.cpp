#include "kiv-platform-macos/app/options.h"

#include "kiv-core/access/manifest.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include "kiv-core/element/json.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace kiv_platform_macos::app {

std::filesystem::path application_directory(const std::optional<std::string>& app_dir_env,
                                            const std::optional<std::filesystem::path>& executable) {
    if (app_dir_env) return *app_dir_env;
    if (!executable) return {};
    std::error_code error;
    auto resolved = std::filesystem::canonical(*executable, error);
    if (error) return {};
    auto bin = resolved.parent_path();
    if (bin.empty() || bin == bin.root_path() || bin.parent_path().empty()) return {};
    return bin.parent_path() / "share" / "kiv";
}

void apply_manifest(AppOptions& options, std::string_view json_text) {
    auto json = nlohmann::json::parse(json_text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return;
    auto text = [&](const char* key) -> const std::string* {
        auto found = json.find(key);
        return found != json.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
    };
    if (auto* id = text("id")) options.id = *id;
    if (auto* name = text("name")) options.name = *name;
    if (auto* appearance = text("appearance"))
        options.appearance = *appearance == "dark"    ? Appearance::Dark
                             : *appearance == "light" ? Appearance::Light
                                                      : Appearance::System;
    if (auto* policy = text("activationPolicy")) options.accessory = *policy == "accessory";
}

tl::expected<std::shared_ptr<const kiv_core::access::Capabilities>, std::string> read_kiv_json(
    const std::filesystem::path& file, std::vector<std::string>* schemes) {
    using Refused = tl::unexpected<std::string>;
    const auto failed = [&](int error) {
        return Refused(fmt::format("{}: cannot be read: {}", file.string(), std::strerror(error)));
    };
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return nullptr;
        return failed(errno);
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return failed(error);
        }
        if (n == 0) break;
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    // Keys keep their order, so a refusal names the first wrong key as the author wrote them.
    kiv_core::element::Json manifest;
    try {
        manifest = kiv_core::element::Json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The reader's own message after its "[json.exception...] " prefix.
        std::string_view message = e.what();
        if (auto close = message.find("] "); message.starts_with("[") && close != std::string_view::npos)
            message.remove_prefix(close + 2);
        return Refused(fmt::format("{}: not JSON: {}", file.string(), message));
    }
    if (const auto claimed = manifest.is_object() ? manifest.find("schemes") : manifest.end();
        claimed != manifest.end()) {
        const bool texts = claimed->is_array() &&
                           std::all_of(claimed->begin(), claimed->end(), [](const auto& s) { return s.is_string(); });
        if (!texts) return Refused(fmt::format("{}: `schemes` is a list of URL schemes", file.string()));
        if (schemes)
            for (const auto& scheme : *claimed) schemes->push_back(scheme.template get<std::string>());
    }
    auto capabilities = kiv_core::access::manifest_capabilities(manifest);
    if (!capabilities) {
        std::string_view message = capabilities.error();
        if (message.starts_with("kiv.json: ")) message.remove_prefix(10);
        return Refused(fmt::format("{}: {}", file.string(), message));
    }
    return std::make_shared<const kiv_core::access::Capabilities>(std::move(*capabilities));
}

AppOptions runner_options(const std::filesystem::path& app_dir, const std::vector<std::string>& arguments,
                          const std::optional<std::string>& chunk_dir_env) {
    AppOptions options;
    // A compiled-in application is trusted with the whole machine: no script limits but the stack.
    options.heap_limit = 0;
    for (auto& c : options.script_counters) c = std::numeric_limits<uint64_t>::max();
    for (auto& b : options.script_budgets) b = std::chrono::milliseconds::max();
    apply_app_directory(options, app_dir);
    for (const auto& argument : arguments)
        if (argument == "--fps") {
            options.fps = true;
            break;
        }
    if (chunk_dir_env) options.chunk_dir = *chunk_dir_env;
    return options;
}

void apply_app_directory(AppOptions& options, const std::filesystem::path& app_dir) {
    options.assets = app_dir / "assets";
    std::ifstream file(app_dir / "app.json", std::ios::binary);
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        apply_manifest(options, text.str());
    }
    // The grants live beside the application's other files; without a directory there are none to
    // read, and the application gets what one that declares nothing gets.
    if (!app_dir.empty()) {
        options.app_dir = app_dir;
        auto capabilities = read_kiv_json(app_dir / "kiv.json", &options.url_schemes);
        if (capabilities)
            options.capabilities = std::move(*capabilities);
        else
            options.manifest_error = std::move(capabilities.error());
    }
}

namespace {

// "scheme:" with a scheme of a letter then letters, digits, "+", "-" or "."; at least two characters,
// so that a Windows-like drive letter is not taken for one.
bool has_url_scheme(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string file_url_of(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> launch_urls(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& working_directory) {
    std::vector<std::string> urls;
    for (size_t i = 1; i < arguments.size() && urls.size() < MAX_LAUNCH_URLS; ++i) {
        const std::string& argument = arguments[i];
        if (argument.empty() || argument[0] == '-') continue;
        if (has_url_scheme(argument)) {
            // Whitespace or control characters never belong in a URL handed on.
            const bool blank = std::any_of(argument.begin(), argument.end(),
                                           [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
            if (!blank) urls.push_back(argument);
            continue;
        }
        std::error_code error;
        std::filesystem::path path = argument;
        if (path.is_relative()) path = working_directory / path;
        if (std::filesystem::exists(path, error)) urls.push_back(file_url_of(path.lexically_normal()));
    }
    return urls;
}

}  // namespace kiv_platform_macos::app
