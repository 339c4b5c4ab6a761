/*
 * Tests the plugin browser: first the rule that marks a plugin name as a wrapper, then a fixture
 * that opens a browser over a small library at 1022 by 680. Each test drives the browser through
 * clicks, vendor choices, kind locks and resizes. It then checks the shown rows, which are indices
 * into getCards, along with the count label, whether the list or the empty state is visible, and
 * pixels sampled from a render. Callbacks only append to the fixture's calls and loads vectors, so
 * tests clear those before each case and compare afterwards.
 */
#include "BrowserTestLibrary.h"

#include <gtest/gtest.h>

// ---- plugin browser -------------------------------------------------------------------------------------

TEST(WrapperRule, KnownHostsAreWrappersInAnyCaseAndOnlyExactlyNamedGrooveBoxes)
{
    struct Case
    {
        const char* name;
        bool wrapper;
    };
    // Known host names match anywhere in the name and in any ASCII case ("my analog lab"). MPC
    // matches only when the whole name is one of a few exact forms, so a suffix like "2" or
    // "Strings" or a leading space makes it no wrapper.
    const std::vector<Case> cases{
        {"Komplete Kontrol", true},
        {"KOMPLETE KONTROL FX", true},
        {"Analog Lab V", true},
        {"my analog lab", true},
        {"Maschine 2", true},
        {"Reason Rack Plugin", true},
        {"MPC", true},
        {"mpc beats", true},
        {"MPC Plugin", true},
        {"MPC Strings", false},
        {"MPC2", false},
        {" MPC", false},
        {"Komplete", false},
        {"Analog Lap", false},
        {"Glass Pad", false},
        {"", false},
        {"\xc3\x9c"
         "ber Maschine",
         true}, // a non-ASCII letter elsewhere changes nothing
        {"MA\xc3\x9f"
         "CHINE",
         false}, // only ASCII letters fold
    };
    for (const auto& c : cases)
    {
        // Names the failing case in the output, since every case runs through the same assertion.
        SCOPED_TRACE(c.name);
        // The bytes go through fromUTF8 so each escaped pair becomes one non-ASCII character, not
        // two Latin-1 ones.
        EXPECT_EQ(vren::ui::isWrapperPlugin(juce::String::fromUTF8(c.name)), c.wrapper);
    }
}

namespace
{
// Members are constructed in declaration order, so the look-and-feel and the library exist before
// the browser and are destroyed after it.
struct PluginGrid : ::testing::Test
{
    ScopedAppLookAndFeel look;
    SmallLibrary library;
    PluginBrowser browser;
    // Names of the plain callbacks, in the order they fired.
    std::vector<std::string> calls;
    // Each card handed to onLoadCard, paired with the modifier keys that came with it.
    std::vector<std::pair<PluginCard, juce::ModifierKeys>> loads;

    void SetUp() override
    {
        browser.onBack = [this] { calls.push_back("back"); };
        browser.onShowPresets = [this] { calls.push_back("presets"); };
        browser.onLoadFile = [this] { calls.push_back("file"); };
        browser.onLoadCard = [this](const PluginCard& card, juce::ModifierKeys mods)
        { loads.emplace_back(card, mods); };
        // At 1022 wide the grid has five columns, which later tests rely on, including the tap
        // cases and the artwork positions.
        browser.setSize(1022, 680);
        // Fills the browser's cards from the library, so every test starts with 8 of 11 cards
        // shown.
        browser.showLibrary(catalogueAt(library.root));
    }

    // Maps the browser's row indices back to product names, so a comparison checks both which
    // cards pass the filters and their order.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> names;
        for (const int i : browser.getRows())
            names.push_back(browser.getCards()[static_cast<std::size_t>(i)].product);
        return names;
    }

    /** The cell of the grid at that list row and column, in the browser's coordinates. */
    juce::Rectangle<int> cell(int row, int column) const
    {
        const auto r = rowBounds(browser.list, row);
        // Integer division spreads the row width over the columns. For example 1002 / 5 gives 200
        // px cells, and the 2 px left over belong to no cell.
        const int w = browser.list.getVisibleRowWidth() / browser.getColumns();
        return {r.getX() + column * w, r.getY(), w, r.getHeight()};
    }
};
} // namespace

TEST_F(PluginGrid, ShowsEveryCardButTheWrappersInIndexOrderWithTheirCount)
{
    EXPECT_EQ(shown(), (std::vector<std::string>{"Glass Pad", "Ember Lead", "Iron Bass", "Wide Verb",
                                                 "Tape Echo", "Bright Keys", "MPC Strings", "Scope Meter"}));
    // The first number counts the rows shown and the second counts every card in the library,
    // wrappers included.
    EXPECT_EQ(browser.countLabel.getText(), "8 / 11 plugins");
    EXPECT_EQ(itemsOf(browser.vendorPicker),
              (std::vector<std::string>{"All vendors", "Lumen Audio", "North Forge", "Quartz Labs",
                                        "Station Works"}));
    EXPECT_EQ(browser.vendorPicker.getSelectedId(), 0) << "nothing chosen shows \"All vendors\"";
    EXPECT_TRUE(browser.list.isVisible());
    EXPECT_FALSE(browser.emptyState.isVisible());
    // The browser remembers the root it was opened on.
    EXPECT_EQ(browser.getLibraryRoot(), library.root);
}

TEST_F(PluginGrid, WrappersAppearOnlyWhenShownAndThenCarryABadge)
{
    // The wrappers switch is a toggle. It is clicked again below to hide them.
    click(browser.wrappersButton);
    ASSERT_TRUE(browser.isShowingWrappers());
    EXPECT_EQ(shown().size(), 11u);
    EXPECT_EQ(browser.countLabel.getText(), "11 / 11 plugins");

    const auto image = render(browser);
    saveScreenshot(image, "plugin-browser-wrappers");
    const int columns = browser.getColumns();
    for (std::size_t position = 0; position < browser.getRows().size(); ++position)
    {
        const auto& card = browser.getCards()[static_cast<std::size_t>(browser.getRows()[position])];
        SCOPED_TRACE(card.product);
        // Turns a list position into a grid cell. For example, position 7 with five columns is row
        // 1, column 2.
        const int row = static_cast<int>(position) / columns, column = static_cast<int>(position) % columns;
        const auto frame = cell(row, column).reduced(6);
        const auto imageTop = frame.reduced(8).getY();
        // The badge is 74 by 18, inset 8 + 6 px from the frame's right edge and 6 px below the top
        // of the artwork.
        const juce::Rectangle<int> badge(frame.getRight() - 8 - 6 - 74, imageTop + 6, 74, 18);
        const bool wrapper = vren::ui::isWrapperPlugin(card.product);
        // More than 10 pixels near the lettering colour means a badge is drawn. Non-wrappers must
        // have none.
        EXPECT_EQ(countNear(image, badge, 0xd9a05b, 30) > 10, wrapper) << "the badge's lettering";
        // A brightness under 0.16 at the plate's left edge tells the dark plate apart from the
        // artwork beneath it.
        EXPECT_EQ(juce::Colour(image.getPixelAt(badge.getX() + 2, badge.getCentreY())).getBrightness() <
                      0.16f,
                  wrapper)
            << "the badge's dark plate";
    }

    click(browser.wrappersButton);
    EXPECT_FALSE(browser.isShowingWrappers());
    EXPECT_EQ(shown().size(), 8u);
}

TEST_F(PluginGrid, KindSwitchesAndTheVendorPickerNarrowTheGrid)
{
    struct Step
    {
        const char* what;
        std::function<void(PluginBrowser&)> act;
        std::vector<std::string> shown;
    };
    // Steps run in sequence on the same browser, so each filter adds to the state the previous
    // step left.
    const std::vector<Step> steps{
        {"Instrument",
         [](PluginBrowser& b) { click(b.instrumentButton); },
         {"Glass Pad", "Ember Lead", "Iron Bass", "Bright Keys", "MPC Strings"}},
        {"FX", [](PluginBrowser& b) { click(b.fxButton); }, {"Wide Verb", "Tape Echo", "Scope Meter"}},
        {"FX of Quartz Labs",
         [](PluginBrowser& b) { choose(b.vendorPicker, "Quartz Labs"); },
         {"Tape Echo", "Scope Meter"}},
        {"all kinds of Quartz Labs",
         [](PluginBrowser& b) { click(b.allButton); },
         {"Tape Echo", "Bright Keys", "MPC Strings", "Scope Meter"}},
        {"every vendor",
         [](PluginBrowser& b) { choose(b.vendorPicker, "All vendors"); },
         {"Glass Pad", "Ember Lead", "Iron Bass", "Wide Verb", "Tape Echo", "Bright Keys", "MPC Strings",
          "Scope Meter"}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.act(browser);
        EXPECT_EQ(shown(), step.shown);
        // The total stays 11 in every step, because filters only narrow what is shown.
        EXPECT_EQ(browser.countLabel.getText(), juce::String(step.shown.size()) + " / 11 plugins");
    }
    EXPECT_EQ(itemsOf(browser.vendorPicker).size(), 5u) << "the vendor list never narrows";

    // The switch that is on is drawn in the accent, the others are not.
    click(browser.fxButton);
    const auto image = render(browser);
    // Samples 8 px right and 5 px down inside a button, a spot its fill covers and its text does
    // not.
    const auto sample = [&](const juce::Component& b) { return rgbAt(image, b.getX() + 8, b.getY() + 5); };
    EXPECT_TRUE(near(sample(browser.fxButton), 0xf08a6e, 6));
    // The wide tolerance here, against 6 above, makes sure the buttons that are off are clearly
    // not accent-coloured.
    EXPECT_FALSE(near(sample(browser.allButton), 0xf08a6e, 40));
    EXPECT_FALSE(near(sample(browser.instrumentButton), 0xf08a6e, 40));
}

TEST_F(PluginGrid, ALockedKindHidesTheSwitchesButKeepsEveryVendor)
{
    choose(browser.vendorPicker, "North Forge");
    // A non-empty kind filter locks the kind, which hides all three kind switches.
    browser.setKindFilter("fx");
    EXPECT_TRUE(browser.isKindLocked());
    for (const auto* b : {&browser.allButton, &browser.instrumentButton, &browser.fxButton})
        EXPECT_FALSE(b->isVisible()) << b->getButtonText();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Wide Verb"})) << "the vendor choice stays";
    EXPECT_EQ(itemsOf(browser.vendorPicker).size(), 5u);

    // Clearing resets the vendor, now selected as id 1 ("All vendors") rather than the initial 0,
    // but leaves the locked FX kind in place.
    browser.clearFilters();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Wide Verb", "Tape Echo", "Scope Meter"}))
        << "clearing keeps the locked kind";
    EXPECT_EQ(browser.vendorPicker.getSelectedId(), 1);
    EXPECT_TRUE(browser.fxButton.getToggleState());

    browser.showLibrary(catalogueAt(library.root));
    EXPECT_EQ(shown().size(), 3u) << "opening a library keeps the kind";

    // An empty kind unlocks, shows the switches again and falls back to "All".
    browser.setKindFilter("");
    EXPECT_FALSE(browser.isKindLocked());
    for (const auto* b : {&browser.allButton, &browser.instrumentButton, &browser.fxButton})
        EXPECT_TRUE(b->isVisible()) << b->getButtonText();
    EXPECT_TRUE(browser.allButton.getToggleState());
    EXPECT_FALSE(browser.fxButton.getToggleState());
    EXPECT_EQ(shown().size(), 8u);
}

TEST_F(PluginGrid, ColumnsAndRowHeightFollowTheWidth)
{
    struct Case
    {
        int width; // of the browser; the grid rules use it less 20
        int columns;
        int rowHeight;
    };
    // The grid uses the browser width less 20. In every case the columns equal that width divided
    // by 200, rounded down, with at least one. For example 1022 gives 1002 and five columns, and
    // 219 gives 199, which still gets one column. The row heights are simply the values the
    // browser is expected to produce.
    const std::vector<Case> cases{{419, 1, 459},  {820, 4, 230}, {219, 1, 229}, {1022, 5, 230},
                                  {1222, 6, 230}, {620, 3, 230}, {619, 2, 344}, {421, 2, 231}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        browser.setSize(c.width, 680);
        EXPECT_EQ(browser.getColumns(), c.columns);
        EXPECT_EQ(browser.getRowHeight(), c.rowHeight);
        EXPECT_EQ(browser.list.getRowHeight(), c.rowHeight);
        // Rounds up, so for example eight cards in five columns need two rows.
        EXPECT_EQ(browser.getNumRows(), (8 + c.columns - 1) / c.columns);
    }

    // Four columns hold the eight cards in two full rows; five leave two cells of the last row empty.
    browser.setSize(820, 680);
    const auto image = render(browser);
    for (int column = 0; column < 4; ++column)
    {
        SCOPED_TRACE(column);
        // 0x1f2126 is the card fill, sampled 14 px above the cell's bottom edge.
        EXPECT_EQ(rgbAt(image, cell(0, column).getCentreX(), cell(0, column).getBottom() - 14), 0x1f2126u)
            << "a card of the full row";
        EXPECT_EQ(rgbAt(image, cell(1, column).getCentreX(), cell(1, column).getBottom() - 14), 0x1f2126u);
    }
    browser.setSize(1022, 680);
    const auto wide = render(browser);
    for (int column = 3; column < 5; ++column)
        EXPECT_EQ(rgbAt(wide, cell(1, column).getCentreX(), cell(1, column).getCentreY()), 0x0e0f12u)
            << "no card in column " << column << " of the last row";
}

TEST_F(PluginGrid, ATapLoadsTheCardUnderItWithTheModifierKeys)
{
    // 1022 wide: five columns of 200 px in a 1002 px row, eight cards (five, then three).
    ASSERT_EQ(browser.getColumns(), 5);
    ASSERT_EQ(browser.list.getVisibleRowWidth(), 1002);
    struct Case
    {
        int row;
        float x;
        const char* loads; // nullptr: nothing
    };
    // A tap picks column x / 200 of the row. At x 1001 that is column 5, past the last column. On
    // row 1, x 599 is column 2, which is position 7 ("Scope Meter"), while x 600 is position 8,
    // past the eighth card.
    const std::vector<Case> cases{
        {0, 1.0f, "Glass Pad"},    {0, 199.0f, "Glass Pad"},   {0, 200.0f, "Ember Lead"},
        {0, 999.0f, "Tape Echo"},  {0, 1001.0f, nullptr}, // the 2 px the division leaves
        {1, 10.0f, "Bright Keys"}, {1, 599.0f, "Scope Meter"}, {1, 600.0f, nullptr}, // right of the last card
        {1, 990.0f, nullptr},
    };
    // Alt and Shift are held so the test can check that both reach onLoadCard and that Command is
    // not added.
    const auto held = juce::ModifierKeys(juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.row) + " at " + std::to_string(c.x));
        // Cleared so each case sees only the load its own tap caused.
        loads.clear();
        auto* row = rowComponent(browser.list, c.row);
        ASSERT_NE(row, nullptr);
        click(*row, {c.x, 100.0f}, held);
        if (c.loads == nullptr)
        {
            EXPECT_TRUE(loads.empty());
            continue;
        }
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0].first.product, c.loads);
        EXPECT_TRUE(loads[0].second.isAltDown());
        EXPECT_TRUE(loads[0].second.isShiftDown());
        EXPECT_FALSE(loads[0].second.isCommandDown());
    }
    // Checks that loading leaves the filtered rows as they were.
    EXPECT_EQ(browser.getRows().size(), 8u) << "a tap changes no filter";
}

TEST_F(PluginGrid, ControlsReportTheirCallbacks)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {"back", [&] { click(browser.backButton); }, {"back"}},
        {"presets tab",
         [&] {
             // A mouse-down at x 10 lands on the first tab, which reports onShowPresets.
             send(browser.tabs, Mouse::down, {10.0f, 15.0f});
         },
         {"presets"}},
        {"plugins tab",
         [&] {
             // A mouse-down at x 150 lands on the second tab, which fires no callback.
             send(browser.tabs, Mouse::down, {150.0f, 15.0f});
         },
         {}},
        {"load file", [&] { click(browser.loadFileButton); }, {"file"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        calls.clear();
        c.act();
        EXPECT_EQ(calls, c.calls);
    }
    // The tabs end on the second one, the last one pressed.
    EXPECT_EQ(browser.tabs.selected, 1);
    // None of these controls loads a card.
    EXPECT_TRUE(loads.empty());
}

TEST_F(PluginGrid, EmptyStatesTellAnEmptyLibraryFromOneFilteredAway)
{
    // This vendor has no FX, so the two filters together leave no rows.
    choose(browser.vendorPicker, "Lumen Audio");
    click(browser.fxButton);
    EXPECT_TRUE(browser.getRows().empty());
    EXPECT_FALSE(browser.list.isVisible());
    ASSERT_TRUE(browser.emptyState.isVisible());
    EXPECT_EQ(browser.emptyState.title, "No plugins match these filters");
    EXPECT_EQ(browser.emptyState.body, "Adjust or clear your filters to see more plugins.");
    EXPECT_TRUE(browser.emptyState.button.isVisible());
    EXPECT_EQ(browser.countLabel.getText(), "0 / 11 plugins");
    saveScreenshot(render(browser), "plugin-browser-filtered-out");

    // The empty state's button clears the filters, which brings back all eight cards and selects
    // vendor id 1.
    click(browser.emptyState.button);
    EXPECT_EQ(shown().size(), 8u);
    EXPECT_TRUE(browser.list.isVisible());
    EXPECT_FALSE(browser.emptyState.isVisible());
    EXPECT_TRUE(browser.allButton.getToggleState());
    EXPECT_EQ(browser.vendorPicker.getSelectedId(), 1);

    // An index with no plugins gives a different empty state, with no clear button and an empty
    // status line.
    ASSERT_TRUE(vren::library::writePluginIndex({}, library.paths));
    browser.showLibrary(catalogueAt(library.root));
    ASSERT_TRUE(browser.emptyState.isVisible());
    EXPECT_EQ(browser.emptyState.title, "No plugins yet");
    EXPECT_EQ(browser.emptyState.body, "Run Refresh Library in Setup to scan your installed plugins.");
    EXPECT_FALSE(browser.emptyState.button.isVisible());
    EXPECT_EQ(browser.statusLabel.getText(), "") << "an empty index is no failure";
    EXPECT_EQ(itemsOf(browser.vendorPicker), std::vector<std::string>{"All vendors"});

    // Once the index file is removed, the browser shows the same empty state as for an empty
    // index.
    std::filesystem::remove(library.indexFile("plugin-index.json"));
    browser.showLibrary(catalogueAt(library.root));
    EXPECT_EQ(browser.emptyState.title, "No plugins yet");
    EXPECT_EQ(browser.statusLabel.getText(), "") << "nor is a library without one";
}

TEST_F(PluginGrid, AnIndexThatCannotBeReadShowsNoPluginsAndSaysSo)
{
    const std::vector<BrokenIndex> cases{
        {"broken syntax", "{\"plugins\": [{\"product\": \"Glass"},
        {"not an object", "[1, 2]"},
        {"an element of the wrong type", "{\"plugins\": [7]}"},
        {"a key of the wrong type", "{\"plugins\": [{\"presetCount\": \"6\"}]}"},
        {"a folder", nullptr}};
    const auto indexFile = library.indexFile("plugin-index.json");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A valid index is rewritten and loaded first in every case, so the check below shows that
        // the unreadable one drops the 11 cards already there.
        ASSERT_TRUE(vren::library::writePluginIndex(library.plugins, library.paths));
        browser.showLibrary(catalogueAt(library.root));
        ASSERT_EQ(browser.getCards().size(), 11u);

        breakIndex(indexFile, c);
        EXPECT_NO_THROW(browser.showLibrary(catalogueAt(library.root)));
        EXPECT_TRUE(browser.getCards().empty()) << "nothing of the previous library stays";
        EXPECT_TRUE(browser.emptyState.isVisible());
        EXPECT_EQ(browser.emptyState.title, "No plugins yet");
        // The message names the index's full path.
        EXPECT_EQ(browser.statusLabel.getText(), "Couldn't read the plugin index " +
                                                     juce::String(indexFile.string()) +
                                                     ". Run Refresh Library in Setup to rebuild it.");
        EXPECT_EQ(itemsOf(browser.vendorPicker), std::vector<std::string>{"All vendors"});
        std::filesystem::remove_all(indexFile);
    }
    saveScreenshot(render(browser), "plugin-browser-unreadable");
}

TEST_F(PluginGrid, CardsShowTheirArtworkOrAPlaceholderAndTheirTexts)
{
    const auto image = render(browser);
    for (std::size_t position = 0; position < browser.getRows().size(); ++position)
    {
        const auto& card = browser.getCards()[static_cast<std::size_t>(browser.getRows()[position])];
        SCOPED_TRACE(card.product);
        // Divides by five because the fixture's 1022 width gives five columns.
        const auto frame = cell(static_cast<int>(position) / 5, static_cast<int>(position) % 5).reduced(6);
        const juce::Rectangle<int> imageArea(frame.getX() + 8, frame.getY() + 8, frame.getWidth() - 16,
                                             static_cast<int>(std::lround(0.6 * (frame.getHeight() - 16))));
        const auto top = rgbAt(image, imageArea.getCentreX(), imageArea.getY() + 3);
        const auto product = std::find_if(productsWithPresets.begin(), productsWithPresets.end(),
                                          [&](const Product& p) { return card.product == p.name; });
        // Only an art value above 1 counts as artwork. Every other card is expected to show the
        // placeholder colour derived from its plugin id.
        const bool hasArt = product != productsWithPresets.end() && product->art > 1;
        const auto expected = hasArt ? juce::Colour(product->art)
                                     : vren::ui::cardpaint::placeholderColour(juce::String(card.pluginId));
        EXPECT_TRUE(near(top, rgbOf(expected), 4)) << std::hex << top;

        // A 51 px text band starts 5 px under the artwork and is split into 20 px for the product,
        // 16 px for the vendor and the rest for the preset count.
        const juce::Rectangle<int> texts(frame.getX() + 16, imageArea.getBottom() + 5, frame.getWidth() - 32,
                                         51);
        EXPECT_GT(countNear(image, texts.withHeight(20), 0xe5e7eb, 30), 15) << "the product";
        EXPECT_GT(countNear(image, texts.withTrimmedTop(20).withHeight(16), 0x9aa0aa, 20), 8) << "the vendor";
        EXPECT_GT(countNear(image, texts.withTrimmedTop(36), 0x6b7280, 20), 8) << "the preset count";
    }
    EXPECT_EQ(rgbAt(image, 5, 5), 0x0e0f12u) << "the browser's own background";
}

TEST_F(PluginGrid, LayoutAndScreenshots)
{
    EXPECT_EQ(browser.backButton.getBounds(), juce::Rectangle<int>(10, 10, 100, 40));
    EXPECT_EQ(browser.tabs.getBounds(), juce::Rectangle<int>(122, 15, 184, 30));
    EXPECT_EQ(browser.openButton.getBounds(), juce::Rectangle<int>(318, 10, 140, 40));
    EXPECT_EQ(browser.loadFileButton.getBounds(), juce::Rectangle<int>(466, 10, 150, 40));
    // The count label ends at 1012, 10 px from the right edge, matching the 10 px left margin.
    EXPECT_EQ(browser.countLabel.getBounds(), juce::Rectangle<int>(862, 10, 150, 40));
    EXPECT_EQ(browser.vendorPicker.getBounds(), juce::Rectangle<int>(674, 10, 180, 40));
    EXPECT_EQ(browser.allButton.getBounds(), juce::Rectangle<int>(10, 58, 70, 32));
    EXPECT_EQ(browser.instrumentButton.getBounds(), juce::Rectangle<int>(86, 58, 120, 32));
    EXPECT_EQ(browser.fxButton.getBounds(), juce::Rectangle<int>(212, 58, 70, 32));
    EXPECT_EQ(browser.wrappersButton.getBounds(), juce::Rectangle<int>(872, 58, 140, 32));
    // The list fills the width less two 10 px margins and runs from 98 down to 636, just above the
    // status line.
    EXPECT_EQ(browser.list.getBounds(), juce::Rectangle<int>(10, 98, 1002, 538));
    EXPECT_EQ(browser.emptyState.getBounds(), browser.list.getBounds());
    EXPECT_EQ(browser.statusLabel.getBounds(), juce::Rectangle<int>(10, 642, 1002, 28));

    // The ellipsis is given as UTF-8 bytes, so both sides must be decoded the same way for the
    // comparison to hold.
    browser.setStatus(juce::String::fromUTF8("Loading Glass Pad\xe2\x80\xa6"));
    EXPECT_EQ(browser.statusLabel.getText(), juce::String::fromUTF8("Loading Glass Pad\xe2\x80\xa6"));
    const auto image = render(browser);
    saveScreenshot(image, "plugin-browser");
    EXPECT_TRUE(near(rgbAt(image, browser.loadFileButton.getX() + 6, browser.loadFileButton.getY() + 20),
                     0x175e58, 4))
        << "the file button's own colour";

    // Too narrow for the whole header: what would be crushed to a sliver is left out, until there is room.
    browser.setSize(480, 420);
    EXPECT_EQ(browser.getColumns(), 2);
    EXPECT_TRUE(browser.openButton.isVisible());
    for (const auto* squeezed : std::initializer_list<const juce::Component*>{
             &browser.loadFileButton, &browser.vendorPicker, &browser.countLabel})
        EXPECT_FALSE(squeezed->isVisible()) << squeezed->getWidth();
    saveScreenshot(render(browser), "plugin-browser-small");
    // At 900 wide all three return. The vendor picker may be narrower than its full 180 px.
    browser.setSize(900, 420);
    EXPECT_TRUE(browser.vendorPicker.isVisible()) << "narrower than asked for, but usable";
    EXPECT_LT(browser.vendorPicker.getWidth(), 180);
    for (const auto* control : std::initializer_list<const juce::Component*>{
             &browser.loadFileButton, &browser.vendorPicker, &browser.countLabel})
        EXPECT_TRUE(control->isVisible());
}
