#pragma once
#include "dialogs.h"

#include <QDialog>
#include <QLabel>

class QFrame;
class QPushButton;

// The maker's web page, the same in both languages. The link's text is exactly
// what the shell is asked to open.
inline constexpr const char* kWebsiteAddress = "https://vemtor.github.io/";

// A label that sizes itself to its text: a left-aligned one keeps its left
// edge, a right-aligned one its right edge and grows to the left.
class AutoSizeLabel : public QLabel {
public:
    enum class Anchor { Left, Right };
    // `edge` is the left edge, or for a right-aligned label the right edge.
    AutoSizeLabel(QWidget* parent, const char* name, int edge, int top, const QString& text,
                  Anchor anchor = Anchor::Left);
    // Hides QLabel::setText so that every change of the text re-sizes the label.
    void setText(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void AutoSize();
    int edge_;
    Anchor anchor_;
};

// The About box: logo, version, credits, the web link, the operating system
// and the machine's memory. Created once, hidden, and shown modally on demand.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(IShell& shell, QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Components, in declaration order.
    QPushButton* Button1;
    QFrame* Bevel1;
    AutoSizeLabel* OSinfo;
    QLabel* Image1;
    AutoSizeLabel* Mem;
    AutoSizeLabel* Label1;
    AutoSizeLabel* Label3;
    AutoSizeLabel* Label4;
    AutoSizeLabel* Label5;
    AutoSizeLabel* kb;
    AutoSizeLabel* Label6;
    AutoSizeLabel* Label7;

    // Handlers
    void FormCreate();
    void Label7Click(QObject* Sender);

    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RecolorLogo();

    IShell& shell_;
    bool placed_ = false;
};

extern TAboutBox* AboutBox;
