// What the processor offers beyond the baseline the libraries are compiled for. The vector paths
// are built for x86 with GCC or Clang, through function-level target attributes, and chosen at
// run time; each library asks the processor once.
//
// The WebAssembly build, compiled with 128-bit vectors and SSSE3 (-msimd128 -mssse3), takes the
// 16-byte paths, which emscripten translates to WebAssembly's vector instructions: there they need
// no target attribute and no run-time check, and the wider paths are not built.
//
// GLITCH_VECTORS in the environment caps the paths taken, for comparing them with each other on
// one machine: "plain" takes none, "ssse3" the 16-byte ones, "avx2" all but the AVX-512 ones.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// The 16-byte paths and the wider ones.
#define GLITCH_X86_VECTORS 1
#define GLITCH_16_BYTE_VECTORS 1
#define GLITCH_SSSE3 __attribute__((target("ssse3")))
#elif defined(__EMSCRIPTEN__) && defined(__wasm_simd128__) && defined(__SSSE3__)
// The 16-byte paths alone.
#define GLITCH_16_BYTE_VECTORS 1
#define GLITCH_SSSE3
#endif

#ifdef GLITCH_X86_VECTORS
#include <cstdlib>
#include <cstring>
#endif

namespace ff {

#ifdef GLITCH_X86_VECTORS
enum class VectorLevel { kPlain, kSsse3, kAvx2, kAvx512 };

inline VectorLevel VectorCap() {
  static const VectorLevel cap = [] {
    const char* named = std::getenv("GLITCH_VECTORS");
    if (named == nullptr) return VectorLevel::kAvx512;
    if (std::strcmp(named, "plain") == 0) return VectorLevel::kPlain;
    if (std::strcmp(named, "ssse3") == 0) return VectorLevel::kSsse3;
    if (std::strcmp(named, "avx2") == 0) return VectorLevel::kAvx2;
    return VectorLevel::kAvx512;
  }();
  return cap;
}

inline bool HasSsse3() {
  static const bool supported =
      VectorCap() >= VectorLevel::kSsse3 && __builtin_cpu_supports("ssse3");
  return supported;
}

inline bool HasAvx2() {
  static const bool supported = VectorCap() >= VectorLevel::kAvx2 && __builtin_cpu_supports("avx2");
  return supported;
}

// AVX-512 byte-masked loads and stores, on 256- and 512-bit registers.
inline bool HasAvx512Bytes() {
  static const bool supported =
      VectorCap() >= VectorLevel::kAvx512 && __builtin_cpu_supports("avx2") &&
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl");
  return supported;
}
#elif defined(GLITCH_16_BYTE_VECTORS)
constexpr bool HasSsse3() {
  return true;
}
#endif

}  // namespace ff
