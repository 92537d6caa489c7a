/*
 * Provides the drawing tools the pictures are made with: fonts loaded from files, transparent
 * canvases, soft shadows, grain, text, screws and PNG output. Art canvases hold artScale pixels
 * per design unit, and once useDesignUnits has been called on a Graphics the drawing helpers take
 * their sizes in those units. Both shadow helpers work the same way: they fill a path into a
 * temporary layer, blur its pixels and draw the layer back scaled to units. gaussianBlur and
 * addGrain instead work directly on image pixels, so their sizes are in pixels.
 */
#include "Canvas.h"

#include <cmath>
#include <iostream>
#include <vector>

namespace assets
{

// All three files are tried before the result is formed, so one run reports every file that cannot
// be read. A face that fails stays null, and make then falls back to the default typeface.
bool Fonts::load(const juce::File& resourceFolder)
{
    auto loadOne = [&](const char* fileName) -> juce::Typeface::Ptr
    {
        juce::MemoryBlock bytes;
        const auto file = resourceFolder.getChildFile(fileName);
        if (!file.loadFileAsData(bytes))
        {
            std::cerr << "cannot read " << file.getFullPathName() << " (run tools/fonts/prepare_fonts.py)\n";
            return nullptr;
        }
        auto face = juce::Typeface::createSystemTypefaceFor(bytes.getData(), bytes.getSize());
        if (face != nullptr)
            std::cout << fileName << ": family \"" << face->getName() << "\", style \"" << face->getStyle()
                      << "\"\n";
        return face;
    };
    label = loadOne("Michroma-Regular.ttf");
    display = loadOne("barcadboldital.ttf");
    small = loadOne("Roboto-Regular.ttf");
    return label != nullptr && display != nullptr && small != nullptr;
}

juce::Font Fonts::make(const juce::Typeface::Ptr& face, float height)
{
    return face != nullptr ? juce::Font(face).withHeight(height) : juce::Font(height);
}

juce::Image makeCanvas(int width, int height)
{
    // The last argument clears the image, so a new canvas starts fully transparent and shadows
    // blend into nothing.
    return juce::Image(juce::Image::ARGB, width, height, true);
}

juce::Image makeArtCanvas(int width, int height)
{
    return makeCanvas(width * artScale, height * artScale);
}

void useDesignUnits(juce::Graphics& g)
{
    // The scale stays on g for whatever is drawn afterwards, so this belongs before the first
    // drawing call and must run once only; a second call would scale twice.
    g.addTransform(juce::AffineTransform::scale((float)artScale));
}

void drawArtLayer(juce::Graphics& g, const juce::Image& layer, float x, float y)
{
    // Undoes the canvas scale first and moves afterwards, so x and y are in the units of g rather
    // than in layer pixels.
    g.drawImageTransformed(layer, juce::AffineTransform::scale(1.0f / (float)artScale).translated(x, y));
}

namespace
{
// Layer pixels per user unit of g: its device scale, but at least 1 so that a canvas drawn smaller
// than design size still blurs at design resolution.
float layerScale(juce::Graphics& g)
{
    return juce::jmax(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

juce::Image makeLayer(juce::Rectangle<int> bounds, float scale)
{
    // Rounded up so that a fractional size loses no edge: 25 units at scale 1.5 need 37.5 pixels
    // and get 38.
    return makeCanvas((int)std::ceil((float)bounds.getWidth() * scale),
                      (int)std::ceil((float)bounds.getHeight() * scale));
}
} // namespace

// Blurs in place with a horizontal and then a vertical pass. A Gaussian separates this way, so
// each pixel costs two rows of 2 * radius + 1 weights instead of a full square. A sigma of zero or
// less leaves the image untouched.
void gaussianBlur(juce::Image& image, float sigma)
{
    if (sigma <= 0.0f)
        return;

    // Three sigmas hold nearly all of the curve: sigma 2.5 gives radius 8 and 17 weights.
    const int radius = juce::jmax(1, (int)std::ceil(sigma * 3.0f));
    std::vector<float> kernel((size_t)(2 * radius + 1));
    float sum = 0.0f;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[(size_t)(i + radius)] = std::exp(-0.5f * (float)(i * i) / (sigma * sigma));
    // The weights must add up to 1, or cutting off the tails would darken the picture and thin its
    // alpha.
    for (auto& k : kernel)
        k /= sum;

    const int w = image.getWidth(), h = image.getHeight();
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    // Both passes work on floats, so rounding to bytes happens once, at the end.
    std::vector<float> plane((size_t)(w * h * 4)), temp(plane.size());

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                plane[(size_t)((y * w + x) * 4 + c)] = data.getPixelPointer(x, y)[c];

    // Pixels beyond the edge count as transparent, so blurred shapes fade out at the border.
    auto pass = [&](const std::vector<float>& src, std::vector<float>& dst, bool horizontal)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                float acc[4] = {0, 0, 0, 0};
                for (int i = -radius; i <= radius; ++i)
                {
                    const int sx = horizontal ? x + i : x, sy = horizontal ? y : y + i;
                    // The skipped weights are not made up for, so an opaque pixel on a straight
                    // border keeps only a little over half its alpha.
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                        continue;
                    const float k = kernel[(size_t)(i + radius)];
                    const float* p = &src[(size_t)((sy * w + sx) * 4)];
                    for (int c = 0; c < 4; ++c)
                        acc[c] += k * p[c];
                }
                for (int c = 0; c < 4; ++c)
                    dst[(size_t)((y * w + x) * 4 + c)] = acc[c];
            }
    };
    pass(plane, temp, true);
    pass(temp, plane, false);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* p = data.getPixelPointer(x, y);
            const float* s = &plane[(size_t)((y * w + x) * 4)];
            // Keep premultiplied colour channels at or below alpha after rounding.
            const int alphaIndex = juce::PixelARGB::indexA;
            const auto a = (juce::uint8)juce::jlimit(0, 255, (int)std::lround(s[alphaIndex]));
            for (int c = 0; c < 4; ++c)
                p[c] = c == alphaIndex ? a : (juce::uint8)juce::jlimit(0, (int)a, (int)std::lround(s[c]));
        }
}

// The offset moves only the finished layer, not the path inside it, so the margin need not allow
// for it.
void drawBlurredPath(juce::Graphics& g, const juce::Path& path, juce::Colour colour, float sigma,
                     juce::Point<float> offset)
{
    // Room for the full blur radius plus two spare units; sigma 1 gives 5. A smaller margin would
    // cut the soft edge off in a straight line.
    const auto margin = (int)std::ceil(sigma * 3.0f) + 2;
    const auto bounds = path.getBounds().getSmallestIntegerContainer().expanded(margin);
    const float scale = layerScale(g);
    auto layer = makeLayer(bounds, scale);
    {
        // The inner scope ends this Graphics before the blur reads and writes the same pixels.
        juce::Graphics lg(layer);
        lg.setColour(colour);
        lg.fillPath(
            path,
            juce::AffineTransform::translation((float)-bounds.getX(), (float)-bounds.getY()).scaled(scale));
    }
    // The blur counts in pixels, so sigma grows with the layer: 2.5 units at scale 2 are 5 pixels.
    gaussianBlur(layer, sigma * scale);
    g.drawImageTransformed(layer,
                           juce::AffineTransform::scale(1.0f / scale)
                               .translated((float)bounds.getX() + offset.x, (float)bounds.getY() + offset.y));
}

void drawInnerShadow(juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float sigma,
                     juce::Point<float> offset)
{
    // The offset length is included because the shape is shifted inside the layer here. Sigma 2
    // with offset (0, 1.5) gives 6 + 4 + 2 = 12.
    const auto margin = (int)std::ceil(sigma * 3.0f) + 4 + (int)std::ceil(offset.getDistanceFromOrigin());
    const auto bounds = shape.getBounds().getSmallestIntegerContainer().expanded(margin);

    // Everything outside the (shifted) shape, blurred, then seen only through the shape.
    juce::Path outside;
    outside.addRectangle(bounds.toFloat());
    outside.addPath(shape, juce::AffineTransform::translation(offset.x, offset.y));
    // With even-odd filling the shape becomes a hole in the rectangle whichever way its outline
    // winds.
    outside.setUsingNonZeroWinding(false);

    const float scale = layerScale(g);
    auto layer = makeLayer(bounds, scale);
    {
        juce::Graphics lg(layer);
        lg.setColour(colour);
        lg.fillPath(
            outside,
            juce::AffineTransform::translation((float)-bounds.getX(), (float)-bounds.getY()).scaled(scale));
    }
    gaussianBlur(layer, sigma * scale);

    juce::Graphics::ScopedSaveState save(g);
    // The clip uses the unshifted shape, so the shadow shows only inside it, thickest on the side
    // the offset points away from. The saved state removes the clip again on return.
    g.reduceClipRegion(shape);
    g.drawImageTransformed(
        layer,
        juce::AffineTransform::scale(1.0f / scale).translated((float)bounds.getX(), (float)bounds.getY()));
}

// Adds one random step per pixel, equal for red, green and blue, so the grain changes brightness
// and not hue. The area is in image pixels, and the image must be ARGB because its pixels are
// accessed as PixelARGB.
void addGrain(juce::Image& image, juce::Rectangle<int> area, float amount, juce::Random& rng)
{
    area = area.getIntersection(image.getBounds());
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, y));
            const int alpha = p->getAlpha();
            // The step is scaled by alpha because the channels are premultiplied: at amount 0.03
            // an opaque pixel moves by up to 8 levels and a transparent one not at all. Limiting
            // to alpha keeps the pixel valid.
            const int delta = (int)std::lround((rng.nextFloat() * 2.0f - 1.0f) * amount * (float)alpha);
            auto shift = [&](juce::uint8 v) { return (juce::uint8)juce::jlimit(0, alpha, v + delta); };
            p->setARGB((juce::uint8)alpha, shift(p->getRed()), shift(p->getGreen()), shift(p->getBlue()));
        }
}

void drawSpacedText(juce::Graphics& g, const juce::String& text, const juce::Font& font, float spacing,
                    juce::Rectangle<float> area, juce::Justification justification)
{
    // Spacing is a fraction of the font height. At height 8 and spacing 0.3 each letter gains 2.4
    // units, so centred text is moved right by 1.2; other justifications are not moved.
    auto spaced = font;
    spaced.setExtraKerningFactor(spacing);
    g.setFont(spaced);
    // The extra spacing also trails the last letter; shift it back so centring stays true.
    const float trailing = justification.testFlags(juce::Justification::horizontallyCentred)
                               ? spacing * font.getHeight() * 0.5f
                               : 0.0f;
    g.drawText(text, area.translated(trailing, 0.0f), justification, false);
}

void drawEngravedText(juce::Graphics& g, const juce::String& text, const juce::Font& font, float spacing,
                      juce::Rectangle<float> area, juce::Justification justification, juce::Colour colour)
{
    // The dark copy goes first, one unit lower, so the coloured text covers all but its lower
    // edge.
    g.setColour(juce::Colours::black.withAlpha(0.75f));
    drawSpacedText(g, text, font, spacing, area.translated(0.0f, 1.0f), justification);
    g.setColour(colour);
    drawSpacedText(g, text, font, spacing, area, justification);
}

// Nearly all measures follow from the radius, so a screw keeps its look at different sizes. The
// slot angle is in radians.
void drawScrew(juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle)
{
    const auto disc = juce::Rectangle<float>(radius * 2.0f, radius * 2.0f).withCentre(centre);
    juce::Path head;
    head.addEllipse(disc);
    drawBlurredPath(g, head, juce::Colours::black.withAlpha(0.8f), radius * 0.35f, {0.0f, radius * 0.25f});

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF8E8983), centre.x - radius * 0.5f,
                                           centre.y - radius * 0.7f, juce::Colour(0xFF2B2826),
                                           centre.x + radius * 0.6f, centre.y + radius, false));
    g.fillEllipse(disc);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.drawEllipse(disc.reduced(0.25f), 0.6f);

    // Half the slot, as a vector from the centre; 0.72 of the radius keeps its ends inside the
    // head.
    const auto dir = juce::Point<float>(std::cos(slotAngle), std::sin(slotAngle)) * (radius * 0.72f);
    g.setColour(juce::Colour(0xE0100E0D));
    g.drawLine({centre - dir, centre + dir}, juce::jmax(1.0f, radius * 0.28f));
    g.setColour(juce::Colours::white.withAlpha(0.18f));
    // A light line slightly below the slot makes its lower edge seem to catch the light. It must
    // follow the dark line to stay visible.
    g.drawLine({centre - dir + juce::Point<float>(0.0f, radius * 0.2f),
                centre + dir + juce::Point<float>(0.0f, radius * 0.2f)},
               0.6f);
}

// Returns false if the file cannot be opened or the encoder reports failure. Any earlier file of
// that name is gone by then.
bool writePng(const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so start from nothing.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream(image, out);
}

} // namespace assets
