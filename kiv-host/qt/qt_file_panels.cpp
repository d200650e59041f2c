#include "kiv-host/qt/qt_file_panels.h"

#include <QFileDialog>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kiv_host::qt {

namespace {

QString panel_text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The name filter that admits exactly the extensions, as the dialog reads it: "*.png *.jpg".
QString name_filter(const std::vector<std::string>& extensions) {
    QStringList patterns;
    for (const auto& e : extensions) patterns << QStringLiteral("*.") + panel_text(e);
    return patterns.join(QLatin1Char(' '));
}

}  // namespace

QtFilePanels::QtFilePanels(std::function<QWidget*(uint64_t)> windows)
    : m_windows(std::move(windows)), m_context(std::make_unique<QObject>()) {}
QtFilePanels::~QtFilePanels() = default;

void QtFilePanels::begin(std::optional<system::PanelWindow> window, system::FilePanel panel,
                         std::function<void(std::optional<std::vector<std::string>>)> done) {
    QWidget* parent = window && m_windows ? m_windows(*window) : nullptr;
    auto* dialog = new QFileDialog(parent);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (panel.kind == system::FilePanel::Kind::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (panel.name) dialog->selectFile(panel_text(*panel.name));
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        if (!panel.files && panel.directories) {
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly, true);
        } else {
            // Qt's dialogs choose files or folders, not both at once: a panel for both chooses files.
            dialog->setFileMode(panel.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
    }
    // A panel that may not make folders makes no other change to the file system either.
    dialog->setOption(QFileDialog::ReadOnly, !panel.create_directories);
    if (panel.message) dialog->setWindowTitle(panel_text(*panel.message));
    if (panel.prompt) dialog->setLabelText(QFileDialog::Accept, panel_text(*panel.prompt));
    if (panel.directory) dialog->setDirectory(panel_text(*panel.directory));
    if (!panel.extensions.empty()) dialog->setNameFilter(name_filter(panel.extensions));

    auto answer = std::make_shared<std::function<void(std::optional<std::vector<std::string>>)>>(std::move(done));
    QObject::connect(dialog, &QDialog::finished, m_context.get(), [dialog, answer](int result) {
        std::optional<std::vector<std::string>> chosen;
        if (result == QDialog::Accepted) {
            chosen.emplace();
            for (const QString& file : dialog->selectedFiles()) chosen->push_back(file.toStdString());
        }
        dialog->deleteLater();
        if (auto finish = std::exchange(*answer, nullptr)) finish(std::move(chosen));
    });
    QObject::connect(dialog, &QObject::destroyed, m_context.get(), [answer] {
        if (auto finish = std::exchange(*answer, nullptr)) finish(std::nullopt);
    });
    // Shown with the modality chosen above: `open` would make every dialog window-modal, and one
    // without a window would then block nothing.
    dialog->show();
}

}  // namespace kiv_host::qt
