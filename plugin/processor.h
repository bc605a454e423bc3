// What the processor offers the module's fast paths.
#ifndef CORVANE_PLUGIN_PROCESSOR_H
#define CORVANE_PLUGIN_PROCESSOR_H

// Non-zero when CPUID's leaf 1 reports every bit of `ecx_bits` in ECX (the
// bit_* names of <cpuid.h>); on processors without CPUID, as if ECX were 0.
// Asked of the processor once.
int ProcessorHasLeaf1(unsigned ecx_bits);

// Non-zero when the processor has AVX-512 with carry-less multiplication of
// 512-bit registers (VPCLMULQDQ) and the system saves those registers.
// Asked of the processor once.
int ProcessorHasWideClmul(void);

#endif
