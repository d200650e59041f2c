// Media and picks as other programs and scripts hand them over: the audio format of a file's first
// bytes, the image type and size of a picked file with the name it is given, filter extensions, and
// the options of a pick read from a JSON document. Every answer is one of the known types, filling
// in a picked file twice changes nothing, and normalised extensions are not empty,
// lower-case and unique, with no white space at their end.
#include "kiv-core/audio/audio.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/file_dialog/file_dialog.h"
#include "kiv-core/picker/picker.h"
#include "kiv-core/runtime/picker/picker.h"

#include "kiv-core/element/json.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace picker = kiv_core::picker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const std::string_view audio = kiv_core::audio::sniff(bytes);
    if (!audio.starts_with("audio/") && audio != "application/octet-stream") std::abort();

    // The first line names the file; the rest is its content.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t line = std::min(text.find('\n'), text.size());
    const std::string name(text.substr(0, line));
    const auto content = bytes.subspan(std::min(line + 1, size));
    const std::string_view type = picker::mime_for_file(name, content);
    if (type.empty()) std::abort();
    picker::PickedFile file = picker::PickedFile::make(name, "", kiv_core::image::ImageData::from({content.begin(), content.end()}));
    picker::PickedFile again = file;
    again.fill_in();
    if (!(again == file) || file.name.empty() || file.size.width.value < 0 || file.size.height.value < 0) std::abort();

    std::vector<std::string> extensions;
    for (size_t at = 0; at < text.size();) {
        const size_t comma = std::min(text.find(',', at), text.size());
        extensions.emplace_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    kiv_core::file_dialog::normalize(extensions);
    for (size_t i = 0; i < extensions.size(); ++i) {
        const std::string& e = extensions[i];
        if (e.empty() || std::isspace(static_cast<unsigned char>(e.back()))) std::abort();
        for (char c : e)
            if (c >= 'A' && c <= 'Z') std::abort();
        for (size_t j = 0; j < i; ++j)
            if (extensions[j] == e) std::abort();
    }

    const auto json = kiv_core::element::Json::parse(text, nullptr, false);
    if (!json.is_discarded()) {
        kiv_core::element::json_host::JsonHost host;
        const kiv_core::element::js::JsIn in{host, host.value(json)};
        const auto access = kiv_core::access::Access();
        if (auto files = kiv_core::runtime::picker::PickFilesOptions::from_js(in)) {
            auto request = kiv_core::runtime::picker::file_request(*files, access);
            if (request && (request->limit < 1 || request->limit > 100)) std::abort();
        }
        if (auto images = kiv_core::runtime::picker::PickImagesOptions::from_js(in)) {
            auto request = kiv_core::runtime::picker::image_request(*images, access);
            if (request && (request->limit < 1 || request->limit > 100)) std::abort();
        }
    }
    return 0;
}
