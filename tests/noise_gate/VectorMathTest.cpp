/*
 * Checks the array log and exponential against std::log and std::exp, one element at a time. Each
 * test gathers its inputs in a vector, converts them in one call and compares the results, mostly
 * with an allowance that scales with the expected value. Exp's limits get a test of their own,
 * where most results must match exactly.
 */
#include "noise_gate/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace dsp::noise_gate;

namespace
{
constexpr double ulp = std::numeric_limits<double>::epsilon();

// Inputs spread over the range, the points where the reduction of x to [sqrt(1/2), sqrt(2)) changes
// exponent, and values just beside 1, where the log is small and its relative error shows most.
std::vector<double> logInputs()
{
    std::vector<double> x;
    // Growing by a factor spreads the points evenly over the exponents, about 169 per decade; a
    // fixed step would leave the small values out.
    for (double v = 1e-300; v < 1e300; v *= 1.0137)
        x.push_back(v);
    // ldexp changes only the exponent, so the neighbouring doubles on either side of each switch
    // point stay neighbours at every scale.
    for (int e = -60; e <= 60; ++e)
        for (const double m : {0.70710678118654746, 0.70710678118654757, 1.0, 1.4142135623730949,
                               1.4142135623730951, 1.999999999999999})
            x.push_back(std::ldexp(m, e));
    for (int d = 1; d <= 15; ++d)
        for (const double sign : {-1.0, 1.0})
            x.push_back(1.0 + sign * std::pow(10.0, -d));
    return x;
}
} // namespace

TEST(VectorMath, LogMatchesTheLibraryToAFewLastBits)
{
    const auto x = logInputs();
    std::vector<double> y(x.size());
    vector_math::Log(x.data(), y.data(), x.size());
    // At x = 1 the log is 0 and the relative part vanishes, leaving only 1e-300.
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(y[n], std::log(x[n]), 4 * ulp * std::fabs(std::log(x[n])) + 1e-300) << "ln " << x[n];
}

TEST(VectorMath, ExpMatchesTheLibraryToAFewLastBits)
{
    std::vector<double> x;
    for (double v = -700.0; v <= 700.0; v += 0.0731)
        x.push_back(v);
    for (double v = -1e-3; v <= 1e-3; v += 1.37e-5)
        x.push_back(v);
    // Half-way points of the rounding to a multiple of ln 2, where the reduced argument is largest.
    for (int k = -20; k <= 20; ++k)
        x.push_back((k + 0.5) * 0.69314718055994531);
    std::vector<double> y(x.size());
    vector_math::Exp(x.data(), y.data(), x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(y[n], std::exp(x[n]), 4 * ulp * std::exp(x[n])) << "e^" << x[n];
}

TEST(VectorMath, ExpIsExactAtZeroAndBoundedOutsideItsRange)
{
    const std::vector<double> x = {0.0,
                                   -0.0,
                                   -708.0,
                                   -708.5,
                                   -1e4,
                                   1e4,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   -std::numeric_limits<double>::infinity()};
    std::vector<double> y(x.size());
    vector_math::Exp(x.data(), y.data(), x.size());
    EXPECT_EQ(y[0], 1.0);
    EXPECT_EQ(y[1], 1.0);
    EXPECT_NEAR(y[2], std::exp(-708.0), 4 * ulp * std::exp(-708.0)) << "the smallest normal result";
    // e^-708.5 is already below the smallest normal double, about 2.2e-308, so it must become 0;
    // NaN must too.
    for (const std::size_t n : {3, 4, 6, 7})
        EXPECT_EQ(y[n], 0.0) << "no subnormal results: e^" << x[n];
    // The input 1e4 is held at 700, giving about 1e304 instead of infinity.
    EXPECT_NEAR(y[5], std::exp(700.0), 4 * ulp * std::exp(700.0));
}
