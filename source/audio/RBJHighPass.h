#pragma once

#include <cmath>
#include <vector>

// Second-order high-pass (RBJ cookbook), direct form I in double precision. Changing the
// coefficients keeps the state, so a moving corner does not click.
//
// The filter runs eight samples at a time. One sample at a time, each output waits on the last
// two through a multiply and two subtractions; as a block, the eight outputs are one matrix times
// the eight inputs and the state, so the wait is once per eight samples and the rest are
// independent multiply-adds across a vector (the matrix is worked out from the coefficients, so
// this is the same filter to within double rounding). The blocks lie on a fixed grid of the
// stream: a call that ends inside one keeps its inputs so far, and each output is always the same
// row of the same product, however the stream is cut into calls.
struct RBJHighPass
{
    static constexpr int block = 8;

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    // The state where the block under way began (previous inputs and outputs).
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    // The block under way: its inputs so far (the rest zero) and how many there are.
    double pending[block] = {};
    int filled = 0;
    // Column j < 8: what input j of a block adds to its eight outputs; 8 to 11: what x1, x2, y1
    // and y2 add.
    double columns[block + 4][block] = {};

    RBJHighPass() noexcept { design(); }

    // Corners below 1 Hz (zero included) are raised to 1 Hz and corners above 0.45 fs lowered to
    // it. A rate that is not a finite positive number, or a corner that is not finite, keeps the
    // present design. The block under way is settled first, and a new grid starts here.
    void setParams(double sampleRate, double frequency, double q) noexcept;
    void reset() noexcept;
    bool sameStateAs(const RBJHighPass& other) const noexcept;
    void process(std::vector<double>& buffer, int numSamples) noexcept;
    void process(double* data, int numSamples) noexcept;
    // Two channels in one pass: their recursions do not wait on each other, so the two run side
    // by side; each gives exactly what process() would.
    static void processPair(RBJHighPass& left, double* leftData, RBJHighPass& right, double* rightData,
                            int numSamples) noexcept;

    // Starts again from silence when its state lies beyond `level`, which only broken input
    // reaches (a spike or DC far over full scale, bounded on the way in), and the coming block's
    // input lies within it: a section at 1 Hz would otherwise ring on for seconds.
    void restartAfterBrokenInput(double level, const double* next, int numSamples) noexcept;

    // Starts again from silence if the state is no longer finite (see RBJBiquad).
    bool recoverIfBroken() noexcept;

  private:
    void design() noexcept;
    // The rows [from, to) of the block under way into y.
    void partialRows(int from, int to, double* y) const noexcept;
    // Takes n samples into the block under way (at most what it lacks), writing their outputs;
    // moves the state on when the block fills.
    void takeIntoBlock(double* data, int n) noexcept;
    // Turns the block under way into a plain state at the present sample, the grid starting here.
    void settle() noexcept;
};
