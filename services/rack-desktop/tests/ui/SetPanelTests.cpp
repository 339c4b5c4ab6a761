/*
 * Checks the overlay for managing rack sets. It covers the layout of the header, the four action
 * cards, the label and the list at two sizes; what each card and the list paint; which taps fire
 * an action, open a set or close the panel; how hover lights a card; and how saved sets are found
 * in a folder and sorted. The fixture records every callback as a string in `fired`, and `sets`
 * builds the list handed to `setState`. The tests drive the panel only through that call, pointer
 * events and `savedSetsIn`.
 */
#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

// ---------------------------------------------------------------------------------------------------------
// Set panel

namespace
{

struct SetPanelTest : ::testing::Test
{
    ScopedAppLookAndFeel look;
    SetPanel panel;
    std::vector<juce::String> fired;

    void SetUp() override
    {
        panel.onNewSet = [this] { fired.push_back("new"); };
        panel.onLoadSet = [this] { fired.push_back("load"); };
        panel.onSaveSet = [this] { fired.push_back("save"); };
        panel.onSaveSetAs = [this] { fired.push_back("save as"); };
        panel.onClose = [this] { fired.push_back("close"); };
        // Only the folder's file name is recorded, so the row of set "beta" reports "open
        // beta.vrenrack".
        panel.onOpenSet = [this](const juce::File& folder)
        { fired.push_back("open " + folder.getFileName()); };
        panel.setSize(contentWidth, contentHeight);
    }

    // Builds saved sets with the given names, each pointing at "<name>.vrenrack" under a fixed
    // folder. No folder is created on disk, so these sets suit only layout and tap tests.
    static std::vector<SetPanel::SavedSet> sets(std::initializer_list<const char*> names)
    {
        std::vector<SetPanel::SavedSet> list;
        for (const auto* name : names)
            list.push_back({name, juce::File("/sets").getChildFile(juce::String(name) + ".vrenrack")});
        return list;
    }
};

} // namespace

TEST_F(SetPanelTest, FourActionCardsShareOneRowAboveTheSavedSets)
{
    struct Case
    {
        const char* name;
        int width, height;
        int cardWidth;
        juce::Rectangle<int> list;
    };
    // At 1022 wide the row is 942 px. Four cards with three 12 px gaps give (942 − 36) / 4 = 226
    // px each, at x = 40, 278, 516 and 754. The list fills from y 250 down to 40 px above the
    // bottom: 390 px at height 680 and 110 px at height 400.
    const std::vector<Case> cases{
        {"window", contentWidth, contentHeight, (942 - 36) / 4, {40, 250, 942, 390}},
        {"small", 560, 400, (480 - 36) / 4, {40, 250, 480, 110}},
    };
    panel.setState("Live Show", sets({"Alpha"}));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        panel.setSize(c.width, c.height);
        EXPECT_EQ(panel.getHeaderBounds(), juce::Rectangle<int>(40, 40, c.width - 80, 44));
        const auto& options = panel.getOptions();
        ASSERT_EQ(options.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(options[static_cast<std::size_t>(i)].bounds,
                      juce::Rectangle<int>(40 + i * (c.cardWidth + 12), 92, c.cardWidth, 118));
        EXPECT_EQ(panel.getLabelBounds(), juce::Rectangle<int>(40, 226, c.width - 80, 18));
        // The separator stays at y 244, just under the 18 px label at 226, at both sizes.
        EXPECT_EQ(panel.getSeparatorY(), 244);
        EXPECT_EQ(panel.getListArea(), c.list);
        EXPECT_EQ(panel.getList().getBounds(), c.list);
    }
}

TEST_F(SetPanelTest, EachCardFiresItsActionAndATapBesideThemCloses)
{
    panel.setState("Live Show", {});
    const auto& options = panel.getOptions();
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        std::vector<juce::String> events;
    };
    // The gap point is the second card's right edge plus 6, inside the 12 px gap before the third
    // card. The list area swallows taps even when it holds no sets.
    const std::vector<Case> cases{
        {"New set", centreOf(options[0].bounds), {"new"}},
        {"Load set", centreOf(options[1].bounds), {"load"}},
        {"Save set", centreOf(options[2].bounds), {"save"}},
        {"Save set as", centreOf(options[3].bounds), {"save as"}},
        {"the gap between two cards",
         {static_cast<float>(options[1].bounds.getRight() + 6), 150.0f},
         {"close"}},
        {"the header", {300.0f, 60.0f}, {"close"}},
        {"the dimmed margin", {10.0f, 10.0f}, {"close"}},
        {"the SAVED SETS label", {60.0f, 235.0f}, {"close"}},
        {"the list area, even without sets", {500.0f, 400.0f}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fired.clear();
        tapAt(panel, c.at);
        EXPECT_EQ(fired, c.events);
    }
}

TEST_F(SetPanelTest, CardsShowTitleSubtitleAndBadgeAndLightUpUnderThePointer)
{
    panel.setState("Live Show", sets({"Alpha"}));
    const struct
    {
        const char* title;
        const char* subtitle;
        const char* badge;
    } expected[] = {{"New set", "empty 16-track rack", "NEW"},
                    {"Load set\xe2\x80\xa6", "open a .vrenrack", "LOAD"},
                    {"Save set", "write the current set", "SAVE"},
                    {"Save set as\xe2\x80\xa6", "write a new .vrenrack", "SAVE AS"}};
    const auto image = render(panel);
    for (std::size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const auto& option = panel.getOptions()[i];
        EXPECT_EQ(option.action, static_cast<int>(i));
        // The card's artwork and text areas come from the same frame painting the panel uses, so
        // the expected title, subtitle and badge positions follow any change to it.
        const auto areas = cardAreas(option.bounds);
        const juce::Rectangle<int> title(areas.text.getX() + 10, areas.text.getY() + 6,
                                         areas.text.getWidth() - 20, 18);
        const auto badgeArea = areas.image.reduced(1);
        // The badge is checked against the placeholder colour that the card painting derives from
        // the title text, keeping only its RGB.
        const auto placeholder =
            vren::ui::cardpaint::placeholderColour(utf8(expected[i].title)).getARGB() & 0xffffffu;
        EXPECT_TRUE(paintsText(image, title, utf8(expected[i].title), medium(13.0f), primary, cardFill,
                               juce::Justification::centredLeft));
        EXPECT_TRUE(paintsText(image, title.translated(0, 18).withHeight(14), expected[i].subtitle,
                               plain(10.5f), muted, cardFill, juce::Justification::centredLeft));
        EXPECT_TRUE(paintsText(image, badgeArea, expected[i].badge, medium(15.0f), 0xebffffff, placeholder,
                               juce::Justification::centred));
        EXPECT_FALSE(cardLooksHighlighted(image, option.bounds));
    }
    // The header's title and its hint share one 942 px box. Each check compares only its own side,
    // x 40–440 for the title and x 600–982 for the hint, so the other text doesn't count as a
    // difference.
    EXPECT_TRUE(paintsText(image, {40, 40, 942, 44}, utf8("Set  \xc2\xb7  Live Show"), medium(18.0f), primary,
                           screenBackground, juce::Justification::centredLeft, {40, 40, 400, 44}));
    EXPECT_TRUE(paintsText(image, {40, 40, 942, 44}, "tap outside to cancel", plain(11.5f), muted,
                           screenBackground, juce::Justification::centredRight, {600, 40, 382, 44}));
    EXPECT_TRUE(paintsText(image, {40, 226, 942, 18}, "SAVED SETS", plain(11.0f), secondary, screenBackground,
                           juce::Justification::centredLeft));
    // The separator is a faint white line over the screen background; pixel (500, 244) must match
    // that blend within the default tolerance.
    EXPECT_TRUE(near(rgbAt(image, 500, 244),
                     juce::Colour(0xff17181c).overlaidWith(juce::Colour(0x14ffffff)).getARGB()))
        << "the separator under the label";

    const auto third = panel.getOptions()[2].bounds;
    hover(panel, centreOf(third));
    EXPECT_EQ(panel.getHovered(), 2);
    EXPECT_TRUE(cardLooksHighlighted(render(panel), third));
    // A move onto the dimmed margin keeps card 2 lit; only the exit below resets the hover to −1.
    hover(panel, {10.0f, 10.0f});
    EXPECT_EQ(panel.getHovered(), 2) << "only leaving the overlay clears the hover";
    leave(panel);
    EXPECT_EQ(panel.getHovered(), -1);
    EXPECT_FALSE(cardLooksHighlighted(render(panel), third));
}

TEST_F(SetPanelTest, SavedSetsOfAFolderAreListedByNameIgnoringCase)
{
    TempFolder temp;
    // Entries ending in .vrenrack that sit directly in the folder are listed, including
    // "gamma.vrenrack", which is written as a plain file. The .txt, the .bak and the set nested
    // under "older" are not listed.
    for (const auto* set :
         {"beta.vrenrack/project.json", "Zulu.vrenrack/project.json", "Alpha.vrenrack/project.json",
          "gamma.vrenrack", "notes.txt", "older/zeta.vrenrack/project.json", "beta.vrenrack.bak"})
        writeText(temp.path / set, "{}");
    const juce::File folder(temp.path.string());

    const auto found = SetPanel::savedSetsIn(folder);
    std::vector<juce::String> names;
    for (const auto& set : found)
        names.push_back(set.name);
    // The order ignores case, so "beta" comes before "gamma" and "Zulu" comes last, although plain
    // byte order would put "Zulu" first.
    ASSERT_EQ(names, (std::vector<juce::String>{"Alpha", "beta", "gamma", "Zulu"}));
    EXPECT_EQ(found[1].folder, folder.getChildFile("beta.vrenrack"));
    // A folder that doesn't exist gives an empty list rather than an error.
    EXPECT_TRUE(SetPanel::savedSetsIn(folder.getChildFile("missing")).empty());

    // Handed over in any order, the list still reads alphabetically.
    panel.setState("", sets({"Zulu", "gamma", "beta", "Alpha"}));
    ASSERT_TRUE(panel.getList().isVisible());
    const auto image = render(panel);
    const auto list = panel.getListArea();
    for (int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE(row);
        // Rows are 48 px tall. Each name is compared only over the 40 px below the row's top 4 px,
        // and the LOAD label over the row's last 64 px minus its right 12 px.
        const juce::Rectangle<int> name(list.getX() + 16, list.getY() + row * 48, list.getWidth() - 108, 48);
        const auto insideTheRow = name.withTrimmedTop(4).withHeight(40);
        EXPECT_TRUE(paintsText(image, name, names[static_cast<std::size_t>(row)], medium(14.0f), primary,
                               cardFill, juce::Justification::centredLeft, insideTheRow));
        const juce::Rectangle<int> load(list.getRight() - 64, list.getY() + row * 48, 64, 48);
        EXPECT_TRUE(paintsText(image, load, "LOAD", plain(11.0f), 0xfff4a48e, cardFill,
                               juce::Justification::centred,
                               load.withTrimmedTop(4).withHeight(40).withTrimmedRight(12)));
    }
}

TEST_F(SetPanelTest, ARowOpensItsSetOnReleaseSoThatADragCanScroll)
{
    panel.setState("Live Show", sets({"Alpha", "beta", "gamma"}));
    panel.setVisible(true); // as its owner shows it
    const auto list = panel.getListArea();
    // The component a pointer would hit on the second row, and the point in its own coordinates.
    const juce::Point<int> onSecondRow(list.getX() + 100, list.getY() + 48 + 24);
    // Hit-testing from the panel finds the row component inside the list, as a real pointer would,
    // so the press goes to the row and not to the panel.
    auto* row = panel.getComponentAt(onSecondRow);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(panel.getList().isParentOf(row));
    const auto at = row->getLocalPoint(&panel, onSecondRow).toFloat();
    send(*row, Mouse::down, at);
    EXPECT_TRUE(fired.empty()) << "a press may still become a scroll";
    send(*row, Mouse::up, at);
    EXPECT_EQ(fired, std::vector<juce::String>{"open beta.vrenrack"});

    fired.clear();
    // A point 200 px from the list's right edge, away from the name text, must still open the
    // first row's set.
    const juce::Point<int> nearTheRightOfTheFirstRow(list.getRight() - 200, list.getY() + 10);
    auto* first = panel.getComponentAt(nearTheRightOfTheFirstRow);
    ASSERT_TRUE(panel.getList().isParentOf(first));
    tapAt(*first, first->getLocalPoint(&panel, nearTheRightOfTheFirstRow).toFloat());
    EXPECT_EQ(fired, std::vector<juce::String>{"open Alpha.vrenrack"}) << "anywhere on the row";
}

TEST_F(SetPanelTest, WithoutSavedSetsTheListHidesAndANoteShows)
{
    panel.setState("Live Show", sets({"Alpha"}));
    // Setting an empty state after a filled one checks that the list hides again and that an empty
    // set name shows as "Untitled set" in the header.
    panel.setState("", {});
    EXPECT_FALSE(panel.getList().isVisible());
    const auto image = render(panel);
    const auto list = panel.getListArea();
    // The two-line note is centred across the list area on the plain screen background, 26 and 56
    // px below its top.
    EXPECT_TRUE(paintsText(image, {list.getX(), list.getY() + 26, list.getWidth(), 26}, "No saved sets yet",
                           medium(15.0f), secondary, screenBackground, juce::Justification::centredTop));
    EXPECT_TRUE(paintsText(
        image, {list.getX(), list.getY() + 56, list.getWidth(), 22},
        utf8("Build a rack, then tap \xe2\x80\x9cSave set as\xe2\x80\xa6\xe2\x80\x9d to keep it here."),
        plain(12.5f), muted, screenBackground, juce::Justification::centredTop));
    EXPECT_TRUE(paintsText(image, {40, 40, 942, 44}, utf8("Set  \xc2\xb7  Untitled set"), medium(18.0f),
                           primary, screenBackground, juce::Justification::centredLeft, {40, 40, 400, 44}));

    tapAt(panel, centreOf(panel.getOptions()[0].bounds));
    EXPECT_EQ(fired, std::vector<juce::String>{"new"}) << "the cards still work";
}

TEST_F(SetPanelTest, Screenshots)
{
    SetupView behind;
    behind.version = "0.12.0";
    behind.setSize(contentWidth, contentHeight);
    behind.setAudioState({"Scarlett 4i4 USB"}, "Scarlett 4i4 USB", "In 1-2", {"Scarlett 4i4 USB"},
                         "Scarlett 4i4 USB");
    panel.setState("Live Show", sets({"Tuesday rehearsal", "ambient drones", "Live Show", "Basement jam",
                                      "cinematic pads", "Warm-up", "Encore"}));
    // Hovering the fourth card before the shot makes it appear lit in the saved image.
    hover(panel, centreOf(panel.getOptions()[3].bounds));
    saveScreenshot(windowShot(behind, &panel, "setup"), "set-panel");

    // The empty state is shot after leave clears the hover; the last shot renders the panel alone
    // at 560 × 400.
    panel.setState("", {});
    leave(panel);
    saveScreenshot(windowShot(behind, &panel, "setup"), "set-panel-empty");
    panel.setSize(560, 400);
    saveScreenshot(render(panel), "set-panel-small");
}
