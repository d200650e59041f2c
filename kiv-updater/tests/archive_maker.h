#pragma once
// Release archives built at test time, hostile ones included: any path, link target or mode.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kiv_updater::testing {

struct ArchiveEntry {
    enum class Type { File, Directory, Symlink, Hardlink };
    std::string path;
    Type type = Type::File;
    // The bytes of a file, or the target of a link.
    std::string content;
    int mode = 0644;
};

inline ArchiveEntry file(std::string path, std::string content, int mode = 0644) {
    return {std::move(path), ArchiveEntry::Type::File, std::move(content), mode};
}
inline ArchiveEntry directory(std::string path, int mode = 0755) {
    return {std::move(path), ArchiveEntry::Type::Directory, "", mode};
}
inline ArchiveEntry symlink(std::string path, std::string target) {
    return {std::move(path), ArchiveEntry::Type::Symlink, std::move(target), 0777};
}
inline ArchiveEntry hardlink(std::string path, std::string target) {
    return {std::move(path), ArchiveEntry::Type::Hardlink, std::move(target), 0644};
}

enum class Format { TarGz, Zip, Tar };

inline void write_archive(const std::filesystem::path& to, Format format,
                          const std::vector<ArchiveEntry>& entries) {
    struct archive* a = archive_write_new();
    if (format == Format::Zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        if (format == Format::TarGz) archive_write_add_filter_gzip(a);
    }
    archive_write_open_filename(a, to.c_str());
    for (const ArchiveEntry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.type) {
        case ArchiveEntry::Type::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
            break;
        case ArchiveEntry::Type::Directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case ArchiveEntry::Type::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            break;
        case ArchiveEntry::Type::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.c_str());
            archive_entry_set_size(entry, 0);
            break;
        }
        archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
        archive_write_header(a, entry);
        if (e.type == ArchiveEntry::Type::File && !e.content.empty())
            archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace kiv_updater::testing
