/*
 * Lays out and paints the Edit screen: setState() fills the title, monogram, editor button and
 * parameter page from the caller's picture of the slot, and resized() splits the header into
 * button, monogram column and title above the page. The editor button and the page forward user
 * actions to onOpenEditor and onParameter, each only when set. The monogram is painted directly by
 * paint() from the monogramBounds of the last layout rather than being a child component.
 */
#include "EditView.h"

#include "Theme.h"

#include <algorithm>

namespace
{
constexpr juce::uint32 background = 0xff17181c;
constexpr juce::uint32 primaryText = 0xffeef0f4;
constexpr juce::uint32 accent = 0xfff08a6e;
constexpr juce::uint32 lightAccent = 0xfff4a48e;
constexpr juce::uint32 monogramFill = 0xff2b2440;
constexpr int margin = 18;
constexpr int top = 16;
constexpr int headerHeightMax = 46;
constexpr int buttonWidth = 168;
constexpr int buttonHeight = 30;
constexpr int monogramSide = 40;
constexpr int titleGap = 12;
constexpr int pageGap = 8;
} // namespace

EditView::EditView()
{
    titleLabel.setFont(vren::ui::theme::medium(18.0f));
    titleLabel.setColour(juce::Label::textColourId, juce::Colour(primaryText));
    editorButton.setColour(juce::TextButton::textColourOffId, juce::Colour(accent));
    editorButton.setColour(juce::TextButton::textColourOnId, juce::Colour(accent));
    // Disabled until setState() reports a plugin.
    editorButton.setEnabled(false);
    editorButton.onClick = [this]
    {
        if (onOpenEditor)
            onOpenEditor();
    };
    page.onChange = [this](const std::string& paramId, float value)
    {
        if (onParameter)
            onParameter(paramId, value);
    };
    addAndMakeVisible(titleLabel);
    addAndMakeVisible(editorButton);
    addAndMakeVisible(page);
}

void EditView::setState(const juce::String& title, bool hasPlugin, const ParameterPage::Descriptors& params,
                        const ParameterPage::Values& values)
{
    titleLabel.setText(title, juce::dontSendNotification);
    // The monogram is the title's first character in upper case; it is empty without a plugin or a
    // title, and paint() then skips it.
    monogram =
        hasPlugin && title.isNotEmpty() ? juce::String::charToString(title[0]).toUpperCase() : juce::String();
    editorButton.setEnabled(hasPlugin);
    page.setParameters({}, params, values);
    // Only the monogram needs an explicit repaint; the label and the page repaint themselves.
    repaint(monogramBounds);
}

void EditView::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(background));
    if (monogram.isEmpty() || monogramBounds.isEmpty())
        return;
    g.setColour(juce::Colour(monogramFill));
    g.fillRoundedRectangle(monogramBounds.toFloat(), 9.0f);
    g.setColour(juce::Colour(lightAccent));
    g.setFont(vren::ui::theme::medium(16.0f));
    g.drawText(monogram, monogramBounds, juce::Justification::centred, false);
}

void EditView::resized()
{
    const int innerWidth = std::max(0, getWidth() - 2 * margin);
    // The header is at most 46 tall and shrinks with a short view, down to 0.
    const int headerHeight = std::max(0, std::min(getHeight() - 2 * top, headerHeightMax));
    auto header = juce::Rectangle<int>(margin, top, innerWidth, headerHeight);

    // A row narrower than the button centres it on the row rather than pushing it off the left edge.
    editorButton.setBounds(
        header.removeFromRight(buttonWidth).withSizeKeepingCentre(buttonWidth, buttonHeight));
    // The monogram column takes up to 46 px of what the button leaves; an empty column means no
    // monogram. Example: width 400 gives 364 inside, 196 after the button, 46 for the monogram, a
    // 12 px gap and 138 for the title.
    const auto monogramColumn = header.removeFromLeft(std::min(headerHeightMax, header.getWidth()));
    monogramBounds = monogramColumn.isEmpty()
                         ? juce::Rectangle<int>()
                         : monogramColumn.withSizeKeepingCentre(monogramSide, monogramSide);
    header.removeFromLeft(titleGap);
    titleLabel.setBounds(header);

    // The page fills the rest: height 680 gives a top of 70 and a height of 594.
    const int pageTop = top + headerHeight + pageGap;
    page.setBounds(margin, pageTop, innerWidth, std::max(0, getHeight() - 2 * top - headerHeight - pageGap));
}
