#include "plugin/processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

int ProcessorHasLeaf1(unsigned ecx_bits) {
  // CPUID is slow, above all under a hypervisor, and is asked for every
  // frame. Every thread finds the same answer, so a race on the first calls
  // is harmless.
  static unsigned known = 0, ecx = 0;
  if (!__atomic_load_n(&known, __ATOMIC_ACQUIRE)) {
    unsigned a = 0, b = 0, c = 0, d = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (!__get_cpuid(1, &a, &b, &c, &d)) c = 0;
#endif
    __atomic_store_n(&ecx, c, __ATOMIC_RELAXED);
    __atomic_store_n(&known, 1u, __ATOMIC_RELEASE);
  }
  return (__atomic_load_n(&ecx, __ATOMIC_RELAXED) & ecx_bits) == ecx_bits;
}

static int AskForWideClmul(void) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_PCLMUL) || !(c & bit_SSE4_1)) return 0;
  unsigned saved = 0, high = 0;
  __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
  const unsigned kAvx512State = 0xE6;  // XMM, YMM, opmask and both halves of ZMM
  if ((saved & kAvx512State) != kAvx512State || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
  return (b & bit_AVX512F) && (c & bit_VPCLMULQDQ);
#else
  return 0;
#endif
}

int ProcessorHasWideClmul(void) {
  static int known = -1;  // as above, a race on the first calls is harmless
  int answer = __atomic_load_n(&known, __ATOMIC_RELAXED);
  if (answer < 0) {
    answer = AskForWideClmul();
    __atomic_store_n(&known, answer, __ATOMIC_RELAXED);
  }
  return answer;
}
