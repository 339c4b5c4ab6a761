/*
 * Exercises the two library browsers, the plugin grid and the preset list, against a small library
 * written to a temporary folder. SmallLibrary builds the cards in code, paints artwork files and
 * writes both index files; each fixture then loads that library through catalogueAt, reading it
 * the way the session does. Helpers press the mouse, pick drop-down items and find row components
 * by position, so the tests drive the views the way a user would. Each test then checks the shown
 * rows, labels, callbacks and rendered pixels. Index files are rewritten or broken between steps,
 * and each such change is seen only after showLibrary is called again with a newly read catalogue.
 */
#include "AssetImporter.h"
#include "BrowserIndex.h"
#include "CardPaint.h"
#include "PluginBrowser.h"
#include "PluginIndex.h"
#include "PresetBrowserView.h"
#include "TestFiles.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace olvar::testing;
using vren::library::BrowserCard;
using vren::library::PluginCard;

namespace
{
/** The library at root, read as the session reads it for the browsers. */
std::shared_ptr<const vren::library::Catalogue> catalogueAt(const juce::File& root)
{
    // Each call reads the folder anew, so a test that rewrites or breaks an index calls this again
    // and hands the result to showLibrary before it checks anything.
    return std::make_shared<const vren::library::Catalogue>(
        vren::library::readCatalogue(root.getFullPathName().toStdString()));
}
} // namespace

namespace
{

// ---- a small library on disk ----------------------------------------------------------------------------

struct Product
{
    const char* vendor;
    const char* name;
    const char* kind;
    // Empty for the registry-only plugins, which have no presets and therefore no category to
    // offer.
    const char* category;
    juce::uint32 art; // 0: no artwork reference; 1: a reference to a file that does not exist
};

// Six products with presets (one without its artwork file), a registry-only instrument and effect, and
// three hosts that the grid hides unless asked.
const std::vector<Product> productsWithPresets{
    {"Lumen Audio", "Glass Pad", "instrument", "Pad", 0xff35587a},
    {"Lumen Audio", "Ember Lead", "instrument", "Lead", 0xff7a3550},
    {"North Forge", "Iron Bass", "instrument", "Bass", 0xff2f6e58},
    {"North Forge", "Wide Verb", "fx", "Reverb", 0xff7a6533},
    {"Quartz Labs", "Tape Echo", "fx", "Delay", 1},
    {"Quartz Labs", "Bright Keys", "instrument", "Keys", 0xff55397a},
};
// Plugins without presets: each becomes a plugin card with a count of zero and contributes no
// preset cards. Only the Analog Lab V entry has an art value above 1, so it alone gets an artwork
// file; the other entries carry no artwork reference.
const std::vector<Product> otherPlugins{
    {"Quartz Labs", "MPC Strings", "instrument", "", 0},
    {"Station Works", "Komplete Kontrol", "instrument", "", 0},
    {"Station Works", "Analog Lab V", "instrument", "", 0xff3a3f47},
    {"Station Works", "MPC", "instrument", "", 0},
    {"Quartz Labs", "Scope Meter", "fx", "", 0},
};

// One title per preset of each product. The preset's index i picks its title and also its
// character text, so these three tables must keep the same length of six.
const std::vector<const char*> titles{"Dawn",     "Night Drive", "Glass Cathedral",
                                      "Low Tide", "Copper Wire", "Slow Bloom"};
// Indexed like titles. A middle dot with one space on each side separates pieces, Dark/Bright
// stays one piece, and the empty entry contributes none.
const std::vector<const char*> instrumentCharacter{
    "Warm \xc2\xb7 Airy", "Dark \xc2\xb7 Gritty", "Bright", "Dark/Bright", "", "Airy \xc2\xb7 Warm"};
const std::vector<const char*> fxCharacter{
    "Spacious", "Lo-fi \xc2\xb7 Dark", "", "Spacious \xc2\xb7 Smooth", "Wide", ""};

std::string slugOf(const Product& p)
{
    return vren::asset::assetSlug(p.vendor, p.name);
}

std::string artRefOf(const Product& p)
{
    // Art 0 gives no reference. Art 1 gives a reference to a PNG that SmallLibrary never writes,
    // which is how the placeholder-for-an-absent-file case arises.
    if (p.art == 0)
        return {};
    return "assets/plugins/" + slugOf(p) + ".png";
}

// Paints a 256-px square in the colour, with brighter rings and a brighter centre disc. The
// outermost ring spans roughly 34 to 222 px, so the corners and the top strip keep the plain fill
// that the pixel checks sample.
void writeArtwork(const juce::File& file, juce::Colour colour)
{
    juce::Image art(juce::Image::RGB, 256, 256, true);
    {
        juce::Graphics g(art);
        g.fillAll(colour);
        g.setColour(colour.brighter(0.5f));
        for (int ring = 0; ring < 4; ++ring)
            g.drawEllipse(juce::Rectangle<float>(80.0f, 80.0f)
                              .withCentre({128.0f, 128.0f})
                              .expanded(static_cast<float>(ring) * 18.0f),
                          3.0f);
        g.setColour(colour.brighter(1.2f));
        g.fillEllipse(juce::Rectangle<float>(44.0f, 44.0f).withCentre({128.0f, 128.0f}));
    }
    (void)file.getParentDirectory().createDirectory();
    (void)file.deleteFile();
    // The old file is deleted first because juce::FileOutputStream appends to an existing file
    // instead of replacing it.
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(art, out);
}

// Builds the i-th preset of product p, with the id taken from the product slug plus i. Favourite,
// pack and author vary with i so that rows differ: i = 0 sets all three (favourite, Essentials, A.
// Lind), while i = 1 sets none, which the status-line checks rely on.
BrowserCard presetCard(const Product& p, std::size_t i)
{
    const bool fx = std::string(p.kind) == "fx";
    BrowserCard c;
    c.presetId = slugOf(p) + "-" + std::to_string(i);
    c.title = std::string(titles[i]);
    c.subtitle = std::string(p.vendor) + " \xc2\xb7 " + p.name;
    c.imageRef = artRefOf(p);
    c.category = p.category;
    c.character = (fx ? fxCharacter : instrumentCharacter)[i];
    c.vendor = p.vendor;
    c.product = p.name;
    // i = 0 and i = 4 are favourites, so the row-painting test expects stars on rows 0 and 4 and
    // none on rows 1 and 5.
    c.favorite = i % 4 == 0;
    c.kind = p.kind;
    c.bank = "Factory";
    c.pack = i % 2 == 0 ? "Essentials" : "";
    c.author = i % 3 == 0 ? "A. Lind" : "";
    c.loadMechanism = "vren_state";
    // The reference is relative to the library root; the preset list resolves it with
    // root.getChildFile(loadRef) when it calls onLoad.
    c.loadRef = "plugin-states/" + c.presetId + ".vststate";
    c.macros = {{3, "Cutoff"}, {7, "Space"}};
    return c;
}

PluginCard pluginCard(const Product& p, int presets)
{
    PluginCard c;
    c.pluginId = slugOf(p);
    c.vendor = p.vendor;
    c.product = p.name;
    c.type = p.kind;
    c.imageRef = artRefOf(p);
    c.presetCount = presets;
    // A card with presets is marked as coming from nks, one without as vst3_scan; presetCount is
    // the number the card shows.
    c.source = presets > 0 ? "nks" : "vst3_scan";
    return c;
}

/** 36 presets of six products plus one card with no title, product or artwork; eleven plugin cards. */
struct SmallLibrary
{
    // temp must stay the first member, because root and paths are initialised from temp.path in
    // declaration order.
    TempFolder temp;
    juce::File root{juce::String(temp.path.string())};
    vren::library::LibraryPaths paths = vren::library::LibraryPaths::under(temp.path);
    std::vector<BrowserCard> presets;
    std::vector<PluginCard> plugins;

    // Writes 37 preset cards (six products × six titles, then the bare card) and eleven plugin
    // cards, in this order. That order is the index order every expected list in the tests
    // follows.
    SmallLibrary()
    {
        vren::library::initLibrary(paths.root);
        for (const auto& p : productsWithPresets)
        {
            for (std::size_t i = 0; i < titles.size(); ++i)
                presets.push_back(presetCard(p, i));
            plugins.push_back(pluginCard(p, static_cast<int>(titles.size())));
        }
        // The bare card has only an id, a category and a kind, so it covers an empty title,
        // vendor, product and artwork. Its Utility category also appears in the fx category list.
        BrowserCard bare;
        bare.presetId = "bare";
        bare.category = "Utility";
        bare.kind = "fx";
        presets.push_back(bare);
        for (const auto& p : otherPlugins)
            plugins.push_back(pluginCard(p, 0));
        // Files are written only for art values above 1, so art 1 leaves a reference with no file
        // behind it and art 0 leaves no reference at all.
        for (const auto* list : {&productsWithPresets, &otherPlugins})
            for (const auto& p : *list)
                if (p.art > 1)
                    writeArtwork(root.getChildFile(juce::String(artRefOf(p))), juce::Colour(p.art));
        // A failed write is recorded as a test failure but does not stop construction.
        EXPECT_TRUE(vren::library::writeIndex(presets, paths));
        EXPECT_TRUE(vren::library::writePluginIndex(plugins, paths));
    }

    // Path of a named index file inside the library's index folder, such as plugin-index.json or
    // browser-index.json.
    std::filesystem::path indexFile(const char* name) const { return paths.index / name; }
};

// ---- pixels and events ------------------------------------------------------------------------------

bool near(juce::uint32 a, juce::uint32 b, int tolerance = 3)
{
    // Alpha is forced opaque on both sides, so only red, green and blue are compared, each within
    // the tolerance. For example, near(0x1f2126, 0x1f2128) holds at the default of 3.
    const auto ca = juce::Colour(0xff000000 | a), cb = juce::Colour(0xff000000 | b);
    return std::abs(ca.getRed() - cb.getRed()) <= tolerance &&
           std::abs(ca.getGreen() - cb.getGreen()) <= tolerance &&
           std::abs(ca.getBlue() - cb.getBlue()) <= tolerance;
}

int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::uint32 rgb, int tolerance = 40)
{
    // Clipping keeps an area that runs past the image edge from reading outside it. The result is
    // a pixel count, not a fraction, so each threshold depends on the size of its area.
    area = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near(rgbAt(image, x, y), rgb, tolerance) ? 1 : 0;
    return count;
}

juce::uint32 rgbOf(juce::Colour c)
{
    // Drops alpha so the value compares directly with rgbAt and the hex constants used throughout.
    return c.getARGB() & 0xffffffu;
}

/** A press and release at the point with the modifier keys held, as the pointer would deliver them. */
void click(juce::Component& component, juce::Point<float> at, juce::ModifierKeys held = {})
{
    // Both events go straight to the component's mouseDown and mouseUp with the same time and
    // position and a click count of 1; no movement happens between them.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The press adds the left button to the held keys, while the release carries only the held
    // keys. The callbacks therefore see exactly what the test holds, for example Alt and Shift in
    // the tap test.
    const auto pressed = held.withFlags(juce::ModifierKeys::leftButtonModifier);
    const juce::MouseEvent down(source, at, pressed, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                                now, at, now, 1, false);
    component.mouseDown(down);
    const juce::MouseEvent up(source, at, held, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, at,
                              now, 1, false);
    component.mouseUp(up);
}

void click(juce::Component& component)
{
    click(component, component.getLocalBounds().getCentre().toFloat());
}

std::vector<std::string> itemsOf(const juce::ComboBox& box)
{
    std::vector<std::string> items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.push_back(box.getItemText(i).toStdString());
    return items;
}

/** Chooses the item with that text, as a pick from the drop-down's menu would. */
void choose(juce::ComboBox& box, const std::string& text)
{
    // Synchronous notification runs the view's change handler before this returns, so the next
    // assertion already sees the filtered rows. The first item with matching text wins; if no item
    // matches, a non-fatal failure is recorded and nothing changes.
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i).toStdString() == text)
        {
            box.setSelectedId(box.getItemId(i), juce::sendNotificationSync);
            return;
        }
    ADD_FAILURE() << "no item " << text;
}

/** The component that paints the list's row and takes its clicks, as the pointer would find it. */
juce::Component* rowComponent(juce::ListBox& list, int row)
{
    // With true, getRowPosition gives the row relative to the list, matching getComponentAt's
    // coordinates. A hit whose height differs from the row height is some other child, so null is
    // returned and callers assert against it.
    auto* found = list.getComponentAt(list.getRowPosition(row, true).getCentre());
    return found != nullptr && found->getHeight() == list.getRowHeight() ? found : nullptr;
}

/** The row's bounds in the browser's own coordinates. */
juce::Rectangle<int> rowBounds(const juce::ListBox& list, int row)
{
    // Shifts the list-relative rectangle by the list's position. render captures the whole
    // browser, so pixel checks need the row in these coordinates.
    return list.getRowPosition(row, true).translated(list.getX(), list.getY());
}

// Texts that no index could be read from: broken syntax, a well-formed file of the wrong shape, an element
// of the wrong type, and a folder where the file should be.
struct BrokenIndex
{
    const char* what;
    const char* text; // nullptr: a folder in its place
};

void breakIndex(const std::filesystem::path& file, const BrokenIndex& how)
{
    // Whatever sits at the path is removed first, whether a file or a folder left by an earlier
    // case, so each case starts from nothing.
    std::filesystem::remove_all(file);
    if (how.text == nullptr)
        std::filesystem::create_directories(file / "inside");
    else
        writeText(file, how.text);
}

} // namespace

// ---- plugin browser -------------------------------------------------------------------------------------

TEST(WrapperRule, KnownHostsAreWrappersInAnyCaseAndOnlyExactlyNamedGrooveBoxes)
{
    struct Case
    {
        const char* name;
        bool wrapper;
    };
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
    // Each case is traced by its text, so a failure names the string. The table fixes the rule
    // from both sides: host names match anywhere and in any ASCII case, MPC matches only in the
    // listed forms, and a non-ASCII letter is not case-folded.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vren::ui::isWrapperPlugin(juce::String::fromUTF8(c.name)), c.wrapper);
    }
}

namespace
{
struct PluginGrid : ::testing::Test
{
    ScopedAppLookAndFeel look;
    SmallLibrary library;
    PluginBrowser browser;
    std::vector<std::string> calls;
    std::vector<std::pair<PluginCard, juce::ModifierKeys>> loads;

    // Each callback only records what it received, so tests compare calls and loads afterwards.
    // The tests assume the 1022 × 680 size set here, which gives five grid columns.
    void SetUp() override
    {
        browser.onBack = [this] { calls.push_back("back"); };
        browser.onShowPresets = [this] { calls.push_back("presets"); };
        browser.onLoadFile = [this] { calls.push_back("file"); };
        browser.onLoadCard = [this](const PluginCard& card, juce::ModifierKeys mods)
        { loads.emplace_back(card, mods); };
        browser.setSize(1022, 680);
        browser.showLibrary(catalogueAt(library.root));
    }

    // getRows holds indexes into getCards in display order; mapping them to product names lets
    // tests compare against readable lists.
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
        // Cells divide the visible row width evenly with integer division. At 1002 px and five
        // columns each cell is 200 px, and the last 2 px belong to no cell.
        const int w = browser.list.getVisibleRowWidth() / browser.getColumns();
        return {r.getX() + column * w, r.getY(), w, r.getHeight()};
    }
};
} // namespace

TEST_F(PluginGrid, ShowsEveryCardButTheWrappersInIndexOrderWithTheirCount)
{
    // Three of the eleven cards are wrappers (Komplete Kontrol, Analog Lab V and MPC) and are
    // hidden, which leaves eight. The count label shows shown over total.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Glass Pad", "Ember Lead", "Iron Bass", "Wide Verb",
                                                 "Tape Echo", "Bright Keys", "MPC Strings", "Scope Meter"}));
    EXPECT_EQ(browser.countLabel.getText(), "8 / 11 plugins");
    EXPECT_EQ(itemsOf(browser.vendorPicker),
              (std::vector<std::string>{"All vendors", "Lumen Audio", "North Forge", "Quartz Labs",
                                        "Station Works"}));
    EXPECT_EQ(browser.vendorPicker.getSelectedId(), 0) << "nothing chosen shows \"All vendors\"";
    EXPECT_TRUE(browser.list.isVisible());
    EXPECT_FALSE(browser.emptyState.isVisible());
    EXPECT_EQ(browser.getLibraryRoot(), library.root);
}

TEST_F(PluginGrid, WrappersAppearOnlyWhenShownAndThenCarryABadge)
{
    // The toggle is clicked rather than set, so the test covers the path a user takes.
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
        // Cards fill the grid left to right; for example, position 7 at five columns sits in row
        // 1, column 2.
        const int row = static_cast<int>(position) / columns, column = static_cast<int>(position) % columns;
        const auto frame = cell(row, column).reduced(6);
        const auto imageTop = frame.reduced(8).getY();
        // The badge is 74 × 18 at the card's top right, 8 + 6 px in from the frame's right edge
        // and 6 px below the image top. Both its light lettering and its dark plate must appear on
        // wrapper cards and on no other card.
        const juce::Rectangle<int> badge(frame.getRight() - 8 - 6 - 74, imageTop + 6, 74, 18);
        const bool wrapper = vren::ui::isWrapperPlugin(card.product);
        EXPECT_EQ(countNear(image, badge, 0xd9a05b, 30) > 10, wrapper) << "the badge's lettering";
        EXPECT_EQ(juce::Colour(image.getPixelAt(badge.getX() + 2, badge.getCentreY())).getBrightness() <
                      0.16f,
                  wrapper)
            << "the badge's dark plate";
    }

    // A second click turns the wrappers off again, returning to the eight cards.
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
    // Steps run in order on the same browser, so each starts from the filters the previous step
    // left. The vendor chosen in the third step therefore still narrows the fourth.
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
        // The total stays 11 whatever the filters, because it counts the hidden wrappers too.
        EXPECT_EQ(browser.countLabel.getText(), juce::String(step.shown.size()) + " / 11 plugins");
    }
    // Station Works stays in the list even though every one of its plugins is a hidden wrapper.
    EXPECT_EQ(itemsOf(browser.vendorPicker).size(), 5u) << "the vendor list never narrows";

    // The switch that is on is drawn in the accent, the others are not.
    click(browser.fxButton);
    const auto image = render(browser);
    // Samples a point 8 px in and 5 px down inside each switch, near its top left corner.
    const auto sample = [&](const juce::Component& b) { return rgbAt(image, b.getX() + 8, b.getY() + 5); };
    EXPECT_TRUE(near(sample(browser.fxButton), 0xf08a6e, 6));
    EXPECT_FALSE(near(sample(browser.allButton), 0xf08a6e, 40));
    EXPECT_FALSE(near(sample(browser.instrumentButton), 0xf08a6e, 40));
}

TEST_F(PluginGrid, ALockedKindHidesTheSwitchesButKeepsEveryVendor)
{
    // The vendor is chosen before the kind is locked, to show that locking leaves the vendor
    // choice in place.
    choose(browser.vendorPicker, "North Forge");
    browser.setKindFilter("fx");
    EXPECT_TRUE(browser.isKindLocked());
    for (const auto* b : {&browser.allButton, &browser.instrumentButton, &browser.fxButton})
        EXPECT_FALSE(b->isVisible()) << b->getButtonText();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Wide Verb"})) << "the vendor choice stays";
    EXPECT_EQ(itemsOf(browser.vendorPicker).size(), 5u);

    // clearFilters resets the vendor picker to its first item, id 1, but the locked kind survives,
    // so the three fx cards remain.
    browser.clearFilters();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Wide Verb", "Tape Echo", "Scope Meter"}))
        << "clearing keeps the locked kind";
    EXPECT_EQ(browser.vendorPicker.getSelectedId(), 1);
    EXPECT_TRUE(browser.fxButton.getToggleState());

    // Unlike the preset list, the plugin grid keeps a locked kind across showLibrary.
    browser.showLibrary(catalogueAt(library.root));
    EXPECT_EQ(shown().size(), 3u) << "opening a library keeps the kind";

    // An empty kind unlocks the filter: the switches return with All on, and all eight non-wrapper
    // cards show.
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
    // Every case fits columns = max(1, (width − 20) / 200) and a row height of 1.15 × the column
    // width, rounded. For example, 1022 gives 1002 / 5 = 200.4 → 230, 619 gives 599 / 2 = 299.5 →
    // 344, 421 gives 401 / 2 = 200.5 → 231, and 219 still gets one column of 199 → 229.
    const std::vector<Case> cases{{419, 1, 459},  {820, 4, 230}, {219, 1, 229}, {1022, 5, 230},
                                  {1222, 6, 230}, {620, 3, 230}, {619, 2, 344}, {421, 2, 231}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        browser.setSize(c.width, 680);
        EXPECT_EQ(browser.getColumns(), c.columns);
        EXPECT_EQ(browser.getRowHeight(), c.rowHeight);
        EXPECT_EQ(browser.list.getRowHeight(), c.rowHeight);
        // The row count rounds up, so eight cards over three columns need three rows.
        EXPECT_EQ(browser.getNumRows(), (8 + c.columns - 1) / c.columns);
    }

    // Four columns hold the eight cards in two full rows; five leave two cells of the last row empty.
    browser.setSize(820, 680);
    const auto image = render(browser);
    for (int column = 0; column < 4; ++column)
    {
        SCOPED_TRACE(column);
        // Sampled 14 px above each cell's bottom, which lands on the card surface rather than its
        // artwork.
        EXPECT_EQ(rgbAt(image, cell(0, column).getCentreX(), cell(0, column).getBottom() - 14), 0x1f2126u)
            << "a card of the full row";
        EXPECT_EQ(rgbAt(image, cell(1, column).getCentreX(), cell(1, column).getBottom() - 14), 0x1f2126u);
    }
    browser.setSize(1022, 680);
    const auto wide = render(browser);
    // At five columns the second row holds only three cards, so columns 3 and 4 show the browser
    // background, the same value checked at the browser's corner elsewhere.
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
    // Each x falls in column x / 200: 199 stays in Glass Pad's cell, 200 moves to Ember Lead's,
    // and 999 is column 4, Tape Echo. Row 1 holds cards only in columns 0 to 2, so 600 and beyond
    // load nothing.
    const std::vector<Case> cases{
        {0, 1.0f, "Glass Pad"},    {0, 199.0f, "Glass Pad"},   {0, 200.0f, "Ember Lead"},
        {0, 999.0f, "Tape Echo"},  {0, 1001.0f, nullptr}, // the 2 px the division leaves
        {1, 10.0f, "Bright Keys"}, {1, 599.0f, "Scope Meter"}, {1, 600.0f, nullptr}, // right of the last card
        {1, 990.0f, nullptr},
    };
    const auto held = juce::ModifierKeys(juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.row) + " at " + std::to_string(c.x));
        loads.clear();
        auto* row = rowComponent(browser.list, c.row);
        ASSERT_NE(row, nullptr);
        // y = 100 lies inside the 230-px row. The click goes to the row component found by
        // position, as a pointer hit would.
        click(*row, {c.x, 100.0f}, held);
        if (c.loads == nullptr)
        {
            EXPECT_TRUE(loads.empty());
            continue;
        }
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0].first.product, c.loads);
        // Both held keys reach onLoadCard, and Command, which is not held, does not appear.
        EXPECT_TRUE(loads[0].second.isAltDown());
        EXPECT_TRUE(loads[0].second.isShiftDown());
        EXPECT_FALSE(loads[0].second.isCommandDown());
    }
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
             // The tabs are 184 px wide: x = 10 is in the Presets half, which asks the owner for
             // presets, and 150 is in the Plugins half, already selected, which fires nothing.
             send(browser.tabs, Mouse::down, {10.0f, 15.0f});
         },
         {"presets"}},
        {"plugins tab",
         [&] {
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
    // The last tab press was on Plugins, which stays selected, and no control here loads a card.
    EXPECT_EQ(browser.tabs.selected, 1);
    EXPECT_TRUE(loads.empty());
}

TEST_F(PluginGrid, EmptyStatesTellAnEmptyLibraryFromOneFilteredAway)
{
    // Lumen Audio has only instruments, so the FX switch leaves no rows.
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

    // The empty state's button clears the filters, back to All and the first vendor item.
    click(browser.emptyState.button);
    EXPECT_EQ(shown().size(), 8u);
    EXPECT_TRUE(browser.list.isVisible());
    EXPECT_FALSE(browser.emptyState.isVisible());
    EXPECT_TRUE(browser.allButton.getToggleState());
    EXPECT_EQ(browser.vendorPicker.getSelectedId(), 1);

    // An index with no plugins is valid. The empty state changes its wording and drops its button,
    // and no status message appears.
    ASSERT_TRUE(vren::library::writePluginIndex({}, library.paths));
    browser.showLibrary(catalogueAt(library.root));
    ASSERT_TRUE(browser.emptyState.isVisible());
    EXPECT_EQ(browser.emptyState.title, "No plugins yet");
    EXPECT_EQ(browser.emptyState.body, "Run Refresh Library in Setup to scan your installed plugins.");
    EXPECT_FALSE(browser.emptyState.button.isVisible());
    EXPECT_EQ(browser.statusLabel.getText(), "") << "an empty index is no failure";
    EXPECT_EQ(itemsOf(browser.vendorPicker), std::vector<std::string>{"All vendors"});

    // With no index file at all, the view behaves as it does for an empty index.
    std::filesystem::remove(library.indexFile("plugin-index.json"));
    browser.showLibrary(catalogueAt(library.root));
    EXPECT_EQ(browser.emptyState.title, "No plugins yet");
    EXPECT_EQ(browser.statusLabel.getText(), "") << "nor is a library without one";
}

TEST_F(PluginGrid, AnIndexThatCannotBeReadShowsNoPluginsAndSaysSo)
{
    // Each text fails in its own way: a truncated document, a top level that is an array, a number
    // where a plugin object belongs, and a string where a number belongs. breakIndex supplies the
    // folder case.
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
        // A good index is written and loaded first, so the check that nothing of it stays after
        // the broken read is meaningful.
        ASSERT_TRUE(vren::library::writePluginIndex(library.plugins, library.paths));
        browser.showLibrary(catalogueAt(library.root));
        ASSERT_EQ(browser.getCards().size(), 11u);

        breakIndex(indexFile, c);
        // The read failure must not leave showLibrary as an exception. It surfaces instead as a
        // status text that names the index path.
        EXPECT_NO_THROW(browser.showLibrary(catalogueAt(library.root)));
        EXPECT_TRUE(browser.getCards().empty()) << "nothing of the previous library stays";
        EXPECT_TRUE(browser.emptyState.isVisible());
        EXPECT_EQ(browser.emptyState.title, "No plugins yet");
        EXPECT_EQ(browser.statusLabel.getText(), "Couldn't read the plugin index " +
                                                     juce::String(indexFile.string()) +
                                                     ". Run Refresh Library in Setup to rebuild it.");
        EXPECT_EQ(itemsOf(browser.vendorPicker), std::vector<std::string>{"All vendors"});
        // Removed so the next case starts with no file at that path, even after the folder case.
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
        // At the default width there are five columns, so position / 5 is the row and position % 5
        // the column; the frame is the cell less 6 px.
        const auto frame = cell(static_cast<int>(position) / 5, static_cast<int>(position) % 5).reduced(6);
        // The image area is the frame less 8 px on each side and takes 60 % of the remaining
        // height. Its top strip shows the artwork's plain fill, or the placeholder colour seeded
        // by the plugin id when there is no artwork file.
        const juce::Rectangle<int> imageArea(frame.getX() + 8, frame.getY() + 8, frame.getWidth() - 16,
                                             static_cast<int>(std::lround(0.6 * (frame.getHeight() - 16))));
        const auto top = rgbAt(image, imageArea.getCentreX(), imageArea.getY() + 3);
        const auto product = std::find_if(productsWithPresets.begin(), productsWithPresets.end(),
                                          [&](const Product& p) { return card.product == p.name; });
        // Only products with art above 1 have a file, so Tape Echo (art 1) and every registry-only
        // plugin expect the placeholder. The one registry-only plugin with artwork, Analog Lab V,
        // is a hidden wrapper.
        const bool hasArt = product != productsWithPresets.end() && product->art > 1;
        const auto expected = hasArt ? juce::Colour(product->art)
                                     : vren::ui::cardpaint::placeholderColour(juce::String(card.pluginId));
        EXPECT_TRUE(near(top, rgbOf(expected), 4)) << std::hex << top;

        // Below the image, three text bands of 20, 16 and 15 px hold the product, the vendor and
        // the preset count. Each band is checked by counting pixels close to its text colour.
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
    // At 1022 × 680 the header is a 40-px row at y = 10 with gaps of 8 and 12 px. The kind
    // switches sit on a second row at y = 58, and the list fills from y = 98 down to the status
    // strip.
    EXPECT_EQ(browser.backButton.getBounds(), juce::Rectangle<int>(10, 10, 100, 40));
    EXPECT_EQ(browser.tabs.getBounds(), juce::Rectangle<int>(122, 15, 184, 30));
    EXPECT_EQ(browser.openButton.getBounds(), juce::Rectangle<int>(318, 10, 140, 40));
    EXPECT_EQ(browser.loadFileButton.getBounds(), juce::Rectangle<int>(466, 10, 150, 40));
    EXPECT_EQ(browser.countLabel.getBounds(), juce::Rectangle<int>(862, 10, 150, 40));
    EXPECT_EQ(browser.vendorPicker.getBounds(), juce::Rectangle<int>(674, 10, 180, 40));
    EXPECT_EQ(browser.allButton.getBounds(), juce::Rectangle<int>(10, 58, 70, 32));
    EXPECT_EQ(browser.instrumentButton.getBounds(), juce::Rectangle<int>(86, 58, 120, 32));
    EXPECT_EQ(browser.fxButton.getBounds(), juce::Rectangle<int>(212, 58, 70, 32));
    EXPECT_EQ(browser.wrappersButton.getBounds(), juce::Rectangle<int>(872, 58, 140, 32));
    EXPECT_EQ(browser.list.getBounds(), juce::Rectangle<int>(10, 98, 1002, 538));
    EXPECT_EQ(browser.emptyState.getBounds(), browser.list.getBounds());
    EXPECT_EQ(browser.statusLabel.getBounds(), juce::Rectangle<int>(10, 642, 1002, 28));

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
    // At 900 px the three controls return, with the vendor picker squeezed below its 180-px width.
    browser.setSize(900, 420);
    EXPECT_TRUE(browser.vendorPicker.isVisible()) << "narrower than asked for, but usable";
    EXPECT_LT(browser.vendorPicker.getWidth(), 180);
    for (const auto* control : std::initializer_list<const juce::Component*>{
             &browser.loadFileButton, &browser.vendorPicker, &browser.countLabel})
        EXPECT_TRUE(control->isVisible());
}

// ---- preset browser -------------------------------------------------------------------------------------

TEST(CharacterPieces, SplitOnTheMiddleDotWithSpacesKeepingEverythingElse)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Only a middle dot with one space on each side splits the text. Extra spaces stay on the
    // pieces, a dot without spaces is ordinary text, and empty pieces from leading, trailing or
    // doubled separators are dropped.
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
struct PresetList : ::testing::Test
{
    ScopedAppLookAndFeel look;
    SmallLibrary library;
    PresetBrowserView view;
    std::vector<std::string> calls;
    // Everything onLoad received, kept so each test can compare the card, the resolved state file
    // and the keys held.
    struct Load
    {
        BrowserCard card;
        juce::File stateFile;
        juce::ModifierKeys mods;
    };
    std::vector<Load> loads;

    void SetUp() override
    {
        view.onBack = [this] { calls.push_back("back"); };
        view.onShowPlugins = [this] { calls.push_back("plugins"); };
        view.onLoad = [this](const BrowserCard& card, const juce::File& stateFile, juce::ModifierKeys mods) {
            loads.push_back({card, stateFile, mods});
        };
        view.setSize(1022, 680);
        view.showLibrary(catalogueAt(library.root));
    }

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

    void clickRow(int row, float x, juce::ModifierKeys held = {})
    {
        (void)render(view); // the pill is where the row was last painted
        // Row 36 lies below the visible part of the list, so the view must scroll before the row
        // component can be found by position.
        view.list.scrollToEnsureRowIsOnscreen(row);
        auto* component = rowComponent(view.list, row);
        ASSERT_NE(component, nullptr);
        // y = 40 sits mid-row in the 84-px rows, within the 23–61 px band the LOAD pill covers.
        click(*component, {x, 40.0f}, held);
    }
};

bool hasPiece(const BrowserCard& c, const std::string& piece)
{
    // Uses the view's own splitter, so the expected rows follow the same rule as the character
    // picker.
    const auto pieces = PresetBrowserView::splitChars(c.character);
    return std::find(pieces.begin(), pieces.end(), piece) != pieces.end();
}
} // namespace

TEST_F(PresetList, DropDownsOfferTheCardsOwnValuesSortedAndDistinct)
{
    // The view keeps the cards exactly as written, the bare card included, so while no filter is
    // set row i shows card i.
    EXPECT_EQ(view.getCards(), library.presets);
    EXPECT_EQ(view.getRows().size(), 37u);
    EXPECT_EQ(view.countLabel.getText(), "37 / 37 presets");
    EXPECT_EQ(itemsOf(view.categoryPicker),
              (std::vector<std::string>{"All categories", "Bass", "Delay", "Keys", "Lead", "Pad", "Reverb",
                                        "Utility"}));
    EXPECT_EQ(itemsOf(view.vendorPicker),
              (std::vector<std::string>{"All vendors", "Lumen Audio", "North Forge", "Quartz Labs"}))
        << "the card without a vendor offers none";
    EXPECT_EQ(itemsOf(view.productPicker),
              (std::vector<std::string>{"All products", "Bright Keys", "Ember Lead", "Glass Pad", "Iron Bass",
                                        "Tape Echo", "Wide Verb"}));
    // Character entries are pieces, not whole texts: Warm · Airy contributes Warm and Airy, while
    // Dark/Bright stays one entry. The list is sorted and free of duplicates.
    EXPECT_EQ(itemsOf(view.characterPicker),
              (std::vector<std::string>{"All character", "Airy", "Bright", "Dark", "Dark/Bright", "Gritty",
                                        "Lo-fi", "Smooth", "Spacious", "Warm", "Wide"}));
    for (const auto* box :
         {&view.categoryPicker, &view.vendorPicker, &view.productPicker, &view.characterPicker})
        EXPECT_EQ(box->getSelectedId(), 0) << "nothing chosen shows the \"All\" text";
}

TEST_F(PresetList, AKindNarrowsTheRowsAndEveryDropDownButNotTheTotal)
{
    struct Case
    {
        const char* kind;
        std::size_t rows;
        std::vector<std::string> categories, characters;
    };
    // fx rows: two fx products × 6 + the bare card = 13. Instrument rows: 4 × 6 = 24. No kind
    // gives all 37.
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
        // North Forge is chosen before every kind is set, yet the expected rows ignore vendor,
        // showing that setKindFilter resets the vendor choice.
        choose(view.vendorPicker, "North Forge");
        view.setKindFilter(c.kind);
        EXPECT_EQ(shownIds(), idsWhere([&](const BrowserCard& card)
                                       { return std::string(c.kind).empty() || card.kind == c.kind; }))
            << "the vendor choice was reset";
        EXPECT_EQ(view.getRows().size(), c.rows);
        EXPECT_EQ(view.countLabel.getText(), juce::String(c.rows) + " / 37 presets");
        EXPECT_EQ(itemsOf(view.categoryPicker), c.categories);
        EXPECT_EQ(itemsOf(view.characterPicker), c.characters);
    }

    // Unlike the plugin grid, the preset list drops its kind when a library is opened.
    view.setKindFilter("fx");
    view.showLibrary(catalogueAt(library.root));
    EXPECT_EQ(view.getKindFilter(), "");
    EXPECT_EQ(view.getRows().size(), 37u) << "opening a library clears the kind";
}

TEST_F(PresetList, DropDownsFilterTogetherAndEachAllEntryClearsOnlyItsOwn)
{
    struct Step
    {
        juce::ComboBox PresetBrowserView::*box;
        const char* item;
        std::function<bool(const BrowserCard&)> shown;
    };
    // Choices accumulate across steps, and an All entry clears only its own picker. Each step must
    // leave at least one row; otherwise the check would compare two empty lists.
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
        // Member pointers let one table choose which drop-down each step drives.
        choose(view.*step.box, step.item);
        const auto expected = idsWhere(step.shown);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(shownIds(), expected);
    }
}

TEST_F(PresetList, EmptyStatesTellAnEmptyLibraryFromOneFilteredAway)
{
    // Instrument presets in the Pad category come only from Lumen Audio, so choosing North Forge
    // empties the list.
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

    // Clear filters sets all four pickers to their All item, id 1, but the kind stays, leaving the
    // 24 instruments.
    click(view.emptyState.button);
    EXPECT_EQ(view.getRows().size(), 24u) << "the kind stays";
    EXPECT_TRUE(view.list.isVisible());
    EXPECT_FALSE(view.emptyState.isVisible());
    for (const auto* box :
         {&view.categoryPicker, &view.vendorPicker, &view.productPicker, &view.characterPicker})
        EXPECT_EQ(box->getSelectedId(), 1);

    // With an empty index the count reads zero of zero, each picker holds only its All item, and
    // there is no status text.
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
    // Each text breaks a different layer of reading: syntax, top-level type, element type and
    // field type. The folder case comes from breakIndex.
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
        // A good index is restored and loaded first, so the broken read has to discard all 37
        // cards.
        ASSERT_TRUE(vren::library::writeIndex(library.presets, library.paths));
        view.showLibrary(catalogueAt(library.root));
        ASSERT_EQ(view.getCards().size(), 37u);

        breakIndex(indexFile, c);
        EXPECT_NO_THROW(view.showLibrary(catalogueAt(library.root)));
        EXPECT_TRUE(view.getCards().empty());
        EXPECT_TRUE(view.emptyState.isVisible());
        EXPECT_EQ(view.emptyState.title, "No sounds yet");
        EXPECT_EQ(view.statusLabel.getText(), "Couldn't read the library index " +
                                                  juce::String(indexFile.string()) +
                                                  ". Run Refresh Library in Setup to rebuild it.");
        std::filesystem::remove_all(indexFile);
    }
    saveScreenshot(render(view), "preset-browser-unreadable");
}

TEST_F(PresetList, ARowClickDescribesTheCardAndTheRightEdgeLoadsItWithTheKeysHeld)
{
    // Pill positions are measured from the visible row width, which shrinks once the scroll bar
    // appears.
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
    // The LOAD pill starts 76 px left of the row's right edge: width − 77 is the last pixel that
    // only selects, and width − 76 the first that loads. Row 36 covers a row reached by scrolling.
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
        // A known status is set first, so the test can tell whether a click replaced it.
        view.setStatus("earlier");
        clickRow(c.row, c.x, cmdAlt);
        const auto& card = library.presets[static_cast<std::size_t>(c.row)];
        // Every click selects the row's card, whether it loads or not; with no filter set, the row
        // number equals the card index.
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
        // The state file is the card's load reference resolved against the library root.
        EXPECT_EQ(loads[0].stateFile, library.root.getChildFile(juce::String(card.loadRef)));
        EXPECT_TRUE(loads[0].mods.isCommandDown());
        EXPECT_TRUE(loads[0].mods.isAltDown());
        EXPECT_FALSE(loads[0].mods.isShiftDown());
        EXPECT_EQ(view.statusLabel.getText(), "earlier") << "loading leaves the status to the loader";
    }

    clickRow(0, 10.0f);
    // Row 0 fills every field: title, category, character, vendor, product, bank, pack and author.
    // The fields are joined by a middle dot with two spaces on each side, which keeps the
    // character's own single-spaced dot apart from the separators.
    EXPECT_EQ(view.statusLabel.getText(),
              juce::String::fromUTF8(
                  "Dawn  \xc2\xb7  Pad  \xc2\xb7  Warm \xc2\xb7 Airy  \xc2\xb7  Lumen Audio  \xc2\xb7 "
                  " Glass Pad  \xc2\xb7  Factory  \xc2\xb7  Essentials  \xc2\xb7  A. Lind"));
    clickRow(1, 10.0f);
    // Row 1 is i = 1, which has no pack and no author, so the line ends at Factory.
    EXPECT_EQ(view.statusLabel.getText(),
              juce::String::fromUTF8(
                  "Night Drive  \xc2\xb7  Pad  \xc2\xb7  Dark \xc2\xb7 Gritty  \xc2\xb7  Lumen Audio "
                  " \xc2\xb7  Glass Pad  \xc2\xb7  Factory"))
        << "empty fields are left out";

    // Card 1 is a Pad and passes this filter, yet filtering still clears the selection.
    choose(view.categoryPicker, "Pad");
    EXPECT_EQ(view.getSelectedCard(), -1) << "filtering clears the selection";
    EXPECT_EQ(view.statusLabel.getText(), "") << "and the status";
}

TEST_F(PresetList, RowsPaintTheirCardArtworkPillAndTexts)
{
    clickRow(1, 10.0f); // selects the second row
    // Scrolls back to the top so rows 0 to 5 are painted inside the list for the pixel checks.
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
    // Rows 0 to 5 are Glass Pad presets, all showing its artwork colour. Row 1 is selected, and
    // rows 0 and 4 are favourites because i % 4 == 0.
    const std::vector<Case> cases{{0, 0x35587a, false, true},
                                  {1, 0x35587a, true, false},
                                  {4, 0x35587a, false, true},
                                  {5, 0x35587a, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        const auto r = rowBounds(view.list, c.row);
        ASSERT_TRUE(view.list.getBounds().contains(r));
        EXPECT_EQ(rgbAt(image, r.getX() + 8, r.getCentreY()), c.selected ? 0x23252bu : 0x1f2126u)
            << "the card";
        // The outline is searched for in the 6-px strip at the row's left edge, with a wide
        // tolerance.
        EXPECT_EQ(countNear(image, r.withWidth(6), 0xf08a6e, 100) > 20, c.selected)
            << "the selection outline";
        EXPECT_TRUE(near(rgbAt(image, r.getX() + 14, r.getY() + 11), c.art, 4)) << "the artwork";
        // The pill is 64 × 38, starting 76 px from the row's right edge and 23 px below its top.
        // The star area, 24 × 20, sits 8 px left of the pill.
        const juce::Rectangle<int> pill(r.getX() + width - 76, r.getY() + 23, 64, 38);
        EXPECT_EQ(rgbAt(image, pill.getX() + 3, pill.getCentreY()), 0xf08a6eu) << "the LOAD pill";
        EXPECT_GT(countNear(image, pill.reduced(6), 0x17181c, 30), 10) << "its dark lettering";
        const juce::Rectangle<int> star(pill.getX() - 8 - 24, r.getY() + 9, 24, 20);
        EXPECT_EQ(countNear(image, star, 0xf08a6e, 40) > 10, c.favourite) << "the favourite star";
        // The text column starts 88 px in, right of the artwork square.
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
    // Ember Lead's first preset shows its own artwork. Tape Echo's reference names a file that was
    // never written, so its first Delay row shows the placeholder seeded by the product name.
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
    // The bare card has no product, so its placeholder comes from the empty seed. The hue check
    // places that colour near 61 degrees independently of placeholderColour.
    EXPECT_TRUE(near(rgbAt(bare, r.getX() + 14, r.getY() + 11), placeholder(""), 2));
    EXPECT_NEAR(juce::Colour(bare.getPixelAt(r.getX() + 14, r.getY() + 11)).getHue() * 360.0f, 61.0f, 1.5f);
    EXPECT_EQ(rgbAt(bare, r.getX() + 8, r.getCentreY()), 0x1f2126u) << "an empty title still paints its card";
    // No title pixels are painted at all, yet the category line below still is.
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
    const std::vector<Case> cases{
        {"back", [&] { click(view.backButton); }, {"back"}},
        {"plugins tab",
         [&] {
             // The tabs are 184 px wide, so x = 92 is the first pixel of the Plugins half.
             send(view.tabs, Mouse::down, {92.0f, 15.0f});
         },
         {"plugins"}},
        {"presets tab",
         [&] {
             // x = 91 is the last pixel of the Presets half, which is already selected and fires
             // nothing.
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
    // The last press was on Presets, which is selected, and no control here loads a preset.
    EXPECT_EQ(view.tabs.selected, 0);
    EXPECT_TRUE(loads.empty());
}

TEST_F(PresetList, LayoutAtBothSizesAndScreenshots)
{
    EXPECT_EQ(view.backButton.getBounds(), juce::Rectangle<int>(10, 10, 100, 40));
    EXPECT_EQ(view.tabs.getBounds(), juce::Rectangle<int>(122, 15, 184, 30));
    EXPECT_EQ(view.openButton.getBounds(), juce::Rectangle<int>(318, 10, 140, 40));
    EXPECT_EQ(view.countLabel.getBounds(), juce::Rectangle<int>(852, 10, 160, 40));
    // The four pickers share 1002 px less three 8-px gaps: 978 / 4 = 244.5, so three get 244 px
    // and the last takes the remaining 246.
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
    // Sampled at the view's left margin beside the list, where only the view's own background
    // shows.
    EXPECT_EQ(rgbAt(image, 5, 300), 0x17181cu);

    // At 480 × 360 the pickers shrink to (460 − 24) / 4 = 109 px each, which puts the fourth at 10
    // + 3 × 117 = 361, and the count label is hidden.
    view.setSize(480, 360);
    EXPECT_EQ(view.characterPicker.getBounds(), juce::Rectangle<int>(361, 58, 109, 32));
    EXPECT_EQ(view.list.getBounds(), juce::Rectangle<int>(10, 98, 460, 216));
    EXPECT_FALSE(view.countLabel.isVisible()) << "no room left for it";
    const auto small = render(view);
    saveScreenshot(small, "preset-browser-small");
    const auto r = rowBounds(view.list, 0);
    const int width = view.list.getVisibleRowWidth();
    // The pill stays 76 px from the visible row's right edge at this width too; y + 42 falls
    // within its 23–61 px band.
    EXPECT_EQ(rgbAt(small, r.getX() + width - 76 + 3, r.getY() + 42), 0xf08a6eu)
        << "the pill keeps its place";
}
