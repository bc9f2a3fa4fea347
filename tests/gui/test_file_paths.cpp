// File names in old code pages, or not in any encoding: a path is the file
// system's bytes from the command line or the chooser to the file written,
// and it is shown with the bytes that are not UTF-8 escaped.
#include "command_error.h"
#include "display_path.h"
#include "file_names.h"
#include "form_fixture.h"
#include "message_texts.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string WriteFile(const std::string& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) qFatal("cannot write a test file");
    ::close(fd);
    return path;
}

QByteArray ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return "<missing>";
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(file), {}));
}

// A temporary folder that also removes names Qt cannot spell.
struct Folder {
    QTemporaryDir dir;
    std::string path = QFile::encodeName(dir.path()).toStdString();
    ~Folder()
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) std::filesystem::remove_all(entry.path(), ignored);
    }
};

int EntryCount(const std::string& folder)
{
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            count += std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..";
        ::closedir(dir);
    }
    return count;
}

} // namespace

class TestFilePaths : public QObject {
    Q_OBJECT
private slots:
    void init() { MessageTexts = EnglishStartTexts(); }
    void displayPath_data();
    void displayPath();
    void namesInOldCodePages_data();
    void namesInOldCodePages();
    void chooserNamesLeadToTheirFiles();
};

void TestFilePaths::displayPath_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("utf-8") << QByteArray("/tmp/Жора.txt") << QString("/tmp/Жора.txt");
    QTest::newRow("windows-1251") << QByteArray("/tmp/\xCF\xF0\xE8\xE2\xE5\xF2.txt") << QString("/tmp/\\xCF\\xF0\\xE8\\xE2\\xE5\\xF2.txt");
    QTest::newRow("cut-off sequence") << QByteArray("a\xD0") << QString("a\\xD0");
    QTest::newRow("backslash-x stays readable") << QByteArray("\\x41\\y") << QString("\\\\x41\\y");
}

void TestFilePaths::displayPath()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(DisplayPath(path.toStdString())), shown);
}

void TestFilePaths::namesInOldCodePages_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("windows-1251") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2.txt");   // Привет
    QTest::newRow("koi8-r") << QByteArray("\xF0\xD2\xC9\xD7\xC5\xD4.txt");         // Привет
    QTest::newRow("not any encoding") << QByteArray("a\xFF\xFE\x80.txt");
    QTest::newRow("utf-8") << QByteArray("Привет.txt");
}

// Opened from the command line, the file is read, shown under its escaped
// name, and saved back into itself: never taken for a new file and
// overwritten.
void TestFilePaths::namesInOldCodePages()
{
    QFETCH(QByteArray, name);
    const Folder dir;
    const std::string& folder = dir.path;
    const std::string path = WriteFile(folder + "/" + name.toStdString(), "old text");

    FormFixture f;
    f.form->OpenAtStart(path, std::nullopt);
    QVERIFY2(f.dialogs.messages.empty(), f.dialogs.messages.empty() ? "" : f.dialogs.messages.front().text.c_str());
    QCOMPARE(QByteArray::fromStdString(f.memo().GetText()), QByteArray("old text"));
    QCOMPARE(f.form->CurrentFile, path);
    QCOMPARE(f.form->PanelText(2), QString::fromStdString(DisplayPath(name.toStdString())));

    f.memo().SetSelection(StoragePos(8), StoragePos(8));
    f.memo().ReplaceSel(" x");
    f.form->RunCommand([&] { f.form->Save1Click(); });
    QVERIFY2(f.dialogs.messages.empty(), f.dialogs.messages.empty() ? "" : f.dialogs.messages.front().text.c_str());
    QCOMPARE(ReadFile(path), QByteArray("old text x"));
    QCOMPARE(EntryCount(folder), 1);

    // A missing file of such a name is a new document under it, named as it
    // is shown, and Save creates it under the very same bytes.
    const std::string gone = folder + "/gone-" + name.toStdString();
    f.form->OpenAtStart(gone, std::nullopt);
    QVERIFY2(f.dialogs.messages.empty(), f.dialogs.messages.empty() ? "" : f.dialogs.messages.front().text.c_str());
    QCOMPARE(f.form->PanelText(2), QString::fromStdString(DisplayPath("gone-" + name.toStdString())));
    f.memo().ReplaceSel("new");
    f.form->RunCommand([&] { f.form->Save1Click(); });
    QVERIFY(f.dialogs.messages.empty());
    QCOMPARE(ReadFile(gone), QByteArray("new"));
}

// Qt's chooser holds names as text, where each stray byte reads as U+FFFD;
// the path it returns is looked up again among the folder's entries.
void TestFilePaths::chooserNamesLeadToTheirFiles()
{
    const Folder dir;
    const std::string& root = dir.path;
    const std::string folder = root + "/\xCF\xE0\xEF\xEA\xE0";   // Папка in Windows-1251
    QVERIFY(::mkdir(folder.c_str(), 0755) == 0);
    const std::string file = WriteFile(folder + "/\xF4\xE0\xE9\xEB.txt", "x");   // файл
    QCOMPARE(FileSystemPath(ShownPath(file)), file);
    QCOMPARE(FileSystemPath(ShownPath(root + "/plain.txt")), root + "/plain.txt");
    // A new name typed in the chooser's folder.
    QCOMPARE(FileSystemPath(ShownPath(folder) + "/new.txt"), folder + "/new.txt");

    // Two names that read the same cannot be told apart.
    WriteFile(folder + "/\xF4\xE0\xE9\xEC.txt", "y");
    QVERIFY_THROWS_EXCEPTION(CommandError, FileSystemPath(ShownPath(file)));
}

QTEST_MAIN(TestFilePaths)
#include "test_file_paths.moc"
