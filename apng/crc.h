// The CRC-32 that closes every PNG chunk.
#ifndef CORVANE_APNG_CRC_H
#define CORVANE_APNG_CRC_H

#include <stddef.h>
#include <stdint.h>

// Entry n: n run through eight steps of the reflected 0xEDB88320 polynomial.
extern uint32_t crc_table[256];

// Fills crc_table; called at the start of every output, before any chunk.
void BuildCrcTable(void);

// Returns the chunk CRC of `length` bytes (register starts at all ones, the
// result is complemented). Needs BuildCrcTable to have run.
uint32_t ChunkCrc(const unsigned char* bytes, size_t length);

// Returns the chunk CRC of two byte sequences joined, from the CRC of each
// and the length of the second: a chunk's data is read once for both the
// CRC it came with and the one it leaves with.
uint32_t CombineChunkCrc(uint32_t first, uint32_t second, uint64_t second_length);

#endif
