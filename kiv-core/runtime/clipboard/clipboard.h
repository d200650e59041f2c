#pragma once
// The script module `Clipboard` of "kiv": text, images (as data URIs) and file lists, read and
// written through the engine. Every function answers with a promise; a runtime without the
// clipboard capability has each of them rejected.

#include "kiv-core/element/module.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kiv_core::runtime::clipboard {

// The largest clipboard image a script reads, in bytes (48 MiB).
inline constexpr uint64_t MAX_IMAGE_BYTES = 50'331'648;

// The refusal of a clipboard image over the limit, naming its size in bytes and whole MB (rounded up).
element::system::JsError too_large(uint64_t bytes);

struct Clipboard {
    static constexpr std::string_view NAME = "Clipboard";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::clipboard::Clipboard";
    static constexpr std::string_view DOC = "Reads and writes the system clipboard: text, images and files.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[7];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::clipboard
