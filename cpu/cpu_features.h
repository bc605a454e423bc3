/* The processor features that the fast paths dispatch on, asked of the
 * processor once: the one detector of the encoder (pngenc/) and the plug-in
 * (apng/crc.cpp, encoder/frame_conversion.cpp). A leaf: it includes nothing
 * of either, and compiles as C or C++ for x86-64 and i686 (elsewhere it
 * reports no feature). */
#ifndef CPU_CPU_FEATURES_H
#define CPU_CPU_FEATURES_H

#ifdef __cplusplus
extern "C" {
#endif

/* A feature counts only where the system also saves the registers it uses. */
enum CpuFeature {
  kCpuSsse3 = 1 << 0,        /* byte shuffles (PSHUFB) */
  kCpuClmul = 1 << 1,        /* carry-less multiplication (PCLMULQDQ) with SSE4.1 */
  kCpuAvx2 = 1 << 2,         /* 256-bit integer vectors */
  kCpuAvx512Bw = 1 << 3,     /* AVX-512 Foundation and byte/word instructions */
  kCpuAvx512Vbmi = 1 << 4,   /* with kCpuAvx512Bw: byte permutes over two registers */
  kCpuAvx512Clmul = 1 << 5   /* AVX-512 Foundation with VPCLMULQDQ, and kCpuClmul */
};

/* The CpuFeature bits of this processor. The shipped build reads nothing but
 * the processor; the test build of this file (CPU_FEATURES_TEST_MASK, linked
 * only into tests and benchmarks) also drops the features that the
 * environment variable PNGENC_TEST_CPU_OFF names: "avx512" (every AVX-512
 * bit), "avx2" (that and AVX2) or "all" (every bit: SSE2 and plain code). */
unsigned CpuFeatures(void);

#ifdef __cplusplus
}
#endif

#endif
