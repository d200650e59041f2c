#pragma once
// File picking requests and their answers.

#include <cstdint>
#include <string>
#include <vector>

namespace kiv_core::picker {

// One file filter: a name to show and the extensions it admits.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const FileFilter&) const = default;
};

class FilePickRequest {
public:
    // How many files may be picked.
    uint32_t limit = 1;
    std::vector<FileFilter> filters;
    bool operator==(const FilePickRequest&) const = default;
};

// One picked file as the platform reports it.
class PickedFile {
public:
    std::string path;
    std::string name;
    uint64_t size = 0;
    bool operator==(const PickedFile&) const = default;
};

}  // namespace kiv_core::picker
