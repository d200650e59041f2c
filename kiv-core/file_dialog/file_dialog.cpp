#include "kiv-core/file_dialog/file_dialog.h"

#include <algorithm>

namespace kiv_core::file_dialog {

const std::string* FileRequest::path() const {
    if (const auto* open = std::get_if<OpenPath>(&m_kind)) return &open->path;
    if (const auto* reveal = std::get_if<RevealPath>(&m_kind)) return &reveal->path;
    if (const auto* trash = std::get_if<MoveToTrash>(&m_kind)) return &trash->path;
    return nullptr;
}

std::vector<std::string> extensions(const std::vector<FileFilter>& filters) {
    std::vector<std::string> out;
    for (const FileFilter& filter : filters)
        for (const std::string& ext : filter.extensions)
            if (std::find(out.begin(), out.end(), ext) == out.end()) out.push_back(ext);
    return out;
}

}  // namespace kiv_core::file_dialog
