/*
 * Draws a credits card with clickable addresses and hides it on the next click. Positions are
 * written in design units and mapped to the component's current size at every paint and click, so
 * no layout is stored between them. The credit text and the clickable areas are separate tables
 * that agree only by row position. setAssets supplies the picture and typeface; without them paint
 * falls back to a flat card and a default font.
 */
#include "../PluginEditor.h"

#include "DesignMapping.h"
#include "PanelLayout.h"

namespace
{
const juce::Colour& linkColour = gritlantern::palette::lime;
const juce::Colour textColour{0xB4FFF5EC};

// Credit lines; rows 2, 3, 6 and 9 sit under the four link rows below. Every image on the panel
// is drawn by our own art tool (tools/assets), whose source the artwork row links to.
constexpr const char* creditText = "GRITLANTERN\n"
                                   "By Quillfen Sound\n"
                                   "https://quillfen.example/\n"
                                   "https://social.quillfen.example/@quillfensound\n"
                                   "\n"
                                   "Development and GUI\n"
                                   "dev@quillfen.example\n"
                                   "Code, neural profiles and interface by Quillfen Sound\n"
                                   "Panel artwork drawn in code by our own art tool\n"
                                   "https://quillfen.example/gritlantern/tools/assets\n"
                                   "VST is a registered trademark of Steinberg Media Technologies GmbH\n"
                                   "Built with JUCE. Fonts: Roboto (Apache 2.0), Michroma, Exo 2 (OFL)\n"
                                   "Model files in Steven Atkinson's Neural Amp Modeler format\n"
                                   "GRITLANTERN (c) 2026 Quillfen Sound. Free software, GPL-3.0";

// A clickable area in design units, with the address it opens. Text row k starts at 317 + 18 * k,
// so row 6 has its top at 317 + 108 = 425. Adding or removing a credit line above a link means
// moving that link's area by 18 as well.
struct LinkRow
{
    float left, top, right, bottom;
    const char* target;
};

// The link rows are narrower than the text rows: only the start of each address is clickable.
constexpr LinkRow linkRows[] = {
    {206, 353, 493, 371, "https://quillfen.example/"},
    {206, 371, 493, 389, "https://social.quillfen.example/@quillfensound"},
    {206, 425, 493, 443, "mailto:dev@quillfen.example"},
    {206, 479, 493, 497, "https://quillfen.example/gritlantern/tools/assets"},
};

// The right and bottom edges are outside, so rows that share an edge, such as the two meeting at
// 371, never both claim a click.
bool isInside(const juce::Rectangle<int>& r, juce::Point<int> p) noexcept
{
    return r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom();
}
} // namespace

// The browser launch sits in a replaceable callback; mouseDown checks that it is set before
// calling it.
CobblewortAudioProcessorEditor::AboutOverlay::AboutOverlay()
    : openLink([](const juce::URL& url) { url.launchInDefaultBrowser(); })
{
}

juce::StringArray CobblewortAudioProcessorEditor::AboutOverlay::getCreditLines()
{
    // Blank lines stay in the array, so an index here is also the row number on the card.
    return juce::StringArray::fromLines(creditText);
}

juce::StringArray CobblewortAudioProcessorEditor::AboutOverlay::getLinkTargets()
{
    juce::StringArray targets;
    for (const auto& row : linkRows)
        targets.add(row.target);
    return targets;
}

void CobblewortAudioProcessorEditor::AboutOverlay::setAssets(
    juce::Image image, juce::ReferenceCountedObjectPtr<juce::Typeface> newTypeface)
{
    aboutImage = std::move(image);
    typeface = std::move(newTypeface);
    // The overlay takes clicks itself, which mouseDown needs in order to close the card, and still
    // lets child components have theirs.
    setInterceptsMouseClicks(true, true);
}

float CobblewortAudioProcessorEditor::AboutOverlay::fitScale() const
{
    return gritlantern::DesignMapping::forSize(getWidth(), getHeight()).scale;
}

juce::Rectangle<int> CobblewortAudioProcessorEditor::AboutOverlay::scaledRect(float left, float top,
                                                                              float right, float bottom) const
{
    return gritlantern::DesignMapping::forSize(getWidth(), getHeight()).map(left, top, right, bottom);
}

juce::Font CobblewortAudioProcessorEditor::AboutOverlay::getFont(float size) const
{
    // Sizes are in design units, so text grows and shrinks with the card.
    const float height = fitScale() * size;
    if (typeface != nullptr)
        return juce::Font(typeface).withHeight(height);
    return juce::Font(height);
}

void CobblewortAudioProcessorEditor::AboutOverlay::paint(juce::Graphics& g)
{
    const auto mapping = gritlantern::DesignMapping::forSize(getWidth(), getHeight());
    const float s = mapping.scale;

    // Black at 0xB2, about 70% opacity, dims whatever lies behind the overlay while leaving it
    // visible.
    g.fillAll(juce::Colour(0xB2000000));

    const auto card = scaledRect(176, 282, 811, 640);
    g.setColour(juce::Colour(0x73000000));
    g.fillRect(card);
    if (aboutImage.isValid())
    {
        g.setOpacity(1.0f); // the card fill left a translucent colour behind
        g.drawImage(aboutImage, card.toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        // Without a picture the card gets a second coat of the same colour: two layers of about
        // 45% cover about 70%, which keeps the text readable.
        g.fillRect(card);
    }

    // Rows follow each other at one rounded pitch, so they never drift apart from the text baseline.
    const int rowHeight = juce::jmax(gritlantern::roundAway(18.0f * s), 1);
    const int rowLeft = mapping.offsetX + gritlantern::roundAway(206.0f * s);
    const int rowRight = mapping.offsetX + gritlantern::roundAway(782.0f * s);
    // 206 and 317 are the left edge and first row top that linkRows is worked out from; change
    // them together.
    const int firstRowTop = mapping.offsetY + gritlantern::roundAway(317.0f * s);

    g.setFont(getFont(18.0f));
    const auto lines = getCreditLines();
    for (int k = 0; k < lines.size(); ++k)
    {
        const auto& line = lines[k];
        // Skipping only the drawing keeps the gap, because k still counts the blank row.
        if (line.isEmpty())
            continue;
        // The colour follows the text, not linkRows: an address added to the credits looks like a
        // link but does nothing until it has a row there.
        const bool isAddress = line.containsIgnoreCase("http") || line.containsChar('@');
        g.setColour(isAddress ? linkColour : textColour);
        g.drawText(line,
                   juce::Rectangle<int>(rowLeft, firstRowTop + k * rowHeight, rowRight - rowLeft, rowHeight),
                   juce::Justification::topLeft, false);
    }

    g.setColour(linkColour);
    g.setFont(getFont(20.0f));
    g.drawText("3.2", scaledRect(746, 610, 781, 620), juce::Justification::centredLeft, false);

    g.setFont(getFont(22.0f));
    // mouseDown tests this same rectangle, so the two must be moved together.
    g.drawText("X", scaledRect(771, 292, 801, 322), juce::Justification::centred, false);
}

void CobblewortAudioProcessorEditor::AboutOverlay::mouseDown(const juce::MouseEvent& event)
{
    const auto point = event.getPosition();

    // A click on the X skips the link search and goes straight to closing.
    if (!isInside(scaledRect(771, 292, 801, 322), point))
    {
        for (const auto& row : linkRows)
        {
            if (isInside(scaledRect(row.left, row.top, row.right, row.bottom), point))
            {
                if (openLink)
                    openLink(juce::URL(row.target));
                // One click opens at most one link.
                break;
            }
        }
    }
    // Every click closes the card, whether or not it opened a link.
    setVisible(false);
}
