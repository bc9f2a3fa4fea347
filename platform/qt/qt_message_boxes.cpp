/*
 * Shows the modal message and input boxes and returns the focus afterwards. ShowMessage builds a
 * MessageDialog from the request and runs it; the chosen button's number travels through done() as
 * the dialog's result and is cast back to a MsgButton. InputBox puts together a plain dialog and
 * gives back a text only when it was accepted. Each creates its ModalFocusReturn before the box,
 * so that it notes the focus before the box takes it and restores it after the box is destroyed.
 */
#include "qt_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The standard captions, used when the request brings no matching set of its own. The letter after
// & becomes the button's access letter in MessageDialog.
QString ButtonCaption(MsgButton button)
{
    switch (button) {
    case MsgButton::Ok: return "OK";
    case MsgButton::Cancel: return "Cancel";
    case MsgButton::Abort: return "&Abort";
    case MsgButton::Retry: return "&Retry";
    case MsgButton::Ignore: return "&Ignore";
    case MsgButton::Yes: return "&Yes";
    case MsgButton::No: return "&No";
    case MsgButton::All: return "&All";
    case MsgButton::Help: return "&Help";
    }
    return {};
}

QStyle::StandardPixmap IconPixmap(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Warning: return QStyle::SP_MessageBoxWarning;
    case MsgIcon::Error: return QStyle::SP_MessageBoxCritical;
    case MsgIcon::Information: return QStyle::SP_MessageBoxInformation;
    case MsgIcon::None: break;
    }
    return QStyle::SP_CustomBase;
}

// A box whose result is the button pressed; Esc and the close box give the
// escape button's result. The Help button asks for help and leaves the box open.
class MessageDialog : public QDialog {
public:
    MessageDialog(const MessageBoxRequest& request, QWidget* owner)
        : QDialog(owner), escape_(request.escapeButton)
    {
        setWindowTitle(QString::fromStdString(request.caption));
        setObjectName("MessageBox");
        auto* body = new QHBoxLayout;
        if (request.icon != MsgIcon::None) {
            auto* icon = new QLabel;
            icon->setObjectName("icon");
            icon->setPixmap(style()->standardIcon(IconPixmap(request.icon)).pixmap(32, 32));
            icon->setAlignment(Qt::AlignTop);
            body->addWidget(icon);
        }
        auto* text = new QLabel(QString::fromStdString(request.text));
        text->setObjectName("text");
        // Plain text, so that a message holding something like <b> is shown as written and not
        // read as markup.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setMinimumWidth(160);
        body->addWidget(text, 1);

        auto* row = new QHBoxLayout;
        row->addStretch();
        // Own captions count only if there is one for each button. With three buttons and two
        // captions, all three get the standard ones.
        const bool ownCaptions = request.captions.size() == request.buttons.size();
        for (std::size_t i = 0; i < request.buttons.size(); ++i) {
            const MsgButton button = request.buttons[i];
            const QString caption = ownCaptions ? QString::fromStdString(request.captions[i]) : ButtonCaption(button);
            auto* push = new QPushButton(caption);
            push->setObjectName(QStringLiteral("button%1").arg(static_cast<int>(button)));
            push->setAutoDefault(true); // Enter presses the focused button
            if (button == request.defaultButton) {
                push->setDefault(true);
                push->setFocus();
            }
            // The button is captured by value, since the loop variable is gone by the time of the
            // click. Its enum value becomes the result of exec().
            connect(push, &QPushButton::clicked, this, [this, button] {
                if (button != MsgButton::Help) done(static_cast<int>(button));
            });
            const qsizetype amp = caption.indexOf(QLatin1Char('&'));
            // Qt's key codes for Latin letters are those of the capitals, hence toUpper: "&Yes"
            // has its & at 0, so the letter at 1 is stored as 'Y', equal to Qt::Key_Y. An & at the
            // very end has no letter and is skipped.
            if (amp >= 0 && amp + 1 < caption.size()) letters_.push_back({caption.at(amp + 1).toUpper().unicode(), push});
            row->addWidget(push);
        }
        row->addStretch();

        auto* layout = new QVBoxLayout(this);
        layout->addLayout(body);
        layout->addLayout(row);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    // QDialog sends both Esc and the close box here. Its own reject would end with
    // QDialog::Rejected, which is 0, whatever escape button was asked for.
    void reject() override { done(static_cast<int>(escape_)); }

protected:
    // A button's access letter answers without Alt too ("&Yes": Y), as in
    // the classic boxes; a button without one ("Cancel") has no letter.
    void keyPressEvent(QKeyEvent* e) override
    {
        // Shift, Alt and the keypad flag are let through; with Ctrl or Meta held, the key is no
        // answer and goes to QDialog. If two buttons share a letter, the first one is pressed.
        const auto others = e->modifiers() & ~(Qt::ShiftModifier | Qt::AltModifier | Qt::KeypadModifier);
        if (others == Qt::NoModifier) {
            for (const auto& [key, push] : letters_) {
                if (e->key() == key) {
                    push->click();
                    return;
                }
            }
        }
        QDialog::keyPressEvent(e);
    }

private:
    MsgButton escape_;
    std::vector<std::pair<int, QPushButton*>> letters_;
};

} // namespace

// Notes the widget that has the focus now. If there is none, or it is the menu bar, the central
// widget of the owner's main window is taken; without such a window the noted value stays, even
// when null.
ModalFocusReturn::ModalFocusReturn(QWidget* owner) : focus_(QApplication::focusWidget())
{
    auto* window = qobject_cast<QMainWindow*>(owner ? owner->window() : nullptr);
    if ((!focus_ || qobject_cast<QMenuBar*>(focus_)) && window) focus_ = window->centralWidget();
}

ModalFocusReturn::~ModalFocusReturn()
{
    // focus_ is a QPointer, so it is null if the widget was deleted while the box was up. A widget
    // hidden meanwhile is left alone too.
    if (!focus_ || !focus_->isVisible()) return;
    // The window is activated as well, because setFocus in an inactive window takes effect only
    // once that window becomes active.
    focus_->activateWindow();
    focus_->setFocus(Qt::ActiveWindowFocusReason);
}

MsgButton QtDialogs::ShowMessage(const MessageBoxRequest& request)
{
    const ModalFocusReturn focus(owner_);
    MessageDialog box(request, owner_);
    return static_cast<MsgButton>(box.exec());
}

std::optional<SecretText> QtDialogs::InputBox(const InputBoxRequest& request)
{
    const ModalFocusReturn focus(owner_);
    QDialog box(owner_);
    box.setObjectName("InputBox");
    box.setWindowTitle(QString::fromStdString(request.caption));
    auto* prompt = new QLabel(QString::fromStdString(request.prompt));
    prompt->setTextFormat(Qt::PlainText);
    auto* field = new QLineEdit(QString::fromStdString(request.initialText));
    field->setObjectName("field");
    // Cuts an initial text that is too long: with a limit of 5, "abcdefg" becomes "abcde".
    field->setMaxLength(request.maxLength);
    if (request.masked) field->setEchoMode(QLineEdit::Password);
    field->selectAll();
    field->setMinimumWidth(300);
    auto* ok = new QPushButton("OK");
    ok->setObjectName("ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cancel");
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(prompt);
    layout->addWidget(field);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    field->setFocus();

    const bool accepted = box.exec() == QDialog::Accepted;
    // Stays empty on Cancel or Esc, while OK on an empty field gives an empty text, so a caller
    // can tell the two apart.
    std::optional<SecretText> answer;
    if (accepted) {
        QByteArray utf8 = field->text().toUtf8();
        // The length is passed explicitly, so a U+0000 inside the text does not end it early.
        answer.emplace(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        utf8.fill('\0');
    }
    // Leave nothing of a password in the field's buffer.
    field->setText(QString(field->text().size(), QChar(u'\0')));
    field->clear();
    return answer;
}


