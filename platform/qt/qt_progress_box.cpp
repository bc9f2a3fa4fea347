#include "qt_dialogs.h"

#include <QApplication>
#include <algorithm>
#include <QProgressDialog>

namespace {

// A progress bar with Cancel, modal to its owner, so that the menus start no
// other command while the task runs. Esc and the close box press Cancel.
class ProgressBox : public IProgressBox {
public:
    ProgressBox(const UiText& caption, const UiText& what, QWidget* owner)
        : focus_(owner), dialog_(QString::fromStdString(what), QStringLiteral("Cancel"), 0, kSteps, owner)
    {
        dialog_.setWindowTitle(QString::fromStdString(caption));
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setMinimumDuration(0);
        QObject::connect(&dialog_, &QProgressDialog::canceled, [this] { cancelled_ = true; });
        dialog_.setValue(0);
        dialog_.show();
    }

    void SetProgress(std::size_t done, std::size_t total) override
    {
        const int value = total == 0 ? 0 : static_cast<int>(static_cast<double>(std::min(done, total)) / static_cast<double>(total) * kSteps);
        if (value != dialog_.value()) dialog_.setValue(value);
    }
    bool CancelPressed() const override { return cancelled_; }

private:
    static constexpr int kSteps = 1000;
    ModalFocusReturn focus_;
    QProgressDialog dialog_;
    bool cancelled_ = false;
};

} // namespace

std::unique_ptr<IProgressBox> QtDialogs::ShowProgress(const UiText& caption, const UiText& what)
{
    return std::make_unique<ProgressBox>(caption, what, owner_);
}
