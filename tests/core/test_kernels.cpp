#include "case_convert.h"
#include "kernels.h"
#include "latinize.h"
#include "layout_map.h"

#include <QtTest>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

Q_DECLARE_METATYPE(KernelLevel)

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kGuard = 0xA5;
constexpr std::size_t kGuardSize = 64;

// One run of a kernel: the output bytes that count, and how much input it took.
struct Result {
    Bytes out;
    std::size_t consumed = 0;
    bool guardIntact = true;
    bool operator==(const Result&) const = default;
};

// A kernel of one level's table, called directly. The output buffer has
// exactly the room the kernel may use, followed by guard bytes.
using Kernel = std::function<std::size_t(const KernelSet& kernels, const unsigned char* in, std::size_t size,
                                         unsigned char* out, std::size_t& consumed)>;

struct KernelCase {
    Kernel run;
    std::size_t room;   // output room per input byte
    bool inPlace;       // `in` and `out` may be the same buffer
};

ExpandTable Utf8Table()
{
    // Every Windows-1251 byte's UTF-8 form, as the CLI writes it.
    ExpandTable table{};
    for (int b = 0; b < 256; ++b) {
        char32_t ch = static_cast<char32_t>(b);
        if (b >= 0xC0) ch = 0x410 + (b - 0xC0);
        else if (b >= 0x80) ch = 0x2000 + b * 7; // any two- and three-byte forms will do here
        if (ch < 0x80) {
            table.length[b] = 1;
            table.first[b] = static_cast<unsigned char>(ch);
        } else if (ch < 0x800) {
            table.length[b] = 2;
            table.first[b] = static_cast<unsigned char>(0xC0 | (ch >> 6));
            table.second[b] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
        } else {
            table.length[b] = 3;
            table.first[b] = static_cast<unsigned char>(0xE0 | (ch >> 12));
            table.second[b] = static_cast<unsigned char>(0x80 | ((ch >> 6) & 0x3F));
            table.third[b] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
        }
    }
    return table;
}

KernelCase MapCase(const ByteMap& map)
{
    return {[&map](const KernelSet& kernels, const unsigned char* in, std::size_t size, unsigned char* out,
                   std::size_t& consumed) {
                kernels.mapBytes(map, in, size, out);
                consumed = size;
                return size;
            },
            1, true};
}

KernelCase ExpandCase(const ExpandTable& table)
{
    return {[&table](const KernelSet& kernels, const unsigned char* in, std::size_t size, unsigned char* out,
                     std::size_t& consumed) {
                consumed = size;
                return kernels.expandBytes(table, in, size, out);
            },
            kMaxExpansion, false};
}

KernelCase KeyCase(std::size_t period, std::size_t phase)
{
    unsigned char key[255];
    for (std::size_t i = 0; i < period; ++i) key[i] = static_cast<unsigned char>(i * 37 + 11);
    const KeyStream stream = MakeKeyStream(key, period, -2 * static_cast<int>(period), -1);
    return {[stream, phase](const KernelSet& kernels, const unsigned char* in, std::size_t size, unsigned char* out,
                            std::size_t& consumed) {
                // The returned phase goes into `consumed`, so it is compared too.
                consumed = kernels.addKeyStream(stream, phase % stream.period, in, size, out);
                return size;
            },
            1, true};
}

KernelCase DecodeCase()
{
    return {[](const KernelSet& kernels, const unsigned char* in, std::size_t size, unsigned char* out,
               std::size_t& consumed) { return kernels.decodeUtf8ToCp1251(in, size, out, consumed); },
            1, true};
}

// Random Windows-1251 bytes, or, for the decoder, a mix of ASCII, Russian
// letters, other two-byte characters, longer sequences and malformed bytes,
// weighted so that most inputs run long in bulk before they stop.
Bytes RandomInput(std::mt19937& random, std::size_t size, bool utf8)
{
    Bytes bytes;
    bytes.reserve(size + 4);
    if (!utf8) {
        for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>(random()));
        return bytes;
    }
    const int rarity = 1 + static_cast<int>(random() % 400);
    while (bytes.size() < size) {
        const int pick = static_cast<int>(random() % (rarity + 6));
        auto add = [&](std::initializer_list<int> seq) {
            for (int b : seq) bytes.push_back(static_cast<unsigned char>(b));
        };
        switch (pick) {
        case 0: add({0xC2, static_cast<int>(0x80 + random() % 64)}); break; // Latin-1 signs, « », some not in the code page
        case 1: add({static_cast<int>(0xD1 + random() % 2), static_cast<int>(0x80 + random() % 64)}); break; // ё, ђ, Ґ, ...
        case 2: add({0xE2, 0x82, 0xAC}); break;    // €: three bytes
        case 3: add({0xC0, 0x80}); break;          // overlong
        case 4: add({0xD0, 0x80 + static_cast<int>(random() % 16)}); break; // Ѐ..Џ: some in the code page
        case 5: add({static_cast<int>(0x80 + random() % 128)}); break;       // any high byte alone
        default:
            if (random() % 3 == 0) add({static_cast<int>(0x20 + random() % 95)});
            else if (random() % 2) add({0xD0, static_cast<int>(0x90 + random() % 48)});
            else add({0xD1, static_cast<int>(0x80 + random() % 16)});
            if (random() % 50 == 0) add({0xD0, 0x81});
            if (random() % 50 == 0) add({0xD1, 0x91});
        }
    }
    bytes.resize(size); // may cut a sequence in two at the end
    return bytes;
}

Result Run(const KernelCase& kernel, const KernelSet& kernels, const Bytes& input, std::size_t misalignment,
           bool inPlace)
{
    // 64-byte aligned storage, the input placed `misalignment` bytes in; the
    // output at another misalignment, or on the input itself.
    const std::size_t size = input.size();
    alignas(64) static unsigned char inStore[(1 << 21) + 128];
    alignas(64) static unsigned char outStore[3 * (1 << 21) + 256];
    unsigned char* in = inStore + misalignment;
    unsigned char* out = inPlace ? in : outStore + (misalignment * 7 + 3) % 64;
    const std::size_t room = kernel.room * size;
    if (!inPlace) std::memset(out, 0, room);
    if (size) std::memcpy(in, input.data(), size);
    std::memset(out + room, kGuard, kGuardSize);
    Result result;
    const std::size_t written = kernel.run(kernels, in, size, out, result.consumed);
    result.out.assign(out, out + std::min(written, room));
    for (std::size_t i = 0; i < kGuardSize; ++i) result.guardIntact &= out[room + i] == kGuard;
    return result;
}

} // namespace

class TestKernels : public QObject {
    Q_OBJECT

    std::map<QString, KernelCase> cases_;
    ExpandTable utf8Table_ = Utf8Table();

private slots:
    void initTestCase()
    {
        cases_.emplace("upper", MapCase(UpperCaseMap()));
        cases_.emplace("lower", MapCase(LowerCaseMap()));
        cases_.emplace("qwerty to jcuken", MapCase(LayoutMap(LayoutDirection::LatinToCyrillic)));
        cases_.emplace("jcuken to qwerty", MapCase(LayoutMap(LayoutDirection::CyrillicToLatin)));
        cases_.emplace("swap layout", MapCase(LayoutMap(LayoutDirection::BothWays)));
        cases_.emplace("latinize", ExpandCase(LatinizeTable()));
        cases_.emplace("expand to utf-8", ExpandCase(utf8Table_));
        for (std::size_t period : {1, 2, 7, 16, 31, 32, 33, 63, 64, 65, 128, 254, 255})
            cases_.emplace(QStringLiteral("key stream, period %1").arg(period), KeyCase(period, period / 2));
        cases_.emplace("utf-8 to windows-1251", DecodeCase());
    }

    void cleanup() { ForceKernelLevel(KernelLevel::Scalar); }

    void unsupportedLevelRefused()
    {
        const std::vector<KernelLevel> supported = SupportedKernelLevels();
        QCOMPARE(supported.front(), KernelLevel::Scalar);
        for (KernelLevel level : {KernelLevel::Ssse3, KernelLevel::Avx2, KernelLevel::Avx512}) {
            const bool runs = std::find(supported.begin(), supported.end(), level) != supported.end();
            const KernelLevel before = ActiveKernelLevel();
            QCOMPARE(ForceKernelLevel(level), runs);
            QCOMPARE(ActiveKernelLevel(), runs ? level : before);
        }
    }

    // Every level's own table gives byte for byte what the scalar one gives
    // out of place, also when it writes over its input, and writes nothing
    // past the room it was given.
    void sameAsScalar_data()
    {
        QTest::addColumn<KernelLevel>("level");
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<bool>("inPlace");
        for (KernelLevel level : SupportedKernelLevels()) {
            for (const auto& [name, kernel] : cases_) {
                const QString row = QStringLiteral("%1, %2").arg(KernelLevelName(level), name);
                if (level != KernelLevel::Scalar) QTest::newRow(qPrintable(row)) << level << name << false;
                if (kernel.inPlace) QTest::newRow(qPrintable(row + ", in place")) << level << name << true;
            }
        }
    }

    void sameAsScalar()
    {
        QFETCH(KernelLevel, level);
        QFETCH(QString, kernel);
        QFETCH(bool, inPlace);
        const KernelCase& run = cases_.at(kernel);
        const KernelSet& scalar = KernelsFor(KernelLevel::Scalar);
        const KernelSet& kernels = KernelsFor(level);
        const bool utf8 = kernel.contains("utf-8 to");
        std::mt19937 random(static_cast<unsigned>(qHash(kernel)));
        // The scalar result once per input, then the level's at each misalignment.
        auto compare = [&](const Bytes& input, std::initializer_list<std::size_t> misalignments, bool every) {
            const Result expected = Run(run, scalar, input, 0, false);
            QVERIFY(expected.guardIntact);
            std::vector<std::size_t> places(misalignments);
            if (every)
                for (std::size_t m = 0; m < 64; ++m) places.push_back(m);
            for (std::size_t misalignment : places) {
                const Result actual = Run(run, kernels, input, misalignment, inPlace);
                QVERIFY2(actual.guardIntact, qPrintable(QStringLiteral("wrote past its room: length %1, misalignment %2")
                                                            .arg(input.size())
                                                            .arg(misalignment)));
                QVERIFY2(actual == expected, qPrintable(QStringLiteral("length %1, misalignment %2, consumed %3 vs %4")
                                                            .arg(input.size())
                                                            .arg(misalignment)
                                                            .arg(actual.consumed)
                                                            .arg(expected.consumed)));
            }
        };
        for (std::size_t length = 0; length <= 200; ++length) {
            // Every misalignment for one input per length; three more inputs, so that the
            // decoder meets its stops at many places.
            for (int variant = 0; variant < 4; ++variant) {
                compare(RandomInput(random, length, utf8), {static_cast<std::size_t>(variant * 21)}, variant == 0);
                if (QTest::currentTestFailed()) return;
            }
        }
        for (std::size_t length : {4093, 65536 + 17, 1 << 20, (1 << 21) - 5}) {
            compare(RandomInput(random, length, utf8), {0, 1, 63}, false);
            if (QTest::currentTestFailed()) return;
        }
    }
};

QTEST_APPLESS_MAIN(TestKernels)
#include "test_kernels.moc"
