#include "encoding_commands.h"

#include "command_error.h"
#include "display_path.h"
#include "document_files.h"
#include "form1.h"
#include "text_position.h"
#include "utf8_codec.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr Encoding kReopenChoices[] = {Encoding::Cp1251, Encoding::Utf8, Encoding::Koi8r, Encoding::Cp866};

QLabel* FileNamePanel(TForm1& form) { return form.findChild<QLabel*>(QStringLiteral("Panel3")); }

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Whether spans make strict UTF-8, through the program's one codec; a
// character may straddle two spans, or the window the codec is given.
class Utf8Spans {
public:
    void Feed(std::string_view bytes)
    {
        std::size_t i = 0;
        if (!carry_.empty()) {
            const std::size_t carried = carry_.size();
            carry_.append(bytes.substr(0, 4 - carried));
            if (!Take(carry_, 0, i) || failed_) return;
            i -= carried;
            carry_.clear();
        }
        // ASCII eight bytes at a time; the rest through the codec a short
        // window at a time, so that ASCII after it is skipped again.
        while (i < bytes.size() && !failed_) {
            for (std::uint64_t word; i + 8 <= bytes.size(); i += 8) {
                std::memcpy(&word, bytes.data() + i, 8);
                if (word & 0x8080808080808080u) break;
            }
            const std::string_view window = bytes.substr(i, 64);
            const std::size_t bad = FindInvalidUtf8(window);
            if (bad == std::string_view::npos) {
                i += window.size();
            } else if (!Take(bytes, i + bad, i)) {
                // Only a character cut by the end of the span may still complete.
                carry_.assign(bytes.substr(i + bad));
                break;
            }
        }
    }
    bool Failed() const { return failed_; }
    bool Valid() const { return !failed_ && carry_.empty(); }

private:
    // Decodes the character at `at`: true with `next` past it; false when
    // `bytes` end inside it; a malformed one fails the whole text.
    bool Take(std::string_view bytes, std::size_t at, std::size_t& next)
    {
        char32_t ch = 0;
        std::size_t length = 0;
        switch (DecodeUtf8Char(bytes.substr(at), ch, length)) {
        case Utf8Result::Truncated: return false;
        case Utf8Result::Malformed: failed_ = true; length = bytes.size() - at; break;
        case Utf8Result::Ok: break;
        }
        next = at + length;
        return true;
    }

    bool failed_ = false;
    std::string carry_;
};

bool AllAscii(std::string_view bytes)
{
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080u) return false;
    }
    for (; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    return true;
}

// What Recognise() says of the whole text, without gathering a big text into
// one piece: the mark, all ASCII and valid UTF-8 are decided over the chunks,
// and the likeness to Russian over the first MiB, as Recognise() does.
Encoding RecogniseChunks(const ChunkedText& text, const std::atomic<bool>& cancel)
{
    constexpr std::size_t kSample = std::size_t(1) << 20;
    std::string head;
    text.CopyTo(0, 4 * kSample, head);
    if (head.size() == text.Size()) return Recognise(head);
    if (head.starts_with(kBom)) return Encoding::Utf8Bom;
    bool ascii = true;
    Utf8Spans utf8;
    text.ForEachSpan(0, text.Size(), [&](std::string_view span) {
        if (cancel.load(std::memory_order_relaxed) || utf8.Failed()) return;
        if (ascii && AllAscii(span)) return;
        ascii = false;
        utf8.Feed(span);
    });
    if (ascii) return Encoding::Cp1251;
    if (utf8.Valid()) return Encoding::Utf8;
    // Not UTF-8: a byte that makes the sample invalid too leaves only the scoring.
    head.resize(kSample);
    head += '\xFF';
    return Recognise(head);
}

std::string CannotDecode(const UiText& path, Encoding encoding, const EncodingProblem& problem)
{
    return "Cannot open file " + DisplayPath(path) + " as " + std::string(EncodingDisplayName(encoding)) + ". " +
           DescribeDecodeProblem(problem, encoding);
}

} // namespace

BackgroundFileRead::BackgroundFileRead(UiText path, std::optional<Encoding> encoding, std::size_t capacity)
    : path_(std::move(path)), forced_(encoding),
      loader_(path_, {capacity, nullptr, [this] { Recognise(); }, {}})
{
}

void BackgroundFileRead::Cancel()
{
    cancel_.store(true);
    loader_.Cancel();
}

void BackgroundFileRead::Recognise()
{
    status_ = loader_.State();
    error_ = loader_.ErrorCode();
    if (status_ == FileLoader::Done) {
        try {
            ChunkedText text = loader_.TakeText();
            Encoding chosen = forced_ ? *forced_ : RecogniseChunks(text, cancel_);
            if (chosen == Encoding::Utf8) {
                std::string start;
                text.CopyTo(0, kBom.size(), start);
                if (start == kBom) chosen = Encoding::Utf8Bom;
            }
            if (cancel_.load()) {
                status_ = FileLoader::Cancelled;
            } else if (chosen == Encoding::Cp1251) {
                result_ = {std::move(text), chosen};
            } else {
                std::string bytes;
                bytes.reserve(text.Size());
                text.CopyTo(0, text.Size(), bytes);
                text.Clear();
                DecodeResult decoded = DecodeToModel(bytes, chosen);
                bytes = std::string();
                if (decoded.problem) problem_ = decoded.problem;
                else result_ = {ChunkedText(decoded.text), chosen};
                result_.encoding = chosen;
            }
        } catch (const std::bad_alloc&) {
            status_ = FileLoader::Failed, error_ = ENOMEM;
        } catch (const std::length_error&) {
            status_ = FileLoader::Failed, error_ = ENOMEM;
        }
    }
    finished_.store(true, std::memory_order_release);
}

std::optional<BackgroundFileRead::Result> BackgroundFileRead::Take()
{
    switch (status_) {
    case FileLoader::Done:
        if (problem_) throw CommandError(CannotDecode(path_, result_.encoding, *problem_));
        return std::move(result_);
    case FileLoader::Failed:
        if (error_ == EFBIG) throw CommandError("Text exceeds memo capacity");
        if (error_ == ENOMEM) throw CommandError("Cannot open file " + DisplayPath(path_) + ": not enough memory");
        throw CommandError("Cannot open file " + DisplayPath(path_));
    default:
        return std::nullopt;
    }
}

void WriteEncodedFile(const UiText& path, const SpanSource& text, Encoding encoding, ReadOnlySave readOnly)
{
    // The encodings map byte by byte, so the pieces encode one by one. Only
    // KOI8-R and CP866 lack characters: the first such byte is sought before
    // anything is written, and its line and column counted only then.
    if (encoding == Encoding::Koi8r || encoding == Encoding::Cp866) {
        std::array<bool, 256> lacking{};
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            lacking[b] = EncodeFromModel(std::string_view(&c, 1), encoding).problem.has_value();
        }
        std::size_t offset = 0;
        std::optional<std::size_t> found;
        text([&](std::string_view span) {
            if (found) return;
            for (std::size_t i = 0; i < span.size(); ++i)
                if (lacking[static_cast<unsigned char>(span[i])]) {
                    found = offset + i;
                    return;
                }
            offset += span.size();
        });
        if (found) {
            TextPosition position;
            std::size_t at = 0;
            char bad = 0;
            text([&](std::string_view span) {
                if (at > *found) return;
                if (*found - at < span.size()) {
                    position.AdvanceBytes(span.substr(0, *found - at));
                    bad = span[*found - at];
                    at = *found + 1;
                    return;
                }
                position.AdvanceBytes(span);
                at += span.size();
            });
            EncodingProblem problem = *EncodeFromModel(std::string_view(&bad, 1), encoding).problem;
            problem.line = static_cast<std::size_t>(position.Line());
            problem.column = static_cast<std::size_t>(position.Column());
            throw CommandError("Cannot save file " + DisplayPath(path) + " in " +
                               std::string(EncodingDisplayName(encoding)) + ". " +
                               DescribeEncodeProblem(problem, encoding));
        }
    }
    if (encoding == Encoding::Cp1251) {
        WriteDocumentFile(path, text, readOnly);
        return;
    }
    const Encoding each = encoding == Encoding::Utf8Bom ? Encoding::Utf8 : encoding;
    WriteDocumentFile(
        path,
        [&](const SpanSink& sink) {
            if (encoding == Encoding::Utf8Bom) sink(kBom);
            text([&](std::string_view span) { sink(EncodeFromModel(span, each).bytes); });
        },
        readOnly);
}

void WriteEncodedFile(const UiText& path, std::string_view text, Encoding encoding, ReadOnlySave readOnly)
{
    WriteEncodedFile(path, [text](const SpanSink& sink) { sink(text); }, encoding, readOnly);
}

void ShowDocumentEncoding(TForm1& form)
{
    if (QLabel* panel = FileNamePanel(form))
        panel->setToolTip(QString::fromUtf8(EncodingDisplayName(form.FileEncoding).data()));
}

std::unique_ptr<QMenu> BuildEncodingMenu(TForm1& form, QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    const bool russian = form.Russian1 && form.Russian1->isChecked();
    for (Encoding encoding : kReopenChoices) {
        const QString name = QString::fromUtf8(EncodingDisplayName(encoding).data());
        QAction* item = menu->addAction(russian ? QStringLiteral("Открыть заново в %1").arg(name)
                                                : QStringLiteral("Reopen as %1").arg(name));
        item->setEnabled(!form.CurrentFile.empty());
        item->setCheckable(true);
        item->setChecked(!form.CurrentFile.empty() &&
                         (form.FileEncoding == encoding ||
                          (encoding == Encoding::Utf8 && form.FileEncoding == Encoding::Utf8Bom)));
        QObject::connect(item, &QAction::triggered, &form,
                         [&form, encoding] { form.RunCommand([&] { form.ReopenAs(encoding); }); });
    }
    return menu;
}

void InstallEncodingPanel(TForm1& form)
{
    QLabel* panel = FileNamePanel(form);
    if (!panel) return;
    panel->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(panel, &QWidget::customContextMenuRequested, &form, [&form, panel](const QPoint& at) {
        const auto menu = BuildEncodingMenu(form, panel);
        menu->exec(panel->mapToGlobal(at));
    });
    ShowDocumentEncoding(form);
}
