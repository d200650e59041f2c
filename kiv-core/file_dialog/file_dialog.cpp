#include "kiv-core/file_dialog/file_dialog.h"

#include <algorithm>
#include <cctype>

namespace kiv_core::file_dialog {

const std::string* FileRequest::path() const {
    if (const auto* open = std::get_if<OpenPath>(&m_kind)) return &open->path;
    if (const auto* reveal = std::get_if<RevealPath>(&m_kind)) return &reveal->path;
    if (const auto* trash = std::get_if<MoveToTrash>(&m_kind)) return &trash->path;
    return nullptr;
}

OpenDialog OpenDialog::filter(FileFilter added) && {
    if (!added.extensions.empty()) filters.push_back(std::move(added));
    return std::move(*this);
}

void normalize(std::vector<std::string>& extensions) {
    std::vector<std::string> out;
    for (const std::string& text : extensions) {
        std::string_view t = text;
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        while (!t.empty() && t.front() == '*') t.remove_prefix(1);
        while (!t.empty() && t.front() == '.') t.remove_prefix(1);
        std::string lowered(t);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (lowered.empty() || std::find(out.begin(), out.end(), lowered) != out.end()) continue;
        out.push_back(std::move(lowered));
    }
    extensions = std::move(out);
}

std::vector<std::string> extensions(const std::vector<FileFilter>& filters) {
    std::vector<std::string> out;
    for (const FileFilter& filter : filters)
        for (const std::string& ext : filter.extensions)
            if (std::find(out.begin(), out.end(), ext) == out.end()) out.push_back(ext);
    return out;
}

}  // namespace kiv_core::file_dialog
