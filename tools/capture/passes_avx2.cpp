#define CAPTURE_PASS_NAMESPACE passes_avx2
#include "WaveNetPassImpl.h"
