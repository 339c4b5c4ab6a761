/*
 * Tests the smaller browser building blocks on their own: the mode rail, the card painting
 * helpers, the two-way browse tabs and the empty-state panel. Rail tests give a ModeRail the
 * default rail model's entries, then check item positions, which entries highlight, and which id a
 * tap at a given height reports. Card-paint tests pin down the placeholder colour hash, cached and
 * bounded artwork loading limited to the library folder, and frame geometry. Most checks render
 * the component and compare sampled pixels with expected colours, blending translucent paints by
 * hand with over().
 */
#include "BrowseTabs.h"
#include "CardPaint.h"
#include "EmptyState.h"
#include "ModeRail.h"
#include "TestFiles.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace olvar::testing;
using olvar::rack::ui::RackDefaultRailModel;

namespace
{
constexpr juce::uint32 railBackground = 0x141519;

// The colour a translucent paint leaves on an opaque one.
juce::uint32 over(juce::uint32 argb, juce::uint32 backgroundRgb)
{
    return juce::Colour(0xff000000 | backgroundRgb).overlaidWith(juce::Colour(argb)).getARGB() & 0xffffffu;
}

// A 78 x 680 rail showing the default model's entries, with each reported tap id recorded in taps.
struct Rail : ::testing::Test
{
    ScopedAppLookAndFeel look;
    RackDefaultRailModel model;
    ModeRail rail;
    std::vector<juce::String> taps;

    void SetUp() override
    {
        rail.entries = model.entries();
        rail.setSize(78, 680);
        rail.onSelect = [this](const juce::String& id) { taps.push_back(id); };
    }

    // Returns entries.size() when the id is not present.
    std::size_t indexOf(const juce::String& id) const
    {
        for (std::size_t i = 0; i < rail.entries.size(); ++i)
            if (rail.entries[i].id == id)
                return i;
        return rail.entries.size();
    }
    // Asks the static layout for the top of the entry at the rail's current height, so it follows
    // any later setSize.
    int top(const juce::String& id) const
    {
        return ModeRail::itemTop(rail.entries, indexOf(id), rail.getHeight());
    }
};
} // namespace

TEST_F(Rail, ItemsStackFromTheTopAndFromTheBottom)
{
    // The top group starts at 16 and steps 62 px: a 60 px item plus a 2 px gap. The bottom group
    // is laid out from the bottom edge, so "panic" at 606 ends at 666, which is 680 - 14.
    const std::vector<std::pair<const char*, int>> tops{{"perform", 16}, {"browse", 78}, {"edit", 140},
                                                        {"seq", 202},    {"set", 264},   {"setup", 326},
                                                        {"full", 482},   {"test", 544},  {"panic", 606}};
    for (const auto& [id, y] : tops)
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(top(id), y);
    }
    EXPECT_EQ(top("panic") + ModeRail::itemHeight, 680 - 14) << "the last item ends 14 px above the bottom";
}

TEST_F(Rail, OnlyHighlightingEntriesLightUpWhenActive)
{
    struct Case
    {
        const char* active;
        // Only perform and setup light up when active. Browse and edit stay unlit even when they
        // are the active id.
        const char* lit; // entry drawn highlighted, or nullptr
    };
    for (const auto& c : std::vector<Case>{
             {"perform", "perform"}, {"setup", "setup"}, {"browse", nullptr}, {"edit", nullptr}})
    {
        SCOPED_TRACE(c.active);
        rail.activeId = c.active;
        const auto image = render(rail);
        for (const auto& entry : rail.entries)
        {
            const int y = top(entry.id);
            const bool lit = c.lit != nullptr && entry.id == c.lit;
            // A point inside the highlight's rounded rectangle, clear of glyph and caption.
            const auto sample = rgbAt(image, 12, y + 30);
            // The highlight is a translucent wash over the rail background, so a lit entry matches
            // the blended colour and an unlit one matches the plain background.
            EXPECT_EQ(near(sample, over(0x33f08a6e, railBackground)), lit) << entry.id;
            EXPECT_EQ(near(sample, railBackground), !lit) << entry.id;
            // Caption colour: light accent when lit, red for the warning entry, grey otherwise.
            const auto captionArea = juce::Rectangle<int>(2, y + 38, 74, 22);
            const juce::uint32 expected = lit ? 0xf4a48e : entry.warning ? 0xd06a5a : 0x9298a2;
            EXPECT_GT(countNear(image, captionArea, expected, 30), 8) << entry.id;
        }
    }
    // The hairline is the last column, x 77 of 78. The column before it is plain background.
    EXPECT_TRUE(near(rgbAt(render(rail), 77, 300), over(0x14ffffff, railBackground)))
        << "the hairline at the right edge";
    EXPECT_EQ(rgbAt(render(rail), 76, 300), railBackground);
}

TEST_F(Rail, TapsReportTheEntryUnderThePointerAndGapsNothing)
{
    struct Case
    {
        int y;
        const char* id; // nullptr: nothing
    };
    // Items are 60 px tall from each top, so 75 is perform's last row and 76 and 77 are the gap
    // before browse at 78. y 400 lies between the groups, 666 is just past panic's end, and 5 is
    // above the first item.
    const std::vector<Case> cases{
        {16, "perform"}, {75, "perform"}, {76, nullptr},  {77, nullptr},  {78, "browse"},
        {400, nullptr},  {482, "full"},   {665, "panic"}, {666, nullptr}, {5, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.y);
        taps.clear();
        // x 39 is the middle of the 78 px rail.
        send(rail, Mouse::down, {39.0f, static_cast<float>(c.y)});
        if (c.id == nullptr)
            EXPECT_TRUE(taps.empty());
        else
            EXPECT_EQ(taps, std::vector<juce::String>{c.id});
    }

    // So short that the bottom group covers the top one: the first entry in sequence order wins.
    rail.setSize(78, 300);
    // At 300 px the bottom group moves up (panic at 300 - 14 - 60 = 226) while the top group stays
    // put, so setup at 326 lies off the rail and panic overlaps seq.
    ASSERT_EQ(top("panic"), 226);
    ASSERT_EQ(top("setup"), 326);
    taps.clear();
    send(rail, Mouse::down, {39.0f, 230.0f}); // "set" (264) is not there; "edit" 140..200, "seq" 202..262
    // y 230 falls in both seq (202..262) and panic (226..286), and seq comes first in entry order.
    EXPECT_EQ(taps, std::vector<juce::String>{"seq"});
    rail.setSize(0, 680);
    taps.clear();
    send(rail, Mouse::down, {0.0f, 20.0f});
    EXPECT_TRUE(taps.empty()) << "a rail without width reports nothing";
}

TEST_F(Rail, Screenshot)
{
    rail.activeId = "perform";
    const auto image = render(rail);
    saveScreenshot(image, "mode-rail");
    EXPECT_EQ(rgbAt(image, 40, 400), railBackground);
}

TEST(CardPaint, PlaceholderColoursComeFromTheTextsHash)
{
    struct Case
    {
        const char* text;
        int hue;
    };
    // The hue depends on the text, while saturation and brightness stay fixed and the colour is
    // opaque.
    for (const auto& c : std::vector<Case>{{"", 61}, {"abc", 251}})
    {
        SCOPED_TRACE(c.text);
        const auto colour = vren::ui::cardpaint::placeholderColour(c.text);
        EXPECT_NEAR(colour.getHue() * 360.0f, static_cast<float>(c.hue), 0.6f);
        EXPECT_NEAR(colour.getSaturation(), 0.45f, 0.01f);
        EXPECT_NEAR(colour.getBrightness(), 0.34f, 0.01f);
        EXPECT_EQ(colour.getAlpha(), 0xff);
    }
    EXPECT_EQ(vren::ui::cardpaint::placeholderColour("Warm Pad"),
              vren::ui::cardpaint::placeholderColour("Warm Pad"));
    EXPECT_NE(vren::ui::cardpaint::placeholderColour("Warm Pad"),
              vren::ui::cardpaint::placeholderColour("Warm Pads"));
    // Two different byte strings must give different colours, so the hash covers the raw UTF-8
    // bytes.
    EXPECT_NE(vren::ui::cardpaint::placeholderColour("\xc3\xa9t\xc3\xa9"),
              vren::ui::cardpaint::placeholderColour("ete"))
        << "UTF-8 bytes are hashed";
}

TEST(CardPaint, ArtworkIsLoadedOnceAndAnEmptyPathTouchesNothing)
{
    TempFolder temp;
    const juce::File folder(temp.path.string());
    juce::Image art(juce::Image::RGB, 40, 30, true);
    art.clear(art.getBounds(), juce::Colours::teal);
    {
        juce::FileOutputStream out(folder.getChildFile("art/pad.png"));
        ASSERT_TRUE(folder.getChildFile("art").createDirectory());
    }
    {
        juce::FileOutputStream out(folder.getChildFile("art/pad.png"));
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(art, out));
    }
    // A file with a PNG name but text contents must fail to decode rather than give an image.
    writeText(temp.path / "art" / "broken.png", "not an image");

    EXPECT_FALSE(vren::ui::cardpaint::loadCardImage(folder, "").isValid());
    EXPECT_FALSE(vren::ui::cardpaint::loadCardImage(folder, "art/missing.png").isValid());
    EXPECT_FALSE(vren::ui::cardpaint::loadCardImage(folder, "art/broken.png").isValid());
    const auto first = vren::ui::cardpaint::loadCardImage(folder, "art/pad.png");
    const auto second = vren::ui::cardpaint::loadCardImage(folder, "art/pad.png");
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first.getWidth(), 40);
    // The same pixel data pointer on the second load shows the cache returned the image decoded
    // the first time.
    EXPECT_EQ(first.getPixelData(), second.getPixelData()) << "decoded once, from the cache";
}

TEST(CardPaint, ArtworkOutsideTheLibraryIsNeverOpened)
{
    // An index from elsewhere may name any path; only paths below the library folder are artwork.
    TempFolder temp;
    const juce::File library(temp.path.string() + "/Library");
    ASSERT_TRUE(library.getChildFile("assets").createDirectory());
    juce::Image art(juce::Image::RGB, 20, 10, true);
    for (const auto& file :
         {library.getChildFile("assets/inside.png"), library.getSiblingFile("outside.png")})
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(art, out));
    }
    EXPECT_TRUE(vren::ui::cardpaint::loadCardImage(library, "assets/inside.png").isValid());
    // Inside, but no artwork to open: a FIFO (opening it would hang painting) and a PNG that declares
    // 60000 x 60000 pixels.
    ASSERT_EQ(::mkfifo(library.getChildFile("assets/pipe.png").getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE(vren::ui::cardpaint::loadCardImage(library, "assets/pipe.png").isValid());
    juce::MemoryBlock bomb;
    ASSERT_TRUE(library.getChildFile("assets/inside.png").loadFileAsData(bomb));
    // PNG stores the IHDR width and height as big-endian 32-bit values at byte offsets 16 and 20,
    // so this rewrites both in a copy of a valid file.
    for (std::size_t at : {16u, 20u})
    {
        auto* bytes = static_cast<unsigned char*>(bomb.getData()) + at;
        bytes[0] = 0, bytes[1] = 0, bytes[2] = 0xea, bytes[3] = 0x60; // 60000
    }
    ASSERT_TRUE(library.getChildFile("assets/bomb.png").replaceWithData(bomb.getData(), bomb.getSize()));
    EXPECT_FALSE(vren::ui::cardpaint::loadCardImage(library, "assets/bomb.png").isValid());
    // A relative path climbing out with "..", one that climbs out after first going in, and an
    // absolute path to a sibling file must all be refused.
    for (const auto& escape : {juce::String("../outside.png"), juce::String("assets/../../outside.png"),
                               library.getSiblingFile("outside.png").getFullPathName()})
        EXPECT_FALSE(vren::ui::cardpaint::loadCardImage(library, escape).isValid()) << escape;
}

TEST(CardPaint, FramesGiveTheirAreasAndPlaceholdersTheirLabel)
{
    juce::Image image(juce::Image::RGB, 200, 240, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff17181c));
    juce::Rectangle<int> imageArea, textArea;
    // With a 200 x 240 frame the inner height is 240 - 28 = 212, and 0.6 x 212 = 127.2 gives the
    // 127 px image area. The text area sits below it.
    vren::ui::cardpaint::paintCardFrame(g, {0, 0, 200, 240}, true, imageArea, textArea);
    EXPECT_EQ(imageArea, juce::Rectangle<int>(14, 14, 172, 127)) << "60 % of the inner 212 px, rounded";
    EXPECT_EQ(textArea, juce::Rectangle<int>(22, 146, 156, 81));
    EXPECT_EQ(rgbAt(image, 100, 200), 0x1f2126u);
    EXPECT_TRUE(near(rgbAt(image, 6, 120), 0xf08a6e, 40)) << "the selected outline";

    // With no image the placeholder is seeded by the last argument and painted with a dash.
    vren::ui::cardpaint::paintImageOrPlaceholder(g, imageArea, {}, "", "Warm Pad");
    const auto fill = vren::ui::cardpaint::placeholderColour("Warm Pad").getARGB() & 0xffffffu;
    EXPECT_EQ(rgbAt(image, imageArea.getX() + 2, imageArea.getY() + 2), fill);
    EXPECT_GT(countNear(image, imageArea.withSizeKeepingCentre(30, 20), 0xf0f0f0, 40), 5)
        << "the dash, in white";
    saveScreenshot(image, "card-frame");

    juce::Image art(juce::Image::RGB, 40, 20, true);
    art.clear(art.getBounds(), juce::Colours::teal);
    // The 40 x 20 art scaled to the 172 px width is 86 px high, leaving about 20 px of placeholder
    // above and below it, so y + 2 still shows the fill.
    vren::ui::cardpaint::paintImageOrPlaceholder(g, imageArea, art, "Warm Pad", "Warm Pad");
    EXPECT_TRUE(near(rgbAt(image, imageArea.getCentreX(), imageArea.getCentreY()), 0x008080, 30));
    EXPECT_EQ(rgbAt(image, imageArea.getCentreX(), imageArea.getY() + 2), fill) << "fitted, not stretched";
}

TEST(BrowseTabs, HalvesReportTheirTabAndTheSelectedOneIsLit)
{
    ScopedAppLookAndFeel look;
    BrowseTabs tabs;
    tabs.setSize(240, 32);
    std::vector<int> reported;
    tabs.onChange = [&](int tab) { reported.push_back(tab); };
    // On a 240 px strip, 120 is exactly half. 119.9 still picks the left tab and 120.0 the right
    // one.
    for (const float x : {0.0f, 119.9f, 120.0f, 239.0f})
        send(tabs, Mouse::down, {x, 16.0f});
    EXPECT_EQ(reported, (std::vector<int>{0, 0, 1, 1})) << "exactly half the width is the right tab";

    for (const int selected : {0, 1})
    {
        SCOPED_TRACE(selected);
        tabs.selected = selected;
        const auto image = render(tabs);
        const juce::Rectangle<int> left(0, 0, 120, 32), right(120, 0, 120, 32);
        const auto lit = selected == 0 ? left : right;
        const auto unlit = selected == 0 ? right : left;
        // The lit half blends the translucent highlight over the strip's fill, while the unlit
        // half shows the plain fill and none of the label accent colour.
        EXPECT_TRUE(near(rgbAt(image, lit.getX() + 20, 5), over(0x33f08a6e, 0x23252b)));
        EXPECT_TRUE(near(rgbAt(image, unlit.getX() + 20, 5), 0x23252b));
        EXPECT_GT(countNear(image, lit, 0xf4a48e, 40), 10) << "the selected label in light accent";
        EXPECT_EQ(countNear(image, unlit, 0xf4a48e, 40), 0);
        if (selected == 1)
            saveScreenshot(image, "browse-tabs");
    }
}

TEST(EmptyState, TheButtonShowsOnlyWithATextAndTheBlockFitsIt)
{
    ScopedAppLookAndFeel look;
    EmptyState empty;
    empty.setSize(800, 500);
    empty.title = "No plugins yet";
    empty.body = "Run the library refresh to scan the plugins installed on this machine.";
    int actions = 0;
    empty.onAction = [&] { ++actions; };

    empty.resized();
    EXPECT_FALSE(empty.button.isVisible());
    // Without button text the button is hidden and the 460 x 82 block is centred: (800 - 460) / 2
    // = 170 and (500 - 82) / 2 = 209.
    EXPECT_EQ(empty.block(), juce::Rectangle<int>(170, 209, 460, 82));

    empty.button.setButtonText("Run First Refresh");
    empty.resized();
    EXPECT_TRUE(empty.button.isVisible());
    // The button adds 54 px to the block, giving 136 px and a top of (500 - 136) / 2 = 182. The
    // 160 px button sits 96 px below that top, centred at (800 - 160) / 2 = 320.
    EXPECT_EQ(empty.block(), juce::Rectangle<int>(170, 182, 460, 136));
    EXPECT_EQ(empty.button.getBounds(), juce::Rectangle<int>(320, 182 + 96, 160, 40));
    empty.button.triggerClick();
    // The click callback runs on the message loop, so the loop runs briefly before the count is
    // checked.
    runMessageLoop(std::chrono::milliseconds(50));
    EXPECT_EQ(actions, 1);

    const auto image = render(empty);
    saveScreenshot(image, "empty-state");
    EXPECT_GT(countNear(image, {170, 182, 460, 34}, 0xeef0f4, 40), 20) << "the title";
    EXPECT_GT(countNear(image, {170, 224, 460, 40}, 0x6b7280, 30), 20) << "the body in muted text";

    empty.setSize(300, 100); // smaller than the block wants
    empty.resized();
    // When the panel is too small, the block shrinks to 40 px less than the 300 x 100 size in each
    // dimension.
    EXPECT_EQ(empty.block().getHeight(), 60);
    EXPECT_EQ(empty.block().getWidth(), 260);
}
