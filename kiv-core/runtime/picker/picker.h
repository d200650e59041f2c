#pragma once
// The script module `Picker` of "kiv": picking documents (`pickFiles`) and images (`pickImages`)
// through the platform's open panel. Options are checked in a fixed order (decoding, the limit,
// the other values, then the capability) before any panel shows.

#include "kiv-core/element/js.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/value.h"
#include "kiv-core/picker/picker.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::runtime::picker {

struct PickFileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct PickFilesOptions {
    std::optional<bool> multiple;
    std::optional<uint32_t> limit;
    std::optional<std::vector<PickFileFilter>> filters;
    static element::value::Decoded<PickFilesOptions> from_js(element::js::JsIn value);
};

struct PickImagesOptions {
    std::optional<bool> multiple;
    std::optional<uint32_t> limit;
    std::optional<int32_t> max_dimension;
    std::optional<double> quality;
    std::optional<kiv_core::picker::PickFormat> format;
    static element::value::Decoded<PickImagesOptions> from_js(element::js::JsIn value);
};

// The document pick the options ask for, or the error that refuses it.
tl::expected<kiv_core::picker::FilePickRequest, element::system::JsError> file_request(
    const std::optional<PickFilesOptions>& options, const access::Access& access);
// The image pick the options ask for, or the error that refuses it.
tl::expected<kiv_core::picker::PickRequest, element::system::JsError> image_request(
    const std::optional<PickImagesOptions>& options, const access::Access& access);

struct Picker {
    static constexpr std::string_view NAME = "Picker";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::picker::Picker";
    static constexpr std::string_view DOC = "Picking documents and images through the system's open panel.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[2];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::picker
