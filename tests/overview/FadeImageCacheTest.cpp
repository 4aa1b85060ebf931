// A fading component keeps its picture: steps of a fade blend the kept picture, a change of
// its content draws it again, and a component faded out is not drawn at all.

#include "overview/FadeImageCache.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
struct Counted : juce::Component
{
    Counted () { FadeImageCache::attachTo (*this); }
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (colour);
    }
    void alphaChanged () override { FadeImageCache::repaintFaded (*this); }

    juce::Colour colour = juce::Colours::white;
    int paints = 0;
};

struct Scene
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component parent;
    Counted child;

    Scene ()
    {
        parent.setSize (40, 20);
        parent.addAndMakeVisible (child);
        child.setBounds (parent.getLocalBounds ());
    }

    /** The parent drawn on black, as a window would draw it; returns the child's pixel. */
    juce::Colour frame ()
    {
        juce::Image image (juce::Image::ARGB, 40, 20, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        parent.paintEntireComponent (g, false);
        return image.getPixelAt (10, 10);
    }
};
} // namespace

TEST (FadeImageCache, FadeStepsBlendTheKeptPictureAndNewContentIsDrawnAgain)
{
    Scene s;
    struct Step
    {
        float alpha;
        juce::Colour colour; // a new colour is a change of content (repainted)
        int paintsAfter;
        juce::uint8 red, blue;
    };
    const auto white = juce::Colours::white, blue = juce::Colours::blue;
    // Over black at the alpha; the picture is drawn only when its content changed and it shows.
    const Step steps[] = {
        {1.0f, white, 1, 255, 255}, {0.5f, white, 1, 128, 128}, {0.25f, white, 1, 64, 64},
        {0.5f, blue, 2, 0, 128},    {0.0f, white, 2, 0, 0},     {0.0f, white, 2, 0, 0},
        {0.75f, white, 3, 191, 191}, {0.75f, white, 3, 191, 191},
    };
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& step = steps[i];
        s.child.setAlpha (step.alpha);
        if (step.colour != s.child.colour)
        {
            s.child.colour = step.colour;
            s.child.repaint ();
        }
        const auto pixel = s.frame ();
        EXPECT_EQ (s.child.paints, step.paintsAfter) << "step " << i;
        EXPECT_NEAR (pixel.getRed (), step.red, 2) << "step " << i;
        EXPECT_NEAR (pixel.getBlue (), step.blue, 2) << "step " << i;
    }
}
