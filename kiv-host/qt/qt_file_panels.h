#pragma once
// File panels as Qt file dialogs: window-modal on the window they hang on, else on their own; the
// answer comes when the dialog finishes, and a dialog that goes with its window answers a cancel.

#include "kiv-host/system/file_panels.h"

#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace kiv_host::qt {

class QtFilePanels final : public system::FilePanels {
public:
    explicit QtFilePanels(std::function<QWidget*(uint64_t window)> windows);
    ~QtFilePanels() override;
    void begin(std::optional<system::PanelWindow> window, system::FilePanel panel,
               std::function<void(std::optional<std::vector<std::string>>)> done) override;

private:
    std::function<QWidget*(uint64_t)> m_windows;
    // The receiver of the dialogs' notices; going with the host, it takes their connections along.
    std::unique_ptr<QObject> m_context;
};

}  // namespace kiv_host::qt
