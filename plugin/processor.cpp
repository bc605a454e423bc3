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
