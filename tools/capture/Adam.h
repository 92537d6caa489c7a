#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace capture
{
// Adam over the first `count` entries of a weight vector (the rest, the head scale, stays fixed).
class Adam
{
  public:
    explicit Adam(std::size_t count) : m(count, 0.0), v(count, 0.0) {}

    void step(float* weights, const double* gradient, double rate)
    {
        ++t;
        const double c1 = 1.0 - std::pow(beta1, t), c2 = 1.0 - std::pow(beta2, t);
        for (std::size_t i = 0; i < m.size(); ++i)
        {
            m[i] = beta1 * m[i] + (1.0 - beta1) * gradient[i];
            v[i] = beta2 * v[i] + (1.0 - beta2) * gradient[i] * gradient[i];
            weights[i] -= static_cast<float>(rate * (m[i] / c1) / (std::sqrt(v[i] / c2) + epsilon));
        }
    }

  private:
    static constexpr double beta1 = 0.9, beta2 = 0.999, epsilon = 1e-8;
    std::vector<double> m, v;
    long t = 0;
};
} // namespace capture
