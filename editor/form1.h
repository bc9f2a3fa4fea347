#pragma once
#include "ciphers.h"
#include "clipboard.h"
#include "dialogs.h"
#include "edit_control.h"
#include "text_codec.h"
#include "routing.h"
#include "text.h"

#include <QMainWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QKeyEvent;
class IFileWatcher;
class RecentFiles;

// The main window: the editor, the menu tree, the status bar and the state
// the commands share. Every menu command is a handler method; commands reach
// dialogs, the clipboard and the shell only through the services handed in.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    struct Services {
        IClipboard& clipboard;
        IDialogs& dialogs;
        IShell& shell;
        // The editor, owned by the caller and outliving the window, and the
        // widget that shows it (the window takes it as its child); without a
        // widget the window shows an empty area, for tests against a fake.
        IEditControl& memo;
        QWidget* memoWidget = nullptr;
        // Tells when the open file may have changed on disk; none: nothing watches it.
        IFileWatcher* watcher = nullptr;
        // The recent-file list; none: a list of the window's own, kept in memory.
        RecentFiles* recentFiles = nullptr;
    };

    explicit TForm1(Services services, QWidget* parent = nullptr);
    ~TForm1() override;

    // One menu entry of the tree, in menu order.
    struct MenuEntry {
        QAction* item;     // for a menu or submenu: its menuAction()
        QAction* parent;   // nullptr for the six menus of the bar
        QMenu* submenu;    // set for menus and submenus
    };
    const std::vector<MenuEntry>& MenuEntries() const { return menuEntries_; }
    QAction* Item(const QString& name) const;

    // Components
    IEditControl& Memo1();
    QWidget* MemoWidget() const;
    // Panels: 0 empty, 1 the modified text, 2 the file name, 3 the caret's line and column.
    QString PanelText(int index) const;
    void SetPanelText(int index, const UiText& text);
    // The caret panel and the captions of Redo and Go to line, in the language
    // of the Language menu.
    void ShowCaretPlace();
    void ShowEditCaptions();
    void ShowFixLayoutCaption();
    // Says in the status bar, for a while, that Undo no longer reaches the oldest changes.
    void ShowUndoDropped();

    // Shared state
    UiText CurrentFile;
    int OpenFilterIndex = 0;  // pair last confirmed in the open chooser
    int SaveFilterIndex = 0;  // pair last confirmed in the save chooser
    UiText OpenLastPath;      // path last confirmed in the open chooser
    // CurrentFile's, read in it and written in it; UTF-8 for a new document.
    TextEncoding FileEncoding = TextEncoding::Utf8;
    // The encoding CurrentFile holds on disk, as last read or written: what
    // Reopen reads it in (Convert to changes only FileEncoding).
    TextEncoding DiskEncoding = TextEncoding::Utf8;
    CustomColors ColorDialogCustomColors; // offered again by the colour chooser

    ConversionRoute CurrentRoute() const;
    CipherMethod CurrentMethod() const;
    const ConversionRouting& Routing() const { return routing_; }

    // Runs a command; a failure inside it ends it and shows the error box,
    // running out of memory included. While a file is being loaded, no other
    // command starts.
    void RunCommand(const std::function<void()>& command);

    // How long a file is read in the background before its progress box shows.
    std::chrono::milliseconds LoadProgressDelay{500};
    // Marks the window busy loading for as long as it lives.
    class LoadingScope {
    public:
        explicit LoadingScope(TForm1& form) : form_(form), was_(form.loading_) { form_.loading_ = true; }
        ~LoadingScope() { form_.loading_ = was_; }
        LoadingScope(const LoadingScope&) = delete;
        LoadingScope& operator=(const LoadingScope&) = delete;

    private:
        TForm1& form_;
        bool was_;
    };
    bool Loading() const { return loading_; }

    // The file named on the command line, opened as Open opens a chosen file;
    // `encoding` overrides the recognition.
    void OpenAtStart(const UiText& path, std::optional<TextEncoding> encoding = std::nullopt);
    // Reopen, reading CurrentFile in `encoding` instead of recognising it.
    void ReopenAs(TextEncoding encoding);
    // Turns the text into `encoding` (one step for Undo), which becomes the
    // file's; refused, naming the first character, when it cannot hold them all.
    void ConvertTo(TextEncoding encoding);
    void ShowErrorBox(const UiText& message);
    // Offers a key press to the menu first; true when the menu took it.
    bool DispatchShortcut(QKeyEvent* event);

    // The file on disk (disk_commands.cpp): the watcher's notice that it may
    // have changed, Reload after such a change (its edits dropped), the recent
    // files and a dropped file, each opened as Open opens a chosen file.
    void DiskFileChanged();
    void ReloadFromDisk();
    void ShowRecentFiles(); // fills the Recent Files submenu
    void OpenRecentFile(const UiText& path, TextEncoding encoding);
    void OpenDroppedFile(const UiText& path);
    RecentFiles& Recent();
    struct DiskState;
    DiskState& Disk() { return *disk_; }

    // Handlers. Sender is the menu item (or other object) that raised the event.
    void Form1Create();
    void ClikChek(QObject* Sender);
    // Document commands
    void ResetDocument();
    void New1Click(QObject* Sender = nullptr);
    void Open1Click(QObject* Sender = nullptr);
    void Reopen1Click(QObject* Sender = nullptr);
    void Save1Click(QObject* Sender = nullptr);
    void Saveas1Click(QObject* Sender = nullptr);
    void Quit1Click(QObject* Sender = nullptr);
    void TxtChange(QObject* Sender = nullptr);
    void File1Click(QObject* Sender = nullptr);
    void Setf1Click(QObject* Sender = nullptr);
    void SavSet1Click(QObject* Sender = nullptr);
    // Editing and view commands
    void Edit1Click(QObject* Sender = nullptr);
    void Undo1Click(QObject* Sender = nullptr);
    void Redo1Click(QObject* Sender = nullptr);
    void GoToLine1Click(QObject* Sender = nullptr);
    void Cut1Click(QObject* Sender = nullptr);
    void Copy1Click(QObject* Sender = nullptr);
    void Paste1Click(QObject* Sender = nullptr);
    void ClearSelection1Click(QObject* Sender = nullptr);
    void SelectAll1Click(QObject* Sender = nullptr);
    void ChangeFont1Click(QObject* Sender = nullptr);
    void ColorClick(QObject* Sender);
    void Wordwrap1Click(QObject* Sender = nullptr);
    void Contents1Click(QObject* Sender = nullptr);
    // Conversions
    void EngRus1Click(QObject* Sender = nullptr);
    void RusEng1Click(QObject* Sender = nullptr);
    void rus_eng_rus1Click(QObject* Sender = nullptr);
    void Cipher1Click(QObject* Sender);
    void u_case1Click(QObject* Sender = nullptr);
    void l_case1Click(QObject* Sender = nullptr);
    void latinize1Click(QObject* Sender = nullptr);
    void FixLayout1Click(QObject* Sender = nullptr);
    // Language and help
    void ENGLISH1Click(QObject* Sender);
    void Russian1Click(QObject* Sender);
    void About1Click(QObject* Sender = nullptr);

    // Menu bar, menus and items (named as in the menu tree).
    QMenuBar* MainMenu1;
    QMenu *File1, *Edit1, *Options1, *ChangeColor1, *Convertions1, *Textdirection1, *EncryptionMethod1, *Language1, *Help1;
    QAction *New1, *Open1, *Reopen1, *Save1, *Saveas1, *Close1, *N1, *Quit1;
    QAction *Undo1, *N3, *Cut1, *Copy1, *Paste1, *ClearSelection1, *SelectAll1;
    QAction *Redo1, *N10, *GoToLine1;
    QAction *Setf1, *N7, *ChangeFont1, *Background1, *Foreground1, *N8, *Wordwrap1, *SavSet1;
    QAction *t_t1, *t_c1, *c_t1, *c_c1, *method1, *method2, *method3, *N5, *Cipher1, *Decipher1, *N4;
    QAction *EngRus1, *RusEng1, *rus_eng_rus1, *N6, *u_case1, *l_case1, *N9, *latinize1, *FixLayout1;
    QAction *ENGLISH1, *Russian1, *Contents1, *N2, *About1;
    QMenu* RecentFiles1 = nullptr; // in the File menu, after Open

    IClipboard& Clipboard() { return services_.clipboard; }
    IDialogs& Dialogs() { return services_.dialogs; }
    IShell& Shell() { return services_.shell; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    void BuildStatusBar();
    QMenu* AddMenu(QMenu* parentMenu, const char* name, const char* caption);
    QAction* AddItem(QMenu* menu, const char* name, const char* caption, void (TForm1::*handler)(QObject*),
                     QKeySequence shortcut = {});
    QAction* AddSeparator(QMenu* menu, const char* name);
    void RunMenuClick(QAction* item);
    const MenuEntry* ShortcutEntry(const QKeyEvent* event) const;
    bool IsMenuShortcut(const QKeyEvent* event) const;

    Services services_;
    IEditControl* memo_;
    QWidget* memoWidget_;
    QLabel* panels_[4] = {};
    bool toldUndoDropped_ = false; // the status bar said the history dropped steps
    std::vector<MenuEntry> menuEntries_;
    ConversionRouting routing_;
    bool loading_ = false;
    void InstallDiskWatch();
    std::unique_ptr<DiskState> disk_;
};

extern TForm1* Form1;
