#include "qt_dialogs.h"

#include "file_filter.h"
#include "file_names.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>


namespace {

QStringList ChooserFilters(const UiText& filter)
{
    QStringList filters;
    for (const FileFilterEntry& entry : ParseFileFilter(filter))
        filters << QString::fromStdString(ChooserFilterText(entry));
    return filters;
}

void StartAt(QFileDialog& chooser, const UiText& initialPath)
{
    if (initialPath.empty()) return;
    const QFileInfo start(ShownPath(initialPath));
    if (start.isDir()) {
        chooser.setDirectory(start.absoluteFilePath());
        return;
    }
    if (start.absoluteDir().exists()) chooser.setDirectory(start.absolutePath());
    chooser.selectFile(start.fileName());
}

// The pair the user confirmed. With the details hidden, Qt names it without
// its closing " (patterns)".
int FilterIndex(const QStringList& filters, const QString& selected)
{
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (filters[i] == selected) return static_cast<int>(i);
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (filters[i].left(filters[i].lastIndexOf(QLatin1String(" ("))) == selected) return static_cast<int>(i);
    return 0;
}

// Qt's own chooser, not the desktop's, so that every desktop and the tests
// see the same dialog. The chooser keeps nothing between uses: the caller
// hands in the filter and path to start with and stores what comes back.
std::optional<FileDialogResult> RunChooser(QWidget* owner, const FileDialogRequest& request, QFileDialog::AcceptMode mode)
{
    const ModalFocusReturn focus(owner);
    QFileDialog chooser(owner, QString::fromStdString(request.title));
    chooser.setObjectName(mode == QFileDialog::AcceptSave ? "SaveDialog1" : "OpenDialog1");
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setOption(QFileDialog::HideNameFilterDetails);
    chooser.setAcceptMode(mode); // the save chooser asks before replacing a file
    chooser.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = ChooserFilters(request.filter);
    chooser.setNameFilters(filters);
    chooser.selectNameFilter(filters.value(request.filterIndex, filters.first()));
    StartAt(chooser, request.initialPath);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
    FileDialogResult result;
    result.path = FileSystemPath(QDir::cleanPath(chooser.selectedFiles().first()));
    result.filterIndex = FilterIndex(filters, chooser.selectedNameFilter());
    result.folder = FileSystemPath(chooser.directory().absolutePath());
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
