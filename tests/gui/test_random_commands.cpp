// Seeded random sequences of commands, run against the real window
// (offscreen, scripted dialogs answering at random, the system clipboard,
// real files in a temporary folder) and against a small model of what the
// document must be. After every step the window must agree with the model:
// text, storage encoding, modified flag, CurrentFile, the file's encoding
// and the status bar panel that names both, selection and the panel that
// gives the caret's line and column, route, cipher method, clipboard, and
// every file on disk. The model keeps the undo history as the window must:
// runs of typing (broken at a word's start after blanks, after a pause, by a
// caret move or a save), Undo and Redo through it, and the modified flag
// following the saved text. Find next (F3) and the find bar's Replace all
// (one undo step) run with patterns of no letters, whose matches are their
// bytes. The model only ever drops unsaved text
// on the user's No to "save the changes?" or Yes to Reopen, so a step that
// loses text any other way shows up as a disagreement.
//
// The model keeps the document as the window does: its bytes in their
// storage encoding (UTF-8, or the single-byte code page of the file), with
// positions in bytes of that storage. Its code pages come from the system's
// converter, not from the program's tables. Files are written in every
// encoding, with texts whose encoding the recogniser has no reason to doubt;
// other files (random bytes, or what the window saved) are expected to be
// recognised by the rules that decide without a guess, and where only a
// guess is left the model takes the single-byte encoding the window names.
//
// On failure the seed is printed with the shortest failing sequence found
// (steps dropped while the failure stays, each try on a fresh window).
// VEMTOR_RANDOM_STEPS and VEMTOR_RANDOM_SEED run one long sequence instead
// of the built-in rows.
#include "utf8_codec.h"
#include "edit_view.h"
#include "encoding_commands.h"
#include "find_commands.h"
#include "form1.h"
#include "memo_control.h"
#include "message_texts.h"
#include "qt_clipboard.h"
#include "qt_find_bar.h"
#include "scripted_dialogs.h"
#include "system_iconv.h"

#include "ciphers.h"
#include "text_codec.h"
#include "unicode_conversions.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <unordered_map>

namespace {

const std::vector<std::string> kFileNames{"a.txt", "b.txt", "c.txt", "d.txt"};

enum class Kind {
    TypeKeys, TypeBytes, Enter, Select, SelectAll, Cut, Copy, Paste, ClearSelection, Undo, Redo, Pause, GoToLine,
    Layout, Case, Latinize, Cipher, Route, Method, ForeignClipboard,
    New, Close, Open, Reopen, ReopenAs, Convert, Save, SaveAs, Quit, CloseWindow, ReplaceFile, DeleteFile,
    FindNext, ReplaceAll,
    Count
};

const char* KindName(Kind kind)
{
    static const char* const names[] = {"TypeKeys", "TypeBytes", "Enter", "Select", "SelectAll", "Cut", "Copy",
                                        "Paste", "ClearSelection", "Undo", "Redo", "Pause", "GoToLine", "Layout", "Case",
                                        "Latinize", "Cipher",
                                        "Route", "Method", "ForeignClipboard", "New", "Close", "Open", "Reopen",
                                        "ReopenAs", "Convert", "Save", "SaveAs", "Quit", "CloseWindow",
                                        "ReplaceFile", "DeleteFile", "FindNext", "ReplaceAll"};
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

// ---- UTF-8 and the code pages, as the model sees them

// The length of the well-formed UTF-8 sequence at text[i], its character in
// `ch`; 0 when none starts there: text[i] is then a stray byte.
std::size_t SequenceAt(std::string_view text, std::size_t i, char32_t& ch)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    if (lead < 0x80) {
        ch = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, ch = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, ch = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, ch = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned b = byte(i + k);
        if (b < (k == 1 ? low : 0x80u) || b > (k == 1 ? high : 0xBFu)) return 0;
        ch = (ch << 6) | (b & 0x3F);
    }
    return length;
}

// Each unit of a UTF-8 text in order: a character, or a stray byte (then
// `ch` is nullopt).
template <class Visit>
void ForEachUnit(std::string_view text, Visit&& visit)
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t ch = 0;
        const std::size_t length = SequenceAt(text, i, ch);
        if (length == 0) {
            if (!visit(i, std::size_t(1), std::optional<char32_t>())) return;
            ++i;
        } else {
            if (!visit(i, length, std::optional<char32_t>(ch))) return;
            i += length;
        }
    }
}


bool IsSingle(TextEncoding encoding)
{
    return std::find(kSingleByteEncodings.begin(), kSingleByteEncodings.end(), encoding) != kSingleByteEncodings.end();
}
bool IsUtf16(TextEncoding encoding) { return encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be; }
// What a document read in `encoding` is kept in.
TextEncoding StoredAs(TextEncoding encoding) { return IsSingle(encoding) ? encoding : TextEncoding::Utf8; }

// A single-byte code page from the system's converter; a byte it leaves
// undefined is the C1 control of the same value.
struct CodePage {
    std::array<char32_t, 256> toUnicode{};
    std::unordered_map<char32_t, char> fromUnicode;
};

const CodePage& PageOf(TextEncoding encoding)
{
    static std::map<TextEncoding, CodePage> pages;
    const auto found = pages.find(encoding);
    if (found != pages.end()) return found->second;
    const char* name = encoding == TextEncoding::Cp1251   ? "CP1251"
                       : encoding == TextEncoding::Koi8r  ? "KOI8-R"
                       : encoding == TextEncoding::Koi8u  ? "KOI8-U"
                       : encoding == TextEncoding::Cp866  ? "CP866"
                       : encoding == TextEncoding::Cp1252 ? "CP1252"
                                                          : "ISO-8859-1";
    CodePage page;
    for (int b = 0; b < 256; ++b) {
        const auto utf8 = Iconv(std::string(1, static_cast<char>(b)), name, "UTF-8");
        char32_t ch = 0;
        page.toUnicode[b] = utf8 && !utf8->empty() && SequenceAt(*utf8, 0, ch) == utf8->size() ? ch : char32_t(b);
        page.fromUnicode.emplace(page.toUnicode[b], static_cast<char>(b));
    }
    return pages.emplace(encoding, std::move(page)).first->second;
}

Text SingleToUtf8(std::string_view bytes, TextEncoding encoding)
{
    const CodePage& page = PageOf(encoding);
    Text out;
    for (const char b : bytes) AppendUtf8(out, page.toUnicode[static_cast<unsigned char>(b)]);
    return out;
}

// Nothing when the code page lacks a character or the text holds a stray byte.
std::optional<Text> Utf8ToSingle(std::string_view utf8, TextEncoding encoding)
{
    const CodePage& page = PageOf(encoding);
    Text out;
    bool fits = true;
    ForEachUnit(utf8, [&](std::size_t, std::size_t, std::optional<char32_t> ch) {
        const auto found = ch ? page.fromUnicode.find(*ch) : page.fromUnicode.end();
        if (found == page.fromUnicode.end()) return fits = false;
        out += found->second;
        return true;
    });
    if (!fits) return std::nullopt;
    return out;
}

struct Utf8Counts {
    std::size_t stray = 0, multiByte = 0, control = 0;
};
Utf8Counts CountUtf8(std::string_view bytes)
{
    Utf8Counts counts;
    ForEachUnit(bytes, [&](std::size_t, std::size_t length, std::optional<char32_t> ch) {
        if (!ch) ++counts.stray;
        else if (length > 1) ++counts.multiByte;
        else if ((*ch < 0x20 && *ch != '\t' && *ch != '\n' && *ch != '\v' && *ch != '\f' && *ch != '\r' && *ch != 0x1B)
                 || *ch == 0x7F)
            ++counts.control;
        return true;
    });
    return counts;
}

const std::string kUtf8Mark = "\xEF\xBB\xBF";
std::string_view Utf16Mark(bool bigEndian) { return bigEndian ? "\xFE\xFF" : "\xFF\xFE"; }

std::optional<Text> Utf8ToUtf16(std::string_view utf8, bool bigEndian)
{
    if (CountUtf8(utf8).stray > 0) return std::nullopt;
    return Iconv(utf8, "UTF-8", bigEndian ? "UTF-16BE" : "UTF-16LE");
}
std::optional<Text> Utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0) return std::nullopt;
    return Iconv(bytes, bigEndian ? "UTF-16BE" : "UTF-16LE", "UTF-8");
}

// A file read in `encoding`: its storage and what the window names it.
struct ReadFile {
    Text stored;
    TextEncoding storage;
    TextEncoding encoding;
};
// Nothing when the bytes are not in the encoding (UTF-16 without its mark,
// or not converting exactly).
std::optional<ReadFile> ReadAs(const Text& bytes, TextEncoding encoding)
{
    if (IsUtf16(encoding)) {
        const bool bigEndian = encoding == TextEncoding::Utf16Be;
        if (!bytes.starts_with(Utf16Mark(bigEndian))) return std::nullopt;
        auto utf8 = Utf16ToUtf8(std::string_view(bytes).substr(2), bigEndian);
        if (!utf8) return std::nullopt;
        return ReadFile{std::move(*utf8), TextEncoding::Utf8, encoding};
    }
    if (!IsSingle(encoding)) {
        if (bytes.starts_with(kUtf8Mark)) return ReadFile{bytes.substr(3), TextEncoding::Utf8, TextEncoding::Utf8Bom};
        return ReadFile{bytes, TextEncoding::Utf8, TextEncoding::Utf8};
    }
    return ReadFile{bytes, encoding, encoding};
}

// The encoding Open finds, where the bytes decide it: a byte-order mark,
// valid UTF-8 (or UTF-8 but for a few stray bytes), control bytes, more than
// one in 1024 (Windows-1251, which keeps every byte). Otherwise the
// single-byte encoding the text was written in when the test wrote it
// (`hint`), or nothing: the guess is the window's.
std::optional<TextEncoding> Recognised(const Text& bytes, std::optional<TextEncoding> hint)
{
    if (bytes.starts_with(kUtf8Mark)) return TextEncoding::Utf8Bom;
    for (const bool bigEndian : {false, true})
        if (bytes.starts_with(Utf16Mark(bigEndian)) && Utf16ToUtf8(std::string_view(bytes).substr(2), bigEndian))
            return bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
    const Utf8Counts counts = CountUtf8(bytes);
    if (counts.stray == 0 || counts.multiByte >= 8 * counts.stray) return TextEncoding::Utf8;
    if (counts.control > bytes.size() / 1024) return TextEncoding::Cp1251;
    if (counts.control > 0) return std::nullopt;
    return hint;
}

// Foreign clipboard text as the editor takes it: each CR LF, lone CR and
// lone LF becomes `lineBreak`, and the picture for NUL is NUL.
Text FromForeignClipboard(std::string_view utf8, std::string_view lineBreak)
{
    Text out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r' || utf8[i] == '\n') {
            if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            out += lineBreak;
        } else if (utf8.substr(i).starts_with("\xE2\x90\x80")) {
            out += '\0';
            i += 2;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

// ---- random payloads

// Typed characters: first those every encoding holds and Russian letters
// (which every Cyrillic code page holds), then characters some or all of the
// single-byte code pages lack, combining marks too.
// What the find bar looks for and puts in: no letters (no case to fold) and
// ASCII (the same bytes in every storage), each replacement as long as its
// pattern (so the caret's place in bytes stays through Replace all).
const std::vector<std::string> kFindPatterns{" ", ".", ",", "0", "9", ". ", "0 "};
const std::vector<std::string> kReplacements{"_", "#", "--", "=+"};

const std::vector<std::string> kTyped{
    "a", "b", "X", "Z", " ", "0", "9", ".", ",", "Ж", "ж", "Ё", "ё", "й", "Я",
    "№", "«", "é", "ł", "€", "₽", "ґ", "і", "ü", "ß", "😀", "中", "\u0301", "\u0308", "☃", "ǅ", "\u2400"};
constexpr std::size_t kTypedRussian = 15; // the first ones

// Texts for files, by what holds them.
const std::vector<std::string> kRussian{
    "Съешь же ещё этих мягких французских булок, да выпей чаю.",
    "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!",
    "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства.",
    "Мы шли по заснеженной дороге домой, и тихо падал снег."};
const std::vector<std::string> kUkrainian{
    "Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів!",
    "Жебракують філософи при ґанку церкви в Гадячі, ще й шатро їхнє п'яне знаємо.",
    "Юнкерський хор ґаздів у їдальні співає пісню про щастя і любов."};
const std::vector<std::string> kWestern{
    "Café crème brûlée à la française, s'il vous plaît.", "Müller aß süße Äpfel in der Straße.",
    "El niño señaló la montaña más alta.", "Ærøskøbing og Århus ligger i Danmark."};
const std::vector<std::string> kAnyScript{
    "Emoji 😀 and 中文 text, price 5€ or 300₽.", "Łódź, Kraków i Gdańsk; e\u0301 and a\u0308.",
    "Ґанок і ґава: «лапки» №5", "Plain ASCII line."};

// Sentences from `pools`, joined by any line break.
Text RandomSentences(std::mt19937& random, const std::vector<const std::vector<std::string>*>& pools, int count)
{
    static const std::array<const char*, 3> kBreaks{"\r\n", "\n", "\r"};
    Text out;
    for (int i = 0; i < count; ++i) {
        const auto& pool = *pools[random() % pools.size()];
        if (i > 0) out += kBreaks[random() % 3];
        out += pool[random() % pool.size()];
    }
    if (count > 0 && random() % 2) out += kBreaks[random() % 3];
    return out;
}

// A random text of the kinds users and ciphers give: words in both
// alphabets and beyond, every kind of line break, byte 0, any byte.
Text RandomBytes(std::mt19937& random, int pieces)
{
    static const std::vector<Text> kPieces{"Привет", "word", " ", "\r\n", "\n", "\r", std::string(1, '\0'),
                                           "ёЖ", "Ghbdtn", "1", "é中", "😀"};
    Text out;
    for (int i = 0; i < pieces; ++i) {
        if (random() % 6 == 0) out += static_cast<char>(random() % 256);
        else out += kPieces[random() % kPieces.size()];
    }
    return out;
}

// Text another program puts on the clipboard: characters only.
Text RandomForeignText(std::mt19937& random, int pieces)
{
    static const std::vector<Text> kPieces{"Привет", "word", " ", "\r\n", "\n", "\r", std::string(1, '\0'),
                                           "\u2400", "ёЖ", "é中😀", "e\u0301"};
    Text out;
    for (int i = 0; i < pieces; ++i) out += kPieces[random() % kPieces.size()];
    return out;
}

// The kinds of file ReplaceFile writes: a text in each encoding, or any bytes.
constexpr std::array kFileKinds{TextEncoding::Utf8,  TextEncoding::Utf8Bom, TextEncoding::Utf16Le,
                                TextEncoding::Cp1251, TextEncoding::Koi8r,  TextEncoding::Koi8u,
                                TextEncoding::Cp866,  TextEncoding::Cp1252};
constexpr std::uint32_t kRawFile = kFileKinds.size(); // and one more: any bytes
std::optional<TextEncoding> FileKindOf(std::uint32_t c)
{
    const std::uint32_t kind = c % (kFileKinds.size() + 1);
    return kind == kRawFile ? std::nullopt : std::optional(kFileKinds[kind]);
}

Text RandomFile(std::mt19937& random, std::optional<TextEncoding> kind)
{
    if (!kind) return RandomBytes(random, static_cast<int>(random() % 12));
    const int sentences = 1 + static_cast<int>(random() % 3);
    switch (*kind) {
    case TextEncoding::Cp1251:
    case TextEncoding::Koi8r:
    case TextEncoding::Cp866:
        return *Utf8ToSingle(RandomSentences(random, {&kRussian}, sentences), *kind);
    case TextEncoding::Koi8u:
        return *Utf8ToSingle(RandomSentences(random, {&kUkrainian}, sentences), *kind);
    case TextEncoding::Cp1252:
        return *Utf8ToSingle(RandomSentences(random, {&kWestern}, sentences), *kind);
    default:
        break;
    }
    Text text = RandomSentences(random, {&kRussian, &kUkrainian, &kWestern, &kAnyScript}, sentences - 1);
    if (random() % 4 == 0) text += '\0';
    if (*kind == TextEncoding::Utf8Bom) return kUtf8Mark + text;
    if (*kind == TextEncoding::Utf16Le) return Text(Utf16Mark(false)) + *Utf8ToUtf16(text, false);
    return text;
}

Step RandomStep(std::mt19937& random)
{
    // Weights: editing and conversions often, files now and then.
    static const std::vector<std::pair<Kind, int>> kWeights{
        {Kind::TypeKeys, 8}, {Kind::TypeBytes, 6}, {Kind::Enter, 3}, {Kind::Select, 10}, {Kind::SelectAll, 2},
        {Kind::Cut, 3}, {Kind::Copy, 3}, {Kind::Paste, 4}, {Kind::ClearSelection, 2}, {Kind::Undo, 6}, {Kind::Redo, 4},
        {Kind::Pause, 2}, {Kind::GoToLine, 2},
        {Kind::Layout, 3}, {Kind::Case, 2}, {Kind::Latinize, 2}, {Kind::Cipher, 5}, {Kind::Route, 3},
        {Kind::Method, 2}, {Kind::ForeignClipboard, 2}, {Kind::New, 2}, {Kind::Close, 1}, {Kind::Open, 5},
        {Kind::Reopen, 2}, {Kind::ReopenAs, 2}, {Kind::Convert, 2}, {Kind::Save, 3}, {Kind::SaveAs, 2},
        {Kind::Quit, 1}, {Kind::CloseWindow, 1}, {Kind::ReplaceFile, 3}, {Kind::DeleteFile, 1},
        {Kind::FindNext, 3}, {Kind::ReplaceAll, 2}};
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
        // Half the time what a Cyrillic file holds, so that typing does not
        // always turn the document into UTF-8.
        const std::size_t choices = random() % 2 ? kTypedRussian : kTyped.size();
        const int count = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) step.payload += kTyped[random() % choices];
    } else if (kind == Kind::TypeBytes) {
        step.payload = RandomBytes(random, 1 + static_cast<int>(random() % 4));
    } else if (kind == Kind::ForeignClipboard) {
        step.payload = RandomForeignText(random, 1 + static_cast<int>(random() % 4));
    } else if (kind == Kind::ReplaceFile) {
        step.payload = RandomFile(random, FileKindOf(step.c));
    } else if (kind == Kind::Cipher) {
        static const QString kPassword = QString::fromUtf8("ab yz09-Пароль!\u00ABq");
        const int length = static_cast<int>(random() % 9); // the empty password too
        QString password;
        for (int i = 0; i < length; ++i) password += kPassword.at(static_cast<qsizetype>(random() % kPassword.size()));
        // Now and then a character the ciphers cannot take.
        if (random() % 10 == 0) password.insert(static_cast<qsizetype>(random() % (password.size() + 1)), QString::fromUtf8("é"));
        step.payload = password.toStdString();
    }
    return step;
}

// ---- the model

// The system clipboard: empty (or something that is no text), this
// program's exact text, or another program's characters.
struct Clip {
    enum class Holds { Nothing, Own, Foreign } holds = Holds::Nothing;
    Text text; // UTF-8
};

struct FileOnDisk {
    Text bytes;
    std::optional<TextEncoding> hint; // the single-byte encoding it was written in, when the test wrote it
};

// What the document must be.
struct Model {
    Text stored;                               // in `storage`
    TextEncoding storage = TextEncoding::Utf8; // UTF-8 or a single-byte code page
    bool modified = false;
    std::string currentFile;
    std::string panelName = kUntitledPanelText; // the file name the status bar shows
    std::size_t selStart = 0, selEnd = 0; // bytes of storage; the caret is at selEnd
    ConversionRoute route = ConversionRoute::TextToText;
    CipherMethod method = CipherMethod::Straight;
    Clip clipboard;
    Text lineBreak = "\n";                      // what Enter inserts
    TextEncoding encoding = TextEncoding::Utf8; // the file's, read in it and written in it
    TextEncoding diskEncoding = TextEncoding::Utf8; // what the file holds, as last read or written
    // The history: [position, position + added) holds what replaced `removed`;
    // Undo and Redo swap the two.
    struct UndoStep {
        std::size_t position;
        Text removed;
        std::size_t added;
        bool typing; // a run of typing that typing at its end extends
        std::optional<TextEncoding> otherStorage; // the storage Undo goes back to, when it changed
        std::optional<std::pair<std::size_t, std::size_t>> carets; // Undo's and Redo's, for keys that made the text UTF-8
        std::chrono::milliseconds grown{0};                       // when the run last grew
    };
    std::vector<UndoStep> steps; // [0, done) to undo, [done, size) to redo
    std::size_t done = 0;
    bool open = false;                       // steps[done - 1] may grow
    std::optional<std::size_t> saved = 0;    // `done` when the text was the saved one
    std::chrono::milliseconds now{0};        // the editor's clock
    std::map<std::string, FileOnDisk> files; // by name, in the folder
    // The file as the editor last read or wrote it: Save asks before writing
    // over other bytes that another program put there since.
    std::string stampPath;
    std::optional<Text> stampBytes; // none: nothing was there

    void Restart()
    {
        const auto keepFiles = std::move(files);
        const auto keepClipboard = clipboard; // the system's, not the window's
        const auto keepNow = now;
        *this = Model();
        files = keepFiles;
        clipboard = keepClipboard;
        now = keepNow;
    }
};

// The line break of a text: its first one as it stands (CR LF, a lone LF or
// a lone CR); LF when it has none.
Text LineBreakOf(const Text& bytes)
{
    const auto first = bytes.find_first_of("\r\n");
    if (first == Text::npos || bytes[first] == '\n') return "\n";
    return first + 1 < bytes.size() && bytes[first + 1] == '\n' ? "\r\n" : "\r";
}

// The window, wired to the system clipboard so that other programs' text
// comes in with the document's line breaks.
struct EditorWindow {
    QtClipboard clipboard;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    MemoControl memoControl{clipboard};
    std::unique_ptr<TForm1> form;

    // The editor reads the model's clock: only Pause steps let time pass.
    explicit EditorWindow(const std::chrono::milliseconds& now)
        : form(std::make_unique<TForm1>(TForm1::Services{clipboard, dialogs, shell, memoControl, memoControl.Widget()}))
    {
        Form1 = form.get();
        memoControl.View()->Doc().SetClock([&now] { return std::chrono::steady_clock::time_point(now); });
    }
    ~EditorWindow()
    {
        if (Form1 == form.get()) Form1 = nullptr;
    }
};

const char kSaveAsUtf8Question[] = "Save the file as UTF-8 instead?";

class Runner {
public:
    Runner()
    {
        QGuiApplication::clipboard()->clear();
        // The files a run starts with: Windows-1251 with CR LF, UTF-8 with LF, UTF-16.
        Put("a.txt", *Utf8ToSingle("Первая строка, а в ней много русских слов.\r\nsecond line\r\n", TextEncoding::Cp1251),
            TextEncoding::Cp1251);
        Put("b.txt", "Linux\nтекст ł€😀\n", std::nullopt);
        Put("c.txt", Text(Utf16Mark(false)) + *Utf8ToUtf16("Unicode: 中文 ₽\r\n", false), std::nullopt);
        window_ = std::make_unique<EditorWindow>(m_.now);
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
    EditorWindow& F() { return *window_; }
    TForm1& Form() { return *window_->form; }
    IEditControl& Memo() { return window_->form->Memo1(); }
    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
    std::string NameOf(const std::string& path) const { return QFileInfo(QString::fromStdString(path)).fileName().toStdString(); }

    void Put(const std::string& name, const Text& bytes, std::optional<TextEncoding> hint)
    {
        QFile file(QString::fromStdString(Path(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            qFatal("cannot write a test file");
        m_.files[name] = FileOnDisk{bytes, hint};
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
    // An item of the encoding panel's menu, when the model expects it enabled
    // as the window has it; false when it is not there to click.
    QAction* PanelItem(QMenu& menu, const QString& caption, bool enabled)
    {
        for (QAction* item : menu.actions()) {
            if (item->text() != caption) continue;
            if (item->isEnabled() != enabled) {
                Fail("the panel's \"" + caption.toStdString() + "\" is " + (item->isEnabled() ? "enabled" : "disabled"));
                return nullptr;
            }
            return enabled ? item : nullptr;
        }
        Fail("the panel has no \"" + caption.toStdString() + "\"");
        return nullptr;
    }

    // ---- the model's side of the document

    Text Utf8Of(std::size_t from, std::size_t to) const
    {
        const std::string_view bytes = std::string_view(m_.stored).substr(from, to - from);
        return m_.storage == TextEncoding::Utf8 ? Text(bytes) : SingleToUtf8(bytes, m_.storage);
    }
    Text Utf8Text() const { return Utf8Of(0, m_.stored.size()); }
    bool HasSelection() const { return m_.selEnd > m_.selStart; }
    Text SelectedUtf8() const { return Utf8Of(m_.selStart, m_.selEnd); }

    // Where the window puts a caret asked for at `pos`: at the start of the
    // character it falls in, and never inside a CR LF pair.
    std::size_t Snap(std::size_t pos) const
    {
        const Text& s = m_.stored;
        pos = std::min(pos, s.size());
        if (m_.storage == TextEncoding::Utf8 && pos < s.size()) {
            ForEachUnit(s, [&](std::size_t start, std::size_t length, std::optional<char32_t>) {
                if (pos >= start + length) return true;
                pos = start;
                return false;
            });
        }
        if (pos > 0 && pos < s.size() && s[pos - 1] == '\r' && s[pos] == '\n') --pos;
        return pos;
    }
    void CaretAt(std::size_t pos) { m_.selStart = m_.selEnd = Snap(pos); }

    // Find next of one of kFindPatterns from `from`, wrapping at the end: its bytes, leftmost.
    std::optional<std::pair<std::size_t, std::size_t>> FindFrom(const std::string& pattern, std::size_t from) const
    {
        std::size_t at = m_.stored.find(pattern, from);
        if (at == std::string::npos && from > 0) {
            at = m_.stored.find(pattern);
            if (at >= from) at = std::string::npos;
        }
        if (at == std::string::npos) return std::nullopt;
        return std::pair(at, at + pattern.size());
    }
    // The find bar holding `pattern`, the selection collapsed to the caret (a
    // selection would become the pattern when the bar opens).
    void FindBarWith(const std::string& pattern)
    {
        Memo().SetSelection(m_.selEnd, m_.selEnd);
        Moved(m_.selEnd, m_.selEnd);
        Form().FindBar().SetPattern(pattern);
    }

    // Lines end at CR LF, a lone CR or a lone LF; columns count characters:
    // in UTF-8 each byte that is no continuation byte starts one.
    bool Breaks(std::size_t i) const
    {
        const Text& s = m_.stored;
        return s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'));
    }
    bool Starts(std::size_t i) const
    {
        return m_.storage != TextEncoding::Utf8 || (static_cast<unsigned char>(m_.stored[i]) & 0xC0) != 0x80;
    }
    std::pair<std::size_t, std::size_t> LineColumnOf(std::size_t pos) const
    {
        std::size_t line = 0, column = 0;
        for (std::size_t i = 0; i < pos; ++i) {
            if (Breaks(i)) ++line, column = 0;
            else column += Starts(i);
        }
        return {line, column};
    }
    // Where Go to line puts the caret: the line (the last one when there are
    // fewer), the character in it (its end when it is shorter).
    std::size_t PositionOf(std::size_t line, std::size_t column) const
    {
        std::size_t pos = 0;
        for (std::size_t i = 0; i < m_.stored.size() && line > 0; ++i)
            if (Breaks(i)) --line, pos = i + 1;
        for (std::size_t count = 0; pos < m_.stored.size(); ++pos) {
            const char c = m_.stored[pos];
            if (c == '\r' || c == '\n') break;
            if (Starts(pos) && count++ == column) break;
        }
        return pos;
    }

    static bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // A new step: the steps to redo go, and the saved text with them when it was one of theirs.
    void PushStep(Model::UndoStep step)
    {
        m_.steps.resize(m_.done);
        if (m_.saved && *m_.saved > m_.done) m_.saved.reset();
        step.grown = m_.now;
        m_.steps.push_back(std::move(step));
        ++m_.done;
        m_.open = true;
    }
    // The caret or the selection moved: the run of typing ends.
    void Moved(std::size_t start, std::size_t end)
    {
        if (start != m_.selStart || end != m_.selEnd) m_.open = false;
        m_.selStart = start;
        m_.selEnd = end;
    }
    // Bytes of storage replaced; typing at the end of a run of typing extends
    // it, unless a second has passed since it last grew or a word starts
    // there after blanks.
    void ReplaceBytes(std::size_t start, std::size_t end, const Text& bytes, bool typing)
    {
        if (start == end && bytes.empty()) {
            CaretAt(start);
            return;
        }
        Model::UndoStep* last = m_.open && m_.done > 0 ? &m_.steps[m_.done - 1] : nullptr;
        if (typing && start == end && last && last->typing && start == last->position + last->added
            && m_.now - last->grown < std::chrono::seconds(1)
            && !(last->added > 0 && Blank(m_.stored[start - 1]) && !Blank(bytes[0]))) {
            last->added += bytes.size();
            last->grown = m_.now;
        } else {
            PushStep(Model::UndoStep{start, m_.stored.substr(start, end - start), bytes.size(), typing, std::nullopt, {}, {}});
        }
        m_.stored.replace(start, end - start, bytes);
        m_.modified = true;
        CaretAt(start + bytes.size());
    }
    // Undo (the last step done) or Redo (the next one undone).
    void Restore(bool undo)
    {
        if (undo ? m_.done == 0 : m_.done == m_.steps.size()) return;
        Model::UndoStep& step = m_.steps[undo ? m_.done - 1 : m_.done];
        if (step.position + step.added > m_.stored.size()) {
            Fail("the model's undo step reaches past its text");
            return;
        }
        Text taken = m_.stored.substr(step.position, step.added);
        m_.stored.replace(step.position, step.added, step.removed);
        step.added = step.removed.size();
        step.removed = std::move(taken);
        if (step.otherStorage) std::swap(*step.otherStorage, m_.storage);
        m_.done += undo ? std::size_t(-1) : 1;
        m_.open = false;
        m_.modified = !(m_.saved && *m_.saved == m_.done);
        CaretAt(step.carets ? (undo ? step.carets->first : step.carets->second) : step.position + step.added);
    }
    // The whole text replaced by bytes in `storage`: one step, whose Undo
    // brings back the old storage too. The caret is the caller's.
    void ReplaceAllStored(Text bytes, TextEncoding storage)
    {
        PushStep(Model::UndoStep{0, m_.stored, bytes.size(), false,
                                 storage != m_.storage ? std::optional(m_.storage) : std::nullopt, {}, {}});
        m_.stored = std::move(bytes);
        m_.storage = storage;
        m_.modified = true;
    }
    // UTF-8 text in place of [start, end): in the storage when it holds it,
    // else the whole document becomes UTF-8 first.
    void ReplaceText(std::size_t start, std::size_t end, const Text& utf8, bool typing)
    {
        if (m_.storage == TextEncoding::Utf8) return ReplaceBytes(start, end, utf8, typing);
        if (const auto encoded = Utf8ToSingle(utf8, m_.storage)) return ReplaceBytes(start, end, *encoded, typing);
        const Text before = Utf8Of(0, start);
        const std::size_t editedTo = m_.selEnd;
        ReplaceAllStored(before + utf8 + Utf8Of(end, m_.stored.size()), TextEncoding::Utf8);
        CaretAt(before.size() + utf8.size());
        // Keys put the caret back where they typed, and forward again.
        if (typing) m_.steps[m_.done - 1].carets = std::pair(editedTo, m_.selEnd);
    }
    // The whole text replaced by a command: the caret stays as far as the new text reaches.
    void ReplaceAllText(const Text& utf8)
    {
        const std::size_t caret = m_.selEnd;
        ReplaceText(0, m_.stored.size(), utf8, false);
        CaretAt(std::min(caret, m_.stored.size()));
    }
    void Load(const ReadFile& file)
    {
        m_.stored = file.stored;
        m_.storage = file.storage;
        m_.encoding = m_.diskEncoding = file.encoding;
        m_.modified = false;
        m_.selStart = m_.selEnd = 0;
        m_.steps.clear();
        m_.done = 0;
        m_.open = false;
        m_.saved = 0;
        m_.lineBreak = LineBreakOf(file.stored);
    }
    void ResetDocument()
    {
        Load(ReadFile{{}, TextEncoding::Utf8, TextEncoding::Utf8});
        m_.currentFile.clear();
        m_.panelName = kUntitledPanelText;
        m_.stampPath.clear();
        m_.stampBytes.reset();
    }
    // A file read: the status bar names it.
    void LoadFile(const ReadFile& file, const std::string& path)
    {
        Load(file);
        m_.currentFile = path;
        m_.panelName = NameOf(path);
        m_.stampPath = path;
        m_.stampBytes = m_.files.at(NameOf(path)).bytes;
    }

    // The text as a file in `encoding`; nothing when the encoding cannot hold it.
    std::optional<Text> FileBytes(TextEncoding encoding) const
    {
        if (IsSingle(encoding)) return m_.storage == encoding ? m_.stored : Utf8ToSingle(Utf8Text(), encoding);
        const Text utf8 = Utf8Text();
        if (encoding == TextEncoding::Utf8) return utf8;
        if (encoding == TextEncoding::Utf8Bom) return kUtf8Mark + utf8;
        const bool bigEndian = encoding == TextEncoding::Utf16Be;
        const auto utf16 = Utf8ToUtf16(utf8, bigEndian);
        if (!utf16) return std::nullopt;
        return Text(Utf16Mark(bigEndian)) + *utf16;
    }

    // Save's steps (Save as when untitled); the chooser's answer and the one
    // to the question whether to save as UTF-8 are scripted from `choice`.
    void ScriptSave(std::uint32_t choice)
    {
        if (!m_.currentFile.empty()) {
            SaveModel(NameOf(m_.currentFile), choice);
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
        SaveModel(name, choice);
        m_.panelName = name;
    }
    // Writes the text in the file's encoding. When it cannot hold the text,
    // the question: Yes saves as UTF-8, which becomes the file's encoding; No
    // writes nothing and the text stays modified.
    void SaveModel(const std::string& name, std::uint32_t choice)
    {
        const auto onDisk = m_.files.find(name);
        if (m_.stampPath == m_.currentFile && onDisk != m_.files.end() &&
            (!m_.stampBytes || onDisk->second.bytes != *m_.stampBytes)) {
            const bool yes = (choice >> 13) % 2 == 0;
            F().dialogs.messageAnswers.push_back(yes ? MsgButton::Yes : MsgButton::No);
            if (!yes) return;
        }
        std::optional<Text> bytes = FileBytes(m_.encoding);
        if (!bytes) {
            const bool yes = (choice >> 12) % 2 == 0;
            F().dialogs.messageAnswers.push_back(yes ? MsgButton::Yes : MsgButton::No);
            ++expectedQuestions_;
            if (!yes) return;
            m_.encoding = TextEncoding::Utf8;
            bytes = Utf8Text();
        }
        m_.files[name] = FileOnDisk{*bytes, std::nullopt};
        m_.stampPath = m_.currentFile;
        m_.stampBytes = std::move(*bytes);
        m_.diskEncoding = m_.encoding;
        m_.modified = false;
        m_.saved = m_.done;
        m_.open = false;
        m_.selStart = m_.selEnd = 0;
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
    // Reopen in `encoding`, once the user said Yes: the text stays when the
    // file is gone or not in the encoding.
    void ReopenModel(TextEncoding encoding)
    {
        const auto file = m_.files.find(NameOf(m_.currentFile));
        const auto read = file == m_.files.end() ? std::nullopt : ReadAs(file->second.bytes, encoding);
        if (read) LoadFile(*read, m_.currentFile);
        else expectedErrors_ = 1;
    }
    void Restart()
    {
        window_.reset();
        m_.Restart();
        window_ = std::make_unique<EditorWindow>(m_.now);
        barOpen_ = false;
        errorsBefore_ = 0; // a new window has shown none
        questionsBefore_ = 0;
        expectedErrors_ = 0;
        expectedQuestions_ = 0;
    }

    Text ClipboardText() const
    {
        switch (m_.clipboard.holds) {
        case Clip::Holds::Own: return m_.clipboard.text;
        case Clip::Holds::Foreign: return FromForeignClipboard(m_.clipboard.text, m_.lineBreak);
        default: return {};
        }
    }
    Text Source() const
    {
        if (m_.route == ConversionRoute::TextToText || m_.route == ConversionRoute::TextToClipboard)
            return HasSelection() ? SelectedUtf8() : Utf8Text();
        return ClipboardText();
    }
    bool DeliversToEditor() const
    {
        return m_.route == ConversionRoute::TextToText || m_.route == ConversionRoute::ClipboardToText;
    }
    void DeliverToEditor(const Text& result)
    {
        if (HasSelection()) ReplaceText(m_.selStart, m_.selEnd, result, false);
        else if (result != Utf8Text()) ReplaceAllText(result);
    }
    void Deliver(const Text& result)
    {
        if (DeliversToEditor()) DeliverToEditor(result);
        else m_.clipboard = Clip{Clip::Holds::Own, result};
    }

    // ---- one step on both sides

    void Apply(const Step& s)
    {
        expectedErrors_ = 0;
        expectedQuestions_ = 0;
        errorsBefore_ = ErrorCount();
        questionsBefore_ = QuestionCount();
        const std::size_t length = m_.stored.size();
        switch (s.kind) {
        case Kind::TypeKeys: {
            // A key press for each character (a combining mark is one of its own).
            const QString typed = QString::fromStdString(s.payload);
            for (qsizetype i = 0; i < typed.size();) {
                const qsizetype units = typed.at(i).isHighSurrogate() && i + 1 < typed.size() ? 2 : 1;
                const QString ch = typed.mid(i, units);
                i += units;
                const auto key = units == 1 ? static_cast<Qt::Key>(ch.at(0).toUpper().unicode()) : Qt::Key_unknown;
                QTest::sendKeyEvent(QTest::Click, Form().MemoWidget(), key, ch, Qt::NoModifier);
                ReplaceText(m_.selStart, m_.selEnd, ch.toStdString(), true);
            }
            break;
        }
        case Kind::Enter:
            QTest::keyClick(Form().MemoWidget(), Qt::Key_Return);
            ReplaceText(m_.selStart, m_.selEnd, m_.lineBreak, true);
            break;
        case Kind::TypeBytes:
            Memo().ReplaceSel(s.payload);
            ReplaceText(m_.selStart, m_.selEnd, s.payload, false);
            break;
        case Kind::Select: {
            std::size_t start = s.a % (length + 1), end = s.b % (length + 1);
            if (start > end) std::swap(start, end);
            Memo().SetSelection(start, end);
            Moved(Snap(start), Snap(end));
            break;
        }
        case Kind::SelectAll:
            EditItem(Form().SelectAll1, &TForm1::SelectAll1Click);
            Moved(0, length);
            break;
        case Kind::Copy:
            EditItem(Form().Copy1, &TForm1::Copy1Click);
            if (HasSelection()) m_.clipboard = Clip{Clip::Holds::Own, SelectedUtf8()};
            break;
        case Kind::Cut:
        case Kind::ClearSelection:
            if (!HasSelection()) break;
            if (s.kind == Kind::Cut) {
                EditItem(Form().Cut1, &TForm1::Cut1Click);
                m_.clipboard = Clip{Clip::Holds::Own, SelectedUtf8()};
            } else {
                EditItem(Form().ClearSelection1, &TForm1::ClearSelection1Click);
            }
            ReplaceText(m_.selStart, m_.selEnd, {}, false);
            break;
        case Kind::Paste:
            if (m_.clipboard.holds == Clip::Holds::Nothing) break;
            EditItem(Form().Paste1, &TForm1::Paste1Click);
            ReplaceText(m_.selStart, m_.selEnd, ClipboardText(), false);
            break;
        case Kind::Undo:
        case Kind::Redo:
            if (s.kind == Kind::Undo) EditItem(Form().Undo1, &TForm1::Undo1Click);
            else EditItem(Form().Redo1, &TForm1::Redo1Click);
            Restore(s.kind == Kind::Undo);
            break;
        case Kind::Pause:
            m_.now += std::chrono::milliseconds(s.a % 2000);
            break;
        case Kind::GoToLine: {
            // Now and then past the text or no number at all.
            const std::size_t line = s.a % 5, column = s.b % 12;
            const std::string typed = s.c % 10 == 0 ? "x" + std::to_string(line) : std::to_string(line) + ":" + std::to_string(column);
            F().dialogs.inputAnswers.push_back(typed);
            Command(&TForm1::GoToLine1Click);
            if (s.c % 10 == 0) {
                expectedErrors_ = 1;
                break;
            }
            CaretAt(PositionOf(line > 0 ? line - 1 : 0, column > 0 ? column - 1 : 0));
            m_.open = false;
            break;
        }
        case Kind::Layout: {
            static constexpr std::array kItems{&TForm1::EngRus1Click, &TForm1::RusEng1Click, &TForm1::rus_eng_rus1Click};
            static constexpr std::array kDirections{LayoutDirection::LatinToCyrillic, LayoutDirection::CyrillicToLatin,
                                                    LayoutDirection::BothWays};
            const Text result = TransposeLayoutUtf8(Source(), kDirections[s.a % 3]);
            Command(kItems[s.a % 3]);
            Deliver(result);
            break;
        }
        case Kind::Case: {
            // Always the editor, whatever the route.
            const Text source = HasSelection() ? SelectedUtf8() : Utf8Text();
            const Text result = s.a % 2 ? UpperCaseUtf8(source) : LowerCaseUtf8(source);
            Command(s.a % 2 ? &TForm1::u_case1Click : &TForm1::l_case1Click);
            DeliverToEditor(result);
            break;
        }
        case Kind::Latinize: {
            const bool yes = s.a % 3 != 0;
            const Text result = LatinizeUtf8(Source());
            F().dialogs.messageAnswers.push_back(yes ? MsgButton::Yes : MsgButton::No);
            Command(&TForm1::latinize1Click);
            if (yes) Deliver(result);
            break;
        }
        case Kind::Cipher: {
            // A password or a text with a character outside Windows-1251
            // ends in the error box, everything as it was.
            const bool decrypt = s.a % 2;
            const bool cancelled = s.b % 8 == 0;
            std::optional<Text> result = Source();
            if (!cancelled) {
                const auto password = PasswordBytes(s.payload.substr(0, kMaxPasswordLength));
                try {
                    if (password)
                        result = ApplyCipherUtf8(m_.method, decrypt ? CipherDirection::Decrypt : CipherDirection::Encrypt,
                                                 *result, *password);
                    else result.reset();
                } catch (const CipherTextError&) {
                    result.reset();
                }
            }
            F().dialogs.inputAnswers.push_back(cancelled ? std::nullopt : std::optional(s.payload));
            Command(&TForm1::Cipher1Click, decrypt ? Form().Decipher1 : Form().Cipher1);
            if (result) Deliver(*result);
            else expectedErrors_ = 1;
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
        case Kind::ForeignClipboard: {
            // Another program copies text, or something that is no text.
            auto* data = new QMimeData;
            if (s.a % 4 == 0) {
                data->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n", 6));
                m_.clipboard = Clip{};
            } else {
                data->setText(QString::fromStdString(s.payload));
                m_.clipboard = Clip{Clip::Holds::Foreign, s.payload};
            }
            QGuiApplication::clipboard()->setMimeData(data);
            break;
        }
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
            std::optional<Text> guessed; // a file whose encoding is the window's guess
            if (!m_.modified) {
                const auto file = m_.files.find(name);
                if (file == m_.files.end()) {
                    // A name to be: empty, UTF-8 and untitled no more; the error says
                    // so, and the status bar names the file as the New step left it.
                    Load(ReadFile{{}, TextEncoding::Utf8, TextEncoding::Utf8});
                    expectedErrors_ = 1;
                    m_.currentFile = Path(name);
                    m_.stampPath = m_.currentFile;
                    m_.stampBytes.reset();
                } else if (const auto encoding = Recognised(file->second.bytes, file->second.hint)) {
                    LoadFile(*ReadAs(file->second.bytes, *encoding), Path(name));
                } else {
                    guessed = file->second.bytes;
                }
            }
            Command(&TForm1::Open1Click);
            if (guessed) {
                const TextEncoding encoding = Form().FileEncoding;
                if (!IsSingle(encoding) || encoding == TextEncoding::Latin1)
                    Fail("a file without a mark and not UTF-8 was taken for " + std::string(EncodingDisplayName(encoding)));
                else LoadFile(*ReadAs(*guessed, encoding), Path(kFileNames[s.a % 4]));
            }
            break;
        }
        case Kind::Reopen: {
            // In the encoding the file was read or written in, whatever Convert to chose since.
            const bool yes = s.a % 3 != 0;
            F().dialogs.messageAnswers.push_back(yes ? MsgButton::Yes : MsgButton::No);
            if (yes && !m_.currentFile.empty()) ReopenModel(m_.diskEncoding);
            Command(&TForm1::Reopen1Click);
            break;
        }
        case Kind::ReopenAs: {
            // The encoding panel's menu; its Reopen items need a file.
            const TextEncoding encoding = kAllTextEncodings[s.a % kAllTextEncodings.size()];
            const auto menu = BuildEncodingMenu(Form());
            QAction* item = PanelItem(*menu, QStringLiteral("Reopen as ") + QString::fromUtf8(EncodingDisplayName(encoding).data()),
                                      !m_.currentFile.empty());
            if (!item) break;
            const bool yes = s.b % 3 != 0;
            F().dialogs.messageAnswers.push_back(yes ? MsgButton::Yes : MsgButton::No);
            if (yes) ReopenModel(encoding);
            item->trigger();
            break;
        }
        case Kind::Convert: {
            // The text into another encoding, which becomes the file's; refused
            // when the encoding cannot hold it.
            const TextEncoding encoding = kAllTextEncodings[s.a % kAllTextEncodings.size()];
            const auto menu = BuildEncodingMenu(Form());
            QAction* item = PanelItem(*menu, QStringLiteral("Convert to ") + QString::fromUtf8(EncodingDisplayName(encoding).data()),
                                      m_.encoding != encoding);
            if (!item) break;
            const TextEncoding storage = StoredAs(encoding);
            const std::optional<Text> converted = storage == TextEncoding::Utf8 ? std::optional(Utf8Text())
                                                                              : Utf8ToSingle(Utf8Text(), storage);
            if (!converted || (IsUtf16(encoding) && CountUtf8(*converted).stray > 0)) {
                expectedErrors_ = 1;
            } else {
                if (storage != m_.storage) {
                    // The caret stays before the same character.
                    const auto isLead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
                    std::size_t before = m_.selEnd;
                    if (m_.storage == TextEncoding::Utf8)
                        before = static_cast<std::size_t>(std::count_if(m_.stored.begin(), m_.stored.begin() + static_cast<std::ptrdiff_t>(m_.selEnd), isLead));
                    ReplaceAllStored(*converted, storage);
                    std::size_t caret = std::min(before, m_.stored.size());
                    if (storage == TextEncoding::Utf8) {
                        std::size_t count = 0;
                        caret = m_.stored.size();
                        for (std::size_t i = 0; i < m_.stored.size(); ++i)
                            if (isLead(m_.stored[i]) && count++ == before) {
                                caret = i;
                                break;
                            }
                    }
                    CaretAt(caret);
                } else {
                    m_.modified = true; // the same text, to be saved otherwise: no text of the history is the saved one
                    m_.saved.reset();
                }
                m_.encoding = encoding;
            }
            item->trigger();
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
        case Kind::ReplaceFile: {
            const std::optional<TextEncoding> kind = FileKindOf(s.c);
            Put(kFileNames[s.a % 4], s.payload, kind && IsSingle(*kind) ? kind : std::nullopt);
            break;
        }
        case Kind::DeleteFile: {
            const std::string name = kFileNames[s.a % 4];
            QFile::remove(QString::fromStdString(Path(name)));
            m_.files.erase(name);
            break;
        }
        case Kind::FindNext: {
            // F3: from the caret, the bar opened when closed.
            const std::string& pattern = kFindPatterns[s.a % kFindPatterns.size()];
            FindBarWith(pattern);
            Command(&TForm1::FindNext1Click);
            barOpen_ = true;
            if (const auto found = FindFrom(pattern, m_.selEnd)) Moved(found->first, found->second);
            break;
        }
        case Kind::ReplaceAll: {
            const std::string& pattern = kFindPatterns[s.a % kFindPatterns.size()];
            std::string with = kReplacements[s.b % kReplacements.size()];
            with.resize(pattern.size(), '_');
            FindBarWith(pattern);
            Command(&TForm1::Replace1Click);
            // Opened now, the bar searched as typed from the caret.
            if (!barOpen_)
                if (const auto found = FindFrom(pattern, m_.selEnd)) Moved(found->first, found->second);
            barOpen_ = true;
            auto* bar = dynamic_cast<QtFindBar*>(&Form().FindBar());
            if (!bar) {
                Fail("the window's find bar is no QtFindBar");
                break;
            }
            bar->ReplaceField()->setText(QString::fromStdString(with));
            Form().RunCommand([&] { Form().Finder().ReplaceAll(); });
            // Left to right, each match taken whole; one undo step, the caret where it was.
            Text replaced;
            std::size_t count = 0, copied = 0;
            for (std::size_t at = m_.stored.find(pattern); at != std::string::npos; at = m_.stored.find(pattern, at + pattern.size())) {
                replaced += m_.stored.substr(copied, at - copied) + with;
                copied = at + pattern.size();
                ++count;
            }
            if (count == 0) break;
            replaced += m_.stored.substr(copied);
            const std::size_t caret = m_.selEnd;
            ReplaceAllStored(replaced, m_.storage);
            CaretAt(caret);
            break;
        }
        case Kind::Count:
            break;
        }
    }

    int ErrorCount() const
    {
        int count = 0;
        for (const MessageBoxRequest& box : window_->dialogs.messages) count += box.icon == MsgIcon::Error;
        return count;
    }
    int QuestionCount() const
    {
        int count = 0;
        for (const MessageBoxRequest& box : window_->dialogs.messages) count += box.text.ends_with(kSaveAsUtf8Question);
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
    static std::string Show(TextEncoding value) { return std::string(EncodingDisplayName(value)); }
    static std::string Show(const std::optional<Text>& text) { return text ? Escaped(*text) : "<none>"; }
    static std::string Show(const QString& text) { return text.toStdString(); }

    void CheckClipboard()
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        const bool exact = data && data->hasFormat(QtClipboard::kExactMimeType);
        std::optional<Text> window;
        if (exact) {
            const QByteArray bytes = data->data(QtClipboard::kExactMimeType);
            window = "own: " + Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        } else if (data && data->hasText()) {
            window = "foreign: " + data->text().toStdString();
        }
        std::optional<Text> model;
        if (m_.clipboard.holds == Clip::Holds::Own) model = "own: " + m_.clipboard.text;
        else if (m_.clipboard.holds == Clip::Holds::Foreign) model = "foreign: " + m_.clipboard.text;
        Same("clipboard", window, model);
    }

    void Check()
    {
        Same("text", Memo().GetText(), Utf8Text());
        Same("storage", Memo().Storage(), m_.storage);
        Same("text length", Memo().TextLength(), m_.stored.size());
        Same("line break", Text(Memo().NewLineBytes()), m_.lineBreak);
        Same("modified flag", Memo().Modified(), m_.modified);
        Same("CurrentFile", Text(Form().CurrentFile), Text(m_.currentFile));
        Same("file encoding", Form().FileEncoding, m_.encoding);
        if (const QLabel* panel = Form().findChild<QLabel*>(QStringLiteral("Panel3"))) {
            Same("file name panel", panel->text(), QString::fromStdString(m_.panelName));
            Same("encoding named by the file name panel", panel->toolTip(), QString::fromUtf8(EncodingDisplayName(m_.encoding).data()));
        } else {
            Fail("the window has no file name panel");
        }
        Same("status panel", Form().PanelText(1), QString::fromStdString(m_.modified ? MessageTexts.ModifiedStatusText : ""));
        Same("route", static_cast<int>(Form().CurrentRoute()), static_cast<int>(m_.route));
        Same("cipher method", static_cast<int>(Form().CurrentMethod()), static_cast<int>(m_.method));
        CheckClipboard();
        Same("error boxes", ErrorCount() - errorsBefore_, expectedErrors_);
        Same("questions whether to save as UTF-8", QuestionCount() - questionsBefore_, expectedQuestions_);
        if (!F().dialogs.AllAnswersUsed()) Fail("a scripted answer was left over: a box the model expected did not come");
        const auto [line, column] = LineColumnOf(m_.selEnd);
        Same("caret panel", Form().PanelText(3), QString("Ln %1, Col %2").arg(line + 1).arg(column + 1));
        Same("selection start", Memo().SelStart(), m_.selStart);
        Same("selection length", Memo().SelLength(), m_.selEnd - m_.selStart);
        Same("selected text", Memo().SelText(), SelectedUtf8());
        for (const std::string& name : kFileNames) {
            QFile file(QString::fromStdString(Path(name)));
            const auto expected = m_.files.find(name);
            const std::optional<Text> model = expected == m_.files.end() ? std::nullopt : std::optional(expected->second.bytes);
            std::optional<Text> disk;
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                disk = Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            }
            Same(("file " + name).c_str(), disk, model);
        }
    }

    QTemporaryDir dir_;
    std::unique_ptr<EditorWindow> window_;
    Model m_;
    std::string failure_;
    bool barOpen_ = false; // the window's find bar
    int expectedErrors_ = 0;
    int errorsBefore_ = 0;
    int expectedQuestions_ = 0;
    int questionsBefore_ = 0;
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
