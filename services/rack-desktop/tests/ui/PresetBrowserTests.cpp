/*
 * Tests the preset browser view against a small fixture library of 37 preset cards, driving it the
 * way a user would: picking drop-down items, setting a kind filter, clicking rows and tabs, and
 * rendering it to sample pixels. The PresetList fixture shows the library before each test and
 * records the view's back, plugins and load callbacks, so tests can check both what the view shows
 * and what it reports. Filters work in layers. The kind filter resets the drop-downs and narrows
 * the items they offer. The drop-downs then combine, and each "All" entry drops only its own
 * condition. Row clicks either describe a card in the status line or, in the right-hand pill zone,
 * load it.
 */
#include "BrowserTestLibrary.h"

#include <gtest/gtest.h>

// ---- preset browser -------------------------------------------------------------------------------------

TEST(CharacterPieces, SplitOnTheMiddleDotWithSpacesKeepingEverythingElse)
{
    // One input string and the pieces splitChars must return for it, in order.
    struct Case
    {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Splitting happens only on a space, the middle dot and a space together. A bare dot between
    // words stays inside the piece, and empty pieces are dropped, so a string of only separators
    // gives one piece or none. Only one space is taken from each side, so "Warm  ·  Airy" keeps a
    // trailing space on "Warm " and a leading one on " Airy".
    const std::vector<Case> cases{
        {"", {}},
        {"Warm", {"Warm"}},
        {"Warm \xc2\xb7 Airy", {"Warm", "Airy"}},
        {"Warm \xc2\xb7 Airy \xc2\xb7 Wide", {"Warm", "Airy", "Wide"}},
        {"Dark/Bright", {"Dark/Bright"}},
        {"Warm\xc2\xb7"
         "Airy",
         {"Warm\xc2\xb7"
          "Airy"}},
        {" \xc2\xb7 Warm \xc2\xb7  \xc2\xb7 ", {"Warm"}},
        {"Warm  \xc2\xb7  Airy", {"Warm ", " Airy"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PresetBrowserView::splitChars(c.text), c.pieces);
    }
}

namespace
{
// Each test starts from a freshly shown library at 1022 x 680, with every callback recorded into
// calls or loads.
struct PresetList : ::testing::Test
{
    ScopedAppLookAndFeel look;
    SmallLibrary library;
    PresetBrowserView view;
    // Names of the back and plugins callbacks in the order they fired.
    std::vector<std::string> calls;
    struct Load
    {
        BrowserCard card;
        juce::File stateFile;
        juce::ModifierKeys mods;
    };
    // One entry per onLoad call, holding its arguments, so a test can check the card, the resolved
    // state file and the modifier keys passed through.
    std::vector<Load> loads;

    void SetUp() override
    {
        view.onBack = [this] { calls.push_back("back"); };
        view.onShowPlugins = [this] { calls.push_back("plugins"); };
        view.onLoad = [this](const BrowserCard& card, const juce::File& stateFile, juce::ModifierKeys mods) {
            loads.push_back({card, stateFile, mods});
        };
        // This size lays out the full-width controls that the layout test pins down, with a 536 px
        // list that is too short for 37 rows of 84 px, so the list scrolls.
        view.setSize(1022, 680);
        view.showLibrary(catalogueAt(library.root));
    }

    // getRows holds indexes into getCards, so this maps each visible row back to its card's
    // presetId for comparison with idsWhere.
    std::vector<std::string> shownIds() const
    {
        std::vector<std::string> ids;
        for (const int i : view.getRows())
            ids.push_back(view.getCards()[static_cast<std::size_t>(i)].presetId);
        return ids;
    }

    /** The ids of the library's cards that pass the predicate, in index order. */
    template <class F>
    std::vector<std::string> idsWhere(F&& keep) const
    {
        std::vector<std::string> ids;
        for (const auto& c : library.presets)
            if (keep(c))
                ids.push_back(c.presetId);
        return ids;
    }

    // Scrolling first makes sure a row component exists for rows far down the list. The click
    // lands at y 40, inside the 84 px row and level with the pill's vertical span.
    void clickRow(int row, float x, juce::ModifierKeys held = {})
    {
        (void)render(view); // the pill is where the row was last painted
        view.list.scrollToEnsureRowIsOnscreen(row);
        auto* component = rowComponent(view.list, row);
        ASSERT_NE(component, nullptr);
        click(*component, {x, 40.0f}, held);
    }
};

// True when the card's character text, split the same way the view splits it, holds this exact
// piece. Filtering by "Dark" therefore matches "Warm · Dark" but not "Dark/Bright".
bool hasPiece(const BrowserCard& c, const std::string& piece)
{
    const auto pieces = PresetBrowserView::splitChars(c.character);
    return std::find(pieces.begin(), pieces.end(), piece) != pieces.end();
}
} // namespace

TEST_F(PresetList, DropDownsOfferTheCardsOwnValuesSortedAndDistinct)
{
    // On first show every card is listed in library order and none is filtered out.
    EXPECT_EQ(view.getCards(), library.presets);
    EXPECT_EQ(view.getRows().size(), 37u);
    EXPECT_EQ(view.countLabel.getText(), "37 / 37 presets");
    // Each picker offers the distinct values of its field across the cards, sorted, after its
    // "All" item. The character list is built from split pieces, so "Dark/Bright" appears as one
    // value.
    EXPECT_EQ(itemsOf(view.categoryPicker),
              (std::vector<std::string>{"All categories", "Bass", "Delay", "Keys", "Lead", "Pad", "Reverb",
                                        "Utility"}));
    EXPECT_EQ(itemsOf(view.vendorPicker),
              (std::vector<std::string>{"All vendors", "Lumen Audio", "North Forge", "Quartz Labs"}))
        << "the card without a vendor offers none";
    EXPECT_EQ(itemsOf(view.productPicker),
              (std::vector<std::string>{"All products", "Bright Keys", "Ember Lead", "Glass Pad", "Iron Bass",
                                        "Tape Echo", "Wide Verb"}));
    EXPECT_EQ(itemsOf(view.characterPicker),
              (std::vector<std::string>{"All character", "Airy", "Bright", "Dark", "Dark/Bright", "Gritty",
                                        "Lo-fi", "Smooth", "Spacious", "Warm", "Wide"}));
    for (const auto* box :
         {&view.categoryPicker, &view.vendorPicker, &view.productPicker, &view.characterPicker})
        EXPECT_EQ(box->getSelectedId(), 0) << "nothing chosen shows the \"All\" text";
}

// Each case picks a vendor before setting the kind. The expected rows ignore the vendor, because
// setting a kind resets the drop-downs. The count's total stays 37 whatever the kind, and 13 fx
// plus 24 instrument rows make up all 37.
TEST_F(PresetList, AKindNarrowsTheRowsAndEveryDropDownButNotTheTotal)
{
    struct Case
    {
        const char* kind;
        std::size_t rows;
        std::vector<std::string> categories, characters;
    };
    const std::vector<Case> cases{
        {"fx",
         13,
         {"All categories", "Delay", "Reverb", "Utility"},
         {"All character", "Dark", "Lo-fi", "Smooth", "Spacious", "Wide"}},
        {"instrument",
         24,
         {"All categories", "Bass", "Keys", "Lead", "Pad"},
         {"All character", "Airy", "Bright", "Dark", "Dark/Bright", "Gritty", "Warm"}},
        {"",
         37,
         {"All categories", "Bass", "Delay", "Keys", "Lead", "Pad", "Reverb", "Utility"},
         {"All character", "Airy", "Bright", "Dark", "Dark/Bright", "Gritty", "Lo-fi", "Smooth", "Spacious",
          "Warm", "Wide"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        choose(view.vendorPicker, "North Forge");
        view.setKindFilter(c.kind);
        // An empty kind keeps every card, and any other kind keeps only the cards whose kind
        // equals it.
        EXPECT_EQ(shownIds(), idsWhere([&](const BrowserCard& card)
                                       { return std::string(c.kind).empty() || card.kind == c.kind; }))
            << "the vendor choice was reset";
        EXPECT_EQ(view.getRows().size(), c.rows);
        EXPECT_EQ(view.countLabel.getText(), juce::String(c.rows) + " / 37 presets");
        EXPECT_EQ(itemsOf(view.categoryPicker), c.categories);
        EXPECT_EQ(itemsOf(view.characterPicker), c.characters);
    }

    // showLibrary resets the kind even when a kind was set just before.
    view.setKindFilter("fx");
    view.showLibrary(catalogueAt(library.root));
    EXPECT_EQ(view.getKindFilter(), "");
    EXPECT_EQ(view.getRows().size(), 37u) << "opening a library clears the kind";
}

TEST_F(PresetList, DropDownsFilterTogetherAndEachAllEntryClearsOnlyItsOwn)
{
    // One picker to change (as a member pointer into the view), the item to choose, and the
    // predicate that, given every choice still standing, decides which cards are shown afterwards.
    struct Step
    {
        juce::ComboBox PresetBrowserView::*box;
        const char* item;
        std::function<bool(const BrowserCard&)> shown;
    };
    // The steps run in order, and each predicate repeats the filters still in force. Choosing
    // "Dark" replaces "Airy" on the same picker. "All vendors" then drops the vendor condition and
    // keeps the category.
    const std::vector<Step> steps{
        {&PresetBrowserView::characterPicker, "Airy",
         [](const BrowserCard& c) { return hasPiece(c, "Airy"); }},
        {&PresetBrowserView::vendorPicker, "North Forge",
         [](const BrowserCard& c) { return hasPiece(c, "Airy") && c.vendor == "North Forge"; }},
        {&PresetBrowserView::characterPicker, "Dark",
         [](const BrowserCard& c) { return hasPiece(c, "Dark") && c.vendor == "North Forge"; }},
        {&PresetBrowserView::categoryPicker, "Reverb",
         [](const BrowserCard& c) { return hasPiece(c, "Dark") && c.category == "Reverb"; }},
        {&PresetBrowserView::vendorPicker, "All vendors",
         [](const BrowserCard& c) { return hasPiece(c, "Dark") && c.category == "Reverb"; }},
        {&PresetBrowserView::categoryPicker, "All categories",
         [](const BrowserCard& c) { return hasPiece(c, "Dark"); }},
        {&PresetBrowserView::characterPicker, "Dark/Bright",
         [](const BrowserCard& c) { return c.character == "Dark/Bright"; }},
        {&PresetBrowserView::productPicker, "Bright Keys",
         [](const BrowserCard& c) { return c.character == "Dark/Bright" && c.product == "Bright Keys"; }},
        {&PresetBrowserView::characterPicker, "All character",
         [](const BrowserCard& c) { return c.product == "Bright Keys"; }},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.item);
        choose(view.*step.box, step.item);
        const auto expected = idsWhere(step.shown);
        // Each step must leave some rows visible, so an empty list cannot match an empty
        // expectation by accident.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(shownIds(), expected);
    }
}

TEST_F(PresetList, EmptyStatesTellAnEmptyLibraryFromOneFilteredAway)
{
    // No instrument card is both a Pad and from North Forge, so these three filters leave zero
    // rows while the library itself is not empty.
    view.setKindFilter("instrument");
    choose(view.categoryPicker, "Pad");
    choose(view.vendorPicker, "North Forge");
    EXPECT_TRUE(view.getRows().empty());
    EXPECT_FALSE(view.list.isVisible());
    ASSERT_TRUE(view.emptyState.isVisible());
    EXPECT_EQ(view.emptyState.title, "No sounds match these filters");
    EXPECT_EQ(view.emptyState.body, "Adjust or clear your filters to see more sounds.");
    EXPECT_TRUE(view.emptyState.button.isVisible());
    EXPECT_EQ(view.emptyState.button.getButtonText(), "Clear filters");
    EXPECT_EQ(view.countLabel.getText(), "0 / 37 presets");
    saveScreenshot(render(view), "preset-browser-filtered-out");

    // Clearing sets every picker to id 1, the "All" item itself, rather than back to 0. The kind
    // filter is not a drop-down, so the 24 instrument rows come back.
    click(view.emptyState.button);
    EXPECT_EQ(view.getRows().size(), 24u) << "the kind stays";
    EXPECT_TRUE(view.list.isVisible());
    EXPECT_FALSE(view.emptyState.isVisible());
    for (const auto* box :
         {&view.categoryPicker, &view.vendorPicker, &view.productPicker, &view.characterPicker})
        EXPECT_EQ(box->getSelectedId(), 1);

    // Writing an index with no cards gives a library that is truly empty. That state shows
    // different texts, hides the button, and leaves each picker with only its "All" item.
    ASSERT_TRUE(vren::library::writeIndex({}, library.paths));
    view.showLibrary(catalogueAt(library.root));
    ASSERT_TRUE(view.emptyState.isVisible());
    EXPECT_EQ(view.emptyState.title, "No sounds yet");
    EXPECT_EQ(view.emptyState.body, "Run Refresh Library in Setup to scan your installed plugins.");
    EXPECT_FALSE(view.emptyState.button.isVisible());
    EXPECT_EQ(view.countLabel.getText(), "0 / 0 presets");
    EXPECT_EQ(view.statusLabel.getText(), "");
    for (const auto* box :
         {&view.categoryPicker, &view.vendorPicker, &view.productPicker, &view.characterPicker})
        EXPECT_EQ(box->getNumItems(), 1);
    saveScreenshot(render(view), "preset-browser-empty");
}

TEST_F(PresetList, AnIndexThatCannotBeReadShowsNoSoundsAndSaysSo)
{
    // Each case damages the index in a different way. The folder case carries no text.
    const std::vector<BrokenIndex> cases{
        {"broken syntax", "{\"cards\": [{\"title\": "},
        {"not an object", "\"cards\""},
        {"an element of the wrong type", "{\"cards\": [[]]}"},
        {"a key of the wrong type", "{\"cards\": [{\"favorite\": \"yes\"}]}"},
        {"a folder", nullptr}};
    const auto indexFile = library.indexFile("browser-index.json");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A good index is rewritten and loaded first each round, so the 37 cards prove that the
        // damage, not a leftover, is what empties the view.
        ASSERT_TRUE(vren::library::writeIndex(library.presets, library.paths));
        view.showLibrary(catalogueAt(library.root));
        ASSERT_EQ(view.getCards().size(), 37u);

        breakIndex(indexFile, c);
        EXPECT_NO_THROW(view.showLibrary(catalogueAt(library.root)));
        EXPECT_TRUE(view.getCards().empty());
        EXPECT_TRUE(view.emptyState.isVisible());
        EXPECT_EQ(view.emptyState.title, "No sounds yet");
        // The status names the full index path so the user knows which file failed.
        EXPECT_EQ(view.statusLabel.getText(), "Couldn't read the library index " +
                                                  juce::String(indexFile.string()) +
                                                  ". Run Refresh Library in Setup to rebuild it.");
        // remove_all clears the index whether the damage left a file or a folder, ready for the
        // next rewrite.
        std::filesystem::remove_all(indexFile);
    }
    saveScreenshot(render(view), "preset-browser-unreadable");
}

TEST_F(PresetList, ARowClickDescribesTheCardAndTheRightEdgeLoadsItWithTheKeysHeld)
{
    // The row is narrower than the 1002 px list because the scroll bar takes part of the width.
    const int width = view.list.getVisibleRowWidth();
    ASSERT_LT(width, 1002) << "37 rows scroll, so the scroll bar takes its share";
    const auto cmdAlt =
        juce::ModifierKeys(juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier);
    struct Case
    {
        int row;
        float x;
        bool loads;
    };
    // The last 76 px of a row's visible width is the load zone. On row 2, width - 77 is one pixel
    // short of it, while width - 76 falls inside. Row 36 checks that the same split holds after
    // scrolling to the bottom.
    const std::vector<Case> cases{{0, 10.0f, false},
                                  {2, static_cast<float>(width - 77), false},
                                  {2, static_cast<float>(width - 76), true},
                                  {5, static_cast<float>(width - 1), true},
                                  {36, static_cast<float>(width - 40), true},
                                  {36, 200.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.row) + " at " + std::to_string(c.x));
        loads.clear();
        // Putting a known status in first shows that a describing click replaces it while a load
        // leaves it alone.
        view.setStatus("earlier");
        clickRow(c.row, c.x, cmdAlt);
        const auto& card = library.presets[static_cast<std::size_t>(c.row)];
        // Either kind of click selects the row.
        EXPECT_EQ(view.getSelectedCard(), c.row);
        if (!c.loads)
        {
            EXPECT_TRUE(loads.empty());
            EXPECT_NE(view.statusLabel.getText(), "earlier");
            EXPECT_TRUE(view.statusLabel.getText().startsWith(juce::String::fromUTF8(card.title.c_str())));
            continue;
        }
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0].card, card);
        // The state file is the card's loadRef resolved against the library root, and the held
        // command and alt keys pass through unchanged.
        EXPECT_EQ(loads[0].stateFile, library.root.getChildFile(juce::String(card.loadRef)));
        EXPECT_TRUE(loads[0].mods.isCommandDown());
        EXPECT_TRUE(loads[0].mods.isAltDown());
        EXPECT_FALSE(loads[0].mods.isShiftDown());
        EXPECT_EQ(view.statusLabel.getText(), "earlier") << "loading leaves the status to the loader";
    }

    // The description joins the card's fields with two spaces, the middle dot and two spaces. The
    // character keeps its own single-spaced separator.
    clickRow(0, 10.0f);
    EXPECT_EQ(view.statusLabel.getText(),
              juce::String::fromUTF8(
                  "Dawn  \xc2\xb7  Pad  \xc2\xb7  Warm \xc2\xb7 Airy  \xc2\xb7  Lumen Audio  \xc2\xb7 "
                  " Glass Pad  \xc2\xb7  Factory  \xc2\xb7  Essentials  \xc2\xb7  A. Lind"));
    clickRow(1, 10.0f);
    // Row 1 lacks the last two fields of row 0, and they are dropped along with their separators.
    EXPECT_EQ(view.statusLabel.getText(),
              juce::String::fromUTF8(
                  "Night Drive  \xc2\xb7  Pad  \xc2\xb7  Dark \xc2\xb7 Gritty  \xc2\xb7  Lumen Audio "
                  " \xc2\xb7  Glass Pad  \xc2\xb7  Factory"))
        << "empty fields are left out";

    choose(view.categoryPicker, "Pad");
    EXPECT_EQ(view.getSelectedCard(), -1) << "filtering clears the selection";
    EXPECT_EQ(view.statusLabel.getText(), "") << "and the status";
}

TEST_F(PresetList, RowsPaintTheirCardArtworkPillAndTexts)
{
    // clickRow scrolls to row 1, so the list is scrolled back to row 0 before the rendered image
    // is sampled.
    clickRow(1, 10.0f); // selects the second row
    view.list.scrollToEnsureRowIsOnscreen(0);
    const auto image = render(view);
    const int width = view.list.getVisibleRowWidth();
    struct Case
    {
        int row;
        juce::uint32 art; // what the artwork square shows at its top-left
        bool selected, favourite;
    };
    const auto placeholder = [](const char* seed)
    { return rgbOf(vren::ui::cardpaint::placeholderColour(seed)); };
    // The four rows share the same artwork top-left value but differ in selection and favourite
    // state, which tests those two independently.
    const std::vector<Case> cases{{0, 0x35587a, false, true},
                                  {1, 0x35587a, true, false},
                                  {4, 0x35587a, false, true},
                                  {5, 0x35587a, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        const auto r = rowBounds(view.list, c.row);
        ASSERT_TRUE(view.list.getBounds().contains(r));
        // The card fill at x + 8 differs between selected and unselected rows. The outline test
        // counts pixels of the outline colour in the row's left 6 px.
        EXPECT_EQ(rgbAt(image, r.getX() + 8, r.getCentreY()), c.selected ? 0x23252bu : 0x1f2126u)
            << "the card";
        EXPECT_EQ(countNear(image, r.withWidth(6), 0xf08a6e, 100) > 20, c.selected)
            << "the selection outline";
        EXPECT_TRUE(near(rgbAt(image, r.getX() + 14, r.getY() + 11), c.art, 4)) << "the artwork";
        // The pill sits at the same offset from the visible row width that clickRow uses as the
        // load zone: 76 px in from the right, 64 x 38, starting 23 px down.
        const juce::Rectangle<int> pill(r.getX() + width - 76, r.getY() + 23, 64, 38);
        EXPECT_EQ(rgbAt(image, pill.getX() + 3, pill.getCentreY()), 0xf08a6eu) << "the LOAD pill";
        EXPECT_GT(countNear(image, pill.reduced(6), 0x17181c, 30), 10) << "its dark lettering";
        // The favourite star is a 24 x 20 box ending 8 px left of the pill.
        const juce::Rectangle<int> star(pill.getX() - 8 - 24, r.getY() + 9, 24, 20);
        EXPECT_EQ(countNear(image, star, 0xf08a6e, 40) > 10, c.favourite) << "the favourite star";
        // Title, category line and vendor line stack in a column 88 px from the row's left edge,
        // each with its own text colour.
        const int textLeft = r.getX() + 88;
        EXPECT_GT(countNear(image, {textLeft, r.getY() + 9, 200, 23}, 0xeef0f4, 30), 20) << "the title";
        EXPECT_GT(countNear(image, {textLeft, r.getY() + 32, 200, 17}, 0x9298a2, 25), 10)
            << "the category line";
        EXPECT_GT(countNear(image, {textLeft, r.getY() + 49, 200, 16}, 0x6b7280, 20), 10)
            << "the vendor line";
    }

    // Other artwork, a missing artwork file, and a card without artwork, product or title.
    const std::vector<std::pair<const char*, juce::uint32>> others{{"Lead", 0x7a3550},
                                                                   {"Delay", placeholder("Tape Echo")}};
    for (const auto& [category, art] : others)
    {
        SCOPED_TRACE(category);
        choose(view.categoryPicker, category);
        const auto other = render(view);
        const auto first = rowBounds(view.list, 0);
        EXPECT_TRUE(near(rgbAt(other, first.getX() + 14, first.getY() + 11), art, 4));
    }
    choose(view.categoryPicker, "Utility");
    const auto bare = render(view);
    const auto r = rowBounds(view.list, 0);
    // The Utility card has no artwork, product or title, so its placeholder is seeded with the
    // empty text. That gives hue 61, matching the CardPaint hue test.
    EXPECT_TRUE(near(rgbAt(bare, r.getX() + 14, r.getY() + 11), placeholder(""), 2));
    EXPECT_NEAR(juce::Colour(bare.getPixelAt(r.getX() + 14, r.getY() + 11)).getHue() * 360.0f, 61.0f, 1.5f);
    EXPECT_EQ(rgbAt(bare, r.getX() + 8, r.getCentreY()), 0x1f2126u) << "an empty title still paints its card";
    // No title pixels are painted, yet the category line still is.
    EXPECT_EQ(countNear(bare, {r.getX() + 88, r.getY() + 9, 200, 23}, 0xeef0f4, 30), 0);
    EXPECT_GT(countNear(bare, {r.getX() + 88, r.getY() + 32, 200, 17}, 0x9298a2, 25), 10) << "its category";
}

TEST_F(PresetList, ControlsReportTheirCallbacks)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> calls;
    };
    // The tabs are 184 px wide, so x 92 is the first pixel of the right, plugins half and x 91 the
    // last of the left, presets half. Tapping presets while already on it reports nothing.
    const std::vector<Case> cases{
        {"back", [&] { click(view.backButton); }, {"back"}},
        {"plugins tab",
         [&] {
             send(view.tabs, Mouse::down, {92.0f, 15.0f});
         },
         {"plugins"}},
        {"presets tab",
         [&] {
             send(view.tabs, Mouse::down, {91.0f, 15.0f});
         },
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        calls.clear();
        c.act();
        EXPECT_EQ(calls, c.calls);
    }
    // None of the taps changed the tab selection or loaded anything.
    EXPECT_EQ(view.tabs.selected, 0);
    EXPECT_TRUE(loads.empty());
}

TEST_F(PresetList, LayoutAtBothSizesAndScreenshots)
{
    // The four pickers are 244 px wide with 8 px gaps starting at x 10 (10, 262, 514, 766). The
    // last one grows to 246 px to end at 1012, 10 px from the right edge.
    EXPECT_EQ(view.backButton.getBounds(), juce::Rectangle<int>(10, 10, 100, 40));
    EXPECT_EQ(view.tabs.getBounds(), juce::Rectangle<int>(122, 15, 184, 30));
    EXPECT_EQ(view.openButton.getBounds(), juce::Rectangle<int>(318, 10, 140, 40));
    EXPECT_EQ(view.countLabel.getBounds(), juce::Rectangle<int>(852, 10, 160, 40));
    EXPECT_EQ(view.categoryPicker.getBounds(), juce::Rectangle<int>(10, 58, 244, 32));
    EXPECT_EQ(view.vendorPicker.getBounds(), juce::Rectangle<int>(262, 58, 244, 32));
    EXPECT_EQ(view.productPicker.getBounds(), juce::Rectangle<int>(514, 58, 244, 32));
    EXPECT_EQ(view.characterPicker.getBounds(), juce::Rectangle<int>(766, 58, 246, 32));
    EXPECT_EQ(view.list.getBounds(), juce::Rectangle<int>(10, 98, 1002, 536));
    EXPECT_EQ(view.emptyState.getBounds(), view.list.getBounds());
    EXPECT_EQ(view.statusLabel.getBounds(), juce::Rectangle<int>(10, 640, 1002, 30));
    EXPECT_EQ(view.list.getRowHeight(), 84);
    EXPECT_TRUE(view.countLabel.isVisible());

    clickRow(1, 10.0f);
    view.list.scrollToEnsureRowIsOnscreen(0);
    const auto image = render(view);
    saveScreenshot(image, "preset-browser");
    // The left margin outside the list shows the view's background.
    EXPECT_EQ(rgbAt(image, 5, 300), 0x17181cu);

    // At 480 x 360 the list shrinks to 216 px high, the last picker to 109 px ending at 470, and
    // the count label is hidden.
    view.setSize(480, 360);
    EXPECT_EQ(view.characterPicker.getBounds(), juce::Rectangle<int>(361, 58, 109, 32));
    EXPECT_EQ(view.list.getBounds(), juce::Rectangle<int>(10, 98, 460, 216));
    EXPECT_FALSE(view.countLabel.isVisible()) << "no room left for it";
    const auto small = render(view);
    saveScreenshot(small, "preset-browser-small");
    const auto r = rowBounds(view.list, 0);
    const int width = view.list.getVisibleRowWidth();
    // The pill is still painted at width - 76 from the row's left edge, with y + 42 inside its 38
    // px height.
    EXPECT_EQ(rgbAt(small, r.getX() + width - 76 + 3, r.getY() + 42), 0xf08a6eu)
        << "the pill keeps its place";
}
