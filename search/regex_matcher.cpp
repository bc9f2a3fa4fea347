// Regular expressions: PCRE2 (UTF, Unicode properties, JIT) over windows of
// the text. A window is a copy of a stretch of the text (decoded to UTF-8 in a
// single-byte storage) with some text before it for lookbehind and \b. Every
// window but the last is searched with PCRE2_PARTIAL_HARD: a match that might
// go on past the window's end comes back as partial, and the search goes on
// with a window starting there (twice as long when it started there already).
// Stray bytes of a UTF-8 text stay as they are: PCRE2_MATCH_INVALID_UTF lets
// no match take them in.
#include "regex_matcher.h"

#include "literal_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace search_detail {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::string_view kAnyBreak = "(?:\\r\\n|\\n|\\r)";

// The pattern with \n and pasted line breaks (outside character classes)
// made any line break; offsets[i] is where output byte i came from.
std::string RewriteBreaks(std::string_view pattern, std::vector<std::size_t>& offsets)
{
    std::string out;
    const auto emit = [&](std::string_view s, std::size_t from) {
        out += s;
        offsets.insert(offsets.end(), s.size(), from);
    };
    bool inClass = false, quoted = false;
    std::size_t classStart = 0;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        const std::size_t breakLength = c == '\r' && i + 1 < pattern.size() && pattern[i + 1] == '\n' ? 2
                                        : (c == '\r' || c == '\n')                                 ? 1
                                                                                                   : 0;
        if (quoted) {
            if (pattern.substr(i, 2) == "\\E") {
                quoted = false;
                emit("\\E", i);
                i += 2;
            } else if (breakLength) {
                emit("\\E", i);
                emit(kAnyBreak, i);
                emit("\\Q", i);
                i += breakLength;
            } else {
                emit(pattern.substr(i, 1), i);
                ++i;
            }
            continue;
        }
        if (c == '\\' && i + 1 < pattern.size()) {
            const char e = pattern[i + 1];
            if (!inClass && pattern.substr(i, 4) == "\\r\\n") {
                emit(kAnyBreak, i);
                i += 4;
            } else if (!inClass && e == 'n') {
                emit(kAnyBreak, i);
                i += 2;
            } else {
                if (!inClass && e == 'Q') quoted = true;
                emit(pattern.substr(i, 2), i);
                i += 2;
            }
            continue;
        }
        if (breakLength && !inClass) {
            emit(kAnyBreak, i);
            i += breakLength;
            continue;
        }
        if (!inClass && c == '[') {
            inClass = true;
            classStart = i;
            // A ']' first in the class (after an optional '^') is a member.
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '^') ++j;
            if (j < pattern.size() && pattern[j] == ']') {
                emit(pattern.substr(i, j + 1 - i), i);
                i = j + 1;
                continue;
            }
        } else if (inClass && c == ']' && i > classStart) {
            inClass = false;
        } else if (inClass && c == '[' && pattern.substr(i, 2) == "[:") {
            // A POSIX class [:alpha:] inside the class.
            const std::size_t close = pattern.find(":]", i + 2);
            if (close != std::string_view::npos) {
                emit(pattern.substr(i, close + 2 - i), i);
                i = close + 2;
                continue;
            }
        }
        emit(pattern.substr(i, 1), i);
        ++i;
    }
    offsets.push_back(pattern.size());
    return out;
}

std::string ErrorMessage(int code)
{
    std::array<PCRE2_UCHAR, 256> buffer{};
    const int n = pcre2_get_error_message(code, buffer.data(), buffer.size());
    return n > 0 ? std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n))
                 : "regular expression error " + std::to_string(code);
}

// Whether a match of the (rewritten) pattern might hold a line break or
// needs to know where the text ends. Errs towards yes: then the search reads
// windows with partial matching, right for every pattern but slower (with it
// PCRE2 does not skip ahead to where a match can start).
bool MayMatchBreak(std::string_view p)
{
    // The character an escape stands for in a class range; 0 for a shorthand such as \d.
    const auto escaped = [](char e) -> char32_t {
        switch (e) {
        case 't': return '\t';
        case 'f': return '\f';
        case 'e': return 0x1B;
        case 'a': return 0x07;
        case 'b': return 0x08;
        default: return std::isalnum(static_cast<unsigned char>(e)) ? 0 : static_cast<unsigned char>(e);
        }
    };
    const auto decodeAt = [&](std::size_t i, std::size_t& length) -> char32_t {
        TextUnit unit;
        TextCodec(TextEncoding::Utf8).Decode(p.substr(i, 4), &unit, 1, true);
        length = std::max<std::size_t>(unit.length, 1);
        return unit.ch;
    };
    // \p{...} of letters, marks, numbers, punctuation, symbols, separators
    // and the two scripts hold no line break; other properties may.
    const auto safeProperty = [&](std::size_t i, std::size_t& next) {
        constexpr std::string_view kSafe = "LNMPSZ";
        if (i >= p.size()) return false;
        if (p[i] != '{') {
            next = i + 1;
            return kSafe.find(p[i]) != std::string_view::npos;
        }
        const std::size_t close = p.find('}', i);
        if (close == std::string_view::npos) return false;
        next = close + 1;
        const std::string_view name = p.substr(i + 1, close - i - 1);
        return name == "Cyrillic" || name == "Cyrl" || name == "Latin" || name == "Latn" ||
               (!name.empty() && kSafe.find(name[0]) != std::string_view::npos);
    };
    bool inClass = false, negated = false, excludesCr = false, excludesLf = false;
    std::size_t classStart = 0;
    char32_t previous = 0; // the class's last single character, which a '-' may make a range from
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        const char e = i + 1 < p.size() ? p[i + 1] : '\0';
        if (!inClass) {
            if (c == '\\' && e != '\0') {
                if (e == 'p') {
                    std::size_t next = 0;
                    if (!safeProperty(i + 2, next)) return true;
                    i = next;
                } else if (e == 'Q') {
                    const std::size_t end = p.find("\\E", i + 2);
                    const std::string_view quoted = p.substr(i + 2, end == std::string_view::npos ? end : end - i - 2);
                    if (quoted.find_first_of("\r\n") != std::string_view::npos) return true;
                    i = end == std::string_view::npos ? p.size() : end + 2;
                } else if (e == 'N' && p.substr(i + 2, 1) == "{") {
                    return true;
                } else if (std::string_view("nrRsvHDWXCZzGxoc0P").find(e) != std::string_view::npos) {
                    return true;
                } else {
                    i += 2;
                }
                continue;
            }
            if (c == '\r' || c == '\n') return true;
            if (c == '(' && e == '*') return true; // verbs that choose the line breaks
            if (c == '(' && e == '?') {
                // (?s) lets . take a break; after (?x) a class may hide in a comment.
                bool on = true;
                for (std::size_t j = i + 2; j < p.size(); ++j) {
                    const char f = p[j];
                    if (f == '-') on = false;
                    else if (f == '^') continue;
                    else if (!std::isalpha(static_cast<unsigned char>(f))) break;
                    else if (on && (f == 's' || f == 'x')) return true;
                }
                i += 2;
                continue;
            }
            if (c == '[') {
                inClass = true;
                classStart = i;
                negated = e == '^';
                excludesCr = excludesLf = false;
                previous = 0;
                i += negated ? 2 : 1;
                if (i < p.size() && p[i] == ']') { // a ']' first is a member
                    previous = ']';
                    ++i;
                }
                continue;
            }
            ++i;
            continue;
        }
        // In a class: a positive one must hold no break, a negated one must leave out both.
        const auto holds = [&](bool cr, bool lf) {
            if (negated) {
                excludesCr = excludesCr || cr;
                excludesLf = excludesLf || lf;
                return false;
            }
            return cr || lf;
        };
        if (c == ']' && i > classStart) {
            inClass = false;
            if (negated && !(excludesCr && excludesLf)) return true;
            ++i;
            continue;
        }
        if (c == '\\' && e != '\0') {
            if (e == 'n' || e == 'r' || e == 's' || e == 'v') {
                if (holds(e != 'n', e != 'r')) return true;
            } else if (e == 'p' && !negated) {
                std::size_t next = 0;
                if (!safeProperty(i + 2, next)) return true;
                i = next;
                previous = 0;
                continue;
            } else if (std::string_view("xocDWHRN0pP").find(e) != std::string_view::npos) {
                return true;
            }
            previous = escaped(e);
            i += 2;
            continue;
        }
        if (c == '[' && e == ':') {
            const std::size_t close = p.find(":]", i + 2);
            if (close == std::string_view::npos) return true;
            const std::string_view name = p.substr(i + 2, close - i - 2);
            if (name.starts_with("^")) return true;
            const bool breaks = name == "space" || name == "cntrl";
            if (holds(breaks, breaks)) return true;
            previous = 0;
            i = close + 2;
            continue;
        }
        if (c == '-' && previous != 0 && e != '\0' && e != ']') {
            std::size_t length = 0;
            char32_t to = 0;
            if (e == '\\') {
                if (i + 2 >= p.size() || std::string_view("xoc0").find(p[i + 2]) != std::string_view::npos) return true;
                to = escaped(p[i + 2]);
                if (to == 0) return true;
                length = 2;
            } else {
                to = decodeAt(i + 1, length);
            }
            if (holds(previous <= '\r' && to >= '\r', previous <= '\n' && to >= '\n')) return true;
            previous = 0;
            i += 1 + length;
            continue;
        }
        std::size_t length = 0;
        previous = decodeAt(i, length);
        if (holds(previous == '\r', previous == '\n')) return true;
        i += length;
    }
    return inClass;
}

// A literal that every match of the pattern holds, as long as can be found
// cheaply: the longest run of plain characters at the top level of the
// pattern, none of them optional. Empty when there is none of two characters
// or more, or the pattern is beyond this reading (alternatives at the top,
// option settings, verbs). With case folding, only letters of Latin and
// Cyrillic, whose variants PCRE2 and the literal search agree on.
std::string RequiredLiteral(std::string_view p, bool caseless)
{
    std::string best, run;
    std::size_t bestChars = 0, runChars = 0, lastLength = 0; // the last character of the run, in bytes
    const auto finish = [&] {
        if (runChars > bestChars) {
            best = run;
            bestChars = runChars;
        }
        run.clear();
        runChars = lastLength = 0;
    };
    const auto add = [&](std::string_view c) {
        run += c;
        ++runChars;
        lastLength = c.size();
    };
    // After an atom: a quantifier that allows none takes the last character
    // out of the run; any quantifier ends the run. False for a '{' that is no quantifier.
    const auto quantifier = [&](std::size_t& i, bool literal) {
        if (i >= p.size()) return true;
        const char q = p[i];
        bool none = false;
        if (q == '?' || q == '*') {
            none = true;
            ++i;
        } else if (q == '+') {
            ++i;
        } else if (q == '{') {
            std::size_t j = i + 1, digits = 0;
            while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])) != 0) ++j, ++digits;
            if (digits == 0) return false;
            none = std::stoul(std::string(p.substr(i + 1, digits))) == 0;
            while (j < p.size() && (p[j] == ',' || std::isdigit(static_cast<unsigned char>(p[j])) != 0)) ++j;
            if (j >= p.size() || p[j] != '}') return false;
            i = j + 1;
        } else {
            return true;
        }
        if (i < p.size() && (p[i] == '?' || p[i] == '+')) ++i; // lazy or possessive
        if (literal && none) {
            run.resize(run.size() - lastLength);
            --runChars;
        }
        finish();
        return true;
    };
    // Past the class starting at p[i] == '['.
    const auto skipClass = [&](std::size_t& i) {
        ++i;
        if (i < p.size() && p[i] == '^') ++i;
        if (i < p.size() && p[i] == ']') ++i;
        while (i < p.size()) {
            if (p[i] == '\\') {
                i += 2;
            } else if (p.substr(i, 2) == "[:") {
                const std::size_t close = p.find(":]", i + 2);
                if (close == std::string_view::npos) return false;
                i = close + 2;
            } else if (p[i] == ']') {
                ++i;
                return true;
            } else {
                ++i;
            }
        }
        return false;
    };
    // Past the group starting at p[i] == '(', with the groups and classes in it.
    const auto skipGroup = [&](std::size_t& i) {
        int depth = 0;
        while (i < p.size()) {
            const char c = p[i];
            if (c == '\\') {
                i += 2;
            } else if (c == '[') {
                if (!skipClass(i)) return false;
            } else {
                ++i;
                if (c == '(') ++depth;
                if (c == ')' && --depth == 0) return true;
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '|' || c == ')') return {};
        if (c == '(') {
            if (p.substr(i, 2) == "(*" || p.substr(i, 3) == "(?#") return {};
            if (p.substr(i, 2) == "(?" && i + 2 < p.size() &&
                (std::isalpha(static_cast<unsigned char>(p[i + 2])) != 0 || p[i + 2] == '-' || p[i + 2] == '^') &&
                p[i + 2] != 'P')
                return {};
            finish();
            if (!skipGroup(i) || !quantifier(i, false)) return {};
            continue;
        }
        if (c == '[') {
            finish();
            if (!skipClass(i) || !quantifier(i, false)) return {};
            continue;
        }
        if (c == '.' || c == '^' || c == '$') {
            finish();
            ++i;
            if (!quantifier(i, false)) return {};
            continue;
        }
        if (c == '*' || c == '+' || c == '?' || c == '{') return {};
        std::string_view character;
        if (c == '\\') {
            if (i + 1 >= p.size()) return {};
            const char e = p[i + 1];
            if (e == 'Q') {
                const std::size_t end = p.find("\\E", i + 2);
                const std::string_view quoted = p.substr(i + 2, end == std::string_view::npos ? end : end - i - 2);
                i = end == std::string_view::npos ? p.size() : end + 2;
                // Each character of it, the last one perhaps quantified.
                for (std::size_t k = 0; k < quoted.size();) {
                    std::size_t n = 1;
                    while (k + n < quoted.size() && (static_cast<unsigned char>(quoted[k + n]) & 0xC0) == 0x80) ++n;
                    add(quoted.substr(k, n));
                    k += n;
                }
                if (!quantifier(i, !quoted.empty())) return {};
                continue;
            }
            if (std::isalnum(static_cast<unsigned char>(e)) != 0 || static_cast<unsigned char>(e) >= 0x80) {
                finish(); // a class, an assertion, a reference, a character by its number
                i += 2;
                if (e == 'x' || e == 'o' || e == 'p' || e == 'P' || e == 'g' || e == 'k' || e == 'N') {
                    if (i < p.size() && (p[i] == '{' || p[i] == '<' || p[i] == '\'')) {
                        const std::size_t close = p.find_first_of("}>'", i + 1);
                        if (close == std::string_view::npos) return {};
                        i = close + 1;
                    }
                }
                if (!quantifier(i, false)) return {};
                continue;
            }
            character = p.substr(i + 1, 1);
            i += 2;
        } else {
            std::size_t n = 1;
            while (i + n < p.size() && (static_cast<unsigned char>(p[i + n]) & 0xC0) == 0x80) ++n;
            character = p.substr(i, n);
            i += n;
        }
        TextUnit unit;
        TextCodec(TextEncoding::Utf8).Decode(character, &unit, 1, true);
        const char32_t ch = unit.ch;
        const bool plain = !unit.invalid && ch >= 0x20 && ch != 0x7F &&
                           (!caseless || ch < 0x250 || (ch >= 0x400 && ch < 0x530));
        if (!plain) finish();
        else add(character);
        if (!quantifier(i, plain)) return {};
    }
    finish();
    return bestChars >= 2 ? best : std::string();
}

// A stretch of the text as PCRE2's subject.
class Window {
public:
    std::size_t start = 0, end = 0; // the text's bytes [start, end)
    std::string subject;

    void Fill(const SearchText& text, std::size_t a, std::size_t b)
    {
        start = a;
        end = b;
        subject.clear();
        subjectAt_.clear();
        if (!IsSingleByte(text.Storage())) {
            subject.reserve(b - a);
            text.ForEachSpan(a, b - a, [&](std::string_view span) { subject.append(span); });
            return;
        }
        if (storage_ != text.Storage()) {
            // Each byte's character in UTF-8, at most three bytes.
            storage_ = text.Storage();
            const SingleByteTable& table = SingleByteTableOf(storage_);
            const TextCodec utf8(TextEncoding::Utf8);
            for (int byte = 0; byte < 256; ++byte)
                utf8Of_[byte].length = static_cast<std::uint8_t>(utf8.Encode(table.toUnicode[byte], utf8Of_[byte].bytes));
        }
        subject.resize(3 * (b - a) + 1); // room for the last character's four-byte copy
        subjectAt_.resize(b - a + 1);
        std::size_t n = 0, i = 0;
        text.ForEachSpan(a, b - a, [&](std::string_view span) {
            for (const unsigned char byte : span) {
                subjectAt_[i++] = static_cast<std::uint32_t>(n);
                const Utf8Of& u = utf8Of_[byte];
                std::memcpy(&subject[n], u.bytes, 4);
                n += u.length;
            }
        });
        subjectAt_[i] = static_cast<std::uint32_t>(n);
        subject.resize(n);
    }

    std::size_t ToSubject(std::size_t pos) const { return subjectAt_.empty() ? pos - start : subjectAt_[pos - start]; }
    std::size_t ToText(std::size_t offset) const
    {
        if (subjectAt_.empty()) return start + offset;
        return start + static_cast<std::size_t>(
                           std::lower_bound(subjectAt_.begin(), subjectAt_.end(), static_cast<std::uint32_t>(offset)) -
                           subjectAt_.begin());
    }
    bool SameBytes() const { return subjectAt_.empty(); }

    // Where the text's last line break in [from, to) ends (a CR LF whole, its
    // LF perhaps just past `to`); kNone when there is none.
    std::size_t LastBreakEnd(std::size_t from, std::size_t to) const
    {
        const std::size_t at = BreakBefore(ToSubject(from), ToSubject(to));
        return at == kNone ? kNone : ToText(PastBreak(at));
    }

    // The start of the line holding `pos`, not before `from`; the end of the
    // line (after its break, CR LF whole) holding `pos`, not after `to`.
    std::size_t LineStart(std::size_t from, std::size_t pos) const
    {
        const std::size_t at = BreakBefore(ToSubject(from), ToSubject(pos));
        return at == kNone ? from : ToText(at + 1);
    }
    std::size_t LineEnd(std::size_t pos, std::size_t to) const
    {
        const std::size_t hi = ToSubject(to);
        for (std::size_t i = ToSubject(pos); i < hi; ++i)
            if (IsBreakByte(static_cast<unsigned char>(subject[i]))) return ToText(std::min(PastBreak(i), hi));
        return to;
    }

    // Leaves out the text from `pos` on.
    void Truncate(std::size_t pos)
    {
        subject.resize(ToSubject(pos));
        if (!subjectAt_.empty()) subjectAt_.resize(pos - start + 1);
        end = pos;
    }

private:
    // The last CR or LF of subject[lo, hi), found from the end; kNone when none.
    std::size_t BreakBefore(std::size_t lo, std::size_t hi) const
    {
        for (std::size_t i = hi; i > lo; --i)
            if (IsBreakByte(static_cast<unsigned char>(subject[i - 1]))) return i - 1;
        return kNone;
    }
    // Past the line break at subject[i], a CR LF whole.
    std::size_t PastBreak(std::size_t i) const
    {
        return subject[i] == '\r' && i + 1 < subject.size() && subject[i + 1] == '\n' ? i + 2 : i + 1;
    }

    struct Utf8Of {
        char bytes[4] = {};
        std::uint8_t length = 0;
    };
    std::vector<std::uint32_t> subjectAt_; // single-byte storage: where each byte's character starts in subject
    TextEncoding storage_ = TextEncoding::Utf8;
    std::array<Utf8Of, 256> utf8Of_{};
};

// What one scan needs of its own: PCRE2's match data, match context and JIT stack.
class MatchState {
public:
    explicit MatchState(const pcre2_code* code)
        : data_(pcre2_match_data_create_from_pattern(code, nullptr)), context_(pcre2_match_context_create(nullptr)),
          stack_(pcre2_jit_stack_create(32 * 1024, 16 * 1024 * 1024, nullptr))
    {
        if (!data_ || !context_) throw std::bad_alloc();
        if (stack_) pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
    ~MatchState()
    {
        pcre2_jit_stack_free(stack_);
        pcre2_match_context_free(context_);
        pcre2_match_data_free(data_);
    }
    MatchState(const MatchState&) = delete;
    MatchState& operator=(const MatchState&) = delete;
    pcre2_match_data* Data() const { return data_; }
    pcre2_match_context* Context() const { return context_; }

private:
    pcre2_match_data* data_;
    pcre2_match_context* context_;
    pcre2_jit_stack* stack_;
};

class RegexMatcher final : public Matcher {
public:
    RegexMatcher(std::string_view pattern, const SearchOptions& options, std::string& error)
        : wholeWords_(options.wholeWords == WholeWords::Yes)
    {
        std::vector<std::size_t> offsets;
        const std::string rewritten = RewriteBreaks(pattern, offsets);
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
        pcre2_set_bsr(context, PCRE2_BSR_ANYCRLF);
        std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX;
        if (options.matchCase == MatchCase::No) flags |= PCRE2_CASELESS;
        int code = 0;
        PCRE2_SIZE at = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rewritten.data()), rewritten.size(), flags, &code, &at,
                              context);
        // Text with stray bytes needs the slower code that steps over them.
        if (code_)
            strayCode_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rewritten.data()), rewritten.size(),
                                       flags | PCRE2_MATCH_INVALID_UTF, &code, &at, context);
        pcre2_compile_context_free(context);
        if (!strayCode_) {
            pcre2_code_free(code_);
            code_ = nullptr;
            // The offset in characters of the pattern as typed.
            const std::size_t byte = offsets[std::min<std::size_t>(at, offsets.size() - 1)];
            std::size_t characters = 0;
            for (std::size_t i = 0; i < byte && i < pattern.size(); ++i)
                if ((static_cast<unsigned char>(pattern[i]) & 0xC0) != 0x80) ++characters;
            error = ErrorMessage(code) + " at " + std::to_string(characters);
            return;
        }
        lines_ = !MayMatchBreak(rewritten);
        for (pcre2_code* c : {code_, strayCode_})
            pcre2_jit_compile(c, lines_ ? PCRE2_JIT_COMPLETE : PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD);
        // Where PCRE2 knows the first code unit of every match it finds them
        // as fast on its own.
        std::uint32_t firstCodeType = 0;
        pcre2_pattern_info(code_, PCRE2_INFO_FIRSTCODETYPE, &firstCodeType);
        if (lines_ && firstCodeType != 1) {
            const std::string literal = RequiredLiteral(pattern, options.matchCase == MatchCase::No);
            if (!literal.empty()) {
                SearchOptions plain;
                plain.matchCase = options.matchCase;
                required_ = MakeLiteralMatcher(literal, plain);
                if (!required_->Usable()) required_.reset();
            }
        }
        std::uint32_t lookbehind = 0;
        pcre2_pattern_info(code_, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
        lookbehind_ = lookbehind;
        pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups_);
    }
    ~RegexMatcher() override
    {
        pcre2_code_free(code_);
        pcre2_code_free(strayCode_);
    }
    RegexMatcher(const RegexMatcher&) = delete;
    RegexMatcher& operator=(const RegexMatcher&) = delete;

    bool Usable() const override { return code_ != nullptr; }
    std::uint32_t GroupCount() const override { return groups_; }
    int GroupNumber(std::string_view name) const override
    {
        if (!code_) return -1;
        const std::string z(name);
        const int n = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(z.c_str()));
        return n > 0 ? n : -1;
    }

    std::size_t Lookback(const SearchText& text, std::size_t from) const override
    {
        // Back to the line's start, at most 64 KiB.
        constexpr std::size_t kMost = 64 * 1024;
        const std::size_t lo = from - std::min(from, kMost);
        std::size_t lineStart = lo;
        std::size_t at = lo;
        text.ForEachSpan(lo, from - lo, [&](std::string_view span) {
            for (std::size_t i = 0; i < span.size(); ++i)
                if (IsBreakByte(static_cast<unsigned char>(span[i]))) lineStart = at + i + 1;
            at += span.size();
        });
        return from - lineStart;
    }

    bool Scan(const SearchText& text, std::size_t from, std::size_t to, const MatchSink& sink,
              const Progress* progress) const override;

private:
    pcre2_code* code_ = nullptr;      // for valid UTF-8
    pcre2_code* strayCode_ = nullptr; // for UTF-8 with stray bytes (PCRE2_MATCH_INVALID_UTF)
    bool wholeWords_;
    std::size_t lookbehind_ = 0;
    std::uint32_t groups_ = 0;
    bool lines_ = false; // no match holds a line break: windows end after one, no partial matching
    // With lines_: a literal every match holds, found first by the literal
    // search, so PCRE2 reads only the lines that hold it.
    std::unique_ptr<Matcher> required_;
};

bool RegexMatcher::Scan(const SearchText& text, std::size_t from, std::size_t to, const MatchSink& sink,
                        const Progress* progress) const
{
    const std::size_t size = text.Size();
    to = std::min(to, size);
    // Matches start in [from, to), and at the very end too when `to` is the end.
    const auto inRange = [&](std::size_t s) { return s < to || (s == size && to == size); };
    if (!code_ || !inRange(from)) return true;
    // PCRE2 starts at a character boundary (not inside a CR LF either).
    if (const std::size_t at = BoundaryAtOrBefore(text, from); at != from) from = NextBoundary(text, at);
    if (!inRange(from)) return true;
    const MatchState state(code_);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(state.Data());
    Window w;
    // A little text before the window for lookbehind, \b and ^.
    const std::size_t before = (std::min<std::size_t>(lookbehind_, 255) + 1) * (IsSingleByte(text.Storage()) ? 1 : 4);
    constexpr std::size_t kFirstWindow = 64 * 1024, kWindow = 1024 * 1024;
    std::size_t windowSize = kFirstWindow;
    std::size_t pos = from;
    std::vector<std::pair<std::size_t, std::size_t>> segments; // stretches of the window PCRE2 reads
    const auto insideCrLf = [&](std::size_t offset) {
        return offset > 0 && offset < w.subject.size() && w.subject[offset - 1] == '\r' && w.subject[offset] == '\n';
    };
    for (;;) {
        const std::size_t a = BoundaryAtOrBefore(text, pos - std::min(pos, before));
        std::size_t b = size - pos <= windowSize ? size : BoundaryAtOrBefore(text, pos + windowSize);
        const bool last = b == size;
        if (lines_ && !last) {
            // The window ends after its last line break (with one byte more
            // read to see whether a CR there is a CR LF's).
            w.Fill(text, a, b + 1);
            const std::size_t cut = w.LastBreakEnd(pos, b);
            if (cut == kNone) {
                windowSize *= 2;
                continue;
            }
            w.Truncate(cut);
            b = cut;
        } else {
            w.Fill(text, a, b);
        }
        const View view{w.subject.data(), a, w.subject.size(), pos, b};
        const View* bytes = w.SameBytes() ? &view : nullptr;
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(w.subject.data());
        const bool valid = !w.SameBytes() || ScanUtf8(w.subject).Valid();

        // What PCRE2 reads of the window: all of it, or where the required
        // literal stands not too often, only the lines that hold it.
        segments.clear();
        bool onlyLines = false;
        if (required_) {
            constexpr std::size_t kBytesPerLine = 256; // more lines than this: the whole window
            const std::size_t most = (b - pos) / kBytesPerLine;
            std::size_t lineEnd = pos;
            onlyLines = required_->Scan(text, pos, b, [&](const Match& m, const Groups*) {
                if (m.start < lineEnd) return true;
                if (segments.size() >= most) return false;
                lineEnd = w.LineEnd(m.start, b);
                segments.push_back({w.LineStart(pos, m.start), lineEnd});
                return true;
            }, nullptr);
            if (!onlyLines) segments.clear();
        }
        if (!onlyLines) segments.push_back({pos, b});

        for (const auto& [segmentStart, segmentEnd] : segments) {
            // Each stretch ends after a line break, or at the window's end.
            pos = std::max(pos, segmentStart);
            const bool end = segmentEnd == size;
            const std::size_t length = w.ToSubject(segmentEnd);
            std::size_t offset = w.ToSubject(pos);
            for (;;) {
                std::uint32_t flags = end ? 0 : lines_ ? PCRE2_NOTEOL : PCRE2_PARTIAL_HARD;
                const int rc = pcre2_match(valid ? code_ : strayCode_, subject, length, offset,
                                           flags | (valid ? PCRE2_NO_UTF_CHECK : 0), state.Data(), state.Context());
                std::size_t skipFrom = kNone; // no (more) match may start here: go on from the next character
                if (rc == PCRE2_ERROR_NOMATCH) {
                    if (end) return true;
                    pos = segmentEnd;
                    if (!inRange(pos)) return true;
                    break;
                } else if (rc == PCRE2_ERROR_PARTIAL) {
                    const std::size_t partial = w.ToText(ov[0]);
                    if (!inRange(partial)) return true;
                    if (partial == pos) {
                        windowSize *= 2;
                    } else {
                        pos = partial;
                    }
                    break;
                } else if (rc < 0) {
                    throw SearchError(ErrorMessage(rc));
                } else {
                    const std::size_t s = w.ToText(ov[0]), e = w.ToText(ov[1]);
                    if (!inRange(s)) return true;
                    if (s >= segmentEnd && !end) {
                        // What follows the stretch decides a match at its end: the next stretch's.
                        pos = segmentEnd;
                        break;
                    }
                    if (insideCrLf(ov[0]) || insideCrLf(ov[1]) ||
                        (wholeWords_ && !(IsWordEdge(text, s, bytes) && IsWordEdge(text, e, bytes)))) {
                        skipFrom = s;
                    } else {
                        const Groups groups{w.subject.data(), ov, static_cast<std::uint32_t>(rc)};
                        if (!sink(Match{s, e, FoundAs::Typed}, &groups)) return false;
                        if (s == e) {
                            // After an empty match the search goes on from the next character
                            // (as ResumeAfter says), so Count agrees with stepping through.
                            skipFrom = e;
                        } else {
                            // An empty match may follow right at the end of this one.
                            pos = e;
                            offset = ov[1];
                            if (!inRange(pos)) return true;
                            if (pos >= segmentEnd && !end) break;
                            continue;
                        }
                    }
                }
                if (skipFrom >= size) return true;
                pos = NextBoundary(text, skipFrom);
                if (!inRange(pos)) return true;
                if (pos >= segmentEnd && !end) break;
                offset = w.ToSubject(pos);
            }
        }
        if (onlyLines) {
            // No match starts in the rest of the window.
            if (last) return true;
            pos = std::max(pos, b);
            if (!inRange(pos)) return true;
        }
        if (progress && !progress->At(pos)) return false;
        windowSize = std::max(windowSize, std::min(2 * windowSize, kWindow));
    }
}

} // namespace

bool MayMatchLineBreak(std::string_view pattern)
{
    std::vector<std::size_t> offsets;
    return MayMatchBreak(RewriteBreaks(pattern, offsets));
}

std::unique_ptr<Matcher> MakeRegexMatcher(std::string_view pattern, const SearchOptions& options, std::string& error)
{
    return std::make_unique<RegexMatcher>(pattern, options, error);
}

} // namespace search_detail
