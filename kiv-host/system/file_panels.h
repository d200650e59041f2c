#pragma once
// File panels: the desktop's own open and save panels, shown as a sheet on a window or on their own.
// The answer is the chosen paths (one for a save panel), or none when the user cancelled.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_host::system {

struct FilePanel {
    enum class Kind : uint8_t { Open, Save };
    Kind kind = Kind::Open;
    // What an open panel lets the user choose.
    bool files = true;
    bool directories = false;
    bool create_directories = false;
    bool multiple = false;
    // The line that says what the panel is for, and the confirming button's label.
    std::optional<std::string> message;
    std::optional<std::string> prompt;
    // The folder the panel starts in, and a save panel's proposed file name.
    std::optional<std::string> directory;
    std::optional<std::string> name;
    // The file-name extensions that may be chosen (lower case, no dot); empty: any file.
    std::vector<std::string> extensions;
    bool operator==(const FilePanel&) const = default;
};

// The window a panel hangs on; the host window's id.
using PanelWindow = uint64_t;

class FilePanels {
public:
    virtual ~FilePanels();
    // Shows the panel (on `window` when given) and returns at once; `done` gets the chosen paths, or
    // none for a cancel, later on the main thread, exactly once.
    virtual void begin(std::optional<PanelWindow> window, FilePanel panel,
                       std::function<void(std::optional<std::vector<std::string>> chosen)> done) = 0;
};

}  // namespace kiv_host::system
