#pragma once
// The file-system module of scripts ("fs/promises"): eleven functions that read and change files
// and directories under the roots the capabilities grant. Each front function runs on the engine
// thread, grants the path, admits the call against the runtime's quotas and hands the work to a
// job; it never touches the file system itself. A refusal before admission is an immediate error
// and reserves nothing.

#include "kiv-core/runtime/fs/jobs.h"

#include <optional>
#include <string>

namespace kiv_core::runtime::fs {

struct MakeDirectoryOptions {
    std::optional<bool> recursive;
};

struct ReaddirOptions {
    std::optional<bool> with_file_types;
};

template <class T>
using Answer = tl::expected<Later<T>, JsError>;

class Fs {
public:
    // "readFile": text when an encoding was given, else bytes.
    static Answer<Holding<FileData>> read_file(const System& system, std::string path, bool text);
    static Answer<Unit> write_file(const System& system, std::string path, FileData data);
    static Answer<Holding<Entries>> readdir(const System& system, std::string path, std::optional<ReaddirOptions> options);
    static Answer<bool> exists(const System& system, std::string path);
    static Answer<Unit> unlink(const System& system, std::string path);
    static Answer<Unit> rmdir(const System& system, std::string path);
    static Answer<Unit> mkdir(const System& system, std::string path, std::optional<MakeDirectoryOptions> options);
    static Answer<Stats> stat(const System& system, std::string path);
    static Answer<Stats> lstat(const System& system, std::string path);
    static Answer<Unit> rename(const System& system, std::string from, std::string to);
    static Answer<std::string> readlink(const System& system, std::string path);
};

}  // namespace kiv_core::runtime::fs
