#include "document_file.h"

#include "display_path.h"
#include "recognition.h"
#include "text_position.h"
#include "utf8_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr std::size_t kSample = std::size_t(1) << 20;

// The units of a text handed over in pieces: a UTF-8 sequence may straddle two.
template <class Visit>
class UnitStream {
public:
    // The visitor is kept by reference and must outlive the stream.
    UnitStream(TextCodec codec, Visit& visit) : codec_(codec), visit_(visit) {}

    // False once the visitor stopped.
    bool Feed(std::string_view span)
    {
        if (stopped_) return false;
        // Units that began in the piece before: each ends in the carried bytes
        // (an invalid byte) or in this piece.
        while (carried_ > 0) {
            // Example: a piece ending in E2 82 leaves two bytes carried. If the next starts with
            // AC, the joined unit has length 3, so 3 - 2 = 1 byte is dropped from the new piece
            // before the normal pass below.
            const std::size_t old = carried_;
            // An unfinished UTF-8 sequence is at most three bytes, so with four more the joined
            // bytes fit carry_, and four are enough to complete any sequence.
            const std::size_t taken = std::min<std::size_t>(span.size(), 4);
            std::copy(span.begin(), span.begin() + static_cast<std::ptrdiff_t>(taken), carry_ + old);
            const std::string_view joined(carry_, old + taken);
            TextUnit first;
            const DecodeProgress p = codec_.ForEachUnit(joined, false, [&](const TextUnit& u) {
                first = u;
                return false;
            });
            // An empty piece ends here too, with the carried bytes unchanged.
            if (p.cutOff) { // still cut off: the piece is shorter than the unit
                carried_ = old + taken;
                return true;
            }
            if (!visit_(first)) return !(stopped_ = true);
            // The unit ended inside the carried bytes, so nothing of the new piece is used up yet.
            // With E2 82 carried and "A" next, E2 is delivered as invalid, 82 moves to the front
            // and the loop joins it with the same piece again.
            if (first.length < old) {
                std::copy(carry_ + first.length, carry_ + old, carry_);
                carried_ = old - first.length;
                continue;
            }
            carried_ = 0;
            span.remove_prefix(first.length - old);
        }
        const DecodeProgress p = codec_.ForEachUnit(span, false, [&](const TextUnit& u) {
            if (visit_(u)) return true;
            stopped_ = true;
            return false;
        });
        if (stopped_) return false;
        if (p.cutOff) {
            // p.bytes counts what was delivered; the unfinished tail has to be copied because the
            // span need not outlive this call.
            carried_ = span.size() - p.bytes;
            std::copy(span.begin() + static_cast<std::ptrdiff_t>(p.bytes), span.end(), carry_);
        }
        return true;
    }

    void Finish()
    {
        // Must follow the last Feed(): bytes still carried have no continuation coming, so they
        // are decoded as the end of the text instead of being held back.
        if (stopped_ || carried_ == 0) return;
        codec_.ForEachUnit(std::string_view(carry_, carried_), true, [&](const TextUnit& u) { return visit_(u); });
        carried_ = 0;
    }

private:
    TextCodec codec_;
    Visit& visit_;
    char carry_[8] = {};
    std::size_t carried_ = 0;
    bool stopped_ = false;
};

bool IsUtf16(TextEncoding e) { return e == TextEncoding::Utf16Le || e == TextEncoding::Utf16Be; }

// The bytes of one unit in the file's encoding; false when it cannot hold it.
bool EncodeUnit(const TextUnit& u, TextEncoding file, std::string& out)
{
    if (IsUtf16(file)) {
        // A stray byte stands for no character, so UTF-16 and the code pages refuse it; only a
        // UTF-8 file takes it back, as the same single byte.
        if (u.invalid) return false;
        std::string one;
        AppendUtf8(one, u.ch);
        return Utf8ToUtf16(one, file == TextEncoding::Utf16Be, out);
    }
    if (!IsSingleByte(file)) {
        if (u.invalid) out += static_cast<char>(u.ch);
        else AppendUtf8(out, u.ch);
        return true;
    }
    if (u.invalid) return false;
    const int b = SingleByteTableOf(file).ByteOf(u.ch);
    if (b < 0) return false;
    out += static_cast<char>(b);
    return true;
}

} // namespace

// ---- Reading ----

BackgroundFileRead::BackgroundFileRead(UiText path, std::optional<TextEncoding> encoding, std::size_t capacity,
                                       std::function<void()> onFinished)
    : path_(std::move(path)), forced_(encoding), capacity_(capacity), onFinished_(std::move(onFinished)),
      loader_(path_, {capacity, nullptr, [this] { Recognise(); }, {},
                      encoding ? std::function<void(std::string_view)>() : [this](std::string_view block) { Scan(block); }})
{
}

// On the worker thread, block by block: one pass over the bytes while they are in the cache.
void BackgroundFileRead::Scan(std::string_view block)
{
    // Once what was read holds too many stray bytes to be UTF-8 (eight valid
    // characters for each), only control bytes and possible lead bytes still
    // count: unless the rest could make up for them, the file is not UTF-8
    // (see Recognise()). That is looked at every 64 KiB, since the exact
    // count of a single-byte text can go unit by unit (CP866 letters are
    // UTF-8 continuation bytes).
    constexpr std::size_t kLook = 64 * 1024;
    for (std::size_t at = 0; at < block.size();) {
        const std::size_t piece = scanner_.Exact() ? std::min(kLook, block.size() - at) : block.size() - at;
        scanner_.Feed(block.substr(at, piece));
        at += piece;
        const Utf8Stats& so = scanner_.Current();
        if (scanner_.Exact() && so.invalidBytes > 4096 && so.multiByteCharacters < 8 * so.invalidBytes)
            scanner_.CountControlsOnly();
    }
    if (firstHigh_ == std::string_view::npos) {
        std::size_t i = 0;
        for (std::uint64_t word; i + 8 <= block.size(); i += 8) {
            std::memcpy(&word, block.data() + i, 8);
            if (word & 0x8080808080808080u) break;
        }
        for (; i < block.size(); ++i)
            if (static_cast<unsigned char>(block[i]) >= 0x80) {
                firstHigh_ = scanned_ + i;
                break;
            }
    }
    scanned_ += block.size();
}

void BackgroundFileRead::Cancel()
{
    // The loader's own cancel cannot stop a recognition that has already begun; Recognise() reads
    // this flag before it builds the result.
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
            TextEncoding chosen;
            if (forced_) {
                chosen = *forced_;
            } else {
                // The bytes were scanned as they were read; the likeness to a
                // language is judged over a MiB from the first byte that is not
                // ASCII (a long ASCII start tells nothing of the encoding).
                const std::size_t firstHigh = firstHigh_ == std::string_view::npos ? 0 : firstHigh_;
                const std::size_t from = firstHigh - std::min<std::size_t>(firstHigh, 64);
                std::string sample;
                text.CopyTo(from, kSample, sample);
                // Bounds only (the scan counted just control bytes after a point) that
                // leave room for UTF-8: the rest of the file might make it UTF-8 after all
                // (a long binary start, say): count it exactly. Counts kept exact all
                // along need no second pass, which would hold the progress bar at its
                // end for a while.
                const bool bounds = !scanner_.Exact();
                Utf8Stats stats = scanner_.Finish();
                if (bounds && stats.multiByteCharacters + stats.uncheckedLeads >= 8 * (stats.invalidBytes + stats.surelyStray)) {
                    Utf8Scanner exact;
                    text.ForEachSpan(0, text.Size(), [&exact](std::string_view span) { exact.Feed(span); });
                    stats = exact.Finish();
                }
                chosen = RecogniseEncoding(sample, stats);
            }
            if (cancel_.load()) {
                status_ = FileLoader::Cancelled;
            } else if (IsUtf16(chosen)) {
                std::string bytes;
                bytes.reserve(text.Size());
                text.CopyTo(0, text.Size(), bytes);
                text.Clear();
                std::optional<std::string> storage = FileToStorage(bytes, chosen);
                bytes = std::string();
                if (!storage) {
                    problem_ = "it is not " + std::string(EncodingDisplayName(chosen)) + " text with its byte-order mark";
                } else if (storage->size() > capacity_) {
                    status_ = FileLoader::Failed, error_ = EFBIG;
                } else {
                    result_.text = ChunkedText(*storage, text.Limits());
                }
            } else {
                if (chosen == TextEncoding::Utf8Bom || chosen == TextEncoding::Utf8) {
                    std::string start;
                    text.CopyTo(0, 3, start);
                    if (start == ByteOrderMark(TextEncoding::Utf8Bom)) {
                        text.Replace(0, 3, std::string_view());
                        chosen = TextEncoding::Utf8Bom;
                    } else {
                        chosen = TextEncoding::Utf8;
                    }
                }
                result_.text = std::move(text);
            }
            result_.encoding = chosen;
            result_.storage = StorageOf(chosen);
        } catch (const std::bad_alloc&) {
            status_ = FileLoader::Failed, error_ = ENOMEM;
        } catch (const std::length_error&) {
            status_ = FileLoader::Failed, error_ = ENOMEM;
        }
    }
    finished_.store(true, std::memory_order_release);
    if (onFinished_)
        onFinished_();
}

std::optional<BackgroundFileRead::Result> BackgroundFileRead::Take()
{
    switch (status_) {
    case FileLoader::Done:
        if (!problem_.empty())
            throw CommandError("Cannot open file " + DisplayPath(path_) + " as " +
                               std::string(EncodingDisplayName(result_.encoding)) + ": " + problem_);
        // Moves the text out, so a result can be taken once.
        return std::move(result_);
    case FileLoader::Failed:
        if (error_ == EFBIG) throw CommandError("Text exceeds memo capacity");
        if (error_ == ENOMEM) throw CommandError("Cannot open file " + DisplayPath(path_) + ": not enough memory");
        throw CommandError("Cannot open file " + DisplayPath(path_));
    default:
        return std::nullopt;
    }
}

// ---- Writing ----

std::optional<UnencodableCharacter> FindUnencodable(const SpanSource& text, TextEncoding storage, TextEncoding file)
{
    // Treats UTF-8 with and without a mark as one storage in the comparisons below.
    storage = StorageOf(storage);
    // Every unit of a storage fits a file of the same storage, and UTF-8 holds every character.
    if (storage == StorageOf(file) && !IsUtf16(file)) return std::nullopt;
    // What remains to be checked is UTF-8 going to a code page or UTF-16, and one code page going
    // to another.
    if (storage != TextEncoding::Utf8 && !IsSingleByte(file)) return std::nullopt;
    std::optional<UnencodableCharacter> found;
    TextPosition position;
    std::string scratch;
    auto visit = [&](const TextUnit& u) {
        scratch.clear();
        if (!EncodeUnit(u, file, scratch)) {
            found = UnencodableCharacter{u, position.Line(), position.Column()};
            return false;
        }
        // Advanced after the check, so a refused character is reported at its own line and column.
        position.Advance(u.ch);
        return true;
    };
    UnitStream<decltype(visit)> units(TextCodec(storage), visit);
    // The source is not told to stop; after a refusal Feed() returns at once for the remaining
    // spans.
    text([&](std::string_view span) { units.Feed(span); });
    units.Finish();
    return found;
}

void EncodeForFile(const SpanSource& text, TextEncoding storage, TextEncoding file, const SpanSink& sink)
{
    storage = StorageOf(storage);
    sink(ByteOrderMark(file));
    // UTF-16 is excluded although its storage is UTF-8 too: its bytes differ and must be encoded.
    if (storage == StorageOf(file) && !IsUtf16(file)) {
        text(sink);
        return;
    }
    constexpr std::size_t kFlush = 64 * 1024;
    std::string out;
    TextPosition position;
    std::optional<UnencodableCharacter> failed;
    auto visit = [&](const TextUnit& u) {
        if (!EncodeUnit(u, file, out)) {
            failed = UnencodableCharacter{u, position.Line(), position.Column()};
            return false;
        }
        position.Advance(u.ch);
        // Checked after each whole unit, so a character is never split between two calls of the
        // sink; the last partial buffer goes out at the end.
        if (out.size() >= kFlush) {
            sink(out);
            out.clear();
        }
        return true;
    };
    UnitStream<decltype(visit)> units(TextCodec(storage), visit);
    text([&](std::string_view span) { units.Feed(span); });
    units.Finish();
    if (failed) throw UnencodableTextError(*failed, file);
    sink(out);
}

std::string DescribeCharacterAt(const UnencodableCharacter& at)
{
    char code[32];
    std::string what;
    if (at.unit.invalid) {
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(at.unit.ch));
        what = std::string("the byte ") + code;
    } else {
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(at.unit.ch));
        // Control characters, 0x00 to 0x1F and 0x7F to 0x9F, are named by code alone, so that a
        // line break or the like does not end up inside the message.
        const bool visible = at.unit.ch >= 0x20 && !(at.unit.ch >= 0x7F && at.unit.ch < 0xA0);
        std::string shown;
        AppendUtf8(shown, at.unit.ch);
        what = visible ? "the character \"" + shown + "\" (" + code + ")" : std::string("the character ") + code;
    }
    return what + " on line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

UnencodableTextError::UnencodableTextError(const UnencodableCharacter& where, TextEncoding encoding)
    : CommandError(std::string(EncodingDisplayName(encoding)) + " cannot hold " + DescribeCharacterAt(where)),
      at(where), file(encoding)
{
}
