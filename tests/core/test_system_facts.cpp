/*
 * Tests the operating system line, the physical memory figure and the recolouring of a 16-entry
 * palette. Formatting and recolouring are checked against fixed values. Facts queried from the
 * running machine have no fixed answer, so they are compared with a second reading, from uname and
 * /proc/meminfo. Each test builds its own input and shares no state with the others, so their
 * order does not matter.
 */
#include "system_facts.h"

#include <QtTest>

#include <sys/utsname.h>

#include <fstream>
#include <sstream>
#include <string>

// Lets QVariant hold an Rgb, which addColumn<Rgb> and QFETCH in the recolouring tests depend on.
Q_DECLARE_METATYPE(Rgb)

static char* toString(const Rgb& c) { return qstrdup(qPrintable(QString("rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b))); }

namespace {

constexpr Rgb kWhite{255, 255, 255}, kSilver{192, 192, 192}, kGrey{128, 128, 128}, kBlack{0, 0, 0};

// The standard 16-colour palette in its usual order.
Palette16 StandardPalette()
{
    return {{{0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128},
             {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255},
             {0, 255, 255}, {255, 255, 255}}};
}
// Positions in StandardPalette, counted from 0; they must follow if its entries are reordered.
// Entry 7 is {128, 128, 128} and entry 8 is {192, 192, 192}.
constexpr int kBlackIndex = 0, kGreyIndex = 7, kSilverIndex = 8, kWhiteIndex = 15;

// MemTotal of /proc/meminfo in bytes, 0 when absent.
std::uint64_t MemTotalFromProc()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kilobytes = 0;
        // The unit after the number stays unread. A line whose second field is no number fails the
        // extraction and is skipped, so "MemTotal: 2048 kB" gives 2097152.
        if (fields >> key >> kilobytes && key == "MemTotal:") return kilobytes * 1024;
    }
    // Also reached when the file cannot be opened, since getline then fails at once.
    return 0;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table of rows for
// the slot it is named after.
class TestSystemFacts : public QObject {
    Q_OBJECT

private slots:
    void posixLine()
    {
        OsVersionFacts facts;
        facts.systemName = "Linux";
        facts.major = 6;
        facts.minor = 1;
        facts.build = 0;
        facts.release = "6.1.0-13-amd64";
        QCOMPARE(FillOSinfo(facts), UiText("Linux 6.1 (Release 6.1.0-13-amd64)"));
        // Without a release the whole bracketed part goes, along with the space before it.
        facts.release.clear();
        QCOMPARE(FillOSinfo(facts), UiText("Linux 6.1"));
    }

    // The running system reports its own name and version, never "Windows".
    void thisSystem()
    {
        utsname names{};
        QCOMPARE(uname(&names), 0);
        const OsVersionFacts facts = QueryOsVersion();
        QCOMPARE(facts.systemName, UiText(names.sysname));
        QCOMPARE(facts.release, UiText(names.release));
        // The closing dot keeps a minor version from matching a longer one: "6.1." is no prefix of
        // "6.10.3".
        const UiText version = std::to_string(facts.major) + "." + std::to_string(facts.minor) + ".";
        QVERIFY2(facts.release.starts_with(version), facts.release.c_str());
        const UiText line = FillOSinfo(facts);
        QVERIFY2(line.starts_with(UiText(names.sysname) + " " + std::to_string(facts.major) + "."), line.c_str());
        QVERIFY(!line.starts_with("Windows"));
    }

    void memoryFigure_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        QTest::newRow("64 MB") << Q_UINT64_C(67108864) << "," << "65,536";
        QTest::newRow("rounded down") << Q_UINT64_C(1023) << "," << "0";
        QTest::newRow("one kilobyte") << Q_UINT64_C(1024) << "," << "1";
        // This is 1023999 bytes, one short of 1000 KB, so rounding to nearest would show up as
        // "1,000".
        QTest::newRow("three digits") << Q_UINT64_C(999 * 1024 + 1023) << "," << "999";
        QTest::newRow("four digits") << Q_UINT64_C(1000 * 1024) << "," << "1,000";
        // A 32-bit count would wrap to 1 GiB here.
        QTest::newRow("5 GiB") << Q_UINT64_C(5368709120) << "," << "5,242,880";
        QTest::newRow("1 TiB") << Q_UINT64_C(1099511627776) << "," << "1,073,741,824";
        QTest::newRow("dot") << Q_UINT64_C(67108864) << "." << "65.536";
        // The separator is two bytes in UTF-8 here and three in the next row, so it has to be
        // handled as a string and not as a single char.
        QTest::newRow("no-break space") << Q_UINT64_C(25276968960) << "\u00A0" << "24\u00A0684\u00A0540";
        QTest::newRow("narrow no-break space") << Q_UINT64_C(67108864) << "\u202F" << "65\u202F536";
    }
    void memoryFigure()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, separator);
        QTEST(QString::fromStdString(FillMem(bytes, separator.toStdString())), "expected");
    }

    void thisMachinesMemory()
    {
        const std::uint64_t total = QueryTotalPhysicalMemory();
        QVERIFY(total > 0);
        // A zero from MemTotalFromProc means there is nothing to compare with, and only the check
        // above applies.
        if (const std::uint64_t proc = MemTotalFromProc()) QCOMPARE(total, proc);
    }

    void recolouring_data()
    {
        QTest::addColumn<Rgb>("highlight");
        QTest::addColumn<Rgb>("face");
        QTest::addColumn<Rgb>("shadow");
        QTest::addColumn<Rgb>("text");
        // What white, silver, grey and black become.
        QTest::addColumn<Rgb>("white");
        QTest::addColumn<Rgb>("silver");
        QTest::addColumn<Rgb>("grey");
        QTest::addColumn<Rgb>("black");

        const Rgb a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9}, d{10, 11, 12};
        QTest::newRow("classic scheme: as stored") << kWhite << kSilver << kGrey << kBlack << kWhite << kSilver << kGrey << kBlack;
        QTest::newRow("distinct colours") << a << b << c << d << a << b << c << d;
        // Each pair sees the entry as the pairs before left it.
        QTest::newRow("highlight equals silver") << kSilver << b << c << d << b << b << c << d;
        // White turns silver, then grey, then black, then d, because every pair's new colour is
        // the next pair's old one.
        QTest::newRow("down the chain") << kSilver << kGrey << kBlack << d << d << d << d << d;
        // A later old colour produced by an earlier pair is mapped again, an
        // earlier one produced by a later pair is not.
        QTest::newRow("text becomes white") << a << b << c << kWhite << a << b << c << kWhite;
        QTest::newRow("shadow becomes silver") << a << b << kSilver << d << a << b << kSilver << d;
    }
    void recolouring()
    {
        QFETCH(Rgb, highlight);
        QFETCH(Rgb, face);
        QFETCH(Rgb, shadow);
        QFETCH(Rgb, text);
        const Palette16 before = StandardPalette();
        const Palette16 after = RecolorTo3DColors(before, {highlight, face, shadow, text});
        QTEST(after[kWhiteIndex], "white");
        QTEST(after[kSilverIndex], "silver");
        QTEST(after[kGreyIndex], "grey");
        QTEST(after[kBlackIndex], "black");
        // The other twelve entries must come through untouched, including those that share a
        // component value with a replaced colour, such as {128, 0, 0}.
        for (int i = 0; i < 16; ++i)
            if (i != kWhiteIndex && i != kSilverIndex && i != kGreyIndex && i != kBlackIndex)
                QVERIFY2(after[i] == before[i], qPrintable(QString("entry %1 changed").arg(i)));
    }
};

QTEST_GUILESS_MAIN(TestSystemFacts)
#include "test_system_facts.moc"
