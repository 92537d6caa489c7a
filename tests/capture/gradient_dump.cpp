// Writes one batch's gradient from the trainer's backward pass, in double precision on the
// profile shape, for torch_gradients.py to compare with PyTorch's autograd:
//   capture_gradient_dump OUT.json
// {"weights": [...], "x": [...], "y": [...], "loss": L, "gradient": [...]}, weights in file order.

#include <cmath>
#include <fstream>
#include <iostream>
#include <random>

#include <nlohmann/json.hpp>

#include "Loss.h"
#include "Trainer.h"
#include "WaveNetPass.h"

using namespace capture;

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: capture_gradient_dump OUT.json\n";
        return 2;
    }
    const auto shape = WaveNetShape::profile();
    const WeightLayout layout(shape);
    const int outputs = 3000, n = outputs + shape.receptiveField() - 1;
    const auto init = Trainer::initialWeights(shape, 11, 0.05f);
    std::vector<double> w(init.begin(), init.end()), x, y;
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int i = 0; i < shape.channels * shape.headKernel; ++i)
        w[layout.head + static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 * g(rng)); // as the file stores it
    for (int t = 0; t < n; ++t)
        x.push_back(0.4 * std::sin(0.013 * t) * std::sin(0.0007 * t) + 0.05 * g(rng));
    for (int t = 0; t < outputs; ++t)
        y.push_back(std::tanh(3.0 * x[static_cast<std::size_t>(t + n - outputs)]) * 0.2 + 0.01 * g(rng));

    PassScratch<double> s(shape, n);
    forward(s, w.data(), x.data());
    std::vector<double> gy(static_cast<std::size_t>(outputs)), grad(w.size(), 0.0);
    const double loss = segmentLoss(s.y.data(), y.data(), outputs, gy.data());
    backward(s, w.data(), gy.data(), grad.data());
    grad.pop_back(); // the head scale is fixed

    std::ofstream out(argv[1]);
    out << nlohmann::json{{"weights", w}, {"x", x}, {"y", y}, {"loss", loss}, {"gradient", grad}}.dump();
    return out ? 0 : 1;
}
