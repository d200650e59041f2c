#pragma once
// What a file panel or a file-manager action asks of the platform: an open or save panel, or opening,
// revealing or trashing one path. The platform answers with the chosen paths or an error text.

#include "kiv-core/picker/picker.h"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::file_dialog {

using picker::FileFilter;

enum class OpenDialogKind : uint8_t { Files = 0, Folders = 1, FilesAndFolders = 2 };

// An open panel.
struct OpenDialog {
    OpenDialogKind kind = OpenDialogKind::Files;
    bool multiple = false;
    std::vector<FileFilter> filters;
    std::optional<std::string> title;
    std::optional<std::string> button_label;
    std::optional<std::string> directory;

    // The dialog with the filter added; a filter without extensions is left out.
    OpenDialog filter(FileFilter added) &&;
    bool operator==(const OpenDialog&) const = default;
};

// A save panel.
struct SaveDialog {
    std::optional<std::string> file_name;
    std::vector<FileFilter> filters;
    std::optional<std::string> title;
    std::optional<std::string> button_label;
    std::optional<std::string> directory;
    bool operator==(const SaveDialog&) const = default;
};

// Open the file with its default application.
struct OpenPath {
    std::string path;
    bool operator==(const OpenPath&) const = default;
};
// Select the file in the system's file viewer.
struct RevealPath {
    std::string path;
    bool operator==(const RevealPath&) const = default;
};
// Move the file or folder to the trash.
struct MoveToTrash {
    std::string path;
    bool operator==(const MoveToTrash&) const = default;
};

class FileRequest {
public:
    using Kind = std::variant<OpenDialog, SaveDialog, OpenPath, RevealPath, MoveToTrash>;

    // A request is any one of its kinds.
    template <typename T>
        requires std::is_constructible_v<Kind, T&&>
    FileRequest(T&& kind) : m_kind(std::forward<T>(kind)) {}  // NOLINT(google-explicit-constructor)
    const Kind& kind() const { return m_kind; }
    // The file-system path the request acts on, for the three that name one.
    const std::string* path() const;
    bool operator==(const FileRequest&) const = default;

private:
    Kind m_kind;
};

// Filter extensions as panels take them: trimmed, without leading stars and then dots, in lower
// case; empty ones and later duplicates dropped.
void normalize(std::vector<std::string>& extensions);

// Every extension of every filter, in order, each once (the first occurrence kept).
std::vector<std::string> extensions(const std::vector<FileFilter>& filters);

}  // namespace kiv_core::file_dialog
