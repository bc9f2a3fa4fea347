#pragma once
#include "find_bar.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The find bar as a row of widgets under the text: the find field with
// Previous, Next and close, the options, and (for Replace) the replace field
// with Replace and Replace all. Enter, Shift+Enter and Escape in its fields
// are the bar's; every other key is the field's own.
class QtFindBar : public QWidget, public IFindBar {
    Q_OBJECT
public:
    explicit QtFindBar(QWidget* parent = nullptr);

    void SetHandlers(FindBarHandlers handlers) override { handlers_ = std::move(handlers); }
    void SetTexts(const FindBarTexts& texts) override;
    void Open(bool withReplace) override;
    void Close() override;
    bool IsOpen() const override { return !isHidden(); }
    bool ReplaceShown() const override;
    UiText Pattern() const override;
    void SetPattern(const UiText& pattern) override;
    UiText Replacement() const override;
    FindBarOptions Options() const override;
    void SetFieldState(FindFieldState state) override;
    void SetNote(const UiText& note) override;

    QLineEdit* FindField() const { return findField_; }
    QLineEdit* ReplaceField() const { return replaceField_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Raise(const std::function<void()>& handler);

    FindBarHandlers handlers_;
    QLabel *findLabel_, *replaceLabel_, *note_;
    QLineEdit *findField_, *replaceField_;
    QPushButton *previous_, *next_, *replaceOne_, *replaceAll_;
    QToolButton* close_;
    QCheckBox *matchCase_, *wholeWords_, *regex_, *otherLayout_;
    QWidget* replaceRow_;
    bool settingPattern_ = false;
};
