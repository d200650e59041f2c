#include "kiv-platform-macos/surface/chunk.h"

#include "kiv-core/log/log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kiv_platform_macos::surface {

bool chunk_id_allowed(std::string_view id) {
    if (id.empty()) return false;
    if (id.find('\0') != std::string_view::npos) return false;
    if (id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos) return false;
    if (id.find("..") != std::string_view::npos) return false;
    return !std::filesystem::path(std::string(id)).is_absolute();
}

tl::expected<std::string, std::string> read_chunk(const std::string& directory, std::string_view id) {
    if (!chunk_id_allowed(id)) {
        kiv_core::log::log(kiv_core::log::Level::Error, "kiv_platform_macos::surface", "chunk {}: {}",
                           std::string(id.substr(0, id.find('\0'))), BAD_CHUNK_ID);
        return tl::unexpected(std::string(BAD_CHUNK_ID));
    }
    auto path = std::filesystem::path(directory) / std::string(id);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::string error = std::strerror(errno);
        kiv_core::log::log(kiv_core::log::Level::Error, "kiv_platform_macos::surface", "chunk {}: {}", id, error);
        return tl::unexpected(error);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void load_chunk(kiv_host::loop::Background& background, kiv_engine::driver::EngineControl control,
                std::optional<std::string> directory, std::string id) {
    background.spawn([control = std::move(control), directory = std::move(directory), id = std::move(id)] {
        if (!directory) {
            kiv_core::log::error("kiv_platform_macos::surface", "chunk {}: no chunk directory", id);
            control.chunk_failed(id, "no chunk directory");
            return;
        }
        // The reader logs its own failures.
        auto text = read_chunk(*directory, id);
        if (text)
            control.chunk_loaded(kiv_engine::driver::LoadedChunk{id, std::move(*text), std::nullopt});
        else
            control.chunk_failed(id, text.error());
    });
}

}  // namespace kiv_platform_macos::surface
