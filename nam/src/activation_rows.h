#pragma once

// Applying an activation to one channel row of a block with the model's kernel set.

#include "kernels/kernels.h"
#include "nam/activations.h"

namespace nam::detail
{
inline void activateRow(const kernels::Table& k, const activations::Activation& a, float* row, int n,
                        int channel)
{
    using T = activations::Activation::Type;
    using kernels::Act;
    switch (a.type())
    {
    case T::Tanh:
        return k.activate(a.fast() ? Act::FastTanh : Act::Tanh, 0.0f, row, n);
    case T::Sigmoid:
        return k.activate(a.fast() ? Act::FastSigmoid : Act::Sigmoid, 0.0f, row, n);
    case T::Hardtanh:
        return k.activate(Act::Hardtanh, 0.0f, row, n);
    case T::ReLU:
        return k.activate(Act::ReLU, 0.0f, row, n);
    case T::LeakyReLU:
    case T::PReLU:
        return k.activate(Act::LeakyReLU, a.slope(channel), row, n);
    case T::SiLU:
        return k.activate(Act::SiLU, 0.0f, row, n);
    case T::Hardswish:
        return k.activate(Act::Hardswish, 0.0f, row, n);
    case T::Softsign:
        return k.activate(Act::Softsign, 0.0f, row, n);
    }
}
} // namespace nam::detail
