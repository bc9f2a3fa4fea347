/*
 * Builds a fixed-size dialog at pixel positions, fills in the system's version and memory, and
 * shows a logo recoloured to the current palette. The labels size themselves around a fixed left
 * or right edge, whatever their text or font. The constructor creates the widgets first and then
 * calls FormCreate, which writes into them. A click on the link reaches Label7Click through the
 * event filter, goes to the shell if it is a web address, and then closes the box by way of its
 * button.
 */
#include "about_box.h"

#include "language_tables.h"
#include "qt_values.h"
#include "system_facts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <algorithm>

// The destructor resets this pointer if it still refers to the box being destroyed.
TAboutBox* AboutBox = nullptr;

// The resources live in a static library: nothing pulls them in unless named.
static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace {

constexpr int kClientWidth = 340;
constexpr int kClientHeight = 316;
constexpr int kLineHeight = 13;
// The most characters of a link's text that Label7Click considers.
constexpr int kMaxShellText = 255;

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// Only a web address goes to the shell: anything else could start a program.
bool IsWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

QFont BoxFont()
{
    // The size is in pixels because the layout is too: a size in points would grow with the
    // screen's resolution and overrun the fixed positions. The application's family stays when the
    // preferred one is not installed.
    QFont font = QApplication::font();
    if (QFontDatabase::families().contains("MS Sans Serif")) font.setFamily("MS Sans Serif");
    font.setPixelSize(11);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

} // namespace

// `edge` is the x of the side that stays put: the left one, or the right one for Anchor::Right.
// The text comes last, since setting it measures the label and keeps the y that move() gave.
AutoSizeLabel::AutoSizeLabel(QWidget* parent, const char* name, int edge, int top, const QString& text, Anchor anchor)
    : QLabel(parent), edge_(edge), anchor_(anchor)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setForegroundRole(QPalette::WindowText); // not the button text of the box's face
    setAlignment((anchor == Anchor::Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    move(edge, top);
    setText(text);
}

// Hides QLabel's setText, which is not virtual: a call through a QLabel pointer would change the
// text without resizing.
void AutoSizeLabel::setText(const QString& text)
{
    QLabel::setText(text);
    AutoSize();
}

void AutoSizeLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Covers a font set on the label as well as one inherited from the box.
    if (event->type() == QEvent::FontChange) AutoSize();
}

void AutoSizeLabel::AutoSize()
{
    const QFontMetrics metrics = fontMetrics();
    const int width = metrics.horizontalAdvance(text());
    const int height = std::max(kLineHeight, metrics.height());
    // With the right edge at 292 and a text 24 pixels wide, the label starts at 268; a longer text
    // moves the start left.
    const int left = anchor_ == Anchor::Right ? edge_ - width : edge_;
    setGeometry(left, y(), width, height);
}

TAboutBox::TAboutBox(IShell& shell, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint),
      shell_(shell)
{
    using Anchor = AutoSizeLabel::Anchor;
    const LanguageTexts::About& texts = kEnglishTexts.about;
    setObjectName("AboutBox");
    setWindowTitle(Utf8(texts.caption));
    setFixedSize(kClientWidth, kClientHeight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Set before the children exist, so that they inherit it and measure their first text with it.
    setFont(BoxFont());

    // Created in their order on the form: a later one lies above an earlier one.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel1->setLineWidth(1);
    Bevel1->setGeometry(4, 216, 333, 57);
    Label1 = new AutoSizeLabel(this, "Label1", 12, 248, Utf8(texts.Label1));
    // Ends 4 pixels before kb begins at 296, so a longer number grows away from the unit. The text
    // here is a placeholder until FormCreate.
    Mem = new AutoSizeLabel(this, "Mem", 292, 248, "0000", Anchor::Right);
    OSinfo = new AutoSizeLabel(this, "OSinfo", 12, 224, "Platform and Stuff");
    Label3 = new AutoSizeLabel(this, "Label3", 4, 128, Utf8(texts.Label3));
    Label4 = new AutoSizeLabel(this, "Label4", 4, 160, Utf8(texts.Label4));
    Label5 = new AutoSizeLabel(this, "Label5", 334, 128, Utf8(texts.Label5), Anchor::Right);
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setGeometry(0, 0, kClientWidth, 122);
    kb = new AutoSizeLabel(this, "kb", 296, 248, Utf8(texts.kb));
    Label6 = new AutoSizeLabel(this, "Label6", 6, 184, Utf8(texts.Label6));

    // Created empty; the address is set once the underlined font is in place.
    Label7 = new AutoSizeLabel(this, "Label7", 335, 184, {}, Anchor::Right);
    QFont linkFont = font();
    linkFont.setUnderline(true);
    Label7->setFont(linkFont);
    QPalette linkPalette = Label7->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label7->setPalette(linkPalette);
    Label7->setCursor(Qt::PointingHandCursor);
    Label7->setText(Utf8(kWebsiteAddress));
    // A QLabel has no clicked signal, so the box watches the label's mouse events itself.
    Label7->installEventFilter(this);

    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(139, 284, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    Button1->setFocus();

    // Must follow the creation of OSinfo, Mem and Image1, which it fills.
    FormCreate();
}

TAboutBox::~TAboutBox()
{
    // The check leaves the pointer alone when it already refers to another box.
    if (AboutBox == this) AboutBox = nullptr;
}

void TAboutBox::FormCreate()
{
    OSinfo->setText(QString::fromStdString(FillOSinfo(QueryOsVersion())));
    Mem->setText(QString::fromStdString(
        FillMem(QueryTotalPhysicalMemory(), QLocale::system().groupSeparator().toStdString())));
    RecolorLogo();
}

void TAboutBox::RecolorLogo()
{
    InitResources();
    QImage logo(":/logo.bmp");
    // The code below needs exactly 16 palette entries and pixels that are indexes into them. With
    // another image the logo's place stays empty.
    if (logo.isNull() || logo.format() != QImage::Format_Indexed8 || logo.colorCount() != 16) return;
    Palette16 palette;
    for (int i = 0; i < 16; ++i) palette[i] = ToRgb(QColor(logo.color(i)));
    const QPalette system = QApplication::palette();
    palette = RecolorTo3DColors(palette, {ToRgb(system.color(QPalette::Light)), ToRgb(system.color(QPalette::Button)),
                                          ToRgb(system.color(QPalette::Dark)), ToRgb(system.color(QPalette::ButtonText))});
    // The lower-left pixel's colour is not painted.
    const Rgb transparent = palette[logo.pixelIndex(0, logo.height() - 1)];
    QList<QRgb> colors;
    // Transparency goes by colour, not by index: each entry equal to the corner's colour after
    // recolouring gets alpha 0, even if it differed before.
    for (const Rgb& entry : palette) colors.append(qRgba(entry.r, entry.g, entry.b, entry == transparent ? 0 : 255));
    logo.setColorTable(colors);
    Image1->setPixmap(QPixmap::fromImage(logo.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    Image1->resize(kClientWidth, logo.height());
}

void TAboutBox::Label7Click(QObject* Sender)
{
    auto* label = qobject_cast<QLabel*>(Sender);
    if (!label) return;
    // The address is the label's own text, so what the user sees is what is opened.
    const QString address = label->text().left(kMaxShellText);
    if (IsWebAddress(address)) shell_.OpenUrl(address.toStdString());
    // Runs whether or not the address was accepted; the click ends the dialog through accept().
    Button1->click();
}

void TAboutBox::setVisible(bool visible)
{
    // Centred on the screen the first time; later where the user left it.
    if (visible && !placed_) {
        // Moved before the base class shows the window, so it does not appear elsewhere and jump.
        // On a screen with 1920 by 1080 available from the origin, the centre is (959, 539) and
        // the box goes to (789, 381).
        placed_ = true;
        const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen) move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::setVisible(visible);
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject the dialog on this key. Other keys still reach it, so Enter presses the
    // default button.
    if (event->matches(QKeySequence::Cancel)) return; // Esc does not close the box
    QDialog::keyPressEvent(event);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label7 && event->type() == QEvent::MouseButtonPress) return true; // the release is ours
    if (watched == Label7 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A release outside the label does not count as a click, so the user can drag off the link
        // to cancel.
        if (mouse->button() == Qt::LeftButton && Label7->rect().contains(mouse->position().toPoint())) {
            Label7Click(Label7);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
