// Kernel set for CPUs with AVX-512F: sixteen-float vectors, thirty-two registers.
#if defined(__x86_64__) || defined(__i386__)
#define NAM_KERNEL_TABLE avx512Table
#define NAM_KERNEL_NAME "avx512"
#define NAM_VECTOR_BYTES 64
#define NAM_CONV_ROWS 8
#define NAM_PROFILE_VECTORS 8
#include "kernels/kernels_impl.h"
#endif
