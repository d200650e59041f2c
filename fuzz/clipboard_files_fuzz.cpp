// A "text/uri-list" another program left on the clipboard, read as a paste and as the clipboard's
// file list: comment lines dropped, each line ending in CR LF or LF, only local file URLs kept, their
// escapes decoded. Every path read is absolute and holds no NUL, and a paste that lists files
// carries no picture.
#include "kiv-host/headless/system.h"
#include "kiv-platform-macos/system/clipboard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace system = kiv_platform_macos::system;
    kiv_host::headless::HeadlessClipboard clipboard;
    kiv_host::system::ClipboardContent content;
    content.emplace_back(std::string(kiv_host::system::URI_LIST_TYPE), std::vector<uint8_t>(data, data + size));
    // A picture beside the list: a paste that finds files leaves it out.
    content.emplace_back("image/png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
    clipboard.write(std::move(content));
    const kiv_core::ops::PasteEvent paste = system::pasted(clipboard);
    for (const std::string& path : paste.uris)
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) std::abort();
    if (!paste.uris.empty() && !paste.files.empty()) std::abort();
    (void)system::read_clipboard_files(clipboard, 1);
    // The whole input as one URI, as the reader of a single line meets it.
    (void)system::local_file_path(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
