#pragma once

// Small drawing helpers shared by every piece of artwork: blank canvases, blur, soft shadows and
// glows, grain, spaced lettering and PNG output.

#include <juce_graphics/juce_graphics.h>

namespace assets
{

// The three typefaces the artwork is lettered with, loaded from the prepared TTF files.
struct Fonts
{
    juce::Typeface::Ptr label;   // Michroma: engraved control labels
    juce::Typeface::Ptr display; // Barcade Bold Italic: logotype and pedal names
    juce::Typeface::Ptr small;   // Roboto: scale numbers and small print

    // Loads the three files from the resources folder; returns false (and says why) on failure.
    bool load(const juce::File& resourceFolder);

    juce::Font labelFont(float height) const { return make(label, height); }
    juce::Font displayFont(float height) const { return make(display, height); }
    juce::Font smallFont(float height) const { return make(small, height); }

  private:
    static juce::Font make(const juce::Typeface::Ptr& face, float height);
};

// Pixels per design unit in every shipped image. Twice the design size keeps the art as sharp as the
// editor's own text at 200 % (the largest window, or any high-density screen); the editor scales
// each image into its design rectangle.
constexpr int artScale = 2;

// A cleared ARGB image: every asset is written as RGBA, opaque ones included.
juce::Image makeCanvas(int width, int height);

// A cleared canvas for `width` x `height` design units, at artScale pixels per unit.
juce::Image makeArtCanvas(int width, int height);

// Makes g, drawing on an image from makeArtCanvas, take design units.
void useDesignUnits(juce::Graphics& g);

// Lays a finished art-scale image over the canvas pixel for pixel, its top left at (x, y) in design
// units.
void drawArtLayer(juce::Graphics& g, const juce::Image& layer, float x = 0.0f, float y = 0.0f);

// Separable Gaussian blur of a premultiplied ARGB image, in place.
void gaussianBlur(juce::Image& image, float sigma);

// Blurs are computed at the canvas's own resolution (never coarser than a design unit), so soft
// edges stay as smooth at art scale as at design size.

// Paints a blurred copy of the path's fill: a soft shadow when dark, a glow when bright.
void drawBlurredPath(juce::Graphics& g, const juce::Path& path, juce::Colour colour, float sigma,
                     juce::Point<float> offset = {});

// Shading inside a shape: a blurred dark rim offset by `offset`, clipped to the shape. Makes a flat
// fill read as a recess.
void drawInnerShadow(juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float sigma,
                     juce::Point<float> offset);

// Adds monochrome noise of +-amount (0..1) to the pixels of area, keeping alpha.
void addGrain(juce::Image& image, juce::Rectangle<int> area, float amount, juce::Random& rng);

// Text with extra letter spacing (in font height units), laid out in area.
void drawSpacedText(juce::Graphics& g, const juce::String& text, const juce::Font& font, float spacing,
                    juce::Rectangle<float> area, juce::Justification justification);

// Engraved lettering: a dark lower shadow under light text, as if printed on a recessed panel.
void drawEngravedText(juce::Graphics& g, const juce::String& text, const juce::Font& font, float spacing,
                      juce::Rectangle<float> area, juce::Justification justification, juce::Colour colour);

// A machine screw head with a slot at the given angle.
void drawScrew(juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle);

// Writes an RGBA, non-interlaced PNG; returns false on failure.
bool writePng(const juce::Image& image, const juce::File& file);

} // namespace assets
