#define CAPTURE_PASS_NAMESPACE passes_generic
#include "WaveNetPassImpl.h"
