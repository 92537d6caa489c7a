#define CAPTURE_PASS_NAMESPACE passes_avx512
#define CAPTURE_VECTOR_BYTES 64
#define CAPTURE_TILE_VECTORS 4 // 12 sums and 4 row vectors of 32 registers
#define CAPTURE_DOT_TAPS 6     // 18 sums, 3 + 1 row vectors
#include "WaveNetPassImpl.h"
