#include "disk_commands.h"

#include "display_path.h"
#include "message_texts.h"
#include "recovery_keeper.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>

namespace {

struct DiskTexts {
    const char* changedReload; // %1 the file; the document has no unsaved changes
    const char* changedModified;
    const char* deleted;
    const char* overwriteChanged; // Save, over a file another program changed
    const char* overwriteCreated; // Save, over a file another program created
    const char* reload;
    const char* keepMine;
    const char* saveAs;
    const char* save;
    const char* noRecentFiles;
    const char* permissionDenied;
    const char* isFolder;
    const char* notRegular;
    const char* tooLarge;
    const char* missing;
};

const DiskTexts kEnglish{
    "The file %1 has been changed by another program. Reload it?",
    "The file %1 has been changed by another program, and your changes to it are not saved.\n"
    "Reload the file and lose your changes, keep your text as it is, or save it under another name?",
    "The file %1 has been deleted or moved away by another program. Your text is still here: save it to keep it.",
    "The file %1 has been changed by another program since it was read. Save anyway, replacing the other program's "
    "version?",
    "A file %1 has been created by another program since this document was started. Save anyway, replacing it?",
    "&Reload",
    "&Keep mine",
    "Save &as...",
    "&Save",
    "(no recent files)",
    "Permission denied",
    "It is a folder",
    "It is not a regular file (a device, a pipe or a socket)",
    "The file is larger than the %1 GiB limit",
    "There is no such file",
};

const DiskTexts kRussian{
    "Файл %1 изменён другой программой. Загрузить его заново?",
    "Файл %1 изменён другой программой, а ваши изменения в нём не сохранены.\n"
    "Загрузить файл заново, потеряв изменения, оставить свой текст как есть или сохранить его под другим именем?",
    "Файл %1 удалён или перемещён другой программой. Ваш текст остался здесь: сохраните его, чтобы не потерять.",
    "Файл %1 изменён другой программой после того, как был прочитан. Всё равно сохранить, заменив версию другой "
    "программы?",
    "Файл %1 создан другой программой после того, как был начат этот документ. Всё равно сохранить, заменив его?",
    "&Загрузить заново",
    "&Оставить мой",
    "Сохранить &как...",
    "&Сохранить",
    "(последних файлов нет)",
    "Доступ запрещён",
    "Это папка",
    "Это не обычный файл (устройство, канал или сокет)",
    "Файл больше предела в %1 ГиБ",
    "Такого файла нет",
};

const DiskTexts& TextsOf(const TForm1& form)
{
    return form.Russian1 && form.Russian1->isChecked() ? kRussian : kEnglish;
}

UiText WithFile(const char* text, const UiText& path)
{
    return QString::fromUtf8(text).arg(QString::fromStdString(DisplayPath(path))).toStdString();
}

// A warning box with buttons of its own.
MessageBoxRequest Warning(UiText text, std::vector<MsgButton> buttons, std::vector<UiText> captions, MsgButton safe)
{
    MessageBoxRequest box = Question(std::move(text), WithCancel::No);
    box.buttons = std::move(buttons);
    box.captions = std::move(captions);
    box.defaultButton = box.escapeButton = safe;
    return box;
}

// Looks at the file again once the event loop runs, and not over another box
// (as the watcher's notices do not come over one).
void LookAgainSoon(TForm1& form, int delayMs = 0)
{
    QTimer::singleShot(delayMs, &form, [form = &form] {
        if (QApplication::activeModalWidget()) return LookAgainSoon(*form, 500);
        form->DiskFileChanged();
    });
}

void Record(TForm1& form, const UiText& path, const FileStamp* beforeRead = nullptr)
{
    TForm1::DiskState& disk = form.Disk();
    disk.stampPath = path;
    disk.stamp = StampFile(path);
    disk.told.reset();
    if (disk.watcher) disk.watcher->Watch(path);
    if (beforeRead && !beforeRead->SameMetadata(*disk.stamp)) {
        // Written while it was read, before the watch was on it: the text may
        // be the old bytes, so nothing is known of the new ones but that they
        // differ; the user is told at once.
        disk.stamp = *beforeRead;
        disk.stamp->hash.reset();
        LookAgainSoon(form);
    }
}

// The question about a change found on disk, and what the answer does.
void AskAboutDiskChange(TForm1& form, DiskChange change)
{
    const DiskTexts& texts = TextsOf(form);
    if (change == DiskChange::Deleted) {
        // Nothing is on disk any more: the text is all there is, so leaving
        // now must ask to save it.
        form.Memo1().SetModified(true);
        form.TxtChange();
        const MsgButton answer = form.Dialogs().ShowMessage(Warning(WithFile(texts.deleted, form.CurrentFile),
                                                                    {kSaveButton, kSaveAsButton, kKeepMineButton},
                                                                    {texts.save, texts.saveAs, texts.keepMine},
                                                                    kKeepMineButton));
        if (answer == kSaveButton) form.Save1Click();
        else if (answer == kSaveAsButton) form.Saveas1Click();
        return;
    }
    if (!form.Memo1().Modified()) {
        MessageBoxRequest box = Question(WithFile(texts.changedReload, form.CurrentFile), WithCancel::No);
        if (form.Dialogs().ShowMessage(box) == MsgButton::Yes) form.ReloadFromDisk();
        return;
    }
    const MsgButton answer = form.Dialogs().ShowMessage(Warning(WithFile(texts.changedModified, form.CurrentFile),
                                                                {kReloadButton, kKeepMineButton, kSaveAsButton},
                                                                {texts.reload, texts.keepMine, texts.saveAs},
                                                                kKeepMineButton));
    if (answer == kReloadButton) form.ReloadFromDisk();
    else if (answer == kSaveAsButton) form.Saveas1Click();
}

// Files dropped on the window open as a chosen file does, once the drop is over.
class FileDrop : public QObject {
public:
    explicit FileDrop(TForm1& form) : QObject(&form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != &form_) return false;
        auto* drop = static_cast<QDropEvent*>(event);
        const UiText path = LocalFile(drop->mimeData());
        if (path.empty()) return false; // text, for the editor to take
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) {
            QTimer::singleShot(0, &form_, [form = &form_, path] { form->RunCommand([&] { form->OpenDroppedFile(path); }); });
        }
        return true;
    }

private:
    // The path's bytes, decoded from the URL's percent-encoding: a name that is
    // not UTF-8 would not survive QUrl::toLocalFile().
    static UiText LocalFile(const QMimeData* data)
    {
        if (!data || !data->hasUrls()) return {};
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) // the first of several
                return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
        return {};
    }

    TForm1& form_;
};

} // namespace

void TForm1::InstallDiskWatch()
{
    disk_ = std::make_unique<DiskState>();
    disk_->watcher = services_.watcher;
    if (services_.recentFiles) disk_->recent = services_.recentFiles;
    if (disk_->watcher) disk_->watcher->SetOnChange([this] { DiskFileChanged(); });

    // File > Recent Files, after Open.
    RecentFiles1 = new QMenu(QStringLiteral("Recent &Files"), File1);
    RecentFiles1->setObjectName("RecentFiles1");
    RecentFiles1->menuAction()->setObjectName("RecentFiles1");
    File1->insertMenu(Reopen1, RecentFiles1);
    const auto open = std::find_if(menuEntries_.begin(), menuEntries_.end(), [this](const MenuEntry& e) { return e.item == Open1; });
    menuEntries_.insert(open + 1, {RecentFiles1->menuAction(), File1->menuAction(), RecentFiles1});
    connect(RecentFiles1, &QMenu::aboutToShow, this, [this] { ShowRecentFiles(); });
    ShowRecentFiles();

    setAcceptDrops(true);
    qApp->installEventFilter(new FileDrop(*this));
}

RecentFiles& TForm1::Recent() { return *disk_->recent; }

void TForm1::ShowRecentFiles()
{
    RecentFiles1->clear();
    const std::vector<RecentFile> files = Recent().Existing();
    if (files.empty()) {
        RecentFiles1->addAction(QString::fromUtf8(TextsOf(*this).noRecentFiles))->setEnabled(false);
        return;
    }
    int number = 0;
    for (const RecentFile& file : files) {
        ++number;
        QString name = QString::fromStdString(DisplayPath(file.path));
        name.replace(QLatin1Char('&'), QLatin1String("&&"));
        const QString key = number < 10 ? QStringLiteral("&%1").arg(number) : QStringLiteral("1&0");
        QAction* item = RecentFiles1->addAction(key + QLatin1String("  ") + name);
        item->setToolTip(QString::fromUtf8(EncodingDisplayName(file.encoding).data()));
        connect(item, &QAction::triggered, this, [this, file] { RunCommand([&] { OpenRecentFile(file.path, file.encoding); }); });
    }
}

void TForm1::DiskFileChanged()
{
    DiskState& disk = Disk();
    if (!disk.stamp || CurrentFile.empty() || disk.stampPath != CurrentFile) return;
    if (disk.asking) {
        disk.askAgain = true;
        return;
    }
    if (Loading()) { // looked at again once the load or save is over
        QTimer::singleShot(200, this, [this] { DiskFileChanged(); });
        return;
    }
    FileStamp now;
    const DiskChange change = CheckFileStamp(CurrentFile, *disk.stamp, now);
    if (change == DiskChange::None) {
        disk.stamp = now; // rewritten with the same bytes
        return;
    }
    if (change == DiskChange::Created) return; // Save asks before replacing it
    if (now.exists && !now.hash) now = StampFile(CurrentFile); // the bytes, to know them again
    // Asked about this already (touched since, at most).
    if (disk.told && (disk.told->SameMetadata(now) || (disk.told->hash && now.hash && *disk.told->hash == *now.hash)))
        return;
    disk.told = now;
    // The unsaved edits can no longer be replayed over the file: the recovery record keeps the whole text.
    if (Recovery()) Recovery()->BaseChanged();
    disk.asking = true;
    RunCommand([&] { AskAboutDiskChange(*this, change); });
    disk.asking = false;
    if (disk.askAgain) {
        disk.askAgain = false;
        DiskFileChanged();
    }
}

void NoteFileRead(TForm1& form, const UiText& path, const FileStamp& beforeRead)
{
    Record(form, path, &beforeRead);
    form.Recent().Add(path, form.DiskEncoding);
}

void NoteFileSaved(TForm1& form)
{
    Record(form, form.CurrentFile);
    form.Recent().Add(form.CurrentFile, form.DiskEncoding);
}

void NoteNewFileName(TForm1& form) { Record(form, form.CurrentFile); }

void ForgetDiskFile(TForm1& form)
{
    TForm1::DiskState& disk = form.Disk();
    disk.stampPath.clear();
    disk.stamp.reset();
    disk.told.reset();
    if (disk.watcher) disk.watcher->Watch({});
}

bool MayOverwriteDiskFile(TForm1& form)
{
    const TForm1::DiskState& disk = form.Disk();
    // A name chosen in the save chooser was asked about there.
    if (!disk.stamp || disk.stampPath != form.CurrentFile) return true;
    FileStamp now;
    const DiskChange change = CheckFileStamp(form.CurrentFile, *disk.stamp, now);
    if (change == DiskChange::None || change == DiskChange::Deleted) return true;
    const DiskTexts& texts = TextsOf(form);
    MessageBoxRequest box = Question(
        WithFile(change == DiskChange::Created ? texts.overwriteCreated : texts.overwriteChanged, form.CurrentFile),
        WithCancel::No);
    box.defaultButton = MsgButton::No; // the other program's bytes are kept unless the user says otherwise
    return form.Dialogs().ShowMessage(box) == MsgButton::Yes;
}

UiText OpenFailureReason(const TForm1& form, int error)
{
    const DiskTexts& texts = TextsOf(form);
    switch (error) {
    case 0: return {};
    case EACCES:
    case EPERM: return texts.permissionDenied;
    case EISDIR: return texts.isFolder;
    case EINVAL: return texts.notRegular;
    case EFBIG: return QString::fromUtf8(texts.tooLarge).arg(kMemoCapacity >> 30).toStdString();
    case ENOENT: return texts.missing;
    case ENOMEM: return {}; // the message says so already
    default: return std::strerror(error);
    }
}
