#pragma once
// The clipboard for the engine and the text input: everything pasteable at once (text, HTML, images,
// local files), and the engine's clipboard commands, answered as "onClipboard" events on node 1.
// Image answers are made off the main thread and come back to it only if the shell still exists.

#include "kiv-core/ops/payload.h"
#include "kiv-host/system/clipboard.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_platform_macos::app {
class Shell;
}

namespace kiv_platform_macos::system {

// Image types in the order a read prefers them; writing takes exactly these.
inline constexpr std::array<std::string_view, 6> IMAGE_TYPES = {"image/png",  "image/jpeg", "image/gif",
                                                                "image/webp", "image/bmp",  "image/tiff"};
// Images larger than this are answered with their size only.
inline constexpr size_t MAX_IMAGE_ANSWER = 50'331'648;

// Everything a paste can take from the clipboard: text, HTML, images and the local files listed.
kiv_core::ops::PasteEvent pasted(kiv_host::system::Clipboard& clipboard);
// Whether the clipboard offers an image or a file list.
bool has_pasted_files(const std::vector<std::string>& types);
// The local path of a "file://" URI (on this host or "localhost"), percent escapes decoded.
std::optional<std::string> local_file_path(std::string_view uri);

// The image type the bytes begin like, or empty.
std::string_view sniff_image(std::span<const uint8_t> bytes);
// Width and height from an image's header.
std::optional<std::pair<uint32_t, uint32_t>> image_size(std::span<const uint8_t> bytes);
std::string base64(std::span<const uint8_t> bytes);

// {"id", "has"} and, for an image, {"uri", "width", "height"}, or {"tooLarge": bytes} past the cap.
kiv_core::ops::EventPayload image_answer(uint32_t id, bool has, const std::optional<std::vector<uint8_t>>& image);
// {"id", "has", "files"}: the paths joined with line feeds.
kiv_core::ops::EventPayload files_answer(uint32_t id, const std::vector<std::string>& paths);

// The engine's commands.
void set_clipboard(kiv_host::system::Clipboard& clipboard, const std::string& text);
kiv_core::ops::EventPayload read_clipboard(kiv_host::system::Clipboard& clipboard, uint32_t id, bool has_only);
void set_clipboard_image(kiv_host::system::Clipboard& clipboard, std::string_view data_uri);
kiv_core::ops::EventPayload read_clipboard_files(kiv_host::system::Clipboard& clipboard, uint32_t id);
// Answers later: the image is checked off the main thread.
void read_clipboard_image(app::Shell& shell, uint32_t id, bool has_only);

}  // namespace kiv_platform_macos::system
