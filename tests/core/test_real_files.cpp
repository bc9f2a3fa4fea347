// The round trip over the system's own files: documentation, locale sources
// and Russian message catalogues, text and binary alike. Each opens with its
// encoding recognised, saves back to exactly its bytes, and with one letter
// typed at its end saves as its bytes and that letter's bytes in its encoding.
#include "text_encodings.h"
#include "document.h"
#include "document_file.h"
#include "document_file_io.h"
#include "system_iconv.h"
#include "text_codec.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr qint64 kLargest = 2 * 1024 * 1024;
constexpr int kBudget = 400;

// Sorted, so that every run tries the same files.
QStringList RegularFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isFile() && !info.isSymLink() && info.isReadable() && info.size() <= kLargest)
            files << info.filePath();
    }
    files.sort();
    return files;
}

// Every Nth, at most `budget` of them.
QStringList Sample(const QStringList& files, int budget)
{
    const qsizetype step = std::max<qsizetype>(1, (files.size() + budget - 1) / budget);
    QStringList sample;
    for (qsizetype i = 0; i < files.size() && sample.size() < budget; i += step) sample << files[i];
    return sample;
}

// A letter the encoding holds: Latin for the Western code pages, Cyrillic otherwise.
QString TypedLetter(TextEncoding e)
{
    return e == TextEncoding::Cp1252 || e == TextEncoding::Latin1 ? QStringLiteral("é") : QStringLiteral("ж");
}


// What went wrong with one file, or "".
std::string RoundTrip(const QString& path, std::string& recognised)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "cannot be read here";
    const std::string bytes = file.readAll().toStdString();

    BackgroundFileRead::Result read;
    try {
        read = ReadDocumentFile(path.toStdString());
    } catch (const CommandError& error) {
        return std::string("does not open: ") + error.what();
    }
    recognised = EncodingDisplayName(read.encoding);
    const std::string as = std::string(" as ") + EncodingDisplayName(read.encoding).data();
    Document document;
    document.Load(std::move(read.text), read.storage);

    std::string difference = SaveMismatch(document, read.encoding, bytes);
    if (!difference.empty()) return "saved unchanged" + as + ": " + difference;

    const std::string letter = TypedLetter(read.encoding).toStdString();
    const auto letterBytes = Iconv(letter, "UTF-8", IconvName(read.encoding));
    if (!letterBytes) return "iconv cannot write " + letter + as;
    document.ReplaceText(StoragePos(document.Size()), 0, letter, EditKind::Typing);
    difference = SaveMismatch(document, read.encoding, bytes + *letterBytes);
    if (!difference.empty()) return "saved with " + letter + " typed at the end" + as + ": " + difference;
    return {};
}

} // namespace

class TestRealFiles : public QObject {
    Q_OBJECT
private slots:
    void systemFilesRoundTrip();
};

void TestRealFiles::systemFilesRoundTrip()
{
    QStringList roots;
    for (const char* root : {"/usr/share/doc", "/usr/share/i18n", "/usr/share/locale/ru/LC_MESSAGES"})
        if (QFileInfo(root).isDir()) roots << root;
    if (roots.isEmpty()) QSKIP("none of the system's documentation, locale or catalogue folders is here");

    // The smaller folders first, so that what they leave of the budget goes to the larger ones.
    std::vector<QStringList> folders;
    for (const QString& root : roots) folders.push_back(RegularFiles(root));
    std::sort(folders.begin(), folders.end(),
              [](const QStringList& a, const QStringList& b) { return a.size() < b.size(); });
    QStringList files;
    for (std::size_t i = 0; i < folders.size(); ++i)
        files << Sample(folders[i], int(kBudget - files.size()) / int(folders.size() - i));
    if (files.isEmpty()) QSKIP("the system's folders hold no files");

    std::map<std::string, int> perEncoding;
    QStringList failures;
    for (const QString& path : files) {
        std::string recognised = "unopened";
        const std::string problem = RoundTrip(path, recognised);
        ++perEncoding[recognised];
        if (!problem.empty()) failures << path + ": " + QString::fromStdString(problem);
    }

    QStringList summary;
    for (const auto& [name, count] : perEncoding) summary << QStringLiteral("%1 %2").arg(name.c_str()).arg(count);
    qInfo("%lld files from %s: %s", static_cast<long long>(files.size()), qPrintable(roots.join(", ")),
          qPrintable(summary.join(", ")));
    const QString failed = QStringLiteral("%1 of %2 files failed:\n").arg(failures.size()).arg(files.size());
    QVERIFY2(failures.isEmpty(), qPrintable(failed + failures.mid(0, 20).join('\n')));
}

QTEST_GUILESS_MAIN(TestRealFiles)
#include "test_real_files.moc"
