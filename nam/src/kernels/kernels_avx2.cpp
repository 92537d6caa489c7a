// Kernel set for CPUs with AVX2 and FMA: eight-float vectors, sixteen registers.
#if defined(__x86_64__) || defined(__i386__)
#define NAM_KERNEL_TABLE avx2Table
#define NAM_KERNEL_NAME "avx2"
#define NAM_VECTOR_BYTES 32
#define NAM_CONV_ROWS 4
// Three vectors: nine independent sums cover FMA latency (six did not), and with the three
// inputs and a weight they still fit the sixteen registers.
#define NAM_PROFILE_VECTORS 3
#include "kernels/kernels_impl.h"
#endif
