// The About box: its layout, the facts it shows, the recoloured logo, the link
// and the keys that close it.
#include "about_box.h"
#include "form_fixture.h"
#include "system_facts.h"

#include <QApplication>
#include <QFrame>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

// A palette whose four 3-D colours differ from everything in the logo.
QPalette MarkedPalette(int shift)
{
    // Starts from the current palette, so the other roles keep their colours. With shift 0, Light
    // is (250, 10, 10); with shift 100 it is (150, 10, 10). A shift has to stay within 0 to 215,
    // or ButtonText's red passes 255.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Light, QColor(250 - shift, 10, 10));
    palette.setColor(QPalette::Button, QColor(20, 240 - shift, 20));
    palette.setColor(QPalette::Dark, QColor(30, 30, 230 - shift));
    palette.setColor(QPalette::ButtonText, QColor(40 + shift, 40, 40));
    return palette;
}

// The opaque colours of the logo as shown.
QSet<QRgb> ShownColours(const QLabel* image)
{
    // Converted to ARGB32, so that each pixel can be read with its plain alpha. Partly transparent
    // pixels are left out below, since their colour mixes with the background.
    const QImage shown = image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (qAlpha(shown.pixel(x, y)) == 255) colours.insert(shown.pixel(x, y) | 0xFF000000u);
    return colours;
}

// Shows the box modally and runs `inside` while it is up; false when the box
// did not come up modal.
bool WhileShownModal(TAboutBox& box, const std::function<void()>& inside)
{
    bool modal = false;
    // exec() blocks until the box closes, so the work has to be queued before it. The zero timer
    // fires once the box's own event loop runs, when the box is already up. If it did not fire,
    // `modal` would stay false.
    QTimer::singleShot(0, &box, [&] {
        modal = box.isVisible() && box.isModal();
        inside();
        // Closes the box unless `inside` has done so; otherwise exec() would not return and the
        // test would hang.
        if (box.isVisible()) box.Button1->click();
    });
    box.exec();
    return modal;
}

} // namespace

// Checks the box in two states: freshly built and hidden, for its layout and texts, and up as a
// modal dialog through WhileShownModal, for its keys, clicks and place. Each test builds its own
// box over a RecordingShell, whose `opened` list shows which addresses the box asked to open. The
// application palette is shared by all tests, so the one that changes it puts it back.
class TestAboutBox : public QObject {
    Q_OBJECT

private slots:
    void window()
    {
        RecordingShell shell;
        TAboutBox box(shell);
        QCOMPARE(box.objectName(), QString("AboutBox"));
        QCOMPARE(box.size(), QSize(340, 316));
        // Equal limits mean that the user cannot resize the box, which the fixed positions checked
        // below rely on.
        QCOMPARE(box.minimumSize(), box.maximumSize());
        QVERIFY(box.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(box.backgroundRole(), QPalette::Button);
        QCOMPARE(box.font().pixelSize(), 11);
        QCOMPARE(box.windowTitle(), QString("About \"V e m t o r (lite)\""));
        // Building the box does not show it; that is left to exec().
        QVERIFY(box.isHidden());
        // Only the button takes the keyboard focus.
        for (QWidget* child : box.findChildren<QWidget*>())
            QCOMPARE(child->focusPolicy() != Qt::NoFocus, child == box.Button1);
    }

    void components_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Bevel1") << "Bevel1" << QRect(4, 216, 333, 57);
        QTest::newRow("Image1") << "Image1" << QRect(0, 0, 340, 122);
        QTest::newRow("Button1") << "Button1" << QRect(139, 284, 75, 25);
    }
    void components()
    {
        QFETCH(QString, name);
        RecordingShell shell;
        TAboutBox box(shell);
        // Looked up by object name, so renaming a widget's object breaks this test even if its
        // member keeps its name.
        auto* widget = box.findChild<QWidget*>(name);
        QVERIFY(widget);
        QTEST(widget->geometry(), "geometry");
    }

    // Labels size themselves to their text; right-aligned ones keep their right edge.
    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("left");  // -1: right-aligned
        QTest::addColumn<int>("right"); // -1: left-aligned
        QTest::addColumn<int>("top");
        QTest::newRow("Label1") << "Label1" << 12 << -1 << 248;
        // Mem ends at 292 and kb starts at 296, so the number grows to the left and the gap of 4
        // pixels before its unit stays.
        QTest::newRow("Mem") << "Mem" << -1 << 292 << 248;
        QTest::newRow("OSinfo") << "OSinfo" << 12 << -1 << 224;
        QTest::newRow("Label3") << "Label3" << 4 << -1 << 128;
        QTest::newRow("Label4") << "Label4" << 4 << -1 << 160;
        QTest::newRow("Label5") << "Label5" << -1 << 334 << 128;
        QTest::newRow("kb") << "kb" << 296 << -1 << 248;
        QTest::newRow("Label6") << "Label6" << 6 << -1 << 184;
        QTest::newRow("Label7") << "Label7" << -1 << 335 << 184;
    }
    void labels()
    {
        QFETCH(QString, name);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, top);
        RecordingShell shell;
        TAboutBox box(shell);
        auto* label = box.findChild<AutoSizeLabel*>(name);
        QVERIFY(label);
        // The first round checks the label as built, the second that a change of text resizes it
        // at once. A right-aligned label has to move its left edge for that: with its right edge
        // at 292 and a text 40 pixels wide, it starts at 252.
        for (const QString& text : {label->text(), QString("A much longer text than before, to grow")}) {
            label->setText(text);
            const QRect r = label->geometry();
            QCOMPARE(r.top(), top);
            QCOMPARE(r.height(), 13);
            QCOMPARE(r.width(), label->fontMetrics().horizontalAdvance(text));
            if (left >= 0) QCOMPARE(r.left(), left);
            // Added up by hand because QRect::right() gives left + width - 1, one less than the
            // edge meant here.
            if (right >= 0) QCOMPARE(r.left() + r.width(), right);
            QCOMPARE(bool(label->alignment() & Qt::AlignRight), right >= 0);
        }
    }

    void link()
    {
        RecordingShell shell;
        TAboutBox box(shell);
        QCOMPARE(box.Label7->text(), QString(kWebsiteAddress));
        QVERIFY(box.Label7->text().startsWith("https://"));
        QCOMPARE(box.Label7->palette().color(box.Label7->foregroundRole()), QColor(0, 0, 255));
        QVERIFY(box.Label7->font().underline());
        QCOMPARE(box.Label7->cursor().shape(), Qt::PointingHandCursor);
        // Label4 stands for the ordinary labels: the link's blue belongs to Label7 and must not
        // leak into the box's palette.
        QCOMPARE(box.Label4->palette().color(box.Label4->foregroundRole()),
                 box.palette().color(QPalette::WindowText));
    }

    // The facts are those of start-up, and stay for every showing.
    void systemLines()
    {
        RecordingShell shell;
        TAboutBox box(shell);
        // The expected text comes from the same query and formatting functions, so the test holds
        // on whatever system it runs.
        QCOMPARE(box.OSinfo->text().toStdString(), FillOSinfo(QueryOsVersion()));
        QVERIFY(!box.OSinfo->text().startsWith("Windows"));
        QCOMPARE(box.Mem->text().toStdString(),
                 FillMem(QueryTotalPhysicalMemory(), QLocale::system().groupSeparator().toStdString()));
        QVERIFY(box.Mem->text() != "0000");
        const QString os = box.OSinfo->text(), mem = box.Mem->text();
        QVERIFY(WhileShownModal(box, [] {}));
        QVERIFY(WhileShownModal(box, [] {}));
        QCOMPARE(box.OSinfo->text(), os);
        QCOMPARE(box.Mem->text(), mem);
    }

    // The logo takes the 3-D colours in force when the box is created, and
    // keeps them when the scheme changes later.
    void logo()
    {
        const QPalette saved = QApplication::palette();
        // Has to come before the box is built, since the logo takes its colours at that moment.
        QApplication::setPalette(MarkedPalette(0));
        RecordingShell shell;
        TAboutBox box(shell);
        const QPixmap shown = box.Image1->pixmap();
        // The logo is 272 pixels wide in a label of 340, so centring leaves 34 on each side.
        QCOMPARE(shown.size(), QSize(272, 122));
        QCOMPARE(box.Image1->alignment(), Qt::AlignCenter);
        const QImage image = shown.toImage();
        QCOMPARE(qAlpha(image.pixel(0, 121)), 0); // the background shows through
        const QPalette marked = MarkedPalette(0);
        // Four colours come from the palette, and the two greens belong to the logo itself. The
        // sets must be equal, so a pixel left in an unreplaced colour fails as surely as a missing
        // one.
        const QSet<QRgb> expected{marked.color(QPalette::Light).rgb(), marked.color(QPalette::Button).rgb(),
                                  marked.color(QPalette::Dark).rgb(), marked.color(QPalette::ButtonText).rgb(),
                                  qRgb(0, 128, 0), qRgb(0, 255, 0)};
        QCOMPARE(ShownColours(box.Image1), expected);

        // Now Light would be (150, 10, 10) instead of (250, 10, 10), so a logo recoloured on
        // showing could not match `expected`.
        QApplication::setPalette(MarkedPalette(100));
        QVERIFY(WhileShownModal(box, [] {}));
        QCOMPARE(ShownColours(box.Image1), expected);
        // The palette belongs to the application and would carry over into the tests that follow.
        QApplication::setPalette(saved);
    }

    void linkClickOpensAndCloses()
    {
        RecordingShell shell;
        TAboutBox box(shell);
        QVERIFY(WhileShownModal(box, [&] { QTest::mouseClick(box.Label7, Qt::LeftButton, {}, QPoint(5, 5)); }));
        // Comparing the whole list also proves that one click opens the address once.
        QCOMPARE(shell.opened, std::vector<UiText>{kWebsiteAddress});
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }

    void onlyWebAddressesOpened_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened"); // empty: nothing
        QTest::newRow("http") << "http://example.org/page" << "http://example.org/page";
        // The scheme is recognised in any case, but the address goes out as it was written.
        QTest::newRow("upper-case scheme") << "HTTPS://example.org/" << "HTTPS://example.org/";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("program") << "/usr/bin/xterm" << "";
        QTest::newRow("other scheme") << "javascript:alert(1)" << "";
        QTest::newRow("no host") << "https://" << "";
        QTest::newRow("empty") << "" << "";
        // The address has 20 + 300 = 320 characters; the cut at 255 keeps the first 20 and 235 of
        // the letters.
        const QString longAddress = "https://example.org/" + QString(300, 'a');
        QTest::newRow("cut at 255") << longAddress << longAddress.left(255);
    }
    void onlyWebAddressesOpened()
    {
        QFETCH(QString, address);
        QFETCH(QString, opened);
        RecordingShell shell;
        TAboutBox box(shell);
        // The handler uses the label's text at the time of the click, so changing the label is
        // enough to try another address.
        box.Label7->setText(address);
        QVERIFY(WhileShownModal(box, [&] { box.Label7Click(box.Label7); }));
        QCOMPARE(box.result(), int(QDialog::Accepted)); // closed all the same
        if (opened.isEmpty()) QVERIFY(shell.opened.empty());
        else QCOMPARE(shell.opened, std::vector<UiText>{opened.toStdString()});
    }

    void keys()
    {
        RecordingShell shell;
        TAboutBox box(shell);
        bool stayedAfterEsc = false;
        QVERIFY(WhileShownModal(box, [&] {
            QTest::keyClick(box.Button1, Qt::Key_Escape);
            // Kept in a variable and checked after the box has closed: a QVERIFY in here would
            // leave the lambda, not the test. Esc is worth a check because a plain QDialog closes
            // on it.
            stayedAfterEsc = box.isVisible();
            QTest::keyClick(box.Button1, Qt::Key_Return);
        }));
        QVERIFY(stayedAfterEsc);
        // Accepted shows that Return closed the box through its button; a dismissal would give
        // Rejected.
        QCOMPARE(box.result(), int(QDialog::Accepted));
        QVERIFY(shell.opened.empty());
    }

    // Centred the first time; later where the user left it.
    void position()
    {
        RecordingShell shell;
        TAboutBox box(shell);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QPoint first;
        QVERIFY(WhileShownModal(box, [&] {
            first = box.pos();
            box.move(first + QPoint(-37, 21));
        }));
        // 170 and 158 are half of the box's 340 by 316. On a free area of 1920 by 1080 at the
        // origin, the centre is (959, 539) and the box goes to (789, 381).
        QCOMPARE(first, screen.center() - QPoint(170, 158));
        QPoint second;
        QVERIFY(WhileShownModal(box, [&] { second = box.pos(); }));
        // The move made during the first showing has to survive the closing, without being centred
        // again.
        QCOMPARE(second, first + QPoint(-37, 21));
    }

    void aboutCommandShowsTheBox()
    {
        FormFixture f;
        // Declared after the fixture, so it is destroyed before the form it was given. The command
        // finds the box through the global AboutBox, which therefore has to be set before the
        // trigger.
        TAboutBox box(f.shell, f.form.get());
        AboutBox = &box;
        bool modal = false;
        // WhileShownModal would call exec() itself, whereas here the command has to do it. The
        // timer is set first because the trigger does not return until the box closes.
        QTimer::singleShot(0, &box, [&] {
            modal = box.isVisible() && box.isModal();
            box.Button1->click();
        });
        f.form->About1->trigger();
        QVERIFY(modal);
        QVERIFY(box.isHidden());
    }
};

// Creates the QApplication that the widgets, the palette and the screen query need.
QTEST_MAIN(TestAboutBox)
#include "test_about_box.moc"
