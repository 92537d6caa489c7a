/*
 * Turns an activation's type and fast flag into one kernel operation and hands it the n values of
 * row. Only the leaky cases carry a parameter, the slope of the given channel, so the caller works
 * row by row.
 */
#pragma once

// Applying an activation to one channel row of a block with the model's kernel set.

#include "kernels/kernels.h"
#include "nam/activations.h"

namespace nam::detail
{
template <typename T>
inline void activateRow(const kernels::Ops<T>& k, const activations::Activation& a, T* row, int n,
                        int channel)
{
    using Type = activations::Activation::Type;
    using kernels::Act;
    switch (a.type())
    {
    case Type::Tanh:
        return k.activate(a.fast() ? Act::FastTanh : Act::Tanh, T(0), row, n);
    case Type::Sigmoid:
        return k.activate(a.fast() ? Act::FastSigmoid : Act::Sigmoid, T(0), row, n);
    case Type::Hardtanh:
        return k.activate(Act::Hardtanh, T(0), row, n);
    case Type::ReLU:
        return k.activate(Act::ReLU, T(0), row, n);
    // PReLU can share the leaky kernel because its slope is constant within a channel's row. With
    // slopes {0.1, 0.2}, channel 3 wraps to 0.2.
    case Type::LeakyReLU:
    case Type::PReLU:
        return k.activate(Act::LeakyReLU, static_cast<T>(a.slope(channel)), row, n);
    case Type::SiLU:
        return k.activate(Act::SiLU, T(0), row, n);
    case Type::Hardswish:
        return k.activate(Act::Hardswish, T(0), row, n);
    case Type::Softsign:
        return k.activate(Act::Softsign, T(0), row, n);
    }
}
} // namespace nam::detail
