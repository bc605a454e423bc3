// Turning a complete raw deflate stream into one that goes on: libdeflate
// always ends its stream with a final block, which a strip in front of
// others must not have.
#ifndef PNGENC_DEFLATE_REOPEN_H
#define PNGENC_DEFLATE_REOPEN_H

#include <stddef.h>

namespace pngenc {

// Clears the final-block bit of the complete raw deflate stream of `*size`
// bytes at `data` and ends it instead with an empty stored block (a sync
// flush), so that another stream's blocks may follow from the next byte.
// Finds the final block by inflating the stream with zlib, block by block.
// `data` needs room for 5 more bytes; `*size` grows by up to 5. Returns 1,
// or 0 (the stream unchanged) when it does not inflate or memory runs out.
int ReopenDeflateStream(unsigned char* data, size_t* size);

}  // namespace pngenc

#endif
