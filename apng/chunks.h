// The chunks the output composes itself, and the IDAT-to-fdAT rewrite.
// Every composer needs BuildCrcTable to have run.
#ifndef CORVANE_APNG_CHUNKS_H
#define CORVANE_APNG_CHUNKS_H

#include <stdint.h>

enum {
  kChunkOverhead = 12,  // length, type, CRC
  kActlSize = 20,
  kFctlSize = 38,
  kTextSize = 28,
  kIendSize = 12,
  kFdatExtra = 4,       // an fdAT is its IDAT plus a sequence number
};

uint32_t ReadBe32(const unsigned char* p);
void WriteBe32(unsigned char* p, uint32_t value);

// Writes the complete acTL chunk into `out`.
void ComposeActl(unsigned char out[kActlSize], uint32_t frames, uint32_t plays);
// Writes the complete fcTL chunk into `out`: a frame at offset 0,0 covering the
// canvas for delay_num/delay_den seconds, no dispose, source blend.
void ComposeFctl(unsigned char out[kFctlSize], uint32_t sequence, uint32_t width, uint32_t height,
                 uint16_t delay_num, uint16_t delay_den);
// Writes the fixed tEXt chunk "Comment" / "ffffffff" into `out`.
void ComposeText(unsigned char out[kTextSize]);
// Writes the IEND chunk into `out`.
void ComposeIend(unsigned char out[kIendSize]);

// Rewrites, in place, the IDAT chunk at `chunk` (its length field) with
// `length` data bytes into an fdAT chunk that starts 4 bytes earlier and ends
// where the IDAT ended: the 4 bytes before `chunk` must be writable and no
// longer needed. `data_crc` is the ChunkCrc of the data bytes alone.
// Returns the start of the fdAT, length + 16 bytes long.
unsigned char* RewriteIdatAsFdat(unsigned char* chunk, uint32_t length, uint32_t sequence, uint32_t data_crc);

#endif
