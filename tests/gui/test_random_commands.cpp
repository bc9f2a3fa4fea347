// Seeded random sequences of commands, run against the real window
// (offscreen, scripted dialogs answering at random, the in-memory clipboard,
// real files in a temporary folder) and against a small model of what the
// document must be. After every step the window must agree with the model:
// text, modified flag, CurrentFile, selection, route, cipher method,
// clipboard, and every file on disk. The model only ever drops unsaved text
// on the user's No to the save question or Yes to Reopen, so a step that
// loses text any other way shows up as a disagreement.
//
// On failure the seed is printed with the shortest failing sequence found
// (steps dropped while the failure stays, each try on a fresh window).
// VEMTOR_RANDOM_STEPS and VEMTOR_RANDOM_SEED run one long sequence instead
// of the built-in rows.
#include "form_fixture.h"
#include "message_texts.h"

#include "encoding.h"

#include "case_convert.h"
#include "ciphers.h"
#include "latinize.h"
#include "layout_map.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <sstream>

namespace {

const std::vector<std::string> kFileNames{"a.txt", "b.txt", "c.txt", "d.txt"};

enum class Kind {
    TypeKeys, TypeBytes, Enter, Select, SelectAll, Cut, Copy, Paste, ClearSelection, Undo,
    Layout, Case, Latinize, Cipher, Route, Method, ForeignClipboard,
    New, Close, Open, Reopen, Save, SaveAs, Quit, CloseWindow, ReplaceFile, DeleteFile,
    Count
};

const char* KindName(Kind kind)
{
    static const char* const names[] = {"TypeKeys", "TypeBytes", "Enter", "Select", "SelectAll", "Cut", "Copy",
                                        "Paste", "ClearSelection", "Undo", "Layout", "Case", "Latinize", "Cipher",
                                        "Route", "Method", "ForeignClipboard", "New", "Close", "Open", "Reopen",
                                        "Save", "SaveAs", "Quit", "CloseWindow", "ReplaceFile", "DeleteFile"};
    return names[static_cast<int>(kind)];
}

// One step: what to do, and random numbers read against the state the step
// meets, so that any part of a sequence can run on its own.
struct Step {
    Kind kind;
    std::uint32_t a, b, c;
    std::string payload; // typed UTF-8, bytes, a password, file contents
};

std::string Escaped(std::string_view bytes)
{
    std::string out;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b < 0x7F && b != '\\') out += ch;
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

std::string Describe(const Step& step)
{
    std::ostringstream out;
    out << KindName(step.kind) << "(" << step.a << ", " << step.b << ", " << step.c;
    if (!step.payload.empty()) out << ", \"" << Escaped(step.payload) << "\"";
    out << ")";
    return out.str();
}

// A random text of the kinds users and ciphers give: words in both
// alphabets, every kind of line break, byte 0, any byte.
Text RandomBytes(std::mt19937& random, int pieces)
{
    static const std::vector<Text> kPieces{
        FormFixture::cp("Привет"), "word", " ", "\r\n", "\n", "\r", std::string(1, '\0'), FormFixture::cp("ёЖ"), "Ghbdtn", "1"};
    Text out;
    for (int i = 0; i < pieces; ++i) {
        if (random() % 6 == 0) out += static_cast<char>(random() % 256);
        else out += kPieces[random() % kPieces.size()];
    }
    return out;
}

Step RandomStep(std::mt19937& random)
{
    // Weights: editing and conversions often, files now and then.
    static const std::vector<std::pair<Kind, int>> kWeights{
        {Kind::TypeKeys, 8}, {Kind::TypeBytes, 6}, {Kind::Enter, 3}, {Kind::Select, 10}, {Kind::SelectAll, 2},
        {Kind::Cut, 3}, {Kind::Copy, 3}, {Kind::Paste, 4}, {Kind::ClearSelection, 2}, {Kind::Undo, 5},
        {Kind::Layout, 3}, {Kind::Case, 2}, {Kind::Latinize, 2}, {Kind::Cipher, 5}, {Kind::Route, 3},
        {Kind::Method, 2}, {Kind::ForeignClipboard, 1}, {Kind::New, 2}, {Kind::Close, 1}, {Kind::Open, 4},
        {Kind::Reopen, 2}, {Kind::Save, 3}, {Kind::SaveAs, 2}, {Kind::Quit, 1}, {Kind::CloseWindow, 1},
        {Kind::ReplaceFile, 2}, {Kind::DeleteFile, 1}};
    int total = 0;
    for (const auto& [kind, weight] : kWeights) total += weight;
    int pick = static_cast<int>(random() % static_cast<unsigned>(total));
    Kind kind = Kind::TypeKeys;
    for (const auto& [k, weight] : kWeights) {
        if (pick < weight) {
            kind = k;
            break;
        }
        pick -= weight;
    }
    Step step{kind, static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random()),
              static_cast<std::uint32_t>(random()), {}};
    if (kind == Kind::TypeKeys) {
        // Latin, Cyrillic, signs Windows-1251 has, and characters it lacks.
        static const QString kTyped = QString::fromUtf8("abcXYZ 019.,ЖжЁёйЯ€№«ß☃ǅ\u2400");
        const int count = 1 + static_cast<int>(random() % 6);
        QString typed;
        for (int i = 0; i < count; ++i) typed += kTyped.at(static_cast<qsizetype>(random() % kTyped.size()));
        step.payload = typed.toStdString();
    } else if (kind == Kind::TypeBytes || kind == Kind::ForeignClipboard) {
        step.payload = RandomBytes(random, 1 + static_cast<int>(random() % 4));
    } else if (kind == Kind::ReplaceFile) {
        step.payload = RandomBytes(random, static_cast<int>(random() % 12));
    } else if (kind == Kind::Cipher) {
        static const QString kPassword = QString::fromUtf8("ab yz09-Пароль!\u00ABq");
        const int length = static_cast<int>(random() % 9); // the empty password too
        QString password;
        for (int i = 0; i < length; ++i) password += kPassword.at(static_cast<qsizetype>(random() % kPassword.size()));
        step.payload = password.toStdString();
    }
    return step;
}

// What the document must be.
struct Model {
    Text text;
    bool modified = false;
    std::string currentFile;
    std::size_t selStart = 0, selEnd = 0;
    ConversionRoute route = ConversionRoute::TextToText;
    CipherMethod method = CipherMethod::Straight;
    std::optional<Text> clipboard;
    Text lineBreak = "\r\n"; // what Enter inserts
    Encoding encoding = Encoding::Cp1251; // the file's, read in it and written in it
    struct UndoStep {
        std::size_t position;
        Text removed;
        std::size_t added;
    };
    std::optional<UndoStep> undo;
    bool typingRun = false;
    std::map<std::string, Text> files; // by name, in the folder

    void Restart()
    {
        const auto keepFiles = std::move(files);
        const auto keepClipboard = clipboard; // the system's, not the window's
        *this = Model();
        files = keepFiles;
        clipboard = keepClipboard;
    }
};

// The line break of a file: its first one as it stands (CR LF, a lone LF
// or a lone CR); CR LF when it has none.
Text LineBreakOf(const Text& bytes)
{
    const auto first = bytes.find_first_of("\r\n");
    if (first == Text::npos) return "\r\n";
    if (bytes[first] == '\n') return "\n";
    return first + 1 < bytes.size() && bytes[first + 1] == '\n' ? "\r\n" : "\r";
}

class Runner {
public:
    Runner()
    {
        // The files a run starts with: one with CR LF, one with LF breaks.
        Put("a.txt", FormFixture::cp("Первая строка\r\nsecond line\r\n"));
        Put("b.txt", FormFixture::cp("Linux\nтекст\n"));
        fixture_ = std::make_unique<FormFixture>();
    }

    // The index of the first step after which the window and the model
    // disagree (the reason in Failure()), or -1.
    int Run(const std::vector<Step>& steps)
    {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            try {
                Apply(steps[i]);
            } catch (const UnscriptedDialog& unscripted) {
                failure_ = unscripted.what;
            }
            if (failure_.empty()) Check();
            if (!failure_.empty()) return static_cast<int>(i);
        }
        return -1;
    }
    const std::string& Failure() const { return failure_; }

private:
    FormFixture& F() { return *fixture_; }
    TForm1& Form() { return *fixture_->form; }
    IEditControl& Memo() { return fixture_->memo(); }
    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
    std::string NameOf(const std::string& path) const { return QFileInfo(QString::fromStdString(path)).fileName().toStdString(); }

    void Put(const std::string& name, const Text& bytes)
    {
        QFile file(QString::fromStdString(Path(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            qFatal("cannot write a test file");
        m_.files[name] = bytes;
    }

    void Fail(const std::string& what)
    {
        if (failure_.empty()) failure_ = what;
    }

    // As the menu runs a command: errors become the error box.
    void Command(void (TForm1::*handler)(QObject*), QObject* sender = nullptr)
    {
        Form().RunCommand([&] { (Form().*handler)(sender); });
    }
    // An Edit menu item, enabled (or not) by the menu's own handler first.
    void EditItem(QAction* item, void (TForm1::*handler)(QObject*))
    {
        Form().Edit1Click(Form().Edit1);
        if (item->isEnabled()) Command(handler);
    }

    // ---- the model's side of the document

    void Replace(std::size_t start, std::size_t end, const Text& inserted)
    {
        if (start == end && inserted.empty()) return;
        m_.undo = Model::UndoStep{start, m_.text.substr(start, end - start), inserted.size()};
        m_.typingRun = false;
        m_.text.replace(start, end - start, inserted);
        m_.modified = true;
        m_.selStart = m_.selEnd = CaretAfterEdit(start + inserted.size());
    }
    // A whole-text replacement keeps the caret where the widget can; read it back.
    void ReplaceAll(const Text& text)
    {
        m_.undo = Model::UndoStep{0, m_.text, text.size()};
        m_.typingRun = false;
        m_.text = text;
        m_.modified = true;
        caretUnknown_ = true;
    }
    void Load(const Text& text)
    {
        m_.text = text;
        m_.modified = false;
        m_.selStart = m_.selEnd = 0;
        m_.undo.reset();
        m_.typingRun = false;
        m_.lineBreak = LineBreakOf(text);
    }
    void ResetDocument()
    {
        Load({});
        m_.currentFile.clear();
        m_.encoding = Encoding::Cp1251;
    }
    bool HasSelection() const { return m_.selEnd > m_.selStart; }
    Text Selected() const { return m_.text.substr(m_.selStart, m_.selEnd - m_.selStart); }

    // Save's steps (Save as when untitled); the chooser's answer is scripted.
    void ScriptSave(std::uint32_t choice)
    {
        if (!m_.currentFile.empty()) {
            SaveModel(NameOf(m_.currentFile));
            return;
        }
        ScriptSaveAs(choice);
    }
    void ScriptSaveAs(std::uint32_t choice)
    {
        if (choice % 5 == 4) {
            F().dialogs.saveAnswers.push_back(std::nullopt);
            return;
        }
        const std::string name = kFileNames[choice % 4];
        F().dialogs.saveAnswers.push_back(FileDialogResult{Path(name), 0, {}});
        m_.currentFile = Path(name);
        SaveModel(name);
    }
    // Writes the text in the document's encoding; a character the encoding
    // lacks stops the save with an error and the text stays modified.
    void SaveModel(const std::string& name)
    {
        Text bytes = m_.text;
        if (m_.encoding != Encoding::Cp1251) {
            EncodeResult encoded = EncodeFromModel(m_.text, m_.encoding);
            if (encoded.problem) {
                ++expectedErrors_;
                return;
            }
            bytes = std::move(encoded.bytes);
        }
        m_.files[name] = std::move(bytes);
        m_.modified = false;
        m_.selStart = m_.selEnd = 0;
    }
    // A file's bytes read in `encoding` (recognised when not given); false,
    // with the error expected, when the document cannot hold them.
    bool LoadModel(const Text& bytes, std::optional<Encoding> encoding)
    {
        Encoding chosen = encoding ? *encoding : Recognise(bytes);
        if (chosen == Encoding::Utf8 && bytes.starts_with("\xEF\xBB\xBF")) chosen = Encoding::Utf8Bom;
        DecodeResult decoded = DecodeToModel(bytes, chosen);
        if (decoded.problem) {
            ++expectedErrors_;
            return false;
        }
        Load(decoded.text);
        m_.encoding = chosen;
        return true;
    }
    // The New step: the question when modified, then what the answer does.
    void ScriptNewStep(std::uint32_t answer, std::uint32_t choice)
    {
        if (!m_.modified) {
            ResetDocument();
            return;
        }
        const MsgButton button = std::array{MsgButton::Yes, MsgButton::No, MsgButton::Cancel}[answer % 3];
        F().dialogs.messageAnswers.push_back(button);
        if (button == MsgButton::Yes) ScriptSave(choice);
        else if (button == MsgButton::No) ResetDocument();
    }
    void Restart()
    {
        const std::optional<Text> clipboard = F().clipboard.text;
        fixture_.reset();
        fixture_ = std::make_unique<FormFixture>();
        F().clipboard.text = clipboard;
        m_.Restart();
        errorsBefore_ = 0; // a new window has shown none
        expectedErrors_ = 0;
    }

    Text Source() const
    {
        if (m_.route == ConversionRoute::TextToText || m_.route == ConversionRoute::TextToClipboard)
            return HasSelection() ? Selected() : m_.text;
        return m_.clipboard.value_or(Text());
    }
    bool DeliversToEditor() const
    {
        return m_.route == ConversionRoute::TextToText || m_.route == ConversionRoute::ClipboardToText;
    }
    void DeliverToEditor(const Text& result)
    {
        if (HasSelection()) Replace(m_.selStart, m_.selEnd, result);
        else if (result != m_.text) ReplaceAll(result);
    }
    void Deliver(const Text& result)
    {
        if (DeliversToEditor()) DeliverToEditor(result);
        else m_.clipboard = result;
    }

    // ---- one step on both sides

    void Apply(const Step& s)
    {
        caretUnknown_ = false;
        expectedErrors_ = 0;
        errorsBefore_ = ErrorCount();
        const std::size_t length = m_.text.size();
        switch (s.kind) {
        case Kind::TypeKeys: {
            const QString typed = QString::fromStdString(s.payload);
            for (const QChar ch : typed)
                QTest::sendKeyEvent(QTest::Click, Form().MemoWidget(), static_cast<Qt::Key>(ch.toUpper().unicode()),
                                    QString(ch), Qt::NoModifier);
            Type(Utf8ToCp1251(s.payload));
            break;
        }
        case Kind::Enter:
            QTest::keyClick(Form().MemoWidget(), Qt::Key_Return);
            Type(m_.lineBreak);
            break;
        case Kind::TypeBytes:
            Memo().ReplaceSel(s.payload);
            Replace(m_.selStart, m_.selEnd, s.payload);
            break;
        case Kind::Select: {
            std::size_t start = s.a % (length + 1), end = s.b % (length + 1);
            if (start > end) std::swap(start, end);
            // Never inside a CR LF pair: it is one character on screen.
            const auto outsidePair = [&](std::size_t at) {
                return at > 0 && at < length && m_.text[at - 1] == '\r' && m_.text[at] == '\n' ? at - 1 : at;
            };
            start = outsidePair(start);
            end = outsidePair(end);
            Memo().SetSelection(start, end);
            m_.selStart = start;
            m_.selEnd = end;
            break;
        }
        case Kind::SelectAll:
            EditItem(Form().SelectAll1, &TForm1::SelectAll1Click);
            m_.selStart = 0;
            m_.selEnd = length;
            break;
        case Kind::Copy:
            EditItem(Form().Copy1, &TForm1::Copy1Click);
            if (HasSelection()) m_.clipboard = Selected();
            break;
        case Kind::Cut:
        case Kind::ClearSelection:
            if (!HasSelection()) break;
            if (s.kind == Kind::Cut) {
                EditItem(Form().Cut1, &TForm1::Cut1Click);
                m_.clipboard = Selected();
            } else {
                EditItem(Form().ClearSelection1, &TForm1::ClearSelection1Click);
            }
            Replace(m_.selStart, m_.selEnd, {});
            break;
        case Kind::Paste:
            if (!m_.clipboard) break;
            EditItem(Form().Paste1, &TForm1::Paste1Click);
            Replace(m_.selStart, m_.selEnd, *m_.clipboard);
            break;
        case Kind::Undo: {
            if (!m_.undo || m_.undo->position + m_.undo->added > length) {
                EditItem(Form().Undo1, &TForm1::Undo1Click);
                break;
            }
            const Model::UndoStep step = *m_.undo;
            EditItem(Form().Undo1, &TForm1::Undo1Click);
            Replace(step.position, step.position + step.added, step.removed);
            break;
        }
        case Kind::Layout: {
            static constexpr std::array kItems{&TForm1::EngRus1Click, &TForm1::RusEng1Click, &TForm1::rus_eng_rus1Click};
            static constexpr std::array kDirections{LayoutDirection::LatinToCyrillic, LayoutDirection::CyrillicToLatin,
                                                    LayoutDirection::BothWays};
            const Text result = TransposeLayout(Source(), kDirections[s.a % 3]);
            Command(kItems[s.a % 3]);
            Deliver(result);
            break;
        }
        case Kind::Case: {
            // Always the editor, whatever the route.
            const Text source = HasSelection() ? Selected() : m_.text;
            const Text result = s.a % 2 ? UpperCaseText(source) : LowerCaseText(source);
            Command(s.a % 2 ? &TForm1::u_case1Click : &TForm1::l_case1Click);
            DeliverToEditor(result);
            break;
        }
        case Kind::Latinize: {
            const bool yes = s.a % 3 != 0;
            const Text result = LatinizeText(Source());
            F().dialogs.messageAnswers.push_back(yes ? MsgButton::Yes : MsgButton::No);
            Command(&TForm1::latinize1Click);
            if (yes) Deliver(result);
            break;
        }
        case Kind::Cipher: {
            const bool decrypt = s.a % 2;
            const bool cancelled = s.b % 8 == 0;
            const Text source = Source();
            const Text result = cancelled ? source
                                          : ApplyCipher(m_.method, decrypt ? CipherDirection::Decrypt : CipherDirection::Encrypt,
                                                        source, Utf8ToCp1251(s.payload));
            F().dialogs.inputAnswers.push_back(cancelled ? std::nullopt : std::optional(s.payload));
            Command(&TForm1::Cipher1Click, decrypt ? Form().Decipher1 : Form().Cipher1);
            Deliver(result);
            break;
        }
        case Kind::Route: {
            const std::array items{Form().t_t1, Form().t_c1, Form().c_t1, Form().c_c1};
            static constexpr std::array kRoutes{ConversionRoute::TextToText, ConversionRoute::TextToClipboard,
                                                ConversionRoute::ClipboardToText, ConversionRoute::ClipboardToClipboard};
            Command(&TForm1::ClikChek, items[s.a % 4]);
            m_.route = kRoutes[s.a % 4];
            break;
        }
        case Kind::Method: {
            const std::array items{Form().method1, Form().method2, Form().method3};
            static constexpr std::array kMethods{CipherMethod::Straight, CipherMethod::Recycler, CipherMethod::Zapper};
            Command(&TForm1::ClikChek, items[s.a % 3]);
            m_.method = kMethods[s.a % 3];
            break;
        }
        case Kind::ForeignClipboard:
            // Another program copies, or leaves something that is no text.
            if (s.a % 4 == 0) F().clipboard.text.reset();
            else F().clipboard.text = s.payload;
            m_.clipboard = F().clipboard.text;
            break;
        case Kind::New:
        case Kind::Close:
            ScriptNewStep(s.a, s.b);
            Command(&TForm1::New1Click, s.kind == Kind::New ? Form().New1 : Form().Close1);
            break;
        case Kind::Open: {
            if (s.a % 6 == 5) {
                F().dialogs.openAnswers.push_back(std::nullopt);
                Command(&TForm1::Open1Click);
                break;
            }
            const std::string name = kFileNames[s.a % 4];
            F().dialogs.openAnswers.push_back(FileDialogResult{Path(name), 0, {}});
            ScriptNewStep(s.b, s.c);
            if (!m_.modified) {
                const auto file = m_.files.find(name);
                if (file == m_.files.end()) {
                    // A name to be: empty and untitled no more; the error says so.
                    Load({});
                    m_.encoding = Encoding::Cp1251;
                    expectedErrors_ = 1;
                    m_.currentFile = Path(name);
                } else if (LoadModel(file->second, std::nullopt)) {
                    m_.currentFile = Path(name);
                }
            }
            Command(&TForm1::Open1Click);
            break;
        }
        case Kind::Reopen: {
            const bool yes = s.a % 3 != 0;
            F().dialogs.messageAnswers.push_back(yes ? MsgButton::Yes : MsgButton::No);
            if (yes && !m_.currentFile.empty()) {
                const auto file = m_.files.find(NameOf(m_.currentFile));
                if (file == m_.files.end()) expectedErrors_ = 1; // the text stays
                else LoadModel(file->second, m_.encoding);
            }
            Command(&TForm1::Reopen1Click);
            break;
        }
        case Kind::Save:
            // Through the File menu: Save is enabled only while modified.
            Form().File1Click(Form().File1);
            if (!Form().Save1->isEnabled()) break;
            ScriptSave(s.a);
            Command(&TForm1::Save1Click);
            break;
        case Kind::SaveAs:
            ScriptSaveAs(s.a);
            Command(&TForm1::Saveas1Click);
            break;
        case Kind::Quit: {
            ScriptNewStep(s.a, s.b);
            const bool closes = !m_.modified;
            Form().show();
            Command(&TForm1::Quit1Click);
            if (Form().isVisible() == closes) Fail(closes ? "Quit did not close the window" : "Quit closed the window");
            if (closes) Restart();
            break;
        }
        case Kind::CloseWindow: {
            // The close box: the same question; the window closes unless
            // the answer keeps the text.
            bool closes = true;
            if (m_.modified) {
                const MsgButton button = std::array{MsgButton::Yes, MsgButton::No, MsgButton::Cancel}[s.a % 3];
                F().dialogs.messageAnswers.push_back(button);
                if (button == MsgButton::Yes) ScriptSave(s.b);
                closes = button == MsgButton::No || !m_.modified;
            }
            Form().show();
            const bool closed = Form().close();
            if (closed != closes) Fail(closes ? "the close box did not close the window" : "the close box closed the window");
            if (closed) Restart();
            break;
        }
        case Kind::ReplaceFile:
            Put(kFileNames[s.a % 4], s.payload);
            break;
        case Kind::DeleteFile: {
            const std::string name = kFileNames[s.a % 4];
            QFile::remove(QString::fromStdString(Path(name)));
            m_.files.erase(name);
            break;
        }
        case Kind::Count:
            break;
        }
    }


    // Typed at the caret: a run of typing at one spot is one undo step.
    void Type(const Text& bytes)
    {
        if (bytes.empty()) return;
        const std::size_t at = m_.selStart;
        if (HasSelection()) {
            Replace(m_.selStart, m_.selEnd, bytes);
        } else if (m_.undo && m_.typingRun && at == m_.undo->position + m_.undo->added) {
            m_.undo->added += bytes.size();
            m_.text.insert(at, bytes);
        } else {
            m_.undo = Model::UndoStep{at, {}, bytes.size()};
            m_.text.insert(at, bytes);
        }
        m_.typingRun = true;
        m_.modified = true;
        m_.selStart = m_.selEnd = CaretAfterEdit(at + bytes.size());
    }
    // The caret after an edit; where it would split a CR LF pair the edit
    // made, before the pair.
    std::size_t CaretAfterEdit(std::size_t caret) const
    {
        if (caret > 0 && caret < m_.text.size() && m_.text[caret - 1] == '\r' && m_.text[caret] == '\n') --caret;
        return caret;
    }

    int ErrorCount() const
    {
        int count = 0;
        for (const MessageBoxRequest& box : fixture_->dialogs.messages) count += box.icon == MsgIcon::Error;
        return count;
    }

    template <typename T>
    void Same(const char* what, const T& window, const T& model)
    {
        if (window == model) return;
        std::ostringstream out;
        out << what << " differs: window [" << Show(window) << "], model [" << Show(model) << "]";
        Fail(out.str());
    }
    static std::string Show(const Text& text) { return Escaped(text); }
    static std::string Show(bool value) { return value ? "true" : "false"; }
    static std::string Show(std::size_t value) { return std::to_string(value); }
    static std::string Show(int value) { return std::to_string(value); }
    static std::string Show(const std::optional<Text>& text) { return text ? Escaped(*text) : "<no text>"; }
    static std::string Show(const QString& text) { return text.toStdString(); }

    void Check()
    {
        Same("text", Memo().GetText(), m_.text);
        Same("modified flag", Memo().Modified(), m_.modified);
        Same("CurrentFile", Text(Form().CurrentFile), Text(m_.currentFile));
        Same("encoding", static_cast<int>(Form().FileEncoding), static_cast<int>(m_.encoding));
        Same("status panel", Form().PanelText(1), QString::fromStdString(m_.modified ? MessageTexts.ModifiedStatusText : ""));
        Same("route", static_cast<int>(Form().CurrentRoute()), static_cast<int>(m_.route));
        Same("cipher method", static_cast<int>(Form().CurrentMethod()), static_cast<int>(m_.method));
        Same("clipboard", F().clipboard.text, m_.clipboard);
        Same("error boxes", ErrorCount() - errorsBefore_, expectedErrors_);
        if (!F().dialogs.AllAnswersUsed()) Fail("a scripted answer was left over: a box the model expected did not come");
        if (caretUnknown_) {
            Same("selection after a whole-text change", Memo().SelLength(), std::size_t(0));
            m_.selStart = m_.selEnd = std::min(Memo().SelStart(), m_.text.size());
        }
        Same("selection start", Memo().SelStart(), m_.selStart);
        Same("selected text", Memo().SelText(), Selected());
        for (const std::string& name : kFileNames) {
            QFile file(QString::fromStdString(Path(name)));
            const auto expected = m_.files.find(name);
            const std::optional<Text> model = expected == m_.files.end() ? std::nullopt : std::optional(expected->second);
            std::optional<Text> disk;
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                disk = Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            }
            Same(("file " + name).c_str(), disk, model);
        }
    }

    QTemporaryDir dir_;
    std::unique_ptr<FormFixture> fixture_;
    Model m_;
    std::string failure_;
    bool caretUnknown_ = false;
    int expectedErrors_ = 0;
    int errorsBefore_ = 0;
};

// Drops steps while the sequence still fails, chunks first, then single
// steps, each try on a fresh window and folder; stops after `budget`.
std::vector<Step> Shrink(std::vector<Step> steps, qint64 budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    for (std::size_t chunk = std::max<std::size_t>(1, steps.size() / 2); chunk >= 1; chunk /= 2) {
        for (std::size_t at = 0; at < steps.size() && clock.elapsed() < budgetMs;) {
            std::vector<Step> shorter = steps;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at),
                          shorter.begin() + static_cast<std::ptrdiff_t>(std::min(steps.size(), at + chunk)));
            Runner runner;
            const int failedAt = runner.Run(shorter);
            if (failedAt >= 0) steps.assign(shorter.begin(), shorter.begin() + failedAt + 1);
            else at += chunk;
        }
        if (chunk == 1) break;
    }
    return steps;
}

} // namespace

class TestRandomCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
    void randomCommands_data();
    void randomCommands();
};

void TestRandomCommands::randomCommands_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    const QByteArray steps = qgetenv("VEMTOR_RANDOM_STEPS");
    const QByteArray seed = qgetenv("VEMTOR_RANDOM_SEED");
    if (!steps.isEmpty() || !seed.isEmpty()) {
        const quint32 chosen = seed.isEmpty() ? std::random_device{}() : seed.toUInt();
        QTest::newRow("from the environment") << chosen << (steps.isEmpty() ? 10000 : steps.toInt());
        return;
    }
    // Fixed seeds, so that CI is repeatable; each row is one run of the program.
    for (const quint32 fixed : {1u, 2u, 3u, 4u, 5u, 6u})
        QTest::newRow(qPrintable(QString("seed %1").arg(fixed))) << fixed << 500;
}

void TestRandomCommands::randomCommands()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    MessageTexts = EnglishStartTexts();
    std::mt19937 random(seed);
    std::vector<Step> sequence;
    for (int i = 0; i < steps; ++i) sequence.push_back(RandomStep(random));

    Runner runner;
    const int failedAt = runner.Run(sequence);
    if (failedAt < 0) return;
    const std::string failure = runner.Failure();
    sequence.resize(static_cast<std::size_t>(failedAt) + 1);
    const std::vector<Step> shortest = Shrink(sequence, 60000);
    Runner again;
    again.Run(shortest);
    std::ostringstream report;
    report << "seed " << seed << ": step " << failedAt + 1 << " of " << steps << ": " << failure
           << "\nshortest failing sequence found (" << shortest.size() << " steps): " << again.Failure();
    for (const Step& step : shortest) report << "\n  " << Describe(step);
    QFAIL(report.str().c_str());
}

QTEST_MAIN(TestRandomCommands)
#include "test_random_commands.moc"
