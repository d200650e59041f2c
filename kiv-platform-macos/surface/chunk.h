#pragma once
// Reading a script chunk the engine asked for from the surface's chunk directory. The id comes from
// the running script, so it may only name a file inside that directory.

#include "kiv-engine/driver/control.h"
#include "kiv-host/loop/background.h"

#include <tl/expected.hpp>

#include <optional>

#include <string>
#include <string_view>

namespace kiv_platform_macos::surface {

// The answer for an id that is absolute or holds "..", "/" or a NUL character.
inline constexpr std::string_view BAD_CHUNK_ID = "bad chunk id";

// Whether the id names a plain file name inside the chunk directory.
bool chunk_id_allowed(std::string_view id);
// The chunk's text, or the error text to answer the engine with.
tl::expected<std::string, std::string> read_chunk(const std::string& directory, std::string_view id);

// Reads the chunk on a background worker and answers the engine with its text or with why it could
// not be read ("no chunk directory" without one); the main thread never waits on the disk.
void load_chunk(kiv_host::loop::Background& background, kiv_engine::driver::EngineControl control,
                std::optional<std::string> directory, std::string id);

}  // namespace kiv_platform_macos::surface
