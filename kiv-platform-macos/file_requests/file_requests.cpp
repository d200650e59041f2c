#include "kiv-platform-macos/file_requests/file_requests.h"

#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/text/unicode.h"
#include "kiv-host/loop/background.h"
#include "kiv-platform-macos/app/shell.h"
#include "kiv-platform-macos/file_requests/file_grants.h"
#include "kiv-platform-macos/window/windows.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>

namespace kiv_platform_macos::file_requests {

namespace {

namespace fd = kiv_core::file_dialog;
using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using kiv_host::system::FilePanel;

void answer_request(app::Shell& shell, uint32_t id, std::vector<std::string> paths, std::optional<std::string> error) {
    shell.link().event(1, EventKind::FileRequest,
                       EventPayload(kiv_core::ops::payload::FileRequest{id, std::move(paths), std::move(error)}));
}

void answer_pick(app::Shell& shell, uint32_t id, std::vector<kiv_core::picker::PickedFile> files) {
    shell.link().event(1, EventKind::Pick, EventPayload(kiv_core::ops::payload::Pick{id, std::move(files)}));
}

void configure_panel(FilePanel& panel, const std::optional<std::string>& title, const std::optional<std::string>& button,
                const std::optional<std::string>& directory, const std::vector<kiv_core::picker::FileFilter>* filters) {
    panel.message = title;
    panel.prompt = button;
    panel.directory = directory;
    if (filters) panel.extensions = fd::extensions(*filters);
}

// Shows the panel on the window panels hang on (or on its own) and hands the answer to `chosen`
// while the shell is still there.
void show_panel(app::Shell& shell, FilePanel panel,
          std::function<void(app::Shell&, std::optional<std::vector<std::string>>)> chosen) {
    auto* panels = shell.services().file_panels;
    std::optional<kiv_host::system::PanelWindow> window;
    if (auto* w = shell.windows().panel_window()) window = w->id();
    panels->begin(window, std::move(panel),
                  [weak = shell.weak_from_this(), chosen = std::move(chosen)](std::optional<std::vector<std::string>> paths) {
                      if (auto shell = weak.lock()) chosen(*shell, std::move(paths));
                  });
}

// Selects the item in the desktop's file manager; false when no file manager answers.
bool show_in_file_manager(const std::string& url) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const char* uris[] = {url.c_str(), nullptr};
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (!result) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(result);
    return true;
}

// Moves the item to the user's trash; the error text when it could not.
std::optional<std::string> move_to_trash(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return std::nullopt;
    std::string text = error && error->message ? error->message : "the item could not be moved to the trash";
    g_clear_error(&error);
    return text;
}

bool is_url_path_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string display_path(std::string_view path) { return kiv_core::text::to_valid_utf8(path); }

std::string file_url(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : kiv_core::text::to_valid_utf8(path)) {
        if (is_url_path_byte(c)) {
            out += char(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

FilePanel open_panel(const fd::OpenDialog& dialog) {
    FilePanel panel;
    panel.kind = FilePanel::Kind::Open;
    panel.files = dialog.kind != fd::OpenDialogKind::Folders;
    panel.directories = dialog.kind != fd::OpenDialogKind::Files;
    panel.create_directories = dialog.kind != fd::OpenDialogKind::Files;
    panel.multiple = dialog.multiple;
    // A folder panel chooses folders only: file types do not apply.
    configure_panel(panel, dialog.title, dialog.button_label, dialog.directory,
               dialog.kind == fd::OpenDialogKind::Folders ? nullptr : &dialog.filters);
    return panel;
}

FilePanel save_panel(const fd::SaveDialog& dialog) {
    FilePanel panel;
    panel.kind = FilePanel::Kind::Save;
    panel.create_directories = true;
    panel.name = dialog.file_name;
    configure_panel(panel, dialog.title, dialog.button_label, dialog.directory, &dialog.filters);
    return panel;
}

FilePanel pick_panel(const kiv_core::picker::FilePickRequest& request) {
    std::vector<kiv_core::picker::FileFilter> filters;
    for (const auto& f : request.filters)
        if (!f.extensions.empty()) filters.push_back(f);
    FilePanel panel;
    panel.kind = FilePanel::Kind::Open;
    panel.multiple = request.limit > 1;
    configure_panel(panel, std::nullopt, std::nullopt, std::nullopt, &filters);
    return panel;
}

void request(app::Shell& shell, uint32_t id, const fd::FileRequest& request) {
    if (!shell.link().engine_running()) return;
    // A path the file manager acts on must be one the application's grants hold: reading to open or
    // reveal it, writing to move it to the trash.
    if (const std::string* path = request.path()) {
        auto grants = shell.link().file_grants();
        std::optional<std::string> refused;
        if (path->empty() || path->front() != '/')
            refused = "not an absolute path";
        else if (!grants)
            refused = "no file grants are known";
        else
            refused = grants->refusal(*path, std::holds_alternative<fd::MoveToTrash>(request.kind()));
        if (refused) return answer_request(shell, id, {}, fmt::format("`{}`: {}", display_path(*path), *refused));
    }
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, fd::OpenDialog> || std::is_same_v<R, fd::SaveDialog>) {
                constexpr bool open = std::is_same_v<R, fd::OpenDialog>;
                if (!shell.services().file_panels)
                    return answer_request(shell, id, {}, open ? "no open panel" : "no save panel");
                FilePanel panel;
                if constexpr (open)
                    panel = open_panel(r);
                else
                    panel = save_panel(r);
                show_panel(shell, std::move(panel),
                     [id](app::Shell& s, std::optional<std::vector<std::string>> chosen) {
                         std::vector<std::string> paths;
                         if (chosen) {
                             for (auto& p : *chosen)
                                 if (!p.empty()) paths.push_back(std::move(p));
                             // A save panel answers one path.
                             if (!open && paths.size() > 1) paths.resize(1);
                         }
                         answer_request(s, id, std::move(paths), std::nullopt);
                     });
            } else if constexpr (std::is_same_v<R, fd::OpenPath>) {
                if (shell.services().system.open_url(file_url(r.path)))
                    answer_request(shell, id, {}, std::nullopt);
                else
                    answer_request(shell, id, {}, fmt::format("no app opened `{}`", display_path(r.path)));
            } else if constexpr (std::is_same_v<R, fd::RevealPath>) {
                struct stat info {};
                if (::stat(r.path.c_str(), &info) != 0)
                    return answer_request(shell, id, {}, fmt::format("`{}` does not exist", display_path(r.path)));
                // Without a file manager on the bus, the folder holding the item opens instead.
                if (!show_in_file_manager(file_url(r.path)))
                    shell.services().system.open_url(file_url(std::filesystem::path(r.path).parent_path().string()));
                answer_request(shell, id, {}, std::nullopt);
            } else if constexpr (std::is_same_v<R, fd::MoveToTrash>) {
                if (auto error = move_to_trash(r.path))
                    answer_request(shell, id, {}, std::move(error));
                else
                    answer_request(shell, id, {}, std::nullopt);
            }
        },
        request.kind());
}

void pick_files(app::Shell& shell, uint32_t id, const kiv_core::picker::FilePickRequest& request) {
    if (!shell.link().engine_running()) return;
    if (!shell.services().file_panels) return answer_pick(shell, id, {});
    show_panel(shell, pick_panel(request), [id, request](app::Shell& s, std::optional<std::vector<std::string>> chosen) {
        auto paths = chosen ? std::move(*chosen) : std::vector<std::string>{};
        if (paths.empty()) return answer_pick(s, id, {});
        auto& loop = s.services().host.run_loop();
        // The files are read by a worker, never on the main thread; their answer comes back to it.
        s.services().host.background().spawn([weak = s.weak_from_this(), &loop, id, request, paths = std::move(paths)] {
            auto files = std::make_shared<std::vector<kiv_core::picker::PickedFile>>(
                kiv_core::picker::read_picked_files(paths, request));
            loop.post([weak, id, files] {
                if (auto shell = weak.lock()) answer_pick(*shell, id, std::move(*files));
            });
        });
    });
}

}  // namespace kiv_platform_macos::file_requests
