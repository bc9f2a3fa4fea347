// Literal patterns. The pattern becomes a row of elements, each the set of
// byte strings (in the text's storage) its character may take: one without
// case folding, every case variant with it, and any of CR LF, CR and LF for a
// line break. A vector scan picks the positions where two bytes of the
// pattern, chosen rare in the text, stand at their distance; each such
// candidate is then compared element by element. Case variants of another
// length (the Kelvin sign for k, ſ for s, the old Cyrillic forms of в, о, т)
// move the bytes after them, so the scan tests each way the lengths before
// its bytes can fall ("shapes"), at most a handful of them.
#include "literal_matcher.h"

#include "unicode_conversions.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VEMTOR_SEARCH_X86 1
#endif

namespace search_detail {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// --- The pattern, independent of the storage ---

struct Item {
    bool lineBreak = false;
    std::vector<char32_t> chars; // the characters it matches
};

std::vector<char32_t> CaseVariants(char32_t c)
{
    std::vector<char32_t> out{c};
    const UChar32 folded = u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT);
    USet* set = uset_openEmpty();
    uset_add(set, static_cast<UChar32>(c));
    uset_closeOver(set, USET_CASE_INSENSITIVE);
    const std::int32_t items = uset_getItemCount(set);
    for (std::int32_t i = 0; i < items; ++i) {
        UChar32 start = 0, end = 0;
        UErrorCode status = U_ZERO_ERROR;
        if (uset_getItem(set, i, &start, &end, nullptr, 0, &status) != 0) continue; // a string ("ss")
        for (UChar32 x = start; x <= end; ++x)
            if (static_cast<char32_t>(x) != c && u_foldCase(x, U_FOLD_CASE_DEFAULT) == folded)
                out.push_back(static_cast<char32_t>(x));
    }
    uset_close(set);
    return out;
}

std::string Utf8Of(char32_t c)
{
    char bytes[4];
    const std::size_t n = TextCodec(TextEncoding::Utf8).Encode(c, bytes);
    return std::string(bytes, n);
}

// The character the same key gives on the other layout (itself when the key
// has no pair).
char32_t OtherLayoutOf(char32_t c)
{
    const std::string other = TransposeLayoutUtf8(Utf8Of(c), LayoutDirection::BothWays);
    TextUnit unit;
    if (TextCodec(TextEncoding::Utf8).Decode(other, &unit, 1, true).units != 1 || unit.length != other.size()) return c;
    return unit.ch;
}

// --- The pattern in a storage, and the scan's probes ---

struct Element {
    bool lineBreak = false;
    std::vector<std::string> variants; // storage bytes; a line break: "\r\n", "\r", "\n"
};

struct Alternative {
    FoundAs as = FoundAs::Typed;
    std::vector<Element> elements;
};

struct ByteSet {
    std::uint8_t n = 0;
    unsigned char v[4] = {};
    bool Add(unsigned char b)
    {
        for (int k = 0; k < n; ++k)
            if (v[k] == b) return true;
        if (n == 4) return false;
        v[n++] = b;
        return true;
    }
    bool Has(unsigned char b) const
    {
        for (int k = 0; k < n; ++k)
            if (v[k] == b) return true;
        return false;
    }
};

// Candidate m passes when data[m + off[0]] is in set[0] and data[m + off[1]] in set[1].
struct Probe {
    std::uint32_t off[2] = {};
    ByteSet set[2];
};

constexpr std::size_t kMaxProbes = 8;
constexpr std::size_t kMaxShapes = 4;

struct Plan {
    std::vector<Alternative> alts;
    std::vector<Probe> probes;
    bool everyPosition = false; // no probe fits: every position is a candidate
    std::size_t maxLength = 0;
    std::uint32_t maxOffset = 0;
};

using Counts = std::array<std::uint32_t, 256>;

bool ProbesPass(const Probe* probes, std::size_t count, const unsigned char* data, std::size_t length, std::size_t i)
{
    for (std::size_t p = 0; p < count; ++p) {
        const Probe& probe = probes[p];
        if (i + probe.off[0] < length && i + probe.off[1] < length && probe.set[0].Has(data[i + probe.off[0]]) &&
            probe.set[1].Has(data[i + probe.off[1]]))
            return true;
    }
    return false;
}

#ifdef VEMTOR_SEARCH_X86
#define VEC_NAME CandidatesAvx2
#define VEC_ATTR __attribute__((target("avx2,bmi")))
#define VEC_T __m256i
#define VEC_WIDTH 32
#define VEC_LOAD(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define VEC_SPLAT(b) _mm256_set1_epi8(static_cast<char>(b))
#define VEC_EQ(a, b) _mm256_cmpeq_epi8(a, b)
#define VEC_OR(a, b) _mm256_or_si256(a, b)
#define VEC_AND(a, b) _mm256_and_si256(a, b)
#define VEC_MASK(r) static_cast<std::uint32_t>(_mm256_movemask_epi8(r))
#include "candidates.inc"
#undef VEC_NAME
#undef VEC_ATTR
#undef VEC_T
#undef VEC_WIDTH
#undef VEC_LOAD
#undef VEC_SPLAT
#undef VEC_EQ
#undef VEC_OR
#undef VEC_AND
#undef VEC_MASK

#define VEC_NAME CandidatesSse2
#define VEC_ATTR
#define VEC_T __m128i
#define VEC_WIDTH 16
#define VEC_LOAD(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define VEC_SPLAT(b) _mm_set1_epi8(static_cast<char>(b))
#define VEC_EQ(a, b) _mm_cmpeq_epi8(a, b)
#define VEC_OR(a, b) _mm_or_si128(a, b)
#define VEC_AND(a, b) _mm_and_si128(a, b)
#define VEC_MASK(r) static_cast<std::uint32_t>(_mm_movemask_epi8(r))
#include "candidates.inc"
#undef VEC_NAME
#undef VEC_ATTR
#undef VEC_T
#undef VEC_WIDTH
#undef VEC_LOAD
#undef VEC_SPLAT
#undef VEC_EQ
#undef VEC_OR
#undef VEC_AND
#undef VEC_MASK

using CandidateScan = std::size_t (*)(const Probe*, std::size_t, std::uint32_t, const unsigned char*, std::size_t,
                                      std::size_t, std::size_t, std::uint32_t*, std::size_t, std::size_t*);
CandidateScan PickCandidates()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? CandidatesAvx2 : CandidatesSse2;
}
#endif

std::size_t Candidates(const Plan& plan, const unsigned char* data, std::size_t length, std::size_t from,
                       std::size_t hi, std::uint32_t* out, std::size_t cap, std::size_t* resume)
{
    if (plan.everyPosition) {
        std::size_t n = 0, i = from;
        for (; i < hi && n < cap; ++i) out[n++] = static_cast<std::uint32_t>(i);
        *resume = i;
        return n;
    }
#ifdef VEMTOR_SEARCH_X86
    static const CandidateScan scan = PickCandidates();
    return scan(plan.probes.data(), plan.probes.size(), plan.maxOffset, data, length, from, hi, out, cap,
                       resume);
#else
    std::size_t n = 0, i = from;
    for (; i < hi && n < cap; ++i)
        if (ProbesPass(plan.probes.data(), plan.probes.size(), data, length, i)) out[n++] = static_cast<std::uint32_t>(i);
    *resume = i;
    return n;
#endif
}

// One byte position a probe may test, in one shape of the lengths before it.
struct Spot {
    std::uint32_t off = 0;
    ByteSet set;
    std::size_t element = 0;
    double rate = 1;
};

double RateOf(const ByteSet& set, const Counts& counts, double total)
{
    double sum = 0;
    for (int k = 0; k < set.n; ++k) sum += (counts[set.v[k]] + 0.5) / (total + 128);
    return std::min(sum, 1.0);
}

// The byte positions of elements [0, k] in one shape: every byte of the
// elements before k at the length the shape gives them, and the bytes all
// variants of element k share the position of.
std::vector<Spot> SpotsOf(const std::vector<Element>& elements, const std::vector<std::size_t>& lengths, std::size_t k,
                          const Counts& counts, double total)
{
    std::vector<Spot> spots;
    std::uint32_t off = 0;
    for (std::size_t i = 0; i <= k; ++i) {
        const std::vector<std::string>& variants = elements[i].variants;
        std::size_t reach = i < k ? lengths[i] : kNone;
        if (i == k)
            for (const std::string& v : variants) reach = std::min(reach, v.size());
        for (std::size_t j = 0; j < reach; ++j) {
            Spot spot{off + static_cast<std::uint32_t>(j), {}, i, 1};
            bool fits = true;
            for (const std::string& v : variants)
                if ((i == k || v.size() == lengths[i]) && !spot.set.Add(static_cast<unsigned char>(v[j]))) fits = false;
            if (fits && spot.set.n > 0) {
                spot.rate = RateOf(spot.set, counts, total);
                spots.push_back(spot);
            }
        }
        if (i < k) off += static_cast<std::uint32_t>(lengths[i]);
    }
    return spots;
}

// The best probe over the spots: the rarest byte, paired with the one that
// makes the pair least likely to pass by chance (two bytes of one character
// go together, so such a pair counts as little better than the rarer one).
// The rarest is in every best pair, so the search is linear.
bool BestProbe(const std::vector<Spot>& spots, Probe& probe, double& rate)
{
    if (spots.empty()) return false;
    const auto rarest = std::min_element(spots.begin(), spots.end(),
                                         [](const Spot& x, const Spot& y) { return x.rate < y.rate; });
    const auto pairRate = [&](const Spot& other) {
        return other.element == rarest->element ? 0.9 * std::min(rarest->rate, other.rate) : rarest->rate * other.rate;
    };
    const Spot* partner = &*rarest;
    rate = rarest->rate;
    for (const Spot& spot : spots)
        if (&spot != &*rarest && pairRate(spot) < rate) {
            rate = pairRate(spot);
            partner = &spot;
        }
    probe.off[0] = rarest->off;
    probe.set[0] = rarest->set;
    probe.off[1] = partner->off;
    probe.set[1] = partner->set;
    return rate <= 1;
}

// The probes for one alternative: for the k that costs least, a probe for
// each shape of the lengths of elements [0, k). More elements give more bytes
// to choose from, so only the last k before each element of more than one
// length (where the shapes multiply) and the last element are weighed.
bool PlanProbes(const std::vector<Element>& elements, const Counts& counts, double total, std::vector<Probe>& out)
{
    // Each candidate costs a comparison, each probe a pass of the vector scan.
    constexpr double kCandidateCost = 250, kProbeCost = 1;
    std::vector<std::vector<std::size_t>> lengthsOf;
    std::vector<std::size_t> ks;
    for (const Element& e : elements) {
        std::vector<std::size_t> lengths;
        for (const std::string& v : e.variants) lengths.push_back(v.size());
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        if (lengths.size() > 1) ks.push_back(lengthsOf.size());
        lengthsOf.push_back(lengths);
    }
    ks.push_back(elements.size() - 1);
    double bestCost = std::numeric_limits<double>::max();
    for (const std::size_t k : ks) {
        std::size_t shapes = 1;
        for (std::size_t i = 0; i < k && shapes <= kMaxShapes; ++i) shapes *= lengthsOf[i].size();
        if (shapes > kMaxShapes) break;
        std::vector<Probe> probes;
        double cost = 0;
        std::vector<std::size_t> choice(k, 0), lengths(k);
        bool ok = true;
        for (std::size_t s = 0; s < shapes && ok; ++s) {
            for (std::size_t i = 0; i < k; ++i) lengths[i] = lengthsOf[i][choice[i]];
            Probe probe;
            double rate = 0;
            ok = BestProbe(SpotsOf(elements, lengths, k, counts, total), probe, rate);
            probes.push_back(probe);
            cost += rate * kCandidateCost + kProbeCost;
            for (std::size_t i = 0; i < k; ++i) {
                if (lengthsOf[i].size() == 1) continue;
                if (++choice[i] < lengthsOf[i].size()) break;
                choice[i] = 0;
            }
        }
        if (ok && cost < bestCost) {
            bestCost = cost;
            out = std::move(probes);
        }
    }
    return bestCost < std::numeric_limits<double>::max();
}

class LiteralMatcher final : public Matcher {
public:
    LiteralMatcher(std::string_view pattern, const SearchOptions& options)
        : wholeWords_(options.wholeWords == WholeWords::Yes)
    {
        const TextCodec utf8(TextEncoding::Utf8);
        std::vector<Item> typed;
        std::unordered_map<char32_t, std::vector<char32_t>> variants; // a long pattern repeats its letters
        bool valid = true;
        std::size_t i = 0;
        utf8.ForEachUnit(pattern, true, [&](const TextUnit& unit) {
            const std::size_t at = i;
            i += unit.length;
            if (unit.invalid) {
                valid = false;
                return false;
            }
            if (unit.ch == '\n' && at > 0 && pattern[at - 1] == '\r') return true;
            if (unit.ch == '\r' || unit.ch == '\n') {
                typed.push_back({true, {}});
                return true;
            }
            if (options.matchCase == MatchCase::Yes) {
                typed.push_back({false, {unit.ch}});
            } else {
                auto [known, added] = variants.try_emplace(unit.ch);
                if (added) known->second = CaseVariants(unit.ch);
                typed.push_back({false, known->second});
            }
            return true;
        });
        if (!valid || typed.empty()) return;
        alts_.push_back({FoundAs::Typed, typed});
        if (options.otherLayout == OtherLayout::No) return;
        std::vector<Item> other = typed;
        std::unordered_map<char32_t, char32_t> keys;
        bool differs = false;
        for (Item& item : other) {
            std::vector<char32_t> moved;
            for (char32_t c : item.chars) {
                auto [known, added] = keys.try_emplace(c);
                if (added) known->second = OtherLayoutOf(c);
                if (const char32_t o = known->second; o != c && std::find(moved.begin(), moved.end(), o) == moved.end())
                    moved.push_back(o);
            }
            if (!moved.empty()) {
                item.chars = std::move(moved);
                differs = true;
            }
        }
        if (differs) alts_.push_back({FoundAs::OtherLayout, std::move(other)});
    }

    bool Usable() const override { return !alts_.empty(); }
    bool OtherLayoutApplied() const override { return alts_.size() > 1; }

    std::size_t Lookback(const SearchText&, std::size_t from) const override
    {
        std::size_t longest = 0;
        for (const auto& alt : alts_) longest = std::max(longest, alt.items.size());
        return std::min(from, 4 * longest);
    }

    bool Scan(const SearchText& text, std::size_t from, std::size_t to, const MatchSink& sink,
              const Progress* progress) const override;

private:
    struct ItemsAs {
        FoundAs as;
        std::vector<Item> items;
    };

    Plan MakePlan(const SearchText& text, std::size_t from) const;
    std::size_t MatchAt(const Alternative& alt, const View& view, std::size_t m, const SearchText& text) const;

    bool wholeWords_;
    std::vector<ItemsAs> alts_;
};

Plan LiteralMatcher::MakePlan(const SearchText& text, std::size_t from) const
{
    Plan plan;
    const TextCodec codec(text.Storage());
    for (const ItemsAs& itemsAs : alts_) {
        Alternative alt{itemsAs.as, {}};
        bool possible = true;
        for (const Item& item : itemsAs.items) {
            Element e;
            e.lineBreak = item.lineBreak;
            if (item.lineBreak) {
                e.variants = {"\r\n", "\r", "\n"};
            } else {
                for (char32_t c : item.chars) {
                    char bytes[4];
                    if (const std::size_t n = codec.Encode(c, bytes)) {
                        std::string v(bytes, n);
                        if (std::find(e.variants.begin(), e.variants.end(), v) == e.variants.end())
                            e.variants.push_back(std::move(v));
                    }
                }
            }
            if (e.variants.empty()) possible = false;
            alt.elements.push_back(std::move(e));
        }
        if (possible) plan.alts.push_back(std::move(alt));
    }
    if (plan.alts.empty()) return plan;

    // What the text is made of, where the search starts.
    Counts counts{};
    double total = 0;
    constexpr std::size_t kSample = 64 * 1024;
    const std::size_t sampleAt = std::min(from, text.Size() - std::min(text.Size(), kSample));
    text.ForEachSpan(sampleAt, kSample, [&](std::string_view span) {
        for (unsigned char b : span) ++counts[b];
        total += static_cast<double>(span.size());
    });

    for (const Alternative& alt : plan.alts) {
        std::size_t longest = 0;
        for (const Element& e : alt.elements) {
            std::size_t most = 0;
            for (const std::string& v : e.variants) most = std::max(most, v.size());
            longest += most;
        }
        plan.maxLength = std::max(plan.maxLength, longest);
        std::vector<Probe> probes;
        if (!PlanProbes(alt.elements, counts, total, probes)) plan.everyPosition = true;
        plan.probes.insert(plan.probes.end(), probes.begin(), probes.end());
    }
    if (plan.probes.size() > kMaxProbes) {
        // Too many shapes between the alternatives: the first element's first byte alone.
        plan.probes.clear();
        for (const Alternative& alt : plan.alts) {
            Probe probe;
            for (const std::string& v : alt.elements[0].variants)
                if (!probe.set[0].Add(static_cast<unsigned char>(v[0]))) plan.everyPosition = true;
            probe.set[1] = probe.set[0];
            plan.probes.push_back(probe);
        }
    }
    for (const Probe& p : plan.probes) plan.maxOffset = std::max({plan.maxOffset, p.off[0], p.off[1]});
    return plan;
}

std::size_t LiteralMatcher::MatchAt(const Alternative& alt, const View& view, std::size_t m,
                                    const SearchText& text) const
{
    const auto* d = reinterpret_cast<const unsigned char*>(view.data) - view.start; // indexed by text positions
    const std::size_t end = view.End();
    std::size_t p = m;
    for (std::size_t k = 0; k < alt.elements.size(); ++k) {
        const Element& e = alt.elements[k];
        if (p >= end) return kNone;
        if (e.lineBreak) {
            if (d[p] == '\r') {
                p += p + 1 < end && d[p + 1] == '\n' ? 2 : 1;
            } else if (d[p] == '\n') {
                // Never the LF of a CR LF alone.
                if (k == 0 && p > 0 && (p > view.start ? d[p - 1] : text.At(p - 1)) == '\r') return kNone;
                ++p;
            } else {
                return kNone;
            }
            continue;
        }
        bool found = false;
        for (const std::string& v : e.variants)
            if (v.size() <= end - p && std::memcmp(d + p, v.data(), v.size()) == 0) {
                p += v.size();
                found = true;
                break;
            }
        if (!found) return kNone;
    }
    return p;
}

bool LiteralMatcher::Scan(const SearchText& text, std::size_t from, std::size_t to, const MatchSink& sink,
                          const Progress* progress) const
{
    to = std::min(to, text.Size());
    if (from >= to || alts_.empty()) return true;
    const Plan plan = MakePlan(text, from);
    if (plan.alts.empty()) return true;
    std::size_t next = from; // no match starts before the end of the one before
    std::string scratch;
    constexpr std::size_t kCap = 1024;
    std::uint32_t candidates[kCap];
    // A first small step answers a search near its start quickly; the later
    // ones are long enough that the per-step costs vanish.
    std::size_t step = 64 * 1024;
    constexpr std::size_t kMaxStep = 1024 * 1024;
    for (std::size_t q = from; q < to;) {
        const std::size_t stepEnd = to - q > step ? q + step : to;
        const bool going = ForEachView(
            text, q, stepEnd, plan.maxLength - 1,
            [&](const View& view) {
                const auto* data = reinterpret_cast<const unsigned char*>(view.data);
                const std::size_t hi = view.hi - view.start;
                std::size_t i = std::max(view.lo, next) - view.start;
                while (i < hi) {
                    std::size_t resume = i;
                    const std::size_t n = Candidates(plan, data, view.length, i, hi, candidates, kCap, &resume);
                    for (std::size_t c = 0; c < n; ++c) {
                        const std::size_t m = view.start + candidates[c];
                        if (m < next) continue;
                        for (const Alternative& alt : plan.alts) {
                            const std::size_t e = MatchAt(alt, view, m, text);
                            if (e == kNone) continue;
                            if (wholeWords_ && !(IsWordEdge(text, m, &view) && IsWordEdge(text, e, &view))) continue;
                            if (!sink(Match{m, e, alt.as}, nullptr)) return false;
                            next = e;
                            break;
                        }
                    }
                    i = std::max(resume, next > view.start ? next - view.start : 0);
                }
                return true;
            },
            scratch);
        if (!going) return false;
        q = stepEnd;
        if (progress && !progress->At(q)) return false;
        step = std::min(2 * step, kMaxStep);
    }
    return true;
}

} // namespace

std::unique_ptr<Matcher> MakeLiteralMatcher(std::string_view pattern, const SearchOptions& options)
{
    return std::make_unique<LiteralMatcher>(pattern, options);
}

} // namespace search_detail
