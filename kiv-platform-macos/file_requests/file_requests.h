#pragma once
// File panels and file-manager actions the engine asks for: open and save panels, opening a file
// with its default application, showing it in the file manager, moving it to the trash, and picking
// files whose names and sizes are read off the main thread. Every outcome goes back to the engine
// as one event on node 1 carrying the request's id. Main thread only.

#include "kiv-core/file_dialog/file_dialog.h"
#include "kiv-core/picker/picker.h"
#include "kiv-host/system/file_panels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::app {
class Shell;
}

namespace kiv_platform_macos::file_requests {

// Carries out one file request and answers it; dropped, unanswered, when no engine runs. A path
// action takes only an absolute path the application's file grants hold (reading it to open or
// reveal it, writing it to move it to the trash); any other is answered with why, untouched.
void request(app::Shell& shell, uint32_t id, const kiv_core::file_dialog::FileRequest& request);
// Shows an open panel for a file pick and answers with the chosen files, read by one of the host's
// workers; dropped, unanswered, when no engine runs.
void pick_files(app::Shell& shell, uint32_t id, const kiv_core::picker::FilePickRequest& request);

// The panel an open dialog asks for (a folder panel filters nothing), a save dialog's, and a file
// pick's (files only; several when the limit allows; only filters that name extensions).
kiv_host::system::FilePanel open_panel(const kiv_core::file_dialog::OpenDialog& dialog);
kiv_host::system::FilePanel save_panel(const kiv_core::file_dialog::SaveDialog& dialog);
kiv_host::system::FilePanel pick_panel(const kiv_core::picker::FilePickRequest& request);

// A "file://" URL for a path: its bytes read as UTF-8 (invalid sequences become U+FFFD), every byte
// outside the unreserved characters and "/" percent-encoded.
std::string file_url(std::string_view path);
// The path as text for messages: invalid UTF-8 replaced by U+FFFD.
std::string display_path(std::string_view path);

// What a picked file reports: its path, file name and size; none when it cannot be read as a
// regular file.
std::optional<kiv_core::picker::PickedFile> picked_file(const std::string& path);

}  // namespace kiv_platform_macos::file_requests
