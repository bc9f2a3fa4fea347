#include "form1.h"

#include "case_convert.h"
#include "disk_commands.h"
#include "encoding_commands.h"
#include "layout_map.h"
#include "message_texts.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>
#include <new>

TForm1* Form1 = nullptr;

namespace {

// The editor font: a scalable fixed-pitch font with Windows-1251 Cyrillic.
FontSpec StartFont()
{
    // The first installed family wins. The font database needs a QGuiApplication, so the window
    // cannot be made before one exists.
    const QStringList families = QFontDatabase::families();
    if (families.contains("Terminus (TTF)")) return {"Terminus (TTF)", 14, false, false};
    if (families.contains("DejaVu Sans Mono")) return {"DejaVu Sans Mono", 13, false, false};
    return {QFontDatabase::systemFont(QFontDatabase::FixedFont).family().toStdString(), 13, false, false};
}

} // namespace

TForm1::TForm1(Services services, QWidget* parent)
    : QMainWindow(parent),
      services_(services),
      memo_(&services.memo),
      memoWidget_(services.memoWidget ? services.memoWidget : new QWidget),
      routing_({*memo_, services.clipboard, services.dialogs, [this] { return CurrentRoute(); },
                [] { return MessageTexts.ClipboardNotice; }, kApplicationTitle})
{
    MessageTexts = EnglishStartTexts();
    setObjectName("Form1");
    setWindowTitle("V e m t o r (lite) - the lightweight edition");
    setWindowIcon(QIcon(":/vemtor.xpm"));

    memo_->SetFont(StartFont());
    memo_->SetColor({0, 0, 0});
    memo_->SetFontColor({0, 255, 0});
    memo_->SetWordWrap(true);
    memo_->SetOnChange([this] { TxtChange(memoWidget_); });
    memo_->SetOnError([this](const UiText& message) { ShowErrorBox(message); });
    memo_->SetOnCaretMove([this] { ShowCaretPlace(); });
    memoWidget_->setObjectName("Memo1");
    setCentralWidget(memoWidget_);

    BuildMenu();
    BuildStatusBar();
    InstallEncodingPanel(*this);
    InstallDiskWatch();
    ShowCaretPlace();
    qApp->installEventFilter(this);

    // 554 x 424 of client area below the menu bar, centred on the desktop.
    resize(554, 424 + menuBar()->sizeHint().height() + statusBar()->height() - 19);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(562 / 2, 470 / 2));
    }
    Form1Create();
}

// Cuts every tie that leads from longer-lived objects back to this window before its members go.
// Form1 is cleared only when it points here, so destroying a second window leaves the first one
// reachable.
TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    memo_->SetOnChange({});
    memo_->SetOnError({});
    memo_->SetOnCaretMove({});
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::Form1Create()
{
    memo_->SetWantTabs(true);
    SetPanelText(2, kUntitledPanelText);
    CurrentFile.clear();
}

IEditControl& TForm1::Memo1() { return *memo_; }
QWidget* TForm1::MemoWidget() const { return memoWidget_; }

// The index must be 0 to 3 and is not checked; before BuildStatusBar has run the pointers are
// null.
QString TForm1::PanelText(int index) const { return panels_[index]->text(); }
void TForm1::SetPanelText(int index, const UiText& text) { panels_[index]->setText(QString::fromStdString(text)); }

void TForm1::BuildStatusBar()
{
    auto* bar = statusBar();
    bar->setObjectName("StatusBar1");
    bar->setSizeGripEnabled(true);
    bar->setStyleSheet("QStatusBar::item { border: none; }");
    const int widths[] = {75, 100, 0};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(bar);
        panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels_[i]->setTextFormat(Qt::PlainText);
        if (widths[i]) {
            panels_[i]->setFixedWidth(widths[i]);
            bar->addWidget(panels_[i]);
        } else {
            panels_[i]->setMinimumWidth(50);
            bar->addWidget(panels_[i], 1);
        }
    }
    // The caret's place, at the right; notes shown for a while leave it there.
    panels_[3] = new QLabel(bar);
    panels_[3]->setObjectName(QStringLiteral("Panel4"));
    panels_[3]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panels_[3]->setTextFormat(Qt::PlainText);
    panels_[3]->setMinimumWidth(120);
    bar->addPermanentWidget(panels_[3]);
    // 19 pixels high, or higher where the panels' font needs it: a descender
    // ("ru_coreutils.po") must not be cut off.
    bar->setFixedHeight(std::max(19, bar->sizeHint().height()));
}

// Adds to the menu bar when parentMenu is null. The entry is recorded before any item of the menu,
// which keeps menuEntries_ in menu order.
QMenu* TForm1::AddMenu(QMenu* parentMenu, const char* name, const char* caption)
{
    QMenu* menu = parentMenu ? parentMenu->addMenu(QString::fromUtf8(caption)) : menuBar()->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(name);
    // Item() compares the names of actions, so the menu's action needs the name as well as the
    // menu.
    menu->menuAction()->setObjectName(name);
    menuEntries_.push_back({menu->menuAction(), parentMenu ? parentMenu->menuAction() : nullptr, menu});
    return menu;
}

// Without a handler the item is left unconnected. The handler receives the item as Sender, which
// lets two items share one handler and still be told apart.
QAction* TForm1::AddItem(QMenu* menu, const char* name, const char* caption, void (TForm1::*handler)(QObject*),
                         QKeySequence shortcut)
{
    QAction* item = menu->addAction(QString::fromUtf8(caption));
    item->setObjectName(name);
    item->setShortcut(shortcut);
    if (handler)
        connect(item, &QAction::triggered, this, [this, item, handler] { RunCommand([&] { (this->*handler)(item); }); });
    menuEntries_.push_back({item, menu->menuAction(), nullptr});
    return item;
}

QAction* TForm1::AddSeparator(QMenu* menu, const char* name)
{
    QAction* separator = menu->addSeparator();
    separator->setObjectName(name);
    menuEntries_.push_back({separator, menu->menuAction(), nullptr});
    return separator;
}

// The order of the calls is the order on screen and in menuEntries_. A menu must be added before
// its items, since AddItem uses the menu pointer at once.
void TForm1::BuildMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    using F = TForm1;

    File1 = AddMenu(nullptr, "File1", "&File");
    New1 = AddItem(File1, "New1", "&New", &F::New1Click, Qt::CTRL | Qt::Key_N);
    Open1 = AddItem(File1, "Open1", "&Open...", &F::Open1Click, Qt::CTRL | Qt::Key_O);
    Reopen1 = AddItem(File1, "Reopen1", "&Reopen", &F::Reopen1Click, Qt::CTRL | Qt::Key_R);
    Save1 = AddItem(File1, "Save1", "&Save", &F::Save1Click, Qt::CTRL | Qt::Key_S);
    // A new window holds an untitled document, so Save starts out disabled.
    Save1->setEnabled(false);
    Saveas1 = AddItem(File1, "Saveas1", "Save &as...", &F::Saveas1Click);
    Close1 = AddItem(File1, "Close1", "&Close", &F::New1Click);
    N1 = AddSeparator(File1, "N1");
    Quit1 = AddItem(File1, "Quit1", "&Quit", &F::Quit1Click, Qt::Key_F10);

    Edit1 = AddMenu(nullptr, "Edit1", "&Edit");
    Undo1 = AddItem(Edit1, "Undo1", "&Undo", &F::Undo1Click, Qt::CTRL | Qt::Key_Z);
    Redo1 = AddItem(Edit1, "Redo1", "&Redo", &F::Redo1Click, Qt::CTRL | Qt::Key_Y);
    // setShortcuts replaces the key AddItem has set, so Ctrl+Y has to be listed again beside
    // Ctrl+Shift+Z.
    Redo1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    N3 = AddSeparator(Edit1, "N3");
    Cut1 = AddItem(Edit1, "Cut1", "&Cut", &F::Cut1Click, Qt::CTRL | Qt::Key_X);
    Copy1 = AddItem(Edit1, "Copy1", "Cop&y", &F::Copy1Click, Qt::CTRL | Qt::Key_C);
    Paste1 = AddItem(Edit1, "Paste1", "&Paste", &F::Paste1Click, Qt::CTRL | Qt::Key_V);
    ClearSelection1 = AddItem(Edit1, "ClearSelection1", "Clear &Selection", &F::ClearSelection1Click, Qt::CTRL | Qt::Key_Delete);
    SelectAll1 = AddItem(Edit1, "SelectAll1", "Select &All", &F::SelectAll1Click, Qt::CTRL | Qt::Key_A);
    N10 = AddSeparator(Edit1, "N10");
    GoToLine1 = AddItem(Edit1, "GoToLine1", "&Go to Line...", &F::GoToLine1Click, Qt::CTRL | Qt::Key_G);

    Options1 = AddMenu(nullptr, "Options1", "&Options");
    Setf1 = AddItem(Options1, "Setf1", "&Set File Filter...", &F::Setf1Click);
    N7 = AddSeparator(Options1, "N7");
    ChangeFont1 = AddItem(Options1, "ChangeFont1", "Change &Font...", &F::ChangeFont1Click);
    ChangeColor1 = AddMenu(Options1, "ChangeColor1", "Change &Color");
    Background1 = AddItem(ChangeColor1, "Background1", "&Background...", &F::ColorClick);
    Foreground1 = AddItem(ChangeColor1, "Foreground1", "&Foreground...", &F::ColorClick);
    N8 = AddSeparator(Options1, "N8");
    Wordwrap1 = AddItem(Options1, "Wordwrap1", "&Word-wrap", &F::Wordwrap1Click);
    Wordwrap1->setCheckable(true);
    // setChecked does not emit triggered, so Wordwrap1Click does not run; the mark merely agrees
    // with the SetWordWrap(true) of the constructor.
    Wordwrap1->setChecked(true);
    SavSet1 = AddItem(Options1, "SavSet1", "Sa&ve Settings...", &F::SavSet1Click);

    Convertions1 = AddMenu(nullptr, "Convertions1", "&Convertions");
    Textdirection1 = AddMenu(Convertions1, "Textdirection1", "&Text direction");
    t_t1 = AddItem(Textdirection1, "t_t1", "None (text => text)", &F::ClikChek);
    t_c1 = AddItem(Textdirection1, "t_c1", "Text => Clipboard", &F::ClikChek);
    c_t1 = AddItem(Textdirection1, "c_t1", "Clipboard => Text", &F::ClikChek);
    c_c1 = AddItem(Textdirection1, "c_c1", "Clipboard => Clipboard", &F::ClikChek);
    EncryptionMethod1 = AddMenu(Convertions1, "EncryptionMethod1", "Encryption &Method");
    method1 = AddItem(EncryptionMethod1, "method1", "Method &1 (straight)", &F::ClikChek);
    method2 = AddItem(EncryptionMethod1, "method2", "Method &2 (recycler)", &F::ClikChek);
    method3 = AddItem(EncryptionMethod1, "method3", "Method &3 (zapper)", &F::ClikChek);
    N5 = AddSeparator(Convertions1, "N5");
    Cipher1 = AddItem(Convertions1, "Cipher1", "&Encrypt Text...", &F::Cipher1Click, Qt::Key_F5);
    Decipher1 = AddItem(Convertions1, "Decipher1", "&Decrypt Text...", &F::Cipher1Click, Qt::Key_F6);
    N4 = AddSeparator(Convertions1, "N4");
    EngRus1 = AddItem(Convertions1, "EngRus1", "QWERTY => ЙЦУКЕН", &F::EngRus1Click, Qt::CTRL | Qt::Key_Q);
    RusEng1 = AddItem(Convertions1, "RusEng1", "ЙЦУКЕН => QWERTY", &F::RusEng1Click, Qt::CTRL | Qt::Key_W);
    rus_eng_rus1 = AddItem(Convertions1, "rus_eng_rus1", "Both (QWERTY <=> ЙЦУКЕН)", &F::rus_eng_rus1Click);
    N6 = AddSeparator(Convertions1, "N6");
    u_case1 = AddItem(Convertions1, "u_case1", "&Uppercase Text", &F::u_case1Click);
    l_case1 = AddItem(Convertions1, "l_case1", "&Lowercase Text", &F::l_case1Click);
    N9 = AddSeparator(Convertions1, "N9");
    latinize1 = AddItem(Convertions1, "latinize1", "Latini&ze Cyrrilic...", &F::latinize1Click, Qt::CTRL | Qt::Key_L);
    FixLayout1 = AddItem(Convertions1, "FixLayout1", "Fix Wrong-Layout Words", &F::FixLayout1Click,
                         Qt::CTRL | Qt::SHIFT | Qt::Key_Q);

    Language1 = AddMenu(nullptr, "Language1", "&Language");
    ENGLISH1 = AddItem(Language1, "ENGLISH1", "&ENGLISH (английский)", &F::ENGLISH1Click);
    Russian1 = AddItem(Language1, "Russian1", "РУССКИЙ (&Russian)", &F::Russian1Click);

    Help1 = AddMenu(nullptr, "Help1", "&Help");
    Contents1 = AddItem(Help1, "Contents1", "&Contents", &F::Contents1Click, Qt::Key_F1);
    N2 = AddSeparator(Help1, "N2");
    About1 = AddItem(Help1, "About1", "&About...", &F::About1Click);

    // The three radio groups; checking one item unchecks its siblings.
    for (const auto& group : {std::vector<QAction*>{t_t1, t_c1, c_t1, c_c1}, std::vector<QAction*>{method1, method2, method3},
                              std::vector<QAction*>{ENGLISH1, Russian1}}) {
        auto* actionGroup = new QActionGroup(this);
        actionGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        for (QAction* item : group) {
            item->setCheckable(true);
            actionGroup->addAction(item);
        }
        // Gives each group its starting choice: text to text, method 1 and English. CurrentRoute
        // and CurrentMethod rely on a group never being without a checked item.
        group.front()->setChecked(true);
    }

    // Opening a menu runs its click handler before it drops down.
    connect(File1, &QMenu::aboutToShow, this, [this] { RunMenuClick(File1->menuAction()); });
    connect(Edit1, &QMenu::aboutToShow, this, [this] { RunMenuClick(Edit1->menuAction()); });
}

// The name must match exactly, case included; menus are found through their menuAction(), and an
// unknown name gives nullptr.
QAction* TForm1::Item(const QString& name) const
{
    for (const MenuEntry& entry : menuEntries_)
        if (entry.item->objectName() == name) return entry.item;
    return nullptr;
}

// Only File and Edit have a click handler; for other menus this does nothing. DispatchShortcut
// calls it too, because aboutToShow is not emitted when a shortcut bypasses the menu.
void TForm1::RunMenuClick(QAction* item)
{
    if (item == File1->menuAction()) RunCommand([this] { File1Click(File1); });
    else if (item == Edit1->menuAction()) RunCommand([this] { Edit1Click(Edit1); });
}

// A clicked item has already been checked by Qt, so this counts when code calls a handler itself.
// A null Sender or one that is no action is ignored. No handler runs again, since setChecked emits
// toggled and not triggered.
void TForm1::ClikChek(QObject* Sender)
{
    if (auto* item = qobject_cast<QAction*>(Sender)) item->setChecked(true);
}

ConversionRoute TForm1::CurrentRoute() const
{
    if (t_t1->isChecked()) return ConversionRoute::TextToText;
    if (t_c1->isChecked()) return ConversionRoute::TextToClipboard;
    if (c_t1->isChecked()) return ConversionRoute::ClipboardToText;
    // The exclusive group always keeps one item checked: this is c_c1.
    return ConversionRoute::ClipboardToClipboard;
}

// Straight is the answer when neither of the others is checked, which in the exclusive group means
// method1.
CipherMethod TForm1::CurrentMethod() const
{
    if (method2->isChecked()) return CipherMethod::Recycler;
    if (method3->isChecked()) return CipherMethod::Zapper;
    return CipherMethod::Straight;
}

void TForm1::RunCommand(const std::function<void()>& command)
{
    // The command is dropped, not queued, so a key pressed during loading has no effect later.
    if (loading_) return;
    // Qt does not support exceptions that escape from a slot, so they are stopped here. bad_alloc
    // derives from std::exception and must be caught first, or its own message would never be
    // shown.
    try {
        command();
    } catch (const std::bad_alloc&) {
        ShowErrorBox("Not enough memory to complete the command");
    } catch (const std::exception& failure) {
        ShowErrorBox(failure.what());
    }
}

void TForm1::ShowErrorBox(const UiText& message)
{
    MessageBoxRequest box;
    box.text = message;
    // "Disk full" becomes "Disk full.", while a text that already ends in a full stop stays as it
    // is. The empty test must come first, because back() on an empty string is undefined.
    if (box.text.empty() || box.text.back() != '.') box.text += '.';
    box.caption = kApplicationTitle;
    box.icon = MsgIcon::Error;
    services_.dialogs.ShowMessage(box);
}

namespace {

// The key as the menu sees it. Ctrl with a Cyrillic letter counts as Ctrl
// with the Latin letter on the same key, so shortcuts work on either layout.
QKeySequence ShortcutKey(const QKeyEvent* event)
{
    int key = event->key();
    // Dropping the other modifier bits, such as the keypad one, lets a key compare equal to the
    // shortcut stored in the menu.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Qt gives a Cyrillic letter key as the code of its capital, А to Я being 0x0410 to 0x042F.
    // Without Ctrl or Alt the letter is plain typing and is left alone.
    if (key >= 0x0410 && key <= 0x042F && (modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        // Ctrl+Я: 0x042F - 0x0410 is 0x1F, and 0xC0 + 0x1F is 0xDF, Я in Windows-1251. It shares a
        // key with Z, so the result is Ctrl+Z, which is Undo.
        const int capital = 0xC0 + (key - 0x0410); // А..Я in Windows-1251
        const unsigned char latin = UpperCaseByte(CyrillicToLatinKey(static_cast<unsigned char>(capital)));
        // Qt's codes for A to Z equal the ASCII ones, so the byte can serve as the key. A letter
        // that sits on a punctuation key, such as Ж or Х, keeps its Cyrillic code.
        if (latin >= 'A' && latin <= 'Z') key = latin;
    }
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

} // namespace

// Returns the first match in menu order, disabled items included, leaving it to DispatchShortcut
// to decide what a disabled one does. The pointer leads into menuEntries_ and would dangle if an
// entry were added while it is in use.
const TForm1::MenuEntry* TForm1::ShortcutEntry(const QKeyEvent* event) const
{
    if (event->key() == Qt::Key_unknown) return nullptr;
    const QKeySequence key = ShortcutKey(event);
    for (const MenuEntry& entry : menuEntries_)
        if (entry.item->shortcuts().contains(key)) return &entry;
    return nullptr;
}

bool TForm1::IsMenuShortcut(const QKeyEvent* event) const { return ShortcutEntry(event) != nullptr; }

bool TForm1::DispatchShortcut(QKeyEvent* event)
{
    if (const MenuEntry* found = ShortcutEntry(event)) {
        const MenuEntry& entry = *found;
        // The click step of every item on the path from the menu bar down.
        std::vector<QAction*> path;
        // Climbs from the item to the menu bar, putting each parent in front, so the outermost
        // menu ends up first. An item in Textdirection1 would give Convertions1, then
        // Textdirection1.
        for (QAction* up = entry.parent; up; ) {
            path.insert(path.begin(), up);
            auto found = std::find_if(menuEntries_.begin(), menuEntries_.end(), [up](const MenuEntry& e) { return e.item == up; });
            up = found == menuEntries_.end() ? nullptr : found->parent;
        }
        for (QAction* ancestor : path) {
            // A disabled menu still uses up the key: nothing runs, and the editor does not get it
            // either.
            if (!ancestor->isEnabled()) return true;
            RunMenuClick(ancestor);
        }
        // Asked only after the menus' click handlers have run, so a state they change counts for
        // this very key press. Ctrl+S, for example, runs File1Click before Save1 is tested.
        if (entry.item->isEnabled()) entry.item->trigger();
        return true;
    }
    return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the application passes through here, so the cheap test on the type comes
    // first.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A dialog is a window of its own, so keys typed in it do not start menu commands here.
    if (!widget || widget->window() != this) return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (!IsMenuShortcut(keyEvent)) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key, so that neither the editor nor Qt's own shortcut
        // handling acts on it; it comes back as a key press.
        event->accept();
        return true;
    }
    // Returning true also for a disabled item keeps its key from reaching the editor as input.
    DispatchShortcut(keyEvent);
    return true;
}
