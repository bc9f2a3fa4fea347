/*
 * Builds the find bar's widgets and turns clicks, ticks, edits and a few keys into calls of the
 * handlers its owner sets; it searches nothing itself. Signals and the key filter both end in
 * Raise, so a key and its button lead to the same handler. The owner then reads the pattern,
 * replacement and options back, and shows the outcome through SetFieldState and SetNote. The
 * captions stay empty until SetTexts, and the bar hidden until Open.
 */
#include "qt_find_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString Q(const UiText& text) { return QString::fromStdString(text); }

// Tab reaches the button but a click does not take the focus, so typing goes on in the field after
// a click on Next. Without autoDefault, Enter never presses the button even if the bar stands in a
// dialog.
QPushButton* SmallButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

QtFindBar::QtFindBar(QWidget* parent) : QWidget(parent)
{
    setObjectName("FindBar");
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);

    auto* findRow = new QHBoxLayout;
    findLabel_ = new QLabel(this);
    findField_ = new QLineEdit(this);
    findField_->setObjectName("FindField");
    findField_->setClearButtonEnabled(true);
    findField_->setMinimumWidth(60);
    findLabel_->setBuddy(findField_);
    previous_ = SmallButton(this);
    previous_->setObjectName("FindPrevious");
    next_ = SmallButton(this);
    next_->setObjectName("FindNext");
    close_ = new QToolButton(this);
    close_->setObjectName("FindClose");
    close_->setText(QStringLiteral("\u2715"));
    close_->setAutoRaise(true);
    findRow->addWidget(findLabel_);
    findRow->addWidget(findField_, 1);
    findRow->addWidget(previous_);
    findRow->addWidget(next_);
    findRow->addWidget(close_);
    rows->addLayout(findRow);

    // A widget of its own rather than a bare layout, so that Open can show or hide the whole row
    // with one call.
    replaceRow_ = new QWidget(this);
    auto* replaceRow = new QHBoxLayout(replaceRow_);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceLabel_ = new QLabel(replaceRow_);
    replaceField_ = new QLineEdit(replaceRow_);
    replaceField_->setObjectName("ReplaceField");
    replaceField_->setMinimumWidth(60);
    replaceLabel_->setBuddy(replaceField_);
    replaceOne_ = SmallButton(replaceRow_);
    replaceOne_->setObjectName("ReplaceOne");
    replaceAll_ = SmallButton(replaceRow_);
    replaceAll_->setObjectName("ReplaceAll");
    replaceRow->addWidget(replaceLabel_);
    replaceRow->addWidget(replaceField_, 1);
    replaceRow->addWidget(replaceOne_);
    replaceRow->addWidget(replaceAll_);
    rows->addWidget(replaceRow_);

    auto* optionRow = new QHBoxLayout;
    matchCase_ = new QCheckBox(this);
    matchCase_->setObjectName("MatchCase");
    wholeWords_ = new QCheckBox(this);
    wholeWords_->setObjectName("WholeWords");
    regex_ = new QCheckBox(this);
    regex_->setObjectName("RegularExpression");
    otherLayout_ = new QCheckBox(this);
    otherLayout_->setObjectName("OtherLayout");
    note_ = new QLabel(this);
    note_->setObjectName("FindNote");
    note_->setTextFormat(Qt::PlainText);
    for (QCheckBox* box : {matchCase_, wholeWords_, regex_, otherLayout_}) {
        box->setFocusPolicy(Qt::TabFocus);
        optionRow->addWidget(box);
        // The lambda looks the handler up when the box is toggled, not now, so SetHandlers may
        // come after construction and may replace handlers later.
        connect(box, &QCheckBox::toggled, this, [this] { Raise(handlers_.edited); });
    }
    note_->setMinimumWidth(0);
    // The note's own width is ignored: a long message takes only the room left over by the check
    // boxes and never widens the bar.
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    optionRow->addWidget(note_, 1);
    rows->addLayout(optionRow);

    // QLineEdit emits textChanged for setText too, so the flag separates the user's edits from
    // SetPattern. The replace field has no such connection; its text is read on request.
    connect(findField_, &QLineEdit::textChanged, this, [this] {
        if (!settingPattern_) Raise(handlers_.edited);
    });
    connect(previous_, &QPushButton::clicked, this, [this] { Raise(handlers_.previous); });
    connect(next_, &QPushButton::clicked, this, [this] { Raise(handlers_.next); });
    connect(replaceOne_, &QPushButton::clicked, this, [this] { Raise(handlers_.replace); });
    connect(replaceAll_, &QPushButton::clicked, this, [this] { Raise(handlers_.replaceAll); });
    connect(close_, &QToolButton::clicked, this, [this] { Raise(handlers_.close); });
    findField_->installEventFilter(this);
    replaceField_->installEventFilter(this);

    replaceRow_->hide();
    hide();
}

// A handler may be left unset; calling an empty std::function would throw.
void QtFindBar::Raise(const std::function<void()>& handler)
{
    if (handler) handler();
}

// Sees the fields' keys before they do, and returning true keeps a key from the field. Enter in
// the find field goes to next and with Shift to previous; in the replace field it replaces, with
// or without Shift.
bool QtFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
    case Qt::Key_Escape: Raise(handlers_.close); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (watched == replaceField_) Raise(handlers_.replace);
        else Raise(shift ? handlers_.previous : handlers_.next);
        return true;
    default: return QWidget::eventFilter(watched, event);
    }
}

void QtFindBar::SetTexts(const FindBarTexts& texts)
{
    findLabel_->setText(Q(texts.find));
    replaceLabel_->setText(Q(texts.replace));
    previous_->setText(Q(texts.previous));
    next_->setText(Q(texts.next));
    replaceOne_->setText(Q(texts.replaceOne));
    replaceAll_->setText(Q(texts.replaceAll));
    close_->setToolTip(Q(texts.close));
    matchCase_->setText(Q(texts.matchCase));
    wholeWords_->setText(Q(texts.wholeWords));
    regex_->setText(Q(texts.regex));
    otherLayout_->setText(Q(texts.otherLayout));
}

// Also switches a bar that is already open between its two forms. The old pattern is kept but
// selected, so the first key typed replaces it.
void QtFindBar::Open(bool withReplace)
{
    replaceRow_->setVisible(withReplace);
    show();
    findField_->setFocus(Qt::ShortcutFocusReason);
    findField_->selectAll();
}

void QtFindBar::Close() { hide(); }
// Asks for the row's own hidden flag, not isVisible, which would be false whenever the bar or its
// window is hidden. After Close it still tells the form last opened.
bool QtFindBar::ReplaceShown() const { return !replaceRow_->isHidden(); }
UiText QtFindBar::Pattern() const { return findField_->text().toStdString(); }

// setText emits textChanged before it returns, so the flag covers it and the edited handler is not
// called: a caller that wants a search must start it.
void QtFindBar::SetPattern(const UiText& pattern)
{
    settingPattern_ = true;
    findField_->setText(Q(pattern));
    settingPattern_ = false;
}

UiText QtFindBar::Replacement() const { return replaceField_->text().toStdString(); }

FindBarOptions QtFindBar::Options() const
{
    // Filled by position: a reordering here or in FindBarOptions could swap options without an
    // error if their types match.
    return {matchCase_->isChecked(), wholeWords_->isChecked(), regex_->isChecked(), otherLayout_->isChecked()};
}

void QtFindBar::SetFieldState(FindFieldState state)
{
    switch (state) {
    case FindFieldState::Normal: findField_->setStyleSheet({}); break;
    // The text colour is set along with the light background, so that the pattern stays readable
    // under a dark theme. Normal drops both by clearing the style sheet.
    case FindFieldState::NotFound: findField_->setStyleSheet("QLineEdit { background: #ffd7d7; color: black; }"); break;
    case FindFieldState::Error: findField_->setStyleSheet("QLineEdit { background: #ff9f9f; color: black; }"); break;
    }
}

void QtFindBar::SetNote(const UiText& note) { note_->setText(Q(note)); }
