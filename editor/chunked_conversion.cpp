#include "chunked_conversion.h"

#include "document.h"
#include "secret_text.h"
#include "kernels.h"
#include "unicode_conversions.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The source goes through the converter in pieces of this size, each piece's
// result staying in the CPU's cache until it is written into the new chunks.
constexpr std::size_t kPiece = 256 * 1024;

std::vector<std::string_view> Clip(const std::vector<std::string_view>& spans, std::size_t from, std::size_t count)
{
    std::vector<std::string_view> clipped;
    std::size_t at = 0;
    const std::size_t to = from + count;
    for (const std::string_view span : spans) {
        const std::size_t start = std::max(at, from), end = std::min(at + span.size(), to);
        if (start < end) clipped.push_back(span.substr(start - at, end - start));
        at += span.size();
        if (at >= to) break;
    }
    return clipped;
}

// The bytes written, compared with the old ones as long as they agree.
class Sameness {
public:
    explicit Sameness(const std::vector<std::string_view>& old) : old_(old) {}
    void Check(const char* bytes, std::size_t size)
    {
        while (same_ && size > 0) {
            while (span_ < old_.size() && offset_ == old_[span_].size()) {
                ++span_;
                offset_ = 0;
            }
            if (span_ == old_.size()) {
                same_ = false;
                return;
            }
            const std::size_t n = std::min(size, old_[span_].size() - offset_);
            same_ = std::memcmp(bytes, old_[span_].data() + offset_, n) == 0;
            offset_ += n;
            bytes += n;
            size -= n;
        }
    }
    bool Same()
    {
        while (span_ < old_.size() && offset_ == old_[span_].size()) {
            ++span_;
            offset_ = 0;
        }
        return same_ && span_ == old_.size();
    }

private:
    const std::vector<std::string_view>& old_;
    std::size_t span_ = 0, offset_ = 0;
    bool same_ = true;
};

// The new text, written straight into chunk memory.
class Output {
public:
    // `most`: the bytes it may write before the text grows too large.
    Output(ChunkedText& text, std::size_t expected, Sameness* sameness, std::size_t most)
        : reader_(text, std::min(expected, most), true), sameness_(sameness), most_(most)
    {
    }
    void Write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const std::span<char> room = reader_.Room(bytes.size());
            const std::size_t n = std::min(room.size(), bytes.size());
            std::memcpy(room.data(), bytes.data(), n);
            Added(room.data(), n);
            bytes.remove_prefix(n);
        }
    }
    std::span<char> Room(std::size_t most) { return reader_.Room(most); }
    void Added(const char* bytes, std::size_t n)
    {
        if (n > most_ - written_) throw TextTooLarge();
        if (sameness_) sameness_->Check(bytes, n);
        reader_.Added(n);
        written_ += n;
    }
    void Finish() { reader_.Finish(); }
    std::size_t Written() const { return written_; }

private:
    ChunkReader reader_;
    Sameness* sameness_;
    std::size_t most_;
    std::size_t written_ = 0;
};

// Calls `take` with each piece of `spans`, looking at Cancel before each.
template <typename Take>
void ForEachPiece(const std::vector<std::string_view>& spans, ConversionProgress* progress, Take&& take)
{
    for (const std::string_view span : spans) {
        for (std::size_t at = 0; at < span.size(); at += kPiece) {
            if (progress && progress->cancel.load(std::memory_order_relaxed)) throw ConversionCancelled{};
            const std::string_view piece = span.substr(at, kPiece);
            take(piece);
            if (progress) progress->done.fetch_add(piece.size(), std::memory_order_relaxed);
        }
    }
}

// The secret bytes a cipher leaves in the buffers go when they do.
struct Wiping {
    bool secret;
    ByteBuffer& buffer;
    std::string& more;
    ~Wiping()
    {
        if (!secret) return;
        buffer.Wipe();
        WipeString(more);
    }
};

// Windows-1251 storage: the operation's own kernel over the stored bytes. The
// byte maps keep the length and write straight into the new chunks.
void ConvertCp1251(const std::vector<std::string_view>& range, const ConversionRequest& request, Output& out,
                   ConversionProgress* progress)
{
    ByteConverter converter(request.operation, request.method, request.passwordCp1251);
    const bool sameLength = !IsCipherOperation(request.operation) && request.operation != TextOperation::Latinize;
    ByteBuffer buffer;
    std::string unused;
    const Wiping wiping{IsCipherOperation(request.operation), buffer, unused};
    ForEachPiece(range, progress, [&](std::string_view piece) {
        const auto* in = reinterpret_cast<const unsigned char*>(piece.data());
        if (sameLength) {
            std::size_t left = piece.size();
            while (left > 0) {
                const std::span<char> room = out.Room(left);
                const std::size_t n = std::min(room.size(), left);
                converter.Convert(in, n, reinterpret_cast<unsigned char*>(room.data()));
                out.Added(room.data(), n);
                in += n;
                left -= n;
            }
            return;
        }
        buffer.Clear();
        buffer.Grow(converter.Convert(in, piece.size(), buffer.Room(converter.Room(piece.size()))));
        out.Write(buffer.View());
    });
    buffer.Clear();
    buffer.Grow(converter.Finish(buffer.Room(converter.Room(0))));
    out.Write(buffer.View());
}

// Any other storage: the text as UTF-8 through Utf8Converter, encoded back
// into the storage. False (nothing more written) when a single-byte storage
// cannot hold the result; `intoUtf8` writes the result as UTF-8 instead.
bool ConvertThroughUtf8(const std::vector<std::string_view>& range, TextEncoding storage, bool intoUtf8,
                        const ConversionRequest& request, Output& out, ConversionProgress* progress)
{
    Utf8Converter converter(request.operation, StrayBytes::Keep, request.method, request.passwordCp1251);
    ByteBuffer buffer;
    std::string decoded, encoded;
    const Wiping wiping{IsCipherOperation(request.operation), buffer, encoded};
    const bool decode = storage != TextEncoding::Utf8;
    const auto deliver = [&] {
        if (decode && !intoUtf8) {
            encoded.clear();
            if (Utf8ToSingleByte(buffer.View(), storage, encoded)) return false;
            out.Write(encoded);
        } else {
            out.Write(buffer.View());
        }
        buffer.Clear();
        return true;
    };
    bool fits = true;
    struct DoesNotFit {};
    try {
        ForEachPiece(range, progress, [&](std::string_view piece) {
            if (decode) {
                decoded.clear();
                SingleByteToUtf8(storage, piece, decoded);
                piece = decoded;
            }
            if (!converter.Convert(piece, buffer)) throw CipherStopError(*converter.Stopped());
            if (!deliver()) throw DoesNotFit{};
        });
        if (!converter.Finish(buffer)) throw CipherStopError(*converter.Stopped());
        fits = deliver();
    } catch (const DoesNotFit&) {
        fits = false;
    }
    return fits;
}

// For a single-byte storage and an operation that maps each character by
// itself (case, layouts): the operation as a map of the storage's bytes, and
// which bytes it would turn into characters the storage lacks.
struct StorageMap {
    ByteMap map{};
    ByteMap escapes{}; // 1 where the result is not in the storage
    bool anyEscapes = false;
};

bool MapsCharacters(TextOperation operation)
{
    return !IsCipherOperation(operation) && operation != TextOperation::Latinize;
}

StorageMap MapOfStorage(TextOperation operation, TextEncoding storage)
{
    StorageMap result;
    Utf8Converter converter(operation, StrayBytes::Keep);
    ByteBuffer out;
    for (int b = 0; b < 256; ++b) {
        std::string utf8;
        SingleByteToUtf8(storage, std::string_view(reinterpret_cast<const char*>(&b), 1), utf8);
        out.Clear();
        converter.Convert(utf8, out);
        std::string encoded;
        if (Utf8ToSingleByte(out.View(), storage, encoded) || encoded.size() != 1) {
            result.map[b] = static_cast<unsigned char>(b);
            result.escapes[b] = 1;
            result.anyEscapes = true;
        } else {
            result.map[b] = static_cast<unsigned char>(encoded[0]);
        }
    }
    return result;
}

// The map over the stored bytes, straight into the new chunks. False (the
// rest not written) at a byte whose result the storage cannot hold.
bool ConvertMapped(const std::vector<std::string_view>& range, const StorageMap& map, Output& out,
                   ConversionProgress* progress)
{
    std::vector<unsigned char> found(map.anyEscapes ? kPiece : 0);
    struct DoesNotFit {};
    try {
        ForEachPiece(range, progress, [&](std::string_view piece) {
            const auto* in = reinterpret_cast<const unsigned char*>(piece.data());
            if (map.anyEscapes) {
                MapBytes(map.escapes, in, piece.size(), found.data());
                if (std::memchr(found.data(), 1, piece.size())) throw DoesNotFit{};
            }
            std::size_t left = piece.size();
            while (left > 0) {
                const std::span<char> room = out.Room(left);
                const std::size_t n = std::min(room.size(), left);
                MapBytes(map.map, in, n, reinterpret_cast<unsigned char*>(room.data()));
                out.Added(room.data(), n);
                in += n;
                left -= n;
            }
        });
    } catch (const DoesNotFit&) {
        return false;
    }
    return true;
}

void DecodeInto(const std::vector<std::string_view>& spans, TextEncoding storage, Output& out,
                ConversionProgress* progress)
{
    std::string decoded;
    ForEachPiece(spans, progress, [&](std::string_view piece) {
        decoded.clear();
        SingleByteToUtf8(storage, piece, decoded);
        out.Write(decoded);
    });
}

// The storage cannot hold the result: the whole text becomes UTF-8, the
// range converted and the rest decoded.
ConvertedText IntoUtf8(const std::vector<std::string_view>& spans, const std::vector<std::string_view>& range,
                       std::size_t from, std::size_t count, TextEncoding storage, const ChunkLimits& limits,
                       const ConversionRequest& request, ConversionProgress* progress)
{
    std::size_t size = 0;
    for (const std::string_view span : spans) size += span.size();
    if (progress) {
        progress->done.store(0, std::memory_order_relaxed);
        progress->total.store(size, std::memory_order_relaxed);
    }
    ConvertedText result{ChunkedText(limits), TextEncoding::Utf8, true};
    Output out(result.text, 2 * size, nullptr, std::max(request.capacity, size));
    DecodeInto(Clip(spans, 0, from), storage, out, progress);
    ConvertThroughUtf8(range, storage, true, request, out, progress);
    result.end = out.Written();
    DecodeInto(Clip(spans, from + count, size), storage, out, progress);
    out.Finish();
    return result;
}

// The map over whole chunks, each keeping its line starts: for a map that
// leaves CR and LF alone and makes no other byte either. Nothing when a byte's
// result is not in the storage.
std::optional<ChunkedText> MapChunks(const ChunkedText& text, std::size_t from, std::size_t count,
                                     const StorageMap& map, Sameness& sameness, ConversionProgress* progress)
{
    struct DoesNotFit {};
    std::vector<unsigned char> found(map.anyEscapes ? text.Limits().max + 1 : 0);
    try {
        return text.MapCopy(from, count, [&](const char* in, std::size_t size, char* out) {
            if (progress && progress->cancel.load(std::memory_order_relaxed)) throw ConversionCancelled{};
            const auto* bytes = reinterpret_cast<const unsigned char*>(in);
            if (map.anyEscapes) {
                if (found.size() < size) found.resize(size);
                MapBytes(map.escapes, bytes, size, found.data());
                if (std::memchr(found.data(), 1, size)) throw DoesNotFit{};
            }
            MapBytes(map.map, bytes, size, reinterpret_cast<unsigned char*>(out));
            sameness.Check(out, size);
            if (progress) progress->done.fetch_add(size, std::memory_order_relaxed);
        }, true);
    } catch (const DoesNotFit&) {
        return std::nullopt;
    }
}

bool KeepsLines(const ByteMap& map)
{
    for (int b = 0; b < 256; ++b) {
        const bool lineByte = b == '\r' || b == '\n';
        if (lineByte ? map[b] != b : (map[b] == '\r' || map[b] == '\n')) return false;
    }
    return true;
}

} // namespace

ConvertedText ConvertStoredRange(const ChunkedText& text, std::size_t from, std::size_t count, TextEncoding storage,
                                 const ConversionRequest& request, ConversionProgress* progress)
{
    storage = StorageOf(storage);
    std::vector<std::string_view> spans;
    text.ForEachChunk([&](std::string_view span) { spans.push_back(span); });
    from = std::min(from, text.Size());
    count = std::min(count, text.Size() - from);
    const ChunkLimits limits = text.Limits();
    const std::vector<std::string_view> range = Clip(spans, from, count);
    if (progress) {
        progress->done.store(0, std::memory_order_relaxed);
        progress->total.store(count, std::memory_order_relaxed);
    }
    const std::size_t expected = count + count / 8;
    if (IsSingleByte(storage) && MapsCharacters(request.operation)) {
        const StorageMap map = MapOfStorage(request.operation, storage);
        if (KeepsLines(map.map)) {
            Sameness sameness(range);
            if (std::optional<ChunkedText> mapped = MapChunks(text, from, count, map, sameness, progress)) {
                ConvertedText result{std::move(*mapped), storage};
                result.end = result.text.Size();
                result.unchanged = sameness.Same();
                return result;
            }
            return IntoUtf8(spans, range, from, count, storage, limits, request, progress);
        }
    }
    {
        ConvertedText result{ChunkedText(limits), storage};
        Sameness sameness(range);
        const std::size_t rest = text.Size() - count;
        // A text may always keep its size, even one larger than the capacity.
        Output out(result.text, expected, &sameness,
                   std::max(count, request.capacity > rest ? request.capacity - rest : 0));
        bool fits = true;
        if (storage == TextEncoding::Cp1251)
            ConvertCp1251(range, request, out, progress);
        else if (IsSingleByte(storage) && MapsCharacters(request.operation))
            fits = ConvertMapped(range, MapOfStorage(request.operation, storage), out, progress);
        else
            fits = ConvertThroughUtf8(range, storage, false, request, out, progress);
        if (fits) {
            out.Finish();
            result.end = result.text.Size();
            result.unchanged = sameness.Same();
            return result;
        }
    }
    return IntoUtf8(spans, range, from, count, storage, limits, request, progress);
}
