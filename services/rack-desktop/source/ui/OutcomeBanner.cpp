/*
 * Shows a single message over the window and hides it when its timer runs out or it is clicked.
 * show replaces the text and kind and restarts the timer with that kind's duration. dismiss stops
 * the timer and hides the banner. paint adds a warning outline and a dot for failures.
 */
#include "OutcomeBanner.h"

#include "Palette.h"
#include "Theme.h"

OutcomeBanner::OutcomeBanner()
{
    // Clicks land on the banner itself, so its mouseUp can dismiss it.
    setInterceptsMouseClicks(true, false);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void OutcomeBanner::show(const juce::String& message, Kind kind)
{
    if (message.isEmpty())
    {
        // An empty message hides any banner still showing.
        dismiss();
        return;
    }
    text = message;
    shownKind = kind;
    setTitle(message); // what a screen reader says
    setVisible(true);
    toFront(false);
    repaint();
    // Restarting the timer gives each new message its full time, even when it replaces one still
    // shown.
    startTimer(kind == Kind::failure ? failureMs : newsMs);
}

void OutcomeBanner::dismiss()
{
    stopTimer();
    setVisible(false);
}

void OutcomeBanner::paint(juce::Graphics& g)
{
    namespace palette = vren::ui::palette;
    const auto box = getLocalBounds().toFloat().reduced(0.5f);
    const bool failure = shownKind == Kind::failure;
    g.setColour(palette::selectedFill);
    g.fillRoundedRectangle(box, 8.0f);
    g.setColour(failure ? palette::warningRed : palette::hairline.withAlpha(0.25f));
    g.drawRoundedRectangle(box, 8.0f, failure ? 1.5f : 1.0f);
    if (failure)
    {
        // A mark in the warning colour where the eye starts reading.
        g.setColour(palette::warningRed);
        g.fillEllipse(juce::Rectangle<float>(8.0f, 8.0f).withCentre({box.getX() + 18.0f, box.getCentreY()}));
    }
    g.setColour(palette::primaryText);
    g.setFont(vren::ui::theme::plain(13.5f));
    // The text leaves 34 px on the left for the failure dot and may wrap onto two lines.
    g.drawFittedText(text, getLocalBounds().withTrimmedLeft(34).withTrimmedRight(14).reduced(0, 4),
                     juce::Justification::centredLeft, 2);
}
