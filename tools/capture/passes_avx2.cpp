#define CAPTURE_PASS_NAMESPACE passes_avx2
#define CAPTURE_VECTOR_BYTES 32
#define CAPTURE_TILE_VECTORS 3 // 9 sums and 3 row vectors of 16 registers
#define CAPTURE_DOT_TAPS 3     // 9 sums, 3 + 1 row vectors
#include "WaveNetPassImpl.h"
