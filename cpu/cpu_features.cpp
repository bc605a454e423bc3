#include "cpu/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#ifdef CPU_FEATURES_TEST_MASK
#include <stdlib.h>
#include <string.h>
#endif

namespace {

unsigned AskProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  unsigned features = (c & bit_SSSE3) ? kCpuSsse3 : 0;
  if ((c & bit_PCLMUL) && (c & bit_SSE4_1)) features |= kCpuClmul;
  if (!(c & bit_OSXSAVE)) return features;
  unsigned saved = 0, high = 0;
  __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
  const unsigned kVectorState = 0x6, kWideState = 0xE0;  // XMM and YMM; opmask and ZMM
  if ((saved & kVectorState) != kVectorState || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return features;
  if (b & bit_AVX2) features |= kCpuAvx2;
  if ((b & bit_AVX512F) && (saved & kWideState) == kWideState) {
    if (b & bit_AVX512BW) features |= kCpuAvx512Bw | ((c & bit_AVX512VBMI) ? kCpuAvx512Vbmi : 0);
    if ((c & bit_VPCLMULQDQ) && (features & kCpuClmul)) features |= kCpuAvx512Clmul;
  }
  return features;
#else
  return 0;
#endif
}

#ifdef CPU_FEATURES_TEST_MASK
// Test builds only: the features PNGENC_TEST_CPU_OFF takes away.
unsigned MaskedByTest() {
  const char* off = getenv("PNGENC_TEST_CPU_OFF");
  const unsigned kAvx512 = kCpuAvx512Bw | kCpuAvx512Vbmi | kCpuAvx512Clmul;
  if (!off || !*off) return 0;
  if (strcmp(off, "avx512") == 0) return kAvx512;
  if (strcmp(off, "avx2") == 0) return kAvx512 | kCpuAvx2;
  if (strcmp(off, "all") == 0) return ~0u;
  abort();  // a misspelt mask must not pass for a tested path
}
#endif

}  // namespace

unsigned CpuFeatures(void) {
  // CPUID is slow, above all under a hypervisor, and is asked for every
  // frame. Every thread finds the same answer, so a race on the first calls
  // is harmless.
  static unsigned known = ~0u;
  unsigned features = __atomic_load_n(&known, __ATOMIC_RELAXED);
  if (features == ~0u) {
    features = AskProcessor();
#ifdef CPU_FEATURES_TEST_MASK
    features &= ~MaskedByTest();
#endif
    __atomic_store_n(&known, features, __ATOMIC_RELAXED);
  }
  return features;
}
