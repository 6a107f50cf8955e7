#include "engine/access/record_text.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(VESTREL_WORD_TEXT)
#include <emmintrin.h>
#endif

namespace vestrel {
namespace {

// ---- byte classes, sixteen bytes at a time ----

// Up to 16 bytes of a field text, blanks after its width, as two words
// (byte i of the text in byte i % 8 of word i / 8, a point in it replaced
// by the separator asked for), and one bit a byte (bit i for byte i) for
// each class of the text as read. The words stay in registers: the text is
// taken apart and put together again without a store that a load of another
// size would have to wait for.
struct Text16 {
  uint64_t word[2];
  uint32_t blank;  // ' '
  uint32_t digit;  // '0' to '9'
  uint32_t zero;   // '0'
  uint32_t point;  // '.'
  uint32_t minus;  // '-'
  uint32_t plus;   // '+'
  uint32_t odd;    // 0, or above 0x7F
};

#if defined(__SSE2__) && !defined(VESTREL_WORD_TEXT)

// 16 bytes kept, then 16 replaced: a load at kLanes + 16 - width keeps the
// first `width` bytes.
constexpr uint8_t kLanes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

uint32_t Bits(__m128i bytes) { return static_cast<uint32_t>(_mm_movemask_epi8(bytes)); }

// `width` 1 to 16.
inline void Classify(const uint8_t* bytes, size_t width, size_t room, char separator, Text16* t) {
  const __m128i blanks = _mm_set1_epi8(' ');
  __m128i v;
  if (room >= 16) {
    const __m128i read = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + 16 - width));
    v = _mm_or_si128(_mm_and_si128(keep, read), _mm_andnot_si128(keep, blanks));
  } else {
    uint8_t padded[16];
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, bytes, width);
    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded));
  }
  const __m128i point = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
  const __m128i shown =
      _mm_or_si128(_mm_and_si128(point, _mm_set1_epi8(separator)), _mm_andnot_si128(point, v));
  t->word[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(shown));
  t->word[1] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(shown, shown)));
  t->blank = Bits(_mm_cmpeq_epi8(v, blanks));
  t->zero = Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('0')));
  t->point = Bits(point);
  t->minus = Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
  t->plus = Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')));
  // A digit less '0' is at most 9, unsigned.
  const __m128i value = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  t->digit = Bits(_mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value));
  t->odd = Bits(v) | Bits(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
}

#else

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
constexpr uint64_t kBlankBytes = 0x2020202020202020ULL;

// The high bit of every byte of `word` that is 0 (no false ones: the low
// seven bits are added without a carry out of the byte).
uint64_t ZeroBytes(uint64_t word) {
  constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((word & kLow) + kLow) | word) & kHighBits;
}

uint64_t BytesEqual(uint64_t word, uint8_t c) { return ZeroBytes(word ^ (kOnes * c)); }

// The high bit of every digit byte ('0' to '9').
uint64_t DigitBytes(uint64_t word) {
  const uint64_t high3 = BytesEqual(word & 0xF0F0F0F0F0F0F0F0ULL, 0x30);
  const uint64_t lowAbove9 =
      ((word & 0x0F0F0F0F0F0F0F0FULL) + 0x0606060606060606ULL) & (kOnes << 4);
  return high3 & ~(lowAbove9 << 3);
}

// The bytes' high bits gathered into bits 0 to 7 (byte i to bit i).
uint32_t Gather(uint64_t highBits) {
  return static_cast<uint32_t>((highBits * 0x0002040810204081ULL) >> 56);
}

// `width` 1 to 16; nothing past it is read.
inline void Classify(const uint8_t* bytes, size_t width, size_t, char separator, Text16* t) {
  uint8_t padded[16];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, bytes, width);
  uint64_t* word = t->word;
  std::memcpy(word, padded, sizeof padded);
  if constexpr (std::endian::native == std::endian::big) {
    word[0] = __builtin_bswap64(word[0]);
    word[1] = __builtin_bswap64(word[1]);
  }
  auto mask = [&](auto classify) {
    return Gather(classify(word[0])) | Gather(classify(word[1])) << 8;
  };
  t->blank = mask([](uint64_t w) { return BytesEqual(w, ' '); });
  t->zero = mask([](uint64_t w) { return BytesEqual(w, '0'); });
  t->point = mask([](uint64_t w) { return BytesEqual(w, '.'); });
  t->minus = mask([](uint64_t w) { return BytesEqual(w, '-'); });
  t->plus = mask([](uint64_t w) { return BytesEqual(w, '+'); });
  t->digit = mask(DigitBytes);
  t->odd = mask([](uint64_t w) { return (w & kHighBits) | ZeroBytes(w); });
  for (int i = 0; i < 2; ++i) {
    uint64_t& w = word[i];
    const uint64_t points = (BytesEqual(w, '.') >> 7) * 0xFF;
    w = (w & ~points) | (kOnes * static_cast<uint8_t>(separator) & points);
  }
}

#endif

// 16 bytes in two words, byte i in bits 8 (i % 8) to 8 (i % 8) + 7 of word
// i / 8. The moves below compile to shifts and conditional moves.
struct Bytes16 {
  uint64_t low, high;
};

// The text's bytes from `start` (0 to 15) on, moved to the start.
Bytes16 ShiftedDown(const Text16& t, int start) {
  const unsigned shift = 8u * static_cast<unsigned>(start) % 64u;
  const uint64_t low = t.word[0], high = t.word[1];
  // high << 64 - shift is no shift at all for shift 0: masked instead.
  const uint64_t carried = shift == 0 ? 0 : high << (64u - shift);
  if (start >= 8) return {high >> shift, 0};
  return {low >> shift | carried, high >> shift};
}

// The bytes moved up by `count` (0 to 2), zero bytes below.
Bytes16 ShiftedUp(Bytes16 b, int count) {
  const unsigned shift = 8u * static_cast<unsigned>(count);
  const uint64_t carried = shift == 0 ? 0 : b.low >> (64u - shift);
  return {b.low << shift, b.high << shift | carried};
}

// The 16 bytes written to `out` in one store, so that a copy of any part of
// them that follows is handed on from that store.
void Store16(char* out, Bytes16 b) {
#if defined(__SSE2__) && !defined(VESTREL_WORD_TEXT)
  const __m128i v = _mm_set_epi64x(static_cast<int64_t>(b.high), static_cast<int64_t>(b.low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
#else
  uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(b.low >> (8 * i));
    bytes[8 + i] = static_cast<uint8_t>(b.high >> (8 * i));
  }
  std::memcpy(out, bytes, 16);
#endif
}

}  // namespace

bool PlainCharsLength(const uint8_t* bytes, size_t width, size_t room, size_t* length) {
  size_t end = 0;
  uint32_t odd = 0;
  for (size_t i = 0; i < width; i += 16) {
    Text16 t;
    Classify(bytes + i, std::min<size_t>(16, width - i), room - i, '.', &t);
    // The blanks after the width count as blanks.
    const uint32_t filled = ~t.blank & 0xFFFF;
    const size_t through = i + 32 - static_cast<size_t>(std::countl_zero(filled));
    end = filled != 0 ? through : end;
    odd |= t.odd;
  }
  *length = end;
  return odd == 0;
}

bool NumberText(const uint8_t* bytes, size_t width, size_t room, bool whole, int maxDigits,
                char separator, char* out, size_t* length) {
  if (width == 0 || width > 16) return false;
  Text16 t;
  Classify(bytes, width, room, separator, &t);

  // The text between its leading and trailing blanks: a sign at its start,
  // then digits and at most one point. A 0 byte is no part of it.
  const uint32_t body = ~t.blank & ((1u << width) - 1);
  if (body == 0) {  // blank: 0
    out[0] = '0';
    *length = 1;
    return true;
  }
  const int first = std::countr_zero(body);
  const int last = 31 - std::countl_zero(body);
  const uint32_t span = ((2u << last) - 1) & ~((1u << first) - 1);
  const uint32_t firstBit = 1u << first;
  const bool negative = (t.minus & firstBit) != 0;
  const uint32_t signAt = (t.minus | t.plus) & firstBit;
  if ((span & ~(t.digit | t.point | signAt)) != 0) return false;
  const uint32_t points = t.point & span;
  if ((points & (points - 1)) != 0 || (whole && points != 0)) return false;
  const uint32_t digits = t.digit & span;
  if (digits == 0) return false;
  const uint32_t nonzero = digits & ~t.zero;
  if (nonzero == 0) {
    if (negative && !whole) return false;
    out[0] = '0';
    *length = 1;
    return true;
  }
  // Shown: from the first nonzero digit (from the point below 1) to the
  // last nonzero digit after the point, or else to the last digit before it.
  // Between the first nonzero digit and the end every byte is a digit but
  // the point.
  const int pointAt = points != 0 ? std::countr_zero(points) : last + 1;
  const int firstNonzero = std::countr_zero(nonzero);
  const int lastNonzero = 31 - std::countl_zero(nonzero);
  const int end = lastNonzero > pointAt ? lastNonzero : pointAt - 1;
  const int start = firstNonzero < pointAt ? firstNonzero : pointAt;
  const int shownDigits = end - firstNonzero + 1 - (firstNonzero < pointAt && pointAt < end);
  if (shownDigits > maxDigits) return false;
  if (firstNonzero > pointAt + 4) return false;  // below 1e-4
  // The shown bytes (the point already the separator) moved down to the
  // start, after the sign and the 0 before a point that begin them.
  const bool zeroFirst = start == pointAt;
  const int prefix = negative + zeroFirst;
  const int shown = end - start + 1;
  if (prefix + shown > 16) return false;  // more than a 16-byte store
  uint64_t before = zeroFirst ? '0' : 0;
  if (negative) before = before << 8 | '-';
  Bytes16 text = ShiftedUp(ShiftedDown(t, start), prefix);
  text.low |= before;
  Store16(out, text);
  *length = static_cast<size_t>(prefix + shown);
  return true;
}

bool EightDigitDate(const uint8_t* bytes, int32_t* year, int32_t* month, int32_t* day) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kZeros = 0x3030303030303030ULL;
  if ((word & kHigh) != kZeros || ((word + 0x0606060606060606ULL) & kHigh) != kZeros) return false;
  uint8_t d[8];
  const uint64_t digits = word - kZeros;
  std::memcpy(d, &digits, 8);
  *year = ((d[0] * 10 + d[1]) * 10 + d[2]) * 10 + d[3];
  *month = d[4] * 10 + d[5];
  *day = d[6] * 10 + d[7];
  return true;
}

}  // namespace vestrel
