/*
 * Turns a sweep and its two outputs into band levels, then paints those and the transfer samples
 * into an RGB buffer that libpng writes out. measureResponse has to fill the frequency and decibel
 * vectors before writePlot runs if the right panel is to show curves; while they are empty only
 * its frame appears. The transfer samples come from the caller. The output file is opened only
 * after the whole picture has been painted in memory.
 */
#include "Plot.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <stdexcept>

#include <png.h>

namespace capture
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Power per bin of x, padded with zeros to `size` points. Only the lower half is returned, since a
// real signal's upper half mirrors it; bin k stands for k * rate / size Hz. n must not exceed
// size, or the copy would run past the end.
std::vector<double> power(const float* x, std::size_t n, std::size_t size)
{
    std::vector<std::complex<double>> a(size, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = x[i];
    fft(a);
    std::vector<double> p(size / 2);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = std::norm(a[i]);
    return p;
}

struct Canvas
{
    int width, height;
    // Three bytes per pixel, rows from the top with no padding between them: the layout the PNG
    // rows are later read from directly.
    std::vector<unsigned char> rgb;
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w * h * 3), 0) {}
    // Blends the colour over what is there: alpha 1 replaces it, 0.5 goes halfway, so 24 towards
    // 200 becomes 112. Pixels off the canvas are dropped, so line() needs no clipping of its own.
    void set(int x, int y, unsigned r, unsigned g, unsigned b, double alpha = 1.0)
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        auto* p = &rgb[static_cast<std::size_t>((y * width + x) * 3)];
        p[0] = static_cast<unsigned char>(p[0] + (static_cast<double>(r) - p[0]) * alpha);
        p[1] = static_cast<unsigned char>(p[1] + (static_cast<double>(g) - p[1]) * alpha);
        p[2] = static_cast<unsigned char>(p[2] + (static_cast<double>(b) - p[2]) * alpha);
    }
    void fill(unsigned r, unsigned g, unsigned b)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                set(x, y, r, g, b);
    }
    // Each point also paints the pixel below it at half strength, which thickens and softens the
    // line. With alpha below 1, points that land on the same pixel blend more than once.
    void line(double x0, double y0, double x1, double y1, unsigned r, unsigned g, unsigned b,
              double alpha = 1.0)
    {
        // One step per pixel of the longer axis leaves no gaps; the + 1 keeps the division by
        // steps defined when both ends coincide.
        const int steps = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
        for (int i = 0; i <= steps; ++i)
        {
            const double t = static_cast<double>(i) / steps;
            const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
            const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
            set(x, y, r, g, b, alpha);
            set(x, y + 1, r, g, b, alpha * 0.5);
        }
    }
};

struct Panel
{
    int left, top, width, height;
};
} // namespace

void measureResponse(PlotData& plot, const float* sweep, const float* recorded, const float* modelled,
                     std::size_t n, double rate)
{
    // Smallest power of two that holds n: 144000 samples (3 s at 48 kHz) give 262144 points, about
    // 0.18 Hz per bin.
    std::size_t size = 1;
    while (size < n)
        size <<= 1;
    const auto in = power(sweep, n, size), rec = power(recorded, n, size), mod = power(modelled, n, size);
    plot.frequencies.clear();
    plot.recordedDb.clear();
    plot.modelledDb.clear();
    // Twelfth-octave bands from 20 Hz to 20 kHz (or just under the Nyquist).
    for (double f = 20.0; f < std::min(20000.0, 0.45 * rate); f *= std::pow(2.0, 1.0 / 12.0))
    {
        // Half a band either side of f, as bin numbers. At 20 Hz with the sizes above the edges
        // are 106.1 and 112.4, so bins 106 to 111 are summed.
        const auto lo = static_cast<std::size_t>(f * std::pow(2.0, -1.0 / 24.0) * size / rate);
        // At least one bin per band, even where a short sweep makes bins wider than the band.
        const auto hi =
            std::max(lo + 1, static_cast<std::size_t>(f * std::pow(2.0, 1.0 / 24.0) * size / rate));
        double pi_ = 0, pr = 0, pm = 0;
        for (std::size_t k = lo; k < hi && k < in.size(); ++k)
        {
            pi_ += in[k];
            pr += rec[k];
            pm += mod[k];
        }
        // A band the sweep put no energy in has no ratio to show. Skipping it before any push
        // keeps the three vectors the same length.
        if (pi_ <= 0)
            continue;
        plot.frequencies.push_back(f);
        // Output over input power, so the sweep's own spectrum cancels out. The small term turns a
        // silent output into -200 dB instead of minus infinity.
        plot.recordedDb.push_back(10.0 * std::log10(pr / pi_ + 1e-20));
        plot.modelledDb.push_back(10.0 * std::log10(pm / pi_ + 1e-20));
    }
}

void writePlot(const std::string& path, const PlotData& plot)
{
    Canvas c(720, 300);
    c.fill(24, 22, 20);
    const Panel transfer{20, 20, 260, 260}, response{310, 20, 390, 260};
    const auto frame = [&](const Panel& p)
    {
        for (int x = p.left; x <= p.left + p.width; ++x)
            for (int y = p.top; y <= p.top + p.height; ++y)
                c.set(x, y, 34, 32, 30);
        c.line(p.left, p.top, p.left + p.width, p.top, 90, 86, 80);
        c.line(p.left, p.top + p.height, p.left + p.width, p.top + p.height, 90, 86, 80);
        c.line(p.left, p.top, p.left, p.top + p.height, 90, 86, 80);
        c.line(p.left + p.width, p.top, p.left + p.width, p.top + p.height, 90, 86, 80);
    };
    frame(transfer);
    frame(response);

    // Transfer curve: axes through the middle, both scaled to their own peak.
    const double cx = transfer.left + transfer.width / 2.0, cy = transfer.top + transfer.height / 2.0;
    c.line(transfer.left, cy, transfer.left + transfer.width, cy, 60, 58, 54);
    c.line(cx, transfer.top, cx, transfer.top + transfer.height, 60, 58, 54);
    // Starting just above zero keeps the divisions in px and py defined for a silent stretch.
    float inPeak = 1e-9f, outPeak = 1e-9f;
    for (std::size_t i = 0; i < plot.input.size(); ++i)
    {
        inPeak = std::max(inPeak, std::abs(plot.input[i]));
        // One peak for both outputs, so a level difference between recording and model stays
        // visible.
        outPeak = std::max({outPeak, std::abs(plot.recorded[i]), std::abs(plot.modelled[i])});
    }
    // The peak lands 122 pixels from the centre, inside the 130 of the half panel.
    const auto px = [&](float v) { return cx + v / inPeak * transfer.width * 0.47; };
    const auto py = [&](float v) { return cy - v / outPeak * transfer.height * 0.47; };
    for (std::size_t i = 1; i < plot.input.size(); ++i)
        c.line(px(plot.input[i - 1]), py(plot.recorded[i - 1]), px(plot.input[i]), py(plot.recorded[i]), 200,
               196, 188, 0.6);
    for (std::size_t i = 1; i < plot.input.size(); ++i)
        c.line(px(plot.input[i - 1]), py(plot.modelled[i - 1]), px(plot.input[i]), py(plot.modelled[i]), 255,
               160, 40, 0.8);

    // Response: log frequency, 60 dB shown around the recording's median level.
    if (!plot.frequencies.empty())
    {
        auto sorted = plot.recordedDb;
        // Works on a copy, because nth_element reorders and the curve needs recordedDb in
        // frequency order.
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
        const double mid = sorted[sorted.size() / 2];
        // ln 1000 spans 20 Hz to 20 kHz: 200 Hz is a third of the way, x = 440.
        const auto fx = [&](double f)
        { return response.left + std::log(f / 20.0) / std::log(1000.0) * response.width; };
        // Levels beyond 30 dB from the median are held at the panel's edge; 10 dB above it gives y
        // = 106.7, the median 150.
        const auto dy = [&](double d)
        { return response.top + response.height * (0.5 - std::clamp(d - mid, -30.0, 30.0) / 60.0); };
        for (const double f : {100.0, 1000.0, 10000.0})
            c.line(fx(f), response.top, fx(f), response.top + response.height, 60, 58, 54);
        for (double d = -30; d <= 30; d += 10)
            c.line(response.left, dy(mid + d), response.left + response.width, dy(mid + d), 48, 46, 42);
        for (std::size_t i = 1; i < plot.frequencies.size(); ++i)
            c.line(fx(plot.frequencies[i - 1]), dy(plot.recordedDb[i - 1]), fx(plot.frequencies[i]),
                   dy(plot.recordedDb[i]), 200, 196, 188);
        for (std::size_t i = 1; i < plot.frequencies.size(); ++i)
            c.line(fx(plot.frequencies[i - 1]), dy(plot.modelledDb[i - 1]), fx(plot.frequencies[i]),
                   dy(plot.modelledDb[i]), 255, 160, 40, 0.9);
    }

    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The null checks must come first, as setjmp needs a live png struct. A later libpng error
    // jumps back here with a nonzero value, into the cleanup. f, png and info are not modified
    // after setjmp, so they still hold their values then; locals with destructors should not be
    // added below it.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error("cannot write " + path);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(c.width), static_cast<png_uint_32>(c.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < c.height; ++y)
        png_write_row(png, &c.rgb[static_cast<std::size_t>(y * c.width * 3)]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}
} // namespace capture
