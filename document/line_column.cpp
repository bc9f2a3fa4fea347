/*
 * Turns byte positions into lines and columns and back, and reads a typed place. At counts
 * characters from the nearer of the line's start and a remembered position, then remembers one a
 * little behind its answer. That memory holds for one document revision only, so Changed has to
 * hear of each edit, in order, to carry it over.
 */
#include "line_column.h"

#include <algorithm>
#include <limits>

namespace {

// How far behind the position asked for the counter keeps the column it knows:
// Backspace after Backspace stays behind it for this many bytes.
constexpr std::size_t kBehind = 4096;

std::size_t CountLeads(std::string_view bytes)
{
    std::size_t count = 0;
    for (const char c : bytes)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

} // namespace

std::size_t CountCharacters(const Document& doc, std::size_t from, std::size_t to)
{
    to = std::min(to, doc.Size());
    if (from >= to)
        return 0;
    if (doc.Storage() != TextEncoding::Utf8)
        return to - from;
    std::size_t count = 0;
    // A span may end inside a character: continuation bytes count nothing, so the pieces still add
    // up.
    doc.ForEachSpan(from, to - from, [&](std::string_view span) { count += CountLeads(span); });
    return count;
}

LineColumn LineColumnCounter::At(std::size_t pos)
{
    pos = std::min(pos, doc_.Size());
    const std::size_t line = doc_.LineOf(StoragePos(pos)).value;
    const std::size_t start = doc_.LineStart(LineIndex(line)).value;
    std::size_t column = 0;
    const bool useKnown = known_ && known_->revision == doc_.Revision() && known_->lineStart == start;
    // The remembered position is used only when it is nearer than the line's start. When it lies
    // after `pos`, the characters between are subtracted instead.
    if (useKnown && known_->pos <= pos && pos - known_->pos < pos - start)
        column = known_->column + CountCharacters(doc_, known_->pos, pos);
    else if (useKnown && known_->pos > pos && known_->pos - pos < pos - start)
        column = known_->column - CountCharacters(doc_, pos, known_->pos);
    else
        column = CountCharacters(doc_, start, pos);
    if (pos - start > kBehind) {
        // In a line starting at 0, asking for 10,000,000 remembers 9,995,904. A Backspace then
        // changes the text at 9,999,999, behind which the memory survives, and the next answer
        // counts 4,095 bytes.
        const std::size_t behind = pos - kBehind;
        known_ = Known{start, behind, column - CountCharacters(doc_, behind, pos), doc_.Revision()};
    } else {
        known_.reset();   // counting from the line's start is as cheap
    }
    return {line, column};
}

std::size_t LineColumnCounter::PositionOf(LineColumn place) const
{
    const std::size_t line = std::min(place.line, doc_.LineCount() - 1);
    const std::size_t start = doc_.LineStart(LineIndex(line)).value;
    const std::size_t end = doc_.LineEnd(LineIndex(line)).value;
    if (doc_.Storage() != TextEncoding::Utf8)
        return start + std::min(place.column, end - start);
    std::size_t pos = start, count = 0;
    bool found = false;
    doc_.ForEachSpan(start, end - start, [&](std::string_view span) {
        for (std::size_t i = 0; i < span.size() && !found; ++i, ++pos) {
            // `count` is the number of characters started before this byte. For column 2 of "aéb"
            // in UTF-8, the lead bytes stand at offsets 0, 1 and 3, and the third stops the search
            // at 3. Returning here skips ++pos; `found` keeps later spans from moving it.
            if ((static_cast<unsigned char>(span[i]) & 0xC0) != 0x80 && count++ == place.column) {
                found = true;
                return;
            }
        }
    });
    return found ? pos : end;
}

void LineColumnCounter::Changed(const Document::Change& change)
{
    if (!known_)
        return;
    // An edit at the remembered position or after it leaves the bytes counted so far alone. A gap
    // in the revisions means an edit went unheard, perhaps before it.
    if (change.kind != ChangeKind::Load && change.position.value >= known_->pos && change.revision == known_->revision + 1)
        known_->revision = change.revision;
    else
        known_.reset();
}

std::optional<TypedLineColumn> ParseLineColumn(std::string_view typed)
{
    const auto skipBlanks = [&typed] {
        while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t'))
            typed.remove_prefix(1);
    };
    // A signed number; negative ones count as 0, and too large ones as the largest.
    const auto number = [&]() -> std::optional<std::size_t> {
        skipBlanks();
        bool negative = false;
        if (!typed.empty() && (typed.front() == '+' || typed.front() == '-')) {
            negative = typed.front() == '-';
            typed.remove_prefix(1);
        }
        if (typed.empty() || typed.front() < '0' || typed.front() > '9')
            return std::nullopt;
        std::size_t value = 0;
        constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
        while (!typed.empty() && typed.front() >= '0' && typed.front() <= '9') {
            const auto digit = static_cast<std::size_t>(typed.front() - '0');
            // Tested before multiplying, so nothing wraps; once at kMost, the value stays there
            // through further digits.
            value = value > (kMost - digit) / 10 ? kMost : value * 10 + digit;
            typed.remove_prefix(1);
        }
        // Blanks are dropped here too, so "12 : 5" is read, while "12 5" leaves a rest and is
        // refused below.
        skipBlanks();
        return negative ? 0 : value;
    };
    TypedLineColumn result;
    const auto line = number();
    if (!line)
        return std::nullopt;
    result.line = *line;
    if (!typed.empty() && typed.front() == ':') {
        typed.remove_prefix(1);
        // After a colon a number is required: "12:" gives nothing rather than column 1.
        const auto column = number();
        if (!column)
            return std::nullopt;
        result.column = *column;
    }
    if (!typed.empty())
        return std::nullopt;
    return result;
}
