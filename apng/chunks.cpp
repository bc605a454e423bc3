/*
 * Builds the APNG chunks the output writes itself, each in the caller's buffer: a composer fills
 * the data bytes at offset 8, then SealChunk adds the length, the type and a CRC over type plus
 * data. RewriteIdatAsFdat turns an encoded IDAT into an fdAT in place.
 */
#include "apng/chunks.h"

#include <string.h>

#include "apng/crc.h"

uint32_t ReadBe32(const unsigned char* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void WriteBe32(unsigned char* p, uint32_t value) {
  p[0] = (unsigned char)(value >> 24);
  p[1] = (unsigned char)(value >> 16);
  p[2] = (unsigned char)(value >> 8);
  p[3] = (unsigned char)value;
}

static void WriteBe16(unsigned char* p, uint16_t value) {
  p[0] = (unsigned char)(value >> 8);
  p[1] = (unsigned char)value;
}

// Puts length, type and CRC around the `length` data bytes already at out + 8.
static void SealChunk(unsigned char* out, const char type[4], uint32_t length) {
  WriteBe32(out, length);
  memcpy(out + 4, type, 4);
  // The CRC spans the type and the data, length + 4 bytes from out + 4. For acTL that is 12 bytes,
  // with the CRC at out + 16.
  WriteBe32(out + 8 + length, ChunkCrc(out + 4, length + 4));
}

void ComposeActl(unsigned char out[kActlSize], uint32_t frames, uint32_t plays) {
  WriteBe32(out + 8, frames);
  WriteBe32(out + 12, plays);
  SealChunk(out, "acTL", 8);
}

void ComposeFctl(unsigned char out[kFctlSize], uint32_t sequence, uint32_t width, uint32_t height,
                 uint16_t delay_num, uint16_t delay_den) {
  unsigned char* data = out + 8;
  WriteBe32(data, sequence);
  WriteBe32(data + 4, width);
  WriteBe32(data + 8, height);
  WriteBe32(data + 12, 0);  // x offset
  WriteBe32(data + 16, 0);  // y offset
  WriteBe16(data + 20, delay_num);
  WriteBe16(data + 22, delay_den);
  data[24] = 0;  // dispose: none
  data[25] = 0;  // blend: source
  SealChunk(out, "fcTL", 26);
}

void ComposeText(unsigned char out[kTextSize]) {
  // Keyword, NUL separator, then eight text bytes make 16 data bytes, 28 with the overhead.
  memcpy(out + 8, "Comment\0ffffffff", 16);
  SealChunk(out, "tEXt", 16);
}

void ComposeIend(unsigned char out[kIendSize]) { SealChunk(out, "IEND", 0); }

unsigned char* RewriteIdatAsFdat(unsigned char* chunk, uint32_t length, uint32_t sequence, uint32_t data_crc) {
  // The IDAT's length field becomes the type and its type becomes the sequence number, so the data
  // bytes never move.
  unsigned char* fdat = chunk - 4;
  WriteBe32(fdat, length + kFdatExtra);
  memcpy(chunk, "fdAT", 4);
  WriteBe32(chunk + 4, sequence);
  // Extends the CRC of "fdAT" and the sequence number by the data's own CRC, so the data is not
  // read again.
  WriteBe32(chunk + 8 + length, CombineChunkCrc(ChunkCrc(chunk, 8), data_crc, length));
  return fdat;
}
