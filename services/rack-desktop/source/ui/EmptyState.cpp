/*
 * Centres a block of at most 460 by 136 px (82 without a button) in the view, paints the title in
 * its top 34 px and the body below, and places the button inside it. block() picks the height from
 * the button's text, so resized() and paint() agree as long as that text is unchanged between
 * them.
 */
#include "EmptyState.h"

#include "Theme.h"

EmptyState::EmptyState()
{
    addChildComponent(button);
    button.onClick = [this]
    {
        if (onAction)
            onAction();
    };
}

juce::Rectangle<int> EmptyState::block() const
{
    const auto area = getLocalBounds().reduced(20);
    const bool withButton = button.getButtonText().isNotEmpty();
    const int w = std::min(getWidth() - 40, 460);
    const int h = std::min(getHeight() - 40, withButton ? 136 : 82);
    return juce::Rectangle<int>(std::max(w, 0), std::max(h, 0)).withCentre(area.getCentre());
}

void EmptyState::resized()
{
    // Shown exactly when it has something to say.
    button.setVisible(button.getButtonText().isNotEmpty());
    const auto b = block();
    // The 160 by 40 button is centred 116 px below the block's top, under the title and body.
    button.setBounds(juce::Rectangle<int>(160, 40).withCentre({b.getCentreX(), b.getY() + 96 + 20}));
}

void EmptyState::paint(juce::Graphics& g)
{
    const auto b = block();
    g.setColour(juce::Colour(0xffeef0f4));
    g.setFont(vren::ui::theme::medium(22.0f));
    g.drawText(title, b.withHeight(std::min(34, b.getHeight())), juce::Justification::centred, true);
    g.setColour(juce::Colour(0xff6b7280));
    g.setFont(vren::ui::theme::plain(13.5f));
    // The body gets a 40 px band starting 42 px down and wraps to at most three lines.
    g.drawFittedText(body, juce::Rectangle<int>(b.getX(), b.getY() + 34 + 8, b.getWidth(), 40),
                     juce::Justification::centredTop, 3);
}
