/*
 * Drives a SourcePicker through its public fields and callbacks, and checks its layout, text, tap
 * routing and hover against rendered images. The fixture wires each callback to append a short tag
 * to fired, so a test reads which choice a tap produced by comparing that list. show() fills the
 * device name, the input pairs and the track, then calls rebuild(), and the options and their
 * bounds are read only after that. Pixel checks go through helpers from the shared support header,
 * which render the component at its current size.
 */
#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

// ---------------------------------------------------------------------------------------------------------
// Source picker

namespace
{

// Shared by every test below. The look-and-feel scope is declared before the picker, so it is
// constructed first and destroyed last, and stays in place for as long as the picker can paint.
struct SourcePickerTest : ::testing::Test
{
    ScopedAppLookAndFeel look;
    SourcePicker picker;
    // Tags of the callbacks that fired, in call order: for example "pair 2 In 3-4" for the second
    // pair. Tests clear it before each tap they check.
    std::vector<juce::String> fired;

    void SetUp() override
    {
        picker.onBrowse = [this] { fired.push_back("browse"); };
        // A pair's tag carries its base channel and its label, so a tap on the wrong card shows up
        // as a different string, not only as a different count.
        picker.onPickPair = [this](int base, const juce::String& label)
        { fired.push_back("pair " + juce::String(base) + " " + label); };
        picker.onClose = [this] { fired.push_back("close"); };
        picker.onOpenSetup = [this] { fired.push_back("setup"); };
        picker.setSize(contentWidth, contentHeight);
    }

    void show(const juce::String& device, int pairCount, int track = 1)
    {
        picker.deviceName = device;
        picker.pairs.clear();
        // Pair i is labelled with channels 2i+1 and 2i+2 and has base 2i. Three pairs give In 1-2
        // at 0, In 3-4 at 2 and In 5-6 at 4.
        for (int i = 0; i < pairCount; ++i)
            picker.pairs.push_back({"In " + juce::String(2 * i + 1) + "-" + juce::String(2 * i + 2), 2 * i});
        picker.track = track;
        // rebuild() recomputes the cards from the fields set above, so all of them must be
        // assigned before it is called.
        picker.rebuild();
    }
};

} // namespace

TEST_F(SourcePickerTest, CardsForEachSourceSitInAGridOfThreeColumns)
{
    // Each card is 220 by 132. The next card sits 238 across or 150 down, leaving an 18 px gap
    // both ways, so a case only needs the first card's corner and its column count.
    struct Case
    {
        const char* name;
        int width, height;
        int pairs;
        // Kind 0 is the plugin card and kind 1 a live input pair. Kind 2 is the card shown in
        // place of pairs when there are none.
        std::vector<int> kinds;
        int left, top; // of the first card
        int columns;
    };
    // Three cards span 3*220+2*18 = 696, so with two pairs left is 40+(942-696)/2 = 163. Four
    // pairs make two rows 132+150 = 282 high, so top is 98+(542-282)/2 = 228. In the small case
    // 696 exceeds the 480 px content width, so left becomes 40-108 = -68, and top stays at 98
    // rather than rising above the title.
    const std::vector<Case> cases{
        // Two cards: 458 px wide, centred in 942; 132 px high, centred in 98..640.
        {"no input pairs",
         contentWidth,
         contentHeight,
         0,
         {0, 2},
         40 + (942 - 458) / 2,
         98 + (542 - 132) / 2,
         2},
        {"one pair", contentWidth, contentHeight, 1, {0, 1}, 40 + (942 - 458) / 2, 98 + (542 - 132) / 2, 2},
        {"two pairs: one row",
         contentWidth,
         contentHeight,
         2,
         {0, 1, 1},
         40 + (942 - 696) / 2,
         98 + (542 - 132) / 2,
         3},
        {"four pairs: rows of three and two",
         contentWidth,
         contentHeight,
         4,
         {0, 1, 1, 1, 1},
         40 + (942 - 696) / 2,
         98 + (542 - 282) / 2,
         3},
        {"small: never above the title", 560, 360, 4, {0, 1, 1, 1, 1}, 40 + (480 - 696) / 2, 98, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        picker.setSize(c.width, c.height);
        show("Scarlett 4i4 USB", c.pairs);
        // The title strip keeps 40 px in from each side and is 48 px high at every size, including
        // 560 by 360.
        EXPECT_EQ(picker.getTitleBounds(), juce::Rectangle<int>(40, 40, c.width - 80, 48));
        const auto& options = picker.getOptions();
        ASSERT_EQ(options.size(), c.kinds.size());
        for (int i = 0; i < static_cast<int>(options.size()); ++i)
        {
            SCOPED_TRACE(i);
            const auto& option = options[static_cast<std::size_t>(i)];
            EXPECT_EQ(option.kind, c.kinds[static_cast<std::size_t>(i)]);
            // Only pair cards carry a pair index. Because the plugin card comes first, the card at
            // position i is pair i-1.
            EXPECT_EQ(option.pairIndex, option.kind == 1 ? i - 1 : -1);
            // Cards fill row by row: with three columns, i=4 lands in column 1 of row 1.
            EXPECT_EQ(option.bounds, juce::Rectangle<int>(c.left + (i % c.columns) * 238,
                                                          c.top + (i / c.columns) * 150, 220, 132));
        }
    }
}

TEST_F(SourcePickerTest, CardsNameTheSourceAndTheTitleTheTrack)
{
    struct Case
    {
        const char* name;
        const char* device;
        int pairs;
        int track;
        std::vector<std::pair<juce::String, juce::String>> cards; // title, subtitle
        const char* trackText;
        std::vector<const char*> badges;
    };
    // The track number is padded to two digits. A live card's subtitle joins the device name and
    // the pair label with a separator, and with no device name it shows the label alone.
    const std::vector<Case> cases{
        {"no pairs",
         "Built-in Audio",
         0,
         7,
         {{"Plugin / Preset", "browse instruments"},
          {"Add an audio input", "Tap to pick your interface in Setup"}},
         "07",
         {"VST", "+"}},
        {"an interface",
         "Scarlett 4i4 USB",
         2,
         12,
         {{"Plugin / Preset", "browse instruments"},
          {"Live input", utf8("Scarlett 4i4 USB  \xc2\xb7  In 1-2")},
          {"Live input", utf8("Scarlett 4i4 USB  \xc2\xb7  In 3-4")}},
         "12",
         {"VST", "IN", "IN"}},
        {"no device name",
         "",
         1,
         1,
         {{"Plugin / Preset", "browse instruments"}, {"Live input", "In 1-2"}},
         "01",
         {"VST", "IN"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        show(c.device, c.pairs, c.track);
        const auto image = render(picker);
        // The heading and the tap hint are both checked against the same title bounds, the heading
        // justified left and the hint justified right.
        EXPECT_TRUE(paintsText(image, picker.getTitleBounds(),
                               utf8("Add source  \xc2\xb7  track ") + c.trackText, medium(18.0f), primary,
                               screenBackground, juce::Justification::centredLeft, {40, 40, 400, 48}));
        EXPECT_TRUE(paintsText(image, picker.getTitleBounds(),
                               utf8("tap a card  \xc2\xb7  tap outside to cancel"), plain(11.5f), muted,
                               screenBackground, juce::Justification::centredRight, {640, 40, 342, 48}));
        ASSERT_EQ(picker.getOptions().size(), c.cards.size());
        for (std::size_t i = 0; i < c.cards.size(); ++i)
        {
            SCOPED_TRACE(i);
            const auto& option = picker.getOptions()[i];
            EXPECT_EQ(option.title, c.cards[i].first);
            EXPECT_EQ(option.subtitle, c.cards[i].second);
            const auto areas = cardAreas(option.bounds);
            // The card title line sits 10 px in from each side of the text area, 6 px down, and is
            // 18 px high. The subtitle is the 15 px directly below it.
            const juce::Rectangle<int> title(areas.text.getX() + 10, areas.text.getY() + 6,
                                             areas.text.getWidth() - 20, 18);
            EXPECT_TRUE(paintsText(image, title, option.title, medium(13.5f), primary, cardFill,
                                   juce::Justification::centredLeft));
            EXPECT_TRUE(paintsText(image, title.translated(0, 18).withHeight(15), option.subtitle,
                                   plain(11.0f), muted, cardFill, juce::Justification::centredLeft));
            // The badge background depends on the subtitle, so each pair's card gets its own
            // colour. The mask drops the alpha byte and keeps only the RGB bits.
            const auto placeholder =
                vren::ui::cardpaint::placeholderColour(option.subtitle).getARGB() & 0xffffffu;
            EXPECT_TRUE(paintsText(image, areas.image.reduced(1), c.badges[i], medium(15.0f), 0xebffffff,
                                   placeholder, juce::Justification::centred));
        }
    }
}

TEST_F(SourcePickerTest, EachCardReportsItsChoiceAndATapBesideThemOnlyCloses)
{
    show("Scarlett 4i4 USB", 4);
    const auto& options = picker.getOptions();
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        std::vector<juce::String> events;
    };
    // With four pairs, options[4] is the fourth pair, with base 6 and label In 7-8. The gap tap
    // lands 9 px right of the first card, midway across the 18 px gap. The empty cell is one 238
    // px step right of options[4]. Every tap that misses a card only closes.
    const std::vector<Case> cases{
        {"Plugin / Preset", centreOf(options[0].bounds), {"browse"}},
        {"the first pair", centreOf(options[1].bounds), {"pair 0 In 1-2"}},
        {"the fourth pair, second row", centreOf(options[4].bounds), {"pair 6 In 7-8"}},
        {"beside the cards", {static_cast<float>(options[0].bounds.getX() - 30), 300.0f}, {"close"}},
        {"the gap between two cards",
         {static_cast<float>(options[0].bounds.getRight() + 9), 300.0f},
         {"close"}},
        {"the empty third cell of the second row", centreOf(options[4].bounds.translated(238, 0)), {"close"}},
        {"the title", {100.0f, 60.0f}, {"close"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fired.clear();
        tapAt(picker, c.at);
        EXPECT_EQ(fired, c.events);
    }

    // With no pairs, the second card is the add-input card, and tapping it opens setup instead of
    // closing.
    show("Built-in Audio", 0);
    fired.clear();
    tapAt(picker, centreOf(picker.getOptions()[1].bounds));
    EXPECT_EQ(fired, std::vector<juce::String>{"setup"}) << "Add an audio input";

    show("Scarlett 4i4 USB", 1);
    // With the listener removed, a pair tap must neither fire anything nor fall back to closing.
    picker.onPickPair = nullptr;
    fired.clear();
    tapAt(picker, centreOf(picker.getOptions()[1].bounds));
    EXPECT_TRUE(fired.empty()) << "a live input without a listener does nothing, and does not close";
}

TEST_F(SourcePickerTest, HoverLightsTheCardUnderThePointerUntilThePointerLeaves)
{
    show("Scarlett 4i4 USB", 2);
    // Only the card under the pointer is lit. After leave() the hovered index returns to -1,
    // meaning no card.
    const auto second = picker.getOptions()[1].bounds;
    EXPECT_FALSE(cardLooksHighlighted(render(picker), second));
    hover(picker, centreOf(second));
    EXPECT_EQ(picker.getHovered(), 1);
    const auto lit = render(picker);
    EXPECT_TRUE(cardLooksHighlighted(lit, second));
    EXPECT_FALSE(cardLooksHighlighted(lit, picker.getOptions()[0].bounds));
    leave(picker);
    EXPECT_EQ(picker.getHovered(), -1);
}

TEST_F(SourcePickerTest, Screenshots)
{
    // The setup view is the background the picker is shot over. The hover on options[2], the
    // second pair card, puts the lit state into the first shot, and leave() clears it before the
    // no-pairs shot.
    SetupView behind;
    behind.version = "0.12.0";
    behind.setSize(contentWidth, contentHeight);
    show("Scarlett 4i4 USB", 4, 3);
    hover(picker, centreOf(picker.getOptions()[2].bounds));
    saveScreenshot(windowShot(behind, &picker, "perform"), "source-picker-four-pairs");
    leave(picker);
    show("Built-in Audio", 0, 11);
    saveScreenshot(windowShot(behind, &picker, "perform"), "source-picker-no-pairs");
}
