#define CAPTURE_PASS_NAMESPACE passes_avx512
#include "WaveNetPassImpl.h"
