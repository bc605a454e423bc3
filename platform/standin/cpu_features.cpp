#include "platform/standin/cpu_features.h"

#include <cpuid.h>

namespace {

unsigned AskProcessor() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return 0;
  unsigned saved, high;
  __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
  const unsigned kVectorState = 0x6, kWideState = 0xE0;  // XMM and YMM; opmask and ZMM
  if ((saved & kVectorState) != kVectorState || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
  unsigned features = (b & bit_AVX2) ? kCpuAvx2 : 0;
  if ((b & bit_AVX512F) && (b & bit_AVX512BW) && (saved & kWideState) == kWideState) {
    features |= kCpuAvx512Bw | ((c & bit_AVX512VBMI) ? kCpuAvx512Vbmi : 0);
  }
  return features;
}

}  // namespace

unsigned CpuFeatures() {
  // CPUID is slow, above all under a hypervisor. Every thread finds the same
  // answer, so a race on the first calls is harmless.
  static unsigned known = ~0u;
  unsigned features = __atomic_load_n(&known, __ATOMIC_RELAXED);
  if (features == ~0u) {
    features = AskProcessor();
    __atomic_store_n(&known, features, __ATOMIC_RELAXED);
  }
  return features;
}
