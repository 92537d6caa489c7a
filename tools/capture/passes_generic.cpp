// Sets 16-byte vectors and three-vector tiles for the shared pass code.
#define CAPTURE_PASS_NAMESPACE passes_generic
#define CAPTURE_VECTOR_BYTES 16
#define CAPTURE_TILE_VECTORS 3
#define CAPTURE_DOT_TAPS 3
#include "WaveNetPassImpl.h"
