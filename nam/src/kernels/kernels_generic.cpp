// Kernel set for any x86-64 (SSE2) or other CPU: four-float vectors.
#define NAM_KERNEL_TABLE genericTable
#define NAM_KERNEL_NAME "generic"
#define NAM_VECTOR_BYTES 16
#define NAM_CONV_ROWS 4
#define NAM_PROFILE_VECTORS 3
#include "kernels/kernels_impl.h"
