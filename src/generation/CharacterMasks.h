#pragma once
#include <QtGlobal>
#include <vector>

// The kinds of the characters of a text that stays in place, a bit per
// character, in windows of 64 characters counted from an origin: white space,
// ASCII word characters (letters, digits, underscore), sentence marks (".",
// "!", "?") and characters beyond ASCII. Of a character beyond ASCII only its
// non_ascii bit means anything. Windows are worked out when first needed, so
// that a text read in a few places costs only those.
class CharacterMasks {
  public:
    struct Window {
        quint64 space = 0;
        quint64 word = 0;
        quint64 mark = 0;
        quint64 non_ascii = 0;
    };
    using Mask = quint64 Window::*;

    // How the kinds are worked out: by the widest vector unit this processor
    // has, or character by character.
    enum class Method { Plain, Sse2, Avx2 };
    static Method best_method();
    static bool is_available(Method method);

    // The kinds of the 64 characters from `at` on, all of which may be read.
    static Window window_at(const char16_t* at, Method method = best_method());
    // The sentence marks alone among the 64 characters from `at` on.
    static quint64 marks_at(const char16_t* at);

    // Starts afresh on the characters from `origin` on, `readable` of which
    // may be read; positions are counted from `origin`.
    void reset(const char16_t* origin, qsizetype readable);
    const char16_t* origin() const { return _origin; }
    qsizetype readable() const { return _readable; }
    // How many characters from the origin on have their kinds worked out.
    qsizetype covered() const { return static_cast<qsizetype>(_windows.size()) * 64; }
    // Works out the kinds of the characters before `end` (at most readable()).
    void cover(qsizetype end);

    const Window& window(qsizetype index) const { return _windows[static_cast<size_t>(index)]; }

    // How many bits are set, without a call into the compiler's library
    // where the processor's own count cannot be assumed.
    static int count_bits(quint64 bits) {
        bits -= (bits >> 1) & 0x5555555555555555ULL;
        bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
        bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
        return static_cast<int>((bits * 0x0101010101010101ULL) >> 56);
    }

    // Over the characters from `from` up to `to` (both covered):
    // the first position with `mask` set, `to` when none is;
    qsizetype first_set(Mask mask, qsizetype from, qsizetype to) const;
    // the first position with `mask` clear, `to` when none is.
    qsizetype first_clear(Mask mask, qsizetype from, qsizetype to) const;

  private:
    // How many characters are worked out past what is asked for.
    static constexpr qsizetype AHEAD = 1024;

    static qsizetype covered_before(size_t window) { return static_cast<qsizetype>(window) * 64; }
    // The windows of the `count` times 64 characters from `at` on.
    static void compute(const char16_t* at, qsizetype count, Window* out);
    // The first position from `from` up to `to` whose bit of `mask`, xored
    // with `flip`'s, is set; `to` when none is.
    qsizetype first_of(Mask mask, quint64 flip, qsizetype from, qsizetype to) const;

    const char16_t* _origin = nullptr;
    qsizetype _readable = 0;
    std::vector<Window> _windows;
};
