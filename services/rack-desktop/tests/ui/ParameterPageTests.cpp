// The knob grid and the Edit screen, rendered with the application's look and feel and driven by mouse
// events sent to the real sliders.

#include "EditView.h"
#include "ParameterPage.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using olvar::testing::Mouse;
using olvar::testing::near;
using olvar::testing::render;
using olvar::testing::rgbAt;
using olvar::testing::send;
using Descriptors = ParameterPage::Descriptors;
using Values = ParameterPage::Values;

// Colours are written as 0xRRGGBB with no alpha byte, the form that rgbAt and brightest produce,
// so they can be compared with == or near without masking.
constexpr juce::uint32 background = 0x17181c;
constexpr juce::uint32 secondaryText = 0x9298a2;
constexpr juce::uint32 monogramFill = 0x2b2440;
constexpr juce::uint32 lightAccent = 0xf4a48e;

// synthParameters cycles through these twelve names with i % 12, so index 500 takes names[8] and
// index 1999 takes names[7].
const char* const names[] = {"Cutoff", "Resonance", "Attack", "Decay",  "Sustain", "Release",
                             "Drive",  "Mix",       "Detune", "Spread", "Glide",   "Tone"};

/** count parameters "p0", "p1", … named after synth controls; every fifth has no short name. */
Descriptors synthParameters(int count, const std::string& idPrefix = "p")
{
    // For count 2000 and i = 500: the name is "Detune", the group is "Op 42 " (500 / 12 + 1), so
    // the displayName is "Op 42 Detune"; 500 % 5 is 0, so the shortName is "Det 42". For i = 1999
    // the shortName is empty, so the page must fall back to "Op 167 Mix".
    Descriptors params;
    for (int i = 0; i < count; ++i)
    {
        vren::core::ParameterDescriptor d;
        d.id = idPrefix + std::to_string(i);
        const std::string name = names[i % 12];
        // The "Op n" group prefix is only added past twelve parameters, so small lists such as the
        // eight-knob strips carry bare names like "Cutoff".
        const std::string group = count > 12 ? "Op " + std::to_string(i / 12 + 1) + " " : "";
        d.displayName = group + name;
        // Every i with i % 5 == 4 gets an empty shortName, which checks the page's fallback to
        // displayName. Long lists abbreviate to three letters plus the group number, for example
        // "Cut 1".
        d.shortName =
            i % 5 == 4 ? "" : (count > 12 ? name.substr(0, 3) + " " + std::to_string(i / 12 + 1) : name);
        // Tests that pass no value for a parameter expect its knob to sit at this 0.25, for
        // example in ValuesReachExactlyTheirKnobs.
        d.defaultValue = 0.25f;
        params.push_back(std::move(d));
    }
    return params;
}

/** A value for every parameter, spread so the knobs differ. */
Values spreadValues(const Descriptors& params)
{
    Values values;
    for (std::size_t i = 0; i < params.size(); ++i)
        values[params[i].id] = static_cast<float>((i * 37) % 100) / 100.0f;
    return values;
}

// Maps c's own bounds into root's coordinate space through every component between them. It works
// for a control nested inside the viewport's content as well as for a direct child.
juce::Rectangle<int> boundsIn(juce::Component& root, juce::Component& c)
{
    return root.getLocalArea(&c, c.getLocalBounds());
}

// Gives the centre in c's own coordinates, which is the frame send expects for a point delivered
// to c.
juce::Point<float> centreOf(juce::Component& c)
{
    return c.getLocalBounds().getCentre().toFloat();
}

/** The accent arc and dot are the only warm pixels a page paints: red well above blue. */
bool isWarm(juce::uint32 rgb)
{
    // Only red and blue are compared. The light accent (r 0xf4, b 0x8e) differs by 102 and counts
    // as warm, while the background (r 0x17, b 0x1c) and the secondary text (r 0x92, b 0xa2) have
    // blue above red and never count.
    const auto r = static_cast<int>((rgb >> 16) & 0xff), b = static_cast<int>(rgb & 0xff);
    return r - b > 40;
}

template <class Predicate>
int countPixels(const juce::Image& image, juce::Rectangle<int> area, Predicate&& matches)
{
    // Clipping first means an area that runs past the image, such as a last row near the bottom
    // edge, counts only the pixels that exist and never reads outside the image.
    area = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += matches(rgbAt(image, x, y)) ? 1 : 0;
    return count;
}

/** The brightest pixel of an area, as 0xRRGGBB, by the sum of its channels. */
juce::uint32 brightest(const juce::Image& image, juce::Rectangle<int> area)
{
    // A bestSum of -1 lets even a pure black first pixel (sum 0) be taken. An empty area returns
    // 0. On ties the first pixel in row-major order wins, because only a strictly larger sum
    // replaces it.
    juce::uint32 best = 0;
    int bestSum = -1;
    // countPixels serves only as the pixel walk here; the lambda returns false and the count is
    // thrown away.
    countPixels(image, area,
                [&](juce::uint32 rgb)
                {
                    const int sum =
                        static_cast<int>(((rgb >> 16) & 0xff) + ((rgb >> 8) & 0xff) + (rgb & 0xff));
                    if (sum > bestSum)
                        bestSum = sum, best = rgb;
                    return false;
                });
    return best;
}

juce::Label* valueBoxOf(juce::Slider& slider)
{
    // Returns the first Label child, which is the slider's value text box. It gives nullptr when
    // the slider has no text box, and the tests assert against that before using the result.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

class ParameterPageTest : public ::testing::Test
{
protected:
    // Constructed before each test body, so every page and view built in the test takes the
    // application's look and feel. The expected colours, fonts and label sizes come from that
    // look.
    olvar::testing::ScopedAppLookAndFeel lookAndFeel;
};

// --- layout -------------------------------------------------------------------------------------------

TEST_F(ParameterPageTest, KnobsSitInEightColumnsWithRowsUpToTheCap)
{
    struct Case
    {
        const char* name;
        int count, width, height;
        const char* title;
        int header, rowHeight;
    };
    // Row height is the space under the header divided by the row count, capped at 128. For
    // example 200 / 2 = 100, but 400 / 2 gives 128; 594 / 3 = 198 also gives 128. 288 / 3 = 96
    // sits exactly on the floor, so no scroll bar appears. A single short row (60 px) takes the
    // whole height even below the floor.
    const Case cases[] = {
        {"nine knobs, half the height each", 9, 800, 200, "", 0, 100},
        {"nine knobs, capped at 128", 9, 800, 400, "", 0, 128},
        {"nine knobs under a title", 9, 800, 230, "Source", 30, 100},
        {"a perform macro strip", 8, 480, 150, "", 0, 128},
        {"a macro strip shorter than the floor", 8, 480, 60, "", 0, 60},
        {"three rows on the Edit screen", 24, 986, 594, "", 0, 128},
        {"three rows exactly at the floor", 24, 800, 288, "", 0, 96},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParameterPage page;
        page.setSize(c.width, c.height);
        page.setParameters(c.title, synthParameters(c.count), {});

        // The rules these expectations encode: eight equal columns of width / 8, a label of
        // min(row, 18) px at the top of each cell, and the knob filling the rest of the cell inset
        // by 5 px on every side. For the 60 px strip, the knob is 60 - 18 - 10 = 32 px tall.
        const int columnWidth = c.width / 8;
        const int labelHeight = std::min(c.rowHeight, 18);
        for (int i = 0; i < c.count; ++i)
        {
            SCOPED_TRACE("control " + std::to_string(i));
            auto& control = page.getControl(i);
            const juce::Rectangle<int> cell((i % 8) * columnWidth, c.header + (i / 8) * c.rowHeight,
                                            columnWidth, c.rowHeight);
            EXPECT_EQ(boundsIn(page, control.label), cell.withHeight(labelHeight));
            EXPECT_EQ(boundsIn(page, control.slider),
                      juce::Rectangle<int>(cell.getX() + 5, cell.getY() + labelHeight + 5, columnWidth - 10,
                                           c.rowHeight - labelHeight - 10));
        }
        // In every case the rows fit, so the viewport shows no scroll bar and stays at the top.
        EXPECT_FALSE(page.getViewport().getVerticalScrollBar().isVisible());
        EXPECT_EQ(page.getViewport().getViewPositionY(), 0);
    }
}

TEST_F(ParameterPageTest, TheNinthKnobIsPaintedAloneInTheFirstColumnOfTheSecondRow)
{
    ParameterPage page;
    // 800 x 200 with nine knobs gives 100 px columns and two rows of 100 px, so each cell is
    // exactly the 100 px square probed below.
    page.setSize(800, 200);
    const auto params = synthParameters(9);
    Values half;
    for (const auto& d : params)
        half[d.id] = 0.5f;
    page.setParameters({}, params, half);
    const auto image = render(page);
    olvar::testing::saveScreenshot(image, "parameter_page_nine_knobs");

    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 8; ++column)
        {
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
            const int warm = countPixels(image, {column * 100, row * 100, 100, 100}, isWarm);
            // Knobs 0–7 fill row 0 and knob 8 is the only one in row 1, so row 1 columns 1–7 must
            // stay free of warm pixels.
            if (row == 0 || column == 0)
                EXPECT_GT(warm, 40); // the value arc to half way and the dot
            else
                EXPECT_EQ(warm, 0);
        }
}

TEST_F(ParameterPageTest, ThousandsOfParametersScrollInRowsAtTheFloor)
{
    ParameterPage page;
    page.setSize(986, 594);
    const auto params = synthParameters(2000);
    page.setParameters({}, params, spreadValues(params));

    auto& viewport = page.getViewport();
    const int scrollBar = viewport.getScrollBarThickness();
    // Once rows exceed the height, the vertical scroll bar takes its thickness from the width, so
    // columns are (986 - thickness) / 8 wide. The content is exactly that wide, so no horizontal
    // bar appears.
    const int columnWidth = (986 - scrollBar) / 8;
    EXPECT_TRUE(viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE(viewport.getHorizontalScrollBar().isVisible());
    ASSERT_NE(viewport.getViewedComponent(), nullptr);
    // 2000 knobs in eight columns make 250 rows, each at the minimum row height. The cells below
    // assume that floor is 96 px, and control 1999 falls in row 249, column 7.
    EXPECT_EQ(viewport.getViewedComponent()->getHeight(), 250 * ParameterPage::minRowHeight);
    EXPECT_EQ(viewport.getViewedComponent()->getWidth(), 986 - scrollBar);
    for (const int i : {0, 1, 7, 8, 1999})
    {
        SCOPED_TRACE("control " + std::to_string(i));
        auto& control = page.getControl(i);
        const juce::Rectangle<int> cell((i % 8) * columnWidth, (i / 8) * 96, columnWidth, 96);
        EXPECT_EQ(boundsIn(*viewport.getViewedComponent(), control.label), cell.withHeight(18));
        EXPECT_EQ(boundsIn(*viewport.getViewedComponent(), control.slider),
                  cell.withTrimmedTop(18).reduced(5));
    }

    // The wheel over a knob scrolls the page and leaves the knob alone.
    int reported = 0;
    page.onChange = [&](const std::string&, float) { ++reported; };
    auto& knob = page.getControl(9).slider;
    const double before = knob.getValue();
    // A negative wheel delta scrolls the viewport down. The knob under the pointer must neither
    // change nor fire onChange, or scrolling a long page would alter parameters.
    send(knob, Mouse::wheel, centreOf(knob), -0.5f);
    EXPECT_GT(viewport.getViewPositionY(), 0);
    EXPECT_EQ(knob.getValue(), before);
    EXPECT_EQ(reported, 0);

    // Scrolled to the end, the last row is painted at the bottom of the page.
    viewport.setViewPosition(0, viewport.getViewedComponent()->getHeight());
    const auto image = render(page);
    const int lastRowTop = 249 * 96 - viewport.getViewPositionY();
    EXPECT_EQ(lastRowTop, 594 - 96);
    // The last row holds knobs 1992–1999, whose spread values are all above zero, so each should
    // paint an arc. The threshold asks for at least 140 warm pixels across the row.
    EXPECT_GT(countPixels(image, {0, lastRowTop, columnWidth * 8, 96}, isWarm), 7 * 20);
}

// --- re-applying and rebuilding ----------------------------------------------------------------------

TEST_F(ParameterPageTest, TheSameListKeepsItsControlsAndTakesNewNamesRangesAndValues)
{
    ParameterPage page;
    page.setSize(986, 594);
    auto params = synthParameters(2000);
    page.setParameters({}, params, spreadValues(params));
    // Scrolling well down first lets the test prove that re-applying the same id list keeps the
    // scroll position.
    page.getViewport().setViewPosition(0, 4800);
    const int scrolled = page.getViewport().getViewPositionY();
    ASSERT_GT(scrolled, 0);

    // SafePointers become null when their component is deleted. Comparing them with the current
    // controls afterwards therefore detects any slider or label that was rebuilt rather than
    // updated in place.
    std::vector<juce::Component::SafePointer<juce::Slider>> sliders;
    std::vector<juce::Component::SafePointer<juce::Label>> labels;
    for (int i = 0; i < page.getNumControls(); ++i)
    {
        sliders.emplace_back(&page.getControl(i).slider);
        labels.emplace_back(&page.getControl(i).label);
    }

    // The edits cover a new short name, a short name cleared so the label falls back to
    // "Portamento", a new range and default, and a new default alone.
    params[3].shortName = "Atk";
    params[10].shortName = "";
    params[10].displayName = "Portamento";
    params[1999].min = -24.0f;
    params[1999].max = 24.0f;
    params[1999].defaultValue = 3.0f;
    params[500].defaultValue = 0.75f;
    // p500 and p1999 are erased from the values, so their knobs must take the new defaults 0.75
    // and 3.0 instead of keeping their old values.
    Values values = spreadValues(params);
    values["p0"] = 0.9f;
    values.erase("p500");
    values.erase("p1999");
    page.setParameters({}, params, values);

    for (int i = 0; i < page.getNumControls(); ++i)
    {
        auto& control = page.getControl(i);
        if (sliders[static_cast<std::size_t>(i)].getComponent() != &control.slider ||
            labels[static_cast<std::size_t>(i)].getComponent() != &control.label)
        {
            ADD_FAILURE() << "control " << i << " was replaced";
            break;
        }
    }
    struct Expected
    {
        int index;
        const char* label;
        double value, min, max;
    };
    // The labels and values follow synthParameters and spreadValues. For example, index 1998 is
    // Drive in group 167 with shortName "Dri 167" and value (1998 * 37) % 100 / 100 = 0.26.
    const Expected expected[] = {
        {0, "Cut 1", 0.9, 0.0, 1.0},
        {3, "Atk", 0.11, 0.0, 1.0},
        {10, "Portamento", 0.7, 0.0, 1.0},
        {500, "Det 42", 0.75, 0.0, 1.0},
        {1999, "Op 167 Mix", 3.0, -24.0, 24.0},
        {1998, "Dri 167", 0.26, 0.0, 1.0},
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE("control " + std::to_string(e.index));
        auto& control = page.getControl(e.index);
        EXPECT_EQ(control.label.getText(), e.label);
        EXPECT_NEAR(control.slider.getValue(), e.value, 1e-6);
        EXPECT_EQ(control.slider.getMinimum(), e.min);
        EXPECT_EQ(control.slider.getMaximum(), e.max);
        EXPECT_EQ(control.slider.getTextFromValue(control.slider.getValue()),
                  juce::String(e.value, 2)); // two decimals, also after the range changed
    }
    EXPECT_EQ(page.getViewport().getViewPositionY(), scrolled);

    // A title on the same list moves the knobs below its header without replacing them.
    page.setParameters("Source", params, values);
    EXPECT_EQ(sliders[0].getComponent(), &page.getControl(0).slider);
    EXPECT_EQ(boundsIn(page, *page.getViewport().getViewedComponent()).getY() + scrolled, 30);
}

TEST_F(ParameterPageTest, AnyOtherListRebuildsThePageFromTheTop)
{
    // Every variant keeps the ids in use but changes the list as a sequence: one id renamed, two
    // entries swapped, one entry appended, one removed. Any such difference must rebuild all
    // controls.
    const auto base = synthParameters(24);
    auto renamed = base;
    renamed[5].id = "q5";
    auto reordered = base;
    std::swap(reordered[0], reordered[1]);
    auto longer = base;
    // synthParameters(25).back() is "p24", named in the "Op 3" group, so the longer list stays
    // consistent with the 24-entry base.
    longer.push_back(synthParameters(25).back());
    auto shorter = base;
    shorter.pop_back();
    const std::pair<const char*, Descriptors> cases[] = {{"one id differs", renamed},
                                                         {"two swapped", reordered},
                                                         {"one more", longer},
                                                         {"one fewer", shorter}};

    for (const auto& [name, next] : cases)
    {
        SCOPED_TRACE(name);
        ParameterPage page;
        page.setSize(800, 200); // three rows at the floor: the page scrolls
        page.setParameters({}, base, {});
        page.getViewport().setViewPosition(0, 60);
        ASSERT_GT(page.getViewport().getViewPositionY(), 0);
        std::vector<juce::Component::SafePointer<juce::Slider>> old;
        for (int i = 0; i < page.getNumControls(); ++i)
            old.emplace_back(&page.getControl(i).slider);

        page.setParameters({}, next, {});

        ASSERT_EQ(page.getNumControls(), static_cast<int>(next.size()));
        // Every old slider must be deleted, not reused, even where its id is unchanged at the same
        // index.
        for (std::size_t i = 0; i < old.size(); ++i)
            EXPECT_EQ(old[i].getComponent(), nullptr) << "slider " << i << " survived";
        for (std::size_t i = 0; i < next.size(); ++i)
        {
            EXPECT_EQ(page.getControl(static_cast<int>(i)).id, next[i].id);
            // Rebuilt labels follow the same rule as in place: the shortName when it is non-empty,
            // otherwise the displayName.
            EXPECT_EQ(page.getControl(static_cast<int>(i)).label.getText(),
                      juce::String(next[i].shortName.empty() ? next[i].displayName : next[i].shortName));
        }
        // A rebuilt page starts again at the top, unlike the in-place update that kept its scroll
        // position.
        EXPECT_EQ(page.getViewport().getViewPositionY(), 0);
    }
}

TEST_F(ParameterPageTest, ANewListFromInsideTheReportOfAMoveIsSafe)
{
    ParameterPage page;
    page.setSize(800, 200);
    page.setParameters({}, synthParameters(8), {});
    const auto next = synthParameters(8, "fx");
    std::vector<std::string> reported;
    // onChange replaces the whole list while the slider that reported is still handling its drag,
    // so the page must not delete that slider immediately.
    page.onChange = [&](const std::string& id, float)
    {
        reported.push_back(id);
        page.setParameters({}, next, {});
    };
    auto& knob = page.getControl(2).slider;
    const juce::Component::SafePointer<juce::Slider> replaced(&knob);
    const auto centre = centreOf(knob);
    send(knob, Mouse::down, centre);
    send(knob, Mouse::drag, centre.translated(0, -30));
    // The second drag goes to the detached knob and must not report again; reported ends up
    // holding only the first "p2".
    send(knob, Mouse::drag, centre.translated(0, -60)); // the replaced knob still gets its drag
    send(knob, Mouse::up, centre.translated(0, -60));
    EXPECT_NE(replaced.getComponent(), nullptr);
    // Turning the message loop gives the page's deferred deletion of the old slider a chance to
    // run.
    olvar::testing::runMessageLoop(std::chrono::milliseconds(20));

    EXPECT_EQ(replaced.getComponent(), nullptr); // freed once the loop turned
    EXPECT_EQ(reported, std::vector<std::string>{"p2"});
    ASSERT_EQ(page.getNumControls(), 8);
    EXPECT_EQ(page.getControl(2).id, "fx2");
    // Replacing the list also clears the id of the knob being dragged, so the new "fx2" knob is
    // not treated as held.
    EXPECT_TRUE(page.getDraggingId().empty());
}

// --- names, values and the knob under the finger ------------------------------------------------------

TEST_F(ParameterPageTest, LabelsValuesAndValueBoxesFollowTheDescriptors)
{
    struct Case
    {
        const char* shortName;
        const char* displayName;
        float min, max, defaultValue;
        bool hasValue;
        float value;
        const char* label;
        double shown;
        const char* text;
    };
    // The shown value is the pushed value when one is given, otherwise the default. The text
    // always has two decimals, so 0.126 is shown as "0.13" and 3.0 as "3.00".
    const Case cases[] = {
        {"Cut", "Filter Cutoff", 0.0f, 1.0f, 0.5f, true, 0.126f, "Cut", 0.126, "0.13"},
        {"", "Resonance", 0.0f, 1.0f, 0.3f, false, 0.0f, "Resonance", 0.3, "0.30"},
        {"Gain", "Output Gain", -24.0f, 24.0f, 3.0f, false, 0.0f, "Gain", 3.0, "3.00"},
        {"Pan", "Pan", -1.0f, 1.0f, 0.0f, true, -0.5f, "Pan", -0.5, "-0.50"},
        {"Odd", "Odd range", 1.0f, 1.0f, 0.5f, true, 0.75f, "Odd", 0.75, "0.75"}, // empty range: 0 to 1
    };
    Descriptors params;
    Values values;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        vren::core::ParameterDescriptor d;
        d.id = "p" + std::to_string(i);
        d.shortName = cases[i].shortName;
        d.displayName = cases[i].displayName;
        d.min = cases[i].min;
        d.max = cases[i].max;
        d.defaultValue = cases[i].defaultValue;
        if (cases[i].hasValue)
            values[d.id] = cases[i].value;
        params.push_back(d);
    }
    ParameterPage page;
    // 800 x 150 with five knobs gives one row capped at 128 and 100 px columns. Each knob is 90 x
    // 100, so its 72 x 18 value box sits at (9, 82).
    page.setSize(800, 150);
    page.setParameters({}, params, values);
    const auto image = render(page);

    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.displayName);
        auto& control = page.getControl(static_cast<int>(i));
        EXPECT_EQ(control.label.getText(), c.label);
        EXPECT_EQ(control.label.getJustificationType(), juce::Justification::centred);
        EXPECT_FLOAT_EQ(control.label.getFont().getHeight(), 12.5f);
        EXPECT_EQ(control.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_NEAR(control.slider.getValue(), c.shown, 1e-6);
        EXPECT_EQ(control.slider.getTextFromValue(control.slider.getValue()), c.text);

        auto* box = valueBoxOf(control.slider);
        ASSERT_NE(box, nullptr);
        const auto knob = control.slider.getLocalBounds();
        // The value box is always 72 x 18, centred horizontally along the knob's bottom edge.
        EXPECT_EQ(box->getBounds(),
                  juce::Rectangle<int>((knob.getWidth() - 72) / 2, knob.getHeight() - 18, 72, 18));
        EXPECT_TRUE(box->isEditable() || box->isEditableOnSingleClick() || box->isEditableOnDoubleClick());

        // Names are drawn in the secondary text colour, centred over the knob.
        const auto labelArea = boundsIn(page, control.label);
        EXPECT_TRUE(near(brightest(image, labelArea), secondaryText, 10))
            << std::hex << brightest(image, labelArea);
        // Each strip is a fifth of the label's width (20 px here). With centred text and names of
        // this length, both outer strips must stay pure background.
        const auto leftQuarter = labelArea.withWidth(labelArea.getWidth() / 5);
        const auto rightQuarter = labelArea.withTrimmedLeft(labelArea.getWidth() * 4 / 5);
        EXPECT_EQ(countPixels(image, leftQuarter, [](juce::uint32 p) { return p != background; }), 0);
        EXPECT_EQ(countPixels(image, rightQuarter, [](juce::uint32 p) { return p != background; }), 0);
    }
}

TEST_F(ParameterPageTest, AKnobUnderTheFingerReportsAndIgnoresPushedValuesUntilReleased)
{
    ParameterPage page;
    page.setSize(800, 200);
    const auto params = synthParameters(9);
    page.setParameters({}, params, {});
    std::vector<std::pair<std::string, float>> reported;
    page.onChange = [&](const std::string& id, float value) { reported.emplace_back(id, value); };

    auto& held = page.getControl(2).slider;
    auto& other = page.getControl(3).slider;
    const auto centre = centreOf(held);
    send(held, Mouse::down, centre);
    // Horizontal-vertical rotary drag adds 1 per 250 px of movement to the 0–1 range. 50 px up
    // from the default 0.25 gives 0.45, and the later extra 10 px to the right gives 0.49.
    send(held, Mouse::drag, centre.translated(0, -50)); // 50 of the 250 px a full turn takes
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back().first, "p2");
    EXPECT_NEAR(reported.back().second, 0.45f, 1e-4f);
    EXPECT_EQ(page.getDraggingId(), "p2");

    const auto heldArea = boundsIn(page, held);
    const auto otherArea = boundsIn(page, other);
    const auto before = render(page);
    Values pushed;
    for (const auto& d : params)
        pushed[d.id] = 0.9f;
    // Both ways of pushing values (setValues and a full setParameters refresh) are used mid-drag.
    // The held knob must keep its value and its exact pixels, while knob 3 moves to 0.9 and
    // redraws.
    page.setValues(pushed);
    page.setParameters({}, params, pushed); // a refresh in the middle of the drag
    const auto during = render(page);

    struct Check
    {
        const char* name;
        juce::Slider& knob;
        juce::Rectangle<int> area;
        double value;
        bool samePixels;
    };
    const Check checks[] = {{"held knob", held, heldArea, 0.45, true},
                            {"other knob", other, otherArea, 0.9, false}};
    for (const auto& c : checks)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.knob.getValue(), c.value, 1e-4);
        int differing = 0;
        for (int y = c.area.getY(); y < c.area.getBottom(); ++y)
            for (int x = c.area.getX(); x < c.area.getRight(); ++x)
                differing += rgbAt(before, x, y) != rgbAt(during, x, y) ? 1 : 0;
        if (c.samePixels)
            EXPECT_EQ(differing, 0);
        else
            EXPECT_GT(differing, 20);
    }

    const auto count = reported.size();
    send(held, Mouse::drag, centre.translated(10, -50));
    EXPECT_EQ(reported.size(), count + 1);
    EXPECT_NEAR(reported.back().second, 0.49f, 1e-4f);
    send(held, Mouse::up, centre.translated(10, -50));
    EXPECT_TRUE(page.getDraggingId().empty());

    // After release, the held knob takes pushed values again. Values arriving this way are never
    // echoed through onChange.
    page.setValues(pushed);
    EXPECT_NEAR(held.getValue(), 0.9, 1e-6);
    EXPECT_EQ(reported.size(), count + 1); // pushes are not reported back
}

TEST_F(ParameterPageTest, AValueTypedIntoTheBoxIsReportedAndShown)
{
    ParameterPage page;
    page.setSize(800, 150);
    auto params = synthParameters(8);
    params[1].min = -12.0f;
    params[1].max = 12.0f;
    page.setParameters({}, params, {});
    std::vector<std::pair<std::string, float>> reported;
    page.onChange = [&](const std::string& id, float value) { reported.emplace_back(id, value); };

    // The range of p1 is -12 to 12, so "40" is clamped to 12.0. That clamped value is reported,
    // set on the knob and shown as "12.00".
    const std::pair<const char*, float> typed[] = {{"0.7", 0.7f}, {"-3.5", -3.5f}, {"40", 12.0f}};
    for (const auto& [text, expected] : typed)
    {
        SCOPED_TRACE(text);
        auto& knob = page.getControl(1).slider;
        auto* box = valueBoxOf(knob);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isEditable());
        // What the box's editor does on return; the editor itself needs a page on the screen for its focus.
        box->setText(text, juce::sendNotificationSync);
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back().first, "p1");
        EXPECT_FLOAT_EQ(reported.back().second, expected);
        EXPECT_FLOAT_EQ(static_cast<float>(knob.getValue()), expected);
        EXPECT_EQ(box->getText(), juce::String(expected, 2));
    }
}

TEST_F(ParameterPageTest, ValuesReachExactlyTheirKnobs)
{
    // Entries whose id is not on the page ("absent") must be ignored. A NaN value must leave its
    // knob at the 0.25 default, as the isFinite check below expects.
    Values few{{"p7", 0.5f}, {"p1234", 0.75f}, {"p1999", 1.0f}, {"absent", 0.1f}, {"p3", std::nanf("")}};
    Values all; // a whole slot's values, as a macro page of eight receives them
    for (int i = 0; i < 2000; ++i)
        all["p" + std::to_string(i)] = static_cast<float>(i % 97) / 97.0f;
    struct Case
    {
        const char* name;
        int knobs;
        const Values& values;
    };
    // The Case structs hold references to few and all, which are declared above and outlive the
    // loop.
    const Case cases[] = {{"a few values on 2,000 knobs", 2000, few}, {"2,000 values on 8 knobs", 8, all}};
    for (const auto& c : cases)
    {
        const auto params = synthParameters(c.knobs);
        for (const bool pushed : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (pushed ? ", pushed" : ", with the list"));
            ParameterPage page;
            page.setSize(986, 594);
            // Each value set is applied both ways: passed with the list, and pushed afterwards
            // onto a page built without values. Both must give the same knob positions.
            page.setParameters({}, params, pushed ? Values{} : c.values);
            if (pushed)
                page.setValues(c.values);
            for (int i = 0; i < page.getNumControls(); ++i)
            {
                const auto found = c.values.find(page.getControl(i).id);
                const double expected =
                    found != c.values.end() && std::isfinite(found->second) ? found->second : 0.25;
                if (std::abs(page.getControl(i).slider.getValue() - expected) > 1e-6)
                {
                    // Stopping at the first mismatch keeps a wrong page from producing 2000
                    // failure lines.
                    ADD_FAILURE() << "control " << i << " shows " << page.getControl(i).slider.getValue();
                    break;
                }
            }
        }
    }
}

// --- the Edit screen -----------------------------------------------------------------------------------

TEST_F(ParameterPageTest, TheEditHeaderShowsAMonogramOnlyForAPlugin)
{
    struct Case
    {
        const char* title;
        bool hasPlugin;
        const char* monogram;
    };
    // The monogram is the title's first character in upper case ("dexed" gives "D", and a digit
    // stays "3"). A title without a plugin shows no square and leaves the editor button disabled.
    const Case cases[] = {
        {"dexed lead     ·     track 01", true, "D"},
        {"3x Osc", true, "3"},
        {"Voice \xe2\x80\x94 empty     ·     track 02", false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        EditView view;
        view.setSize(1022, 680);
        view.setState(juce::String::fromUTF8(c.title), c.hasPlugin, synthParameters(8), {});
        const auto image = render(view, juce::Colours::white); // the view paints its own background

        EXPECT_EQ(view.getMonogram(), juce::String::fromUTF8(c.monogram));
        EXPECT_EQ(view.getTitleLabel().getText(), juce::String::fromUTF8(c.title));
        EXPECT_EQ(view.getEditorButton().isEnabled(), c.hasPlugin);
        const auto square = view.getMonogramBounds();
        ASSERT_EQ(square, juce::Rectangle<int>(21, 19, 40, 40));
        const int letter = countPixels(image, square, [](juce::uint32 p) { return near(p, lightAccent, 6); });
        if (c.hasPlugin)
        {
            // These probes sit inside the rounded square but away from the centred letter, so they
            // read the fill colour. The square's exact corner pixel is cut by the rounding and
            // shows background.
            EXPECT_EQ(rgbAt(image, square.getX() + 4, square.getCentreY()), monogramFill);
            EXPECT_EQ(rgbAt(image, square.getCentreX(), square.getY() + 3), monogramFill);
            EXPECT_EQ(rgbAt(image, square.getX(), square.getY()), background); // rounded corner
            EXPECT_GT(letter, 10);
        }
        else
        {
            EXPECT_EQ(countPixels(image, square, [](juce::uint32 p) { return p != background; }), 0);
        }

        // The button's text is the accent; a disabled button dims it.
        const auto warmest = brightest(image, view.getEditorButton().getBounds().reduced(4));
        if (c.hasPlugin)
            EXPECT_TRUE(near(warmest, 0xf08a6e, 16)) << std::hex << warmest;
        else
            EXPECT_LT((warmest >> 16) & 0xff, 0xc0u) << std::hex << warmest;
        if (c.hasPlugin)
            olvar::testing::saveScreenshot(image, std::string("edit_header_") + c.monogram);
    }
}

TEST_F(ParameterPageTest, TheEditHeaderAndPageFollowTheLayoutRules)
{
    struct Case
    {
        const char* name;
        int width, height;
        juce::Rectangle<int> button, monogram, title, page;
    };
    // In the full window the page is inset 18 px at the sides and 16 px at the bottom below a 70
    // px header (1022 - 36 = 986, 680 - 86 = 594). The button sits 18 px from the right edge. A
    // low window centres the button and monogram vertically and gives the page zero height. A
    // window narrower than the button drops the monogram and title.
    const Case cases[] = {
        {"the Edit screen",
         1022,
         680,
         {836, 24, 168, 30},
         {21, 19, 40, 40},
         {76, 16, 760, 46},
         {18, 70, 986, 594}},
        {"a low window", 600, 70, {414, 20, 168, 30}, {21, 15, 40, 40}, {76, 16, 338, 38}, {18, 62, 564, 0}},
        {"narrower than the button", 200, 300, {16, 24, 168, 30}, {}, {}, {18, 70, 164, 214}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditView view;
        view.setSize(c.width, c.height);
        view.setState("Olvar Test Synth", true, synthParameters(9), {});
        EXPECT_EQ(view.getEditorButton().getBounds(), c.button);
        EXPECT_EQ(view.getMonogramBounds(), c.monogram);
        if (!c.title.isEmpty())
            EXPECT_EQ(view.getTitleLabel().getBounds(), c.title);
        else
            EXPECT_TRUE(view.getTitleLabel().getBounds().isEmpty());
        EXPECT_EQ(view.getPage().getBounds(), c.page);
    }
}

TEST_F(ParameterPageTest, TheEditScreenReportsKnobMovesAndEditorRequests)
{
    EditView view;
    view.setSize(1022, 680);
    std::vector<std::pair<std::string, float>> moves;
    int editorRequests = 0;
    view.onParameter = [&](const std::string& id, float value) { moves.emplace_back(id, value); };
    view.onOpenEditor = [&] { ++editorRequests; };

    for (const bool hasPlugin : {false, true})
    {
        SCOPED_TRACE(hasPlugin ? "with a plugin" : "without a plugin");
        view.setState("Olvar Test Synth", hasPlugin, synthParameters(24), {});
        view.getEditorButton().triggerClick();
        // Turning the loop lets a request delivered through the message queue arrive before
        // editorRequests is checked. The disabled button must produce no request at all.
        olvar::testing::runMessageLoop(std::chrono::milliseconds(20));
        EXPECT_EQ(editorRequests, hasPlugin ? 1 : 0);
    }

    auto& knob = view.getPage().getControl(17).slider;
    const auto centre = centreOf(knob);
    send(knob, Mouse::down, centre);
    send(knob, Mouse::drag, centre.translated(25, 0));
    send(knob, Mouse::up, centre.translated(25, 0));
    // Down, drag and up together give exactly one report. 25 px to the right moves p17 from 0.25
    // to 0.25 + 25 / 250 = 0.35.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, "p17");
    EXPECT_NEAR(moves[0].second, 0.35f, 1e-4f);
}

// --- screenshots for a person to look at ---------------------------------------------------------------

TEST_F(ParameterPageTest, ScreenshotsOfTheEditScreenAndAMacroStrip)
{
    for (const int count : {8, 24, 2000})
    {
        SCOPED_TRACE(count);
        EditView view;
        view.setSize(1022, 680);
        const auto params = synthParameters(count);
        view.setState(juce::String::fromUTF8("Olvar Test Synth     \xc2\xb7     track 01"), true, params,
                      spreadValues(params));
        const auto image = render(view);
        olvar::testing::saveScreenshot(image, "edit_screen_" + std::to_string(count));
        // Whatever the count, the first row shows eight knobs with their arcs.
        const auto pageArea = view.getPage().getBounds();
        // Cells use the content's width / 8 and a 96 px height. The first 96 px of the first row
        // holds arcs whether rows are 128 px tall (8 or 24 knobs) or at the floor (2000).
        const int columnWidth = view.getPage().getViewport().getViewedComponent()->getWidth() / 8;
        for (int column = 0; column < std::min(count, 8); ++column)
        {
            const juce::Rectangle<int> cell(pageArea.getX() + column * columnWidth, pageArea.getY(),
                                            columnWidth, 96);
            EXPECT_GT(countPixels(image, cell, isWarm), 0) << "column " << column;
        }
    }

    ParameterPage strip;
    strip.setSize(480, 150);
    const auto macros = synthParameters(8);
    strip.setParameters({}, macros, spreadValues(macros));
    const auto image = render(strip, juce::Colour(0xff1b1d22)); // the perform panel's fill
    olvar::testing::saveScreenshot(image, "macro_strip_8");
    EXPECT_FALSE(strip.getViewport().getVerticalScrollBar().isVisible());
}

} // namespace
