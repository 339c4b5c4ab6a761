#pragma once

// What the preset and plugin browsers share: the cards' UTF-8 text, filtering them into rows, the count and
// the empty state that follow a filter pass, and a header that gives way on a narrow window.

#include "BrowseTabs.h"
#include "EmptyState.h"
#include "Palette.h"
#include "ViewHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace vren::ui::browser
{

/** The cards hold UTF-8 bytes. */
inline juce::String utf8(std::string_view s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

/** The header both browsers share: the tabs with this browser's selected (a tap on the other calls
    onOtherTab), "← RACK" (onBack), "Open Library…" (onOpenLibrary), the count and the status line. The
    callbacks are the browser's own members, read when tapped. */
inline void wireHeader(BrowseTabs& tabs, int selectedTab, const std::function<void()>& onOtherTab,
                       juce::TextButton& backButton, const std::function<void()>& onBack,
                       juce::TextButton& openButton, const std::function<void()>& onOpenLibrary,
                       juce::Label& countLabel, juce::Label& statusLabel)
{
    tabs.selected = selectedTab;
    tabs.onChange = [selectedTab, &onOtherTab](int tab)
    {
        if (tab != selectedTab)
            call(onOtherTab);
    };
    backButton.setButtonText(juce::String::fromUTF8("\xe2\x86\x90 RACK"));
    backButton.onClick = [&onBack] { call(onBack); };
    openButton.setButtonText(juce::String::fromUTF8("Open Library\xe2\x80\xa6"));
    openButton.onClick = [&onOpenLibrary] { call(onOpenLibrary); };
    countLabel.setJustificationType(juce::Justification::centredRight);
    countLabel.setColour(juce::Label::textColourId, palette::secondaryText);
    statusLabel.setColour(juce::Label::textColourId, palette::primaryText);
}

/** Positions of the cards accepted, in card order: the filters keep these, never copies of cards. */
template <class Card, class Accept>
void filterRows(const std::vector<Card>& cards, Accept&& accept, std::vector<int>& rows)
{
    rows.clear();
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (accept(cards[i]))
            rows.push_back(static_cast<int>(i));
}

/** What a browser calls the cards it lists: in its count ("presets") and in its empty state ("sounds"). */
struct CardNames
{
    const char* counted;
    const char* shown;
};

/** After a filter pass: the count says how many of how many, the status line is cleared, and the list gives
    way to the empty state when nothing is shown: a library with nothing in it yet, or filters that match
    nothing (with the button that clears them). */
inline void showFiltered(std::size_t shown, std::size_t total, CardNames names, juce::Label& countLabel,
                         juce::Label& statusLabel, juce::ListBox& list, EmptyState& emptyState)
{
    statusLabel.setText({}, juce::dontSendNotification);
    countLabel.setText(juce::String(shown) + " / " + juce::String(total) + " " + names.counted,
                       juce::dontSendNotification);
    list.setVisible(shown != 0);
    emptyState.setVisible(shown == 0);
    if (shown == 0)
    {
        const juce::String noun(names.shown);
        const bool nothing = total == 0;
        emptyState.title = nothing ? "No " + noun + " yet" : "No " + noun + " match these filters";
        emptyState.body = nothing
                              ? juce::String("Run Refresh Library in Setup to scan your installed plugins.")
                              : "Adjust or clear your filters to see more " + noun + ".";
        emptyState.button.setButtonText(nothing ? juce::String() : juce::String("Clear filters"));
        emptyState.resized();
        emptyState.repaint();
    }
    list.updateContent();
    list.repaint();
}

/** A header control squeezed below 40 px by a narrow window is hidden rather than drawn as a sliver. */
inline void placeInHeader(juce::Component& control, juce::Rectangle<int> bounds)
{
    constexpr int narrowest = 40;
    control.setBounds(bounds);
    control.setVisible(bounds.getWidth() >= narrowest);
}

} // namespace vren::ui::browser
