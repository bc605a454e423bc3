// The vector instruction sets that this processor and system (which must save
// the wider registers) both support, for the stand-in encoder's builds.
#ifndef CORVANE_PLATFORM_STANDIN_CPU_FEATURES_H
#define CORVANE_PLATFORM_STANDIN_CPU_FEATURES_H

enum CpuFeature {
  kCpuAvx2 = 1,
  kCpuAvx512Bw = 2,    // with AVX-512 Foundation
  kCpuAvx512Vbmi = 4,  // byte permutes over two registers
};

// The CpuFeature bits of this machine; asked of the processor once.
unsigned CpuFeatures();

#endif
