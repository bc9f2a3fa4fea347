#include "qt_dialogs.h"

#include <QFileDialog>

namespace {

// "description|pattern|..." -> the chooser's "description (patterns)" filters.
QStringList ChooserFilters(const UiText& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace("*.*", "*");
        filters << parts[i] + " (" + pattern.replace(';', ' ') + ")";
    }
    if (filters.isEmpty()) filters << "(*)";
    return filters;
}

std::optional<FileDialogResult> RunChooser(QWidget* owner, const FileDialogRequest& request, QFileDialog::AcceptMode mode)
{
    QFileDialog chooser(owner, QString::fromStdString(request.title));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setOption(QFileDialog::HideNameFilterDetails);
    chooser.setAcceptMode(mode);
    chooser.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = ChooserFilters(request.filter);
    chooser.setNameFilters(filters);
    if (request.filterIndex >= 0 && request.filterIndex < filters.size()) chooser.selectNameFilter(filters[request.filterIndex]);
    if (!request.initialPath.empty()) chooser.selectFile(QString::fromStdString(request.initialPath));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
    FileDialogResult result;
    result.path = chooser.selectedFiles().first().toStdString();
    result.filterIndex = static_cast<int>(filters.indexOf(chooser.selectedNameFilter()));
    result.folder = chooser.directory().absolutePath().toStdString();
    return result;
}

} // namespace

std::optional<FileDialogResult> QtDialogs::OpenFile(const FileDialogRequest& request)
{
    return RunChooser(owner_, request, QFileDialog::AcceptOpen);
}

std::optional<FileDialogResult> QtDialogs::SaveFile(const FileDialogRequest& request)
{
    return RunChooser(owner_, request, QFileDialog::AcceptSave);
}
