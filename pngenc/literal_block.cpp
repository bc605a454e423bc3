#include "pngenc/literal_block.h"

#include <immintrin.h>
#include <string.h>

#include <algorithm>

#include "cpu/cpu_features.h"
#include "pngenc/literal_counts.h"
#include "pngenc/parameters.h"
#include "pngenc/vbmi_lookup.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bit writer stores its 64 bits as they lie in memory");

namespace pngenc {

namespace {

const unsigned kEndOfBlock = 256;
const unsigned kMaxLengthBits = 7;  // deflate's limit for the code-length code
const unsigned kLengthSymbols = 19;
// The order in which deflate sends the code-length code's lengths.
const unsigned char kLengthOrder[kLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// The block's code lengths: the literals and the end of the block, then two
// distance codes of one bit, which no symbol uses (one complete code keeps
// every inflater happy).
const unsigned kDistanceCodes = 2;
const unsigned kSentLengths = kLiteralSymbols + kDistanceCodes;

// Optimal code lengths of at most `limit` bits (limit <= kMaxLiteralBits)
// for `n` symbols that occur `counts` times, 0 for those that never occur:
// package-merge. Level by level, the cheapest pairs of the previous level
// ("packages") are merged with the symbols by weight; the 2 * used - 2
// cheapest items of the last level are chosen, and each symbol's length is
// the number of levels at which it lies within the chosen part.
void FitLengths(const uint32_t* counts, unsigned n, unsigned limit, unsigned char* lengths) {
  unsigned order[kLiteralSymbols];
  unsigned used = 0;
  for (unsigned s = 0; s < n; ++s) {
    if (counts[s] > 0) order[used++] = s;
  }
  memset(lengths, 0, n);
  if (used == 0) return;
  if (used == 1) {
    lengths[order[0]] = 1;
    return;
  }
  std::sort(order, order + used, [counts](unsigned a, unsigned b) { return counts[a] < counts[b]; });
  const unsigned kMaxItems = 2 * kLiteralSymbols;
  uint64_t items[kMaxItems], merged[kMaxItems];
  // is_symbol[level][i]: whether item i of that level is a symbol, not a package.
  bool is_symbol[kMaxLiteralBits][kMaxItems];
  unsigned sizes[kMaxLiteralBits];
  unsigned count = used;
  for (unsigned i = 0; i < used; ++i) {
    items[i] = counts[order[i]];
    is_symbol[0][i] = true;
  }
  sizes[0] = used;
  for (unsigned level = 1; level < limit; ++level) {
    unsigned packages = count / 2, next_symbol = 0, next_package = 0, size = 0;
    while (next_symbol < used || next_package < packages) {
      uint64_t package = next_package < packages ? items[2 * next_package] + items[2 * next_package + 1] : 0;
      bool symbol = next_package == packages || (next_symbol < used && counts[order[next_symbol]] <= package);
      is_symbol[level][size] = symbol;
      merged[size++] = symbol ? counts[order[next_symbol++]] : (++next_package, package);
    }
    memcpy(items, merged, size * sizeof *items);
    count = sizes[level] = size;
  }
  // The chosen prefix of each level, from the last: its symbols are the
  // cheapest ones, and its packages choose twice as many items a level down.
  unsigned chosen = 2 * used - 2;
  for (unsigned level = limit; level-- > 0;) {
    unsigned symbols = 0;
    for (unsigned i = 0; i < chosen && i < sizes[level]; ++i) symbols += is_symbol[level][i];
    for (unsigned i = 0; i < symbols; ++i) ++lengths[order[i]];
    chosen = 2 * (chosen - symbols);
  }
}

// Deflate's canonical codes for `lengths`, bit-reversed, with their lengths
// above the low 16 bits.
void AssignCodes(const unsigned char* lengths, unsigned n, uint32_t* entries) {
  unsigned per_length[16] = {};
  for (unsigned s = 0; s < n; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  uint32_t next[16] = {};
  for (unsigned bits = 1, code = 0; bits < 16; ++bits) {
    code = (code + per_length[bits - 1]) << 1;
    next[bits] = code;
  }
  for (unsigned s = 0; s < n; ++s) {
    unsigned bits = lengths[s];
    uint32_t code = bits > 0 ? next[bits]++ : 0, reversed = 0;
    for (unsigned k = 0; k < bits; ++k) reversed |= ((code >> k) & 1) << (bits - 1 - k);
    entries[s] = reversed | (uint32_t)bits << 16;
  }
}

// The code lengths the block header sends, in order.
void SentLengths(const LiteralCode* code, unsigned char sent[kSentLengths]) {
  memcpy(sent, code->lengths, kLiteralSymbols);
  memset(sent + kLiteralSymbols, 1, kDistanceCodes);
}

// The code-length code of the header: the code for the lengths it sends, and
// how many of its own lengths it sends (at least 4).
struct LengthCode {
  uint32_t entries[kLengthSymbols];
  unsigned char lengths[kLengthSymbols];
  unsigned sent;
};

void FitLengthCode(const unsigned char sent[kSentLengths], LengthCode* code) {
  uint32_t counts[kLengthSymbols] = {};
  for (unsigned i = 0; i < kSentLengths; ++i) ++counts[sent[i]];
  FitLengths(counts, kLengthSymbols, kMaxLengthBits, code->lengths);
  AssignCodes(code->lengths, kLengthSymbols, code->entries);
  code->sent = kLengthSymbols;
  while (code->sent > 4 && code->lengths[kLengthOrder[code->sent - 1]] == 0) --code->sent;
}

// Bits after the first block header bit: type, counts, code-length code, lengths.
uint64_t HeaderBits(const LiteralCode* code) {
  unsigned char sent[kSentLengths];
  SentLengths(code, sent);
  LengthCode length_code;
  FitLengthCode(sent, &length_code);
  uint64_t bits = 2 + 5 + 5 + 4 + 3 * length_code.sent;
  for (unsigned char length : sent) bits += length_code.lengths[length];
  return bits;
}

// Deflate's bit order: the first bit is the lowest of the first byte. Bits
// above `count` in `bits` are always zero.
struct BitWriter {
  uint64_t bits;
  unsigned count;  // below 8 after every Flush
  unsigned char* out;
};

inline void Flush(BitWriter* w) {
  memcpy(w->out, &w->bits, 8);
  w->out += w->count >> 3;
  w->bits >>= w->count & ~7u;
  w->count &= 7;
}

inline void Add(BitWriter* w, uint32_t entry) {
  w->bits |= (uint64_t)(entry & 0xFFFF) << w->count;
  w->count += entry >> 16;
}

inline void Put(BitWriter* w, uint32_t value, unsigned bits) {
  Add(w, value | bits << 16);
  Flush(w);
}

// Puts one run of codes, at most 56 bits.
inline void PutRun(BitWriter* w, uint64_t run, uint64_t length) {
  w->bits |= run << w->count;
  w->count += (unsigned)length;
  Flush(w);
}

// Puts `count` runs of codes (each at most 48 bits: four bytes' worth), the
// `i`th of `lengths[i]` bits. Two runs that fit the buffer together go in
// as one: each addition waits on the one before it, so halving them nearly
// doubles the speed.
inline void PutRuns(const uint64_t* runs, const uint64_t* lengths, unsigned count, BitWriter* w) {
  // A flushed buffer holds up to 7 bits; Flush shifts by less than 64 only
  // while the buffer holds at most 63.
  const uint64_t kRoom = 63 - 7;
  unsigned k = 0;
  for (; k + 2 <= count; k += 2) {
    uint64_t both = lengths[k] + lengths[k + 1];
    if (both <= kRoom) {
      PutRun(w, runs[k] | runs[k + 1] << lengths[k], both);
    } else {
      PutRun(w, runs[k], lengths[k]);
      PutRun(w, runs[k + 1], lengths[k + 1]);
    }
  }
  for (; k < count; ++k) PutRun(w, runs[k], lengths[k]);
}

// Puts the codes of the `n` bytes at `bytes`, eight at a time.
inline void PutLiterals(const uint32_t* entries, const unsigned char* bytes, size_t n, BitWriter* w) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t runs[2], lengths[2];
    for (unsigned half = 0; half < 2; ++half) {
      const unsigned char* b = bytes + i + 4 * half;
      uint64_t run = 0, length = 0;
      for (unsigned k = 0; k < 4; ++k) {
        uint32_t entry = entries[b[k]];
        run |= (uint64_t)(entry & 0xFFFF) << length;
        length += entry >> 16;
      }
      runs[half] = run;
      lengths[half] = length;
    }
    PutRuns(runs, lengths, 2, w);
  }
  for (; i < n; ++i) Add(w, entries[bytes[i]]), Flush(w);
}

// GCC 12 takes the AVX-512 intrinsics' deliberately undefined inputs for
// uninitialized variables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Joins the codes of neighbouring 16-bit lanes into 32-bit ones (and, below,
// of 32-bit lanes into 64-bit ones): the upper one's shifted above the lower
// one's by its length, the lengths added.
PNGENC_VBMI inline void JoinPairs32(__m512i* codes, __m512i* lengths) {
  const __m512i low = _mm512_set1_epi32(0xFFFF);
  __m512i lower_length = _mm512_and_si512(*lengths, low);
  *codes = _mm512_or_si512(_mm512_and_si512(*codes, low), _mm512_sllv_epi32(_mm512_srli_epi32(*codes, 16), lower_length));
  *lengths = _mm512_add_epi32(lower_length, _mm512_srli_epi32(*lengths, 16));
}

PNGENC_VBMI inline void JoinPairs64(__m512i* codes, __m512i* lengths) {
  const __m512i low = _mm512_set1_epi64(0xFFFFFFFF);
  __m512i lower_length = _mm512_and_si512(*lengths, low);
  *codes = _mm512_or_si512(_mm512_and_si512(*codes, low), _mm512_sllv_epi64(_mm512_srli_epi64(*codes, 32), lower_length));
  *lengths = _mm512_add_epi64(lower_length, _mm512_srli_epi64(*lengths, 32));
}

// PutLiterals 64 bytes at a time: the codes and lengths looked up by byte
// permutes and joined four by four (at most 48 bits) in the vector
// registers, leaving one addition to the bit buffer per four bytes.
PNGENC_VBMI void PutLiteralsVbmi(const uint32_t* entries, const unsigned char* bytes, size_t n, BitWriter* w) {
  alignas(64) unsigned char fields[3][256];  // code's low byte, code's high byte, length
  for (unsigned v = 0; v < 256; ++v) {
    fields[0][v] = (unsigned char)entries[v];
    fields[1][v] = (unsigned char)(entries[v] >> 8);
    fields[2][v] = (unsigned char)(entries[v] >> 16);
  }
  __m512i tables[3][4];
  for (unsigned f = 0; f < 3; ++f) LoadLookUpTable(fields[f], tables[f]);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m512i in = _mm512_loadu_si512(bytes + i);
    __mmask64 upper = _mm512_movepi8_mask(in);
    __m512i low = LookUp(tables[0], in, upper), high = LookUp(tables[1], in, upper);
    __m512i length = LookUp(tables[2], in, upper);
    for (unsigned half = 0; half < 2; ++half) {
      __m256i low_half = half ? _mm512_extracti64x4_epi64(low, 1) : _mm512_castsi512_si256(low);
      __m256i high_half = half ? _mm512_extracti64x4_epi64(high, 1) : _mm512_castsi512_si256(high);
      __m256i length_half = half ? _mm512_extracti64x4_epi64(length, 1) : _mm512_castsi512_si256(length);
      __m512i codes = _mm512_or_si512(_mm512_cvtepu8_epi16(low_half), _mm512_slli_epi16(_mm512_cvtepu8_epi16(high_half), 8));
      __m512i lengths = _mm512_cvtepu8_epi16(length_half);
      JoinPairs32(&codes, &lengths);
      JoinPairs64(&codes, &lengths);
      alignas(64) uint64_t joined[8], joined_bits[8];
      _mm512_store_si512(joined, codes);
      _mm512_store_si512(joined_bits, lengths);
      PutRuns(joined, joined_bits, 8, w);
    }
  }
  PutLiterals(entries, bytes + i, n - i, w);
}
#pragma GCC diagnostic pop

}  // namespace

void FitLiteralCode(const uint32_t counts[256], LiteralCode* code) {
  uint32_t all[kLiteralSymbols];
  memcpy(all, counts, 256 * sizeof *counts);
  all[kEndOfBlock] = 1;
  FitLengths(all, kLiteralSymbols, kMaxLiteralBits, code->lengths);
  AssignCodes(code->lengths, kLiteralSymbols, code->entries);
  code->data_bits = 0;
  for (unsigned s = 0; s < kLiteralSymbols; ++s) code->data_bits += (uint64_t)all[s] * code->lengths[s];
}

size_t LiteralBlockSize(const LiteralCode* code, int last) {
  // The final bit, the header, the data; else the empty stored block's
  // 3 header bits, the padding and its 4 length bytes.
  uint64_t bits = 1 + HeaderBits(code) + code->data_bits + (last ? 0 : 3);
  return (size_t)((bits + 7) / 8) + (last ? 0 : 4);
}

LiteralWriter BestLiteralWriter() {
  return (CpuFeatures() & kCpuAvx512Vbmi) ? kLiteralWriterAvx512Vbmi : kLiteralWriterScalar;
}

void FitLiteralCodeToBytes(const unsigned char* bytes, size_t n, LiteralCode* code) {
  uint32_t counts[256];
  CountBytes(bytes, n, counts);
  FitLiteralCode(counts, code);
}

size_t WriteLiteralBlock(const LiteralCode* code, const unsigned char* bytes, size_t n, int last,
                         unsigned char* out) {
  return WriteLiteralBlockWith(BestLiteralWriter(), code, bytes, n, last, out);
}

size_t WriteLiteralBlockWith(LiteralWriter writer, const LiteralCode* code, const unsigned char* bytes, size_t n,
                             int last, unsigned char* out) {
  BitWriter w = {0, 0, out};
  unsigned char sent[kSentLengths];
  SentLengths(code, sent);
  LengthCode length_code;
  FitLengthCode(sent, &length_code);
  Put(&w, last ? 1 : 0, 1);
  Put(&w, 2, 2);  // dynamic Huffman codes
  Put(&w, kLiteralSymbols - 257, 5);
  Put(&w, kDistanceCodes - 1, 5);
  Put(&w, length_code.sent - 4, 4);
  for (unsigned i = 0; i < length_code.sent; ++i) Put(&w, length_code.lengths[kLengthOrder[i]], 3);
  for (unsigned char length : sent) Add(&w, length_code.entries[length]), Flush(&w);

  if (writer == kLiteralWriterAvx512Vbmi) {
    PutLiteralsVbmi(code->entries, bytes, n, &w);
  } else {
    PutLiterals(code->entries, bytes, n, &w);
  }
  Add(&w, code->entries[kEndOfBlock]);
  if (!last) Add(&w, 3u << 16);  // three zero bits: a stored block, not the last
  w.count = (w.count + 7) & ~7u;
  Flush(&w);
  if (!last) {
    static const unsigned char kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    memcpy(w.out, kEmptyStored, 4);
    w.out += 4;
  }
  return (size_t)(w.out - out);
}

}  // namespace pngenc
