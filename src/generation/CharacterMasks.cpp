#include "generation/CharacterMasks.h"

#include <QtAlgorithms>
#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUILLORY_HAS_AVX2_PATH 1
#endif

namespace {
#ifdef __SSE2__
// Whether each byte lies between `lowest` and `highest`: the bytes of
// characters from 0x80 on are negative and never do.
__m128i between(__m128i bytes, char lowest, char highest) {
    return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(lowest - 1))),
                         _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(highest + 1))));
}

quint64 bits_of(__m128i lanes) {
    return static_cast<quint32>(_mm_movemask_epi8(lanes));
}

// The kinds of the 16 characters from `at` on, in the low bits of `window`
// shifted by `shift`.
void add_sixteen(const char16_t* at, int shift, CharacterMasks::Window& window) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
    // What is left of a character past its seven low bits: zero for ASCII.
    const __m128i beyond = _mm_packus_epi16(_mm_srli_epi16(first, 7), _mm_srli_epi16(second, 7));
    const quint64 non_ascii = ~bits_of(_mm_cmpeq_epi8(beyond, _mm_setzero_si128())) & 0xFFFFU;
    // Only the bytes of ASCII characters mean anything.
    const __m128i bytes = _mm_packus_epi16(first, second);
    const quint64 space = bits_of(_mm_or_si128(between(bytes, 0x09, 0x0D), between(bytes, 0x1C, 0x20)));
    const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    const quint64 word =
        bits_of(_mm_or_si128(_mm_or_si128(between(folded, 'a', 'z'), between(bytes, '0', '9')),
                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'))));
    const quint64 mark = bits_of(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('!'))),
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('?'))));
    window.space |= space << shift;
    window.word |= word << shift;
    window.mark |= mark << shift;
    window.non_ascii |= non_ascii << shift;
}
#endif

#ifdef QUILLORY_HAS_AVX2_PATH
__attribute__((target("avx2"))) __m256i between(__m256i bytes, char lowest, char highest) {
    return _mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(static_cast<char>(lowest - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(highest + 1)), bytes));
}

__attribute__((target("avx2"))) quint64 bits_of(__m256i lanes) {
    return static_cast<quint32>(_mm256_movemask_epi8(lanes));
}

// Packing works within each half of the register: the quarters are put back
// in the order of the characters.
__attribute__((target("avx2"))) __m256i packed(__m256i low, __m256i high) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
}

// The same as add_sixteen for 32 characters at a time.
__attribute__((target("avx2"))) void add_thirty_two(const char16_t* at, int shift,
                                                    CharacterMasks::Window& window) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
    const __m256i beyond = packed(_mm256_srli_epi16(first, 7), _mm256_srli_epi16(second, 7));
    const quint64 non_ascii = ~bits_of(_mm256_cmpeq_epi8(beyond, _mm256_setzero_si256())) & 0xFFFFFFFFU;
    const __m256i bytes = packed(first, second);
    const quint64 space = bits_of(_mm256_or_si256(between(bytes, 0x09, 0x0D), between(bytes, 0x1C, 0x20)));
    const __m256i folded = _mm256_or_si256(bytes, _mm256_set1_epi8(0x20));
    const quint64 word =
        bits_of(_mm256_or_si256(_mm256_or_si256(between(folded, 'a', 'z'), between(bytes, '0', '9')),
                                _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('_'))));
    const quint64 mark =
        bits_of(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.')),
                                                _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('!'))),
                                _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('?'))));
    window.space |= space << shift;
    window.word |= word << shift;
    window.mark |= mark << shift;
    window.non_ascii |= non_ascii << shift;
}

__attribute__((target("avx2"))) CharacterMasks::Window avx2_window(const char16_t* at) {
    CharacterMasks::Window window;
    add_thirty_two(at, 0, window);
    add_thirty_two(at + 32, 32, window);
    return window;
}

__attribute__((target("avx2"))) void avx2_windows(const char16_t* at, qsizetype count,
                                                  CharacterMasks::Window* out) {
    for (qsizetype i = 0; i < count; ++i)
        out[i] = avx2_window(at + 64 * i);
}

__attribute__((target("avx2"))) quint64 avx2_marks(const char16_t* at) {
    quint64 marks = 0;
    for (int half = 0; half < 2; ++half) {
        const __m256i bytes =
            packed(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * half)),
                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * half + 16)));
        marks |= bits_of(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.')),
                                                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('!'))),
                                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('?'))))
                 << (32 * half);
    }
    return marks;
}
#endif

void add_one(char16_t unit, int at, CharacterMasks::Window& window) {
    const quint64 bit = 1ULL << at;
    if (unit >= 0x80) {
        window.non_ascii |= bit;
        return;
    }
    const auto folded = static_cast<char16_t>(unit | 0x20);
    if ((unit >= 0x09 && unit <= 0x0D) || (unit >= 0x1C && unit <= 0x20))
        window.space |= bit;
    else if ((folded >= 'a' && folded <= 'z') || (unit >= '0' && unit <= '9') || unit == '_')
        window.word |= bit;
    else if (unit == '.' || unit == '!' || unit == '?')
        window.mark |= bit;
}

// `bits` without those below `from` nor those from `to` on (0 < to <= 64).
quint64 clipped(quint64 bits, int from, int to) {
    bits &= ~0ULL << from;
    return to < 64 ? bits & ((1ULL << to) - 1) : bits;
}
} // namespace

bool CharacterMasks::is_available(Method method) {
    switch (method) {
    case Method::Plain:
        return true;
    case Method::Sse2:
#ifdef __SSE2__
        return true;
#else
        return false;
#endif
    case Method::Avx2:
#ifdef QUILLORY_HAS_AVX2_PATH
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

CharacterMasks::Method CharacterMasks::best_method() {
    static const Method best = is_available(Method::Avx2)   ? Method::Avx2
                               : is_available(Method::Sse2) ? Method::Sse2
                                                            : Method::Plain;
    return best;
}

CharacterMasks::Window CharacterMasks::window_at(const char16_t* at, Method method) {
#ifdef QUILLORY_HAS_AVX2_PATH
    if (method == Method::Avx2)
        return avx2_window(at);
#endif
    Window window;
#ifdef __SSE2__
    if (method == Method::Sse2) {
        for (int quarter = 0; quarter < 4; ++quarter)
            add_sixteen(at + 16 * quarter, 16 * quarter, window);
        return window;
    }
#endif
    for (int i = 0; i < 64; ++i)
        add_one(at[i], i, window);
    return window;
}

quint64 CharacterMasks::marks_at(const char16_t* at) {
#ifdef QUILLORY_HAS_AVX2_PATH
    if (best_method() == Method::Avx2)
        return avx2_marks(at);
#endif
    return window_at(at).mark;
}

void CharacterMasks::compute(const char16_t* at, qsizetype count, Window* out) {
    const Method method = best_method();
#ifdef QUILLORY_HAS_AVX2_PATH
    if (method == Method::Avx2) {
        avx2_windows(at, count, out);
        return;
    }
#endif
    for (qsizetype i = 0; i < count; ++i)
        out[i] = window_at(at + 64 * i, method);
}

void CharacterMasks::reset(const char16_t* origin, qsizetype readable) {
    _origin = origin;
    _readable = readable;
    _windows.clear();
}

void CharacterMasks::cover(qsizetype end) {
    if (covered() >= end)
        return;
    // Most often the whole text, once: the windows of what reaches the end
    // of the readable characters.
    _windows.reserve(static_cast<size_t>(std::max(end, _readable) + 63) / 64);
    // A little ahead of need, for the next pieces of a text read in order.
    const size_t first = _windows.size();
    const auto whole =
        static_cast<size_t>(std::min((std::max(end, covered() + AHEAD) + 63) / 64, _readable / 64));
    if (whole > first) {
        _windows.resize(whole);
        compute(_origin + covered_before(first), static_cast<qsizetype>(whole - first),
                _windows.data() + first);
    }
    if (covered() >= end)
        return;
    // The last window: what lies past the readable characters reads as
    // characters of no kind.
    const qsizetype start = covered();
    Q_ASSERT(_readable - start < 64);
    char16_t tail[64] = {};
    std::memcpy(tail, _origin + start, static_cast<size_t>(_readable - start) * sizeof(char16_t));
    _windows.push_back(window_at(tail));
}

qsizetype CharacterMasks::first_set(Mask mask, qsizetype from, qsizetype to) const {
    return first_of(mask, 0, from, to);
}

qsizetype CharacterMasks::first_clear(Mask mask, qsizetype from, qsizetype to) const {
    return first_of(mask, ~0ULL, from, to);
}

qsizetype CharacterMasks::first_of(Mask mask, quint64 flip, qsizetype from, qsizetype to) const {
    while (from < to) {
        const qsizetype index = from >> 6;
        const qsizetype limit = std::min(to, (index + 1) << 6);
        const quint64 bits = clipped((window(index).*mask) ^ flip, static_cast<int>(from & 63),
                                     static_cast<int>(limit - (index << 6)));
        if (bits != 0)
            return (index << 6) + qCountTrailingZeroBits(bits);
        from = limit;
    }
    return to;
}
