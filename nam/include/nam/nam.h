#pragma once

// Everything the runtime offers: building models from model files and running them.

#include "nam/activations.h"
#include "nam/container.h"
#include "nam/convnet.h"
#include "nam/cpu.h"
#include "nam/dsp.h"
#include "nam/get_dsp.h"
#include "nam/linear.h"
#include "nam/lstm.h"
#include "nam/model_text.h"
#include "nam/slimmable.h"
#include "nam/slimmable_wavenet.h"
#include "nam/wavenet.h"
