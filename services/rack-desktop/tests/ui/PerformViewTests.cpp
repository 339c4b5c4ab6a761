// The perform screen, rendered at the window's content size (1022 x 680, beside the rail) and at a small
// size, with a rack as a performer has it in the middle of a set, and driven by mouse events delivered to
// whatever component sits under the pointer: the card grid and its dimming under solo, the selected track's
// chain (order, shrinking, scrolling, the small buttons), the header's buttons, the macro sections, a host's
// aux extension and every callback the owner relies on.

#include "PerformTestSupport.h"

#include <gtest/gtest.h>

// =========================================================================================================
// Layout

TEST_F(Perform, StripsCardGridMorphBarAndPanelTakeTheirPlacesAtFullAndSmallSize)
{
    // One layout case: the view's size, the status bar's bounds, the card width and the expected
    // bounds of the morph bar, the panel and each piece inside the panel.
    struct Case
    {
        const char* name;
        int width, height;
        juce::Rectangle<int> status;
        int cardWidth;
        juce::Rectangle<int> morph, panel, chain, sourceLabel, sourcePage, fxLabel, fxPage;
    };
    // The full case's numbers fit together: a 998 px panel from x 12 ends at 1010, 12 px short of
    // the edge, and eight 124 px cards fill 992 px of it. At 720 the panel is 696 wide and eight
    // 87 px cards fill it exactly. Only the two macro pages change height between sizes, 128
    // against 68, and that height sets where the FX label starts.
    const std::vector<Case> cases = {
        {"window content 1022 x 680",
         fullWidth,
         fullHeight,
         {16, 4, 990, 34},
         124,
         {591, 198, 419, 40},
         {12, 248, 998, 426},
         {26, 310, 970, 54},
         {30, 372, 962, 18},
         {26, 390, 970, 128},
         {30, 518, 962, 18},
         {26, 536, 970, 128}},
        {"small 720 x 560",
         smallWidth,
         smallHeight,
         {16, 4, 688, 34},
         87,
         {388, 198, 320, 40},
         {12, 248, 696, 306},
         {26, 310, 668, 54},
         {30, 372, 660, 18},
         {26, 390, 668, 68},
         {30, 458, 660, 18},
         {26, 476, 668, 68}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The size is set before show() so each case lays out from scratch at its own size.
        view.setSize(c.width, c.height);
        show(view, Picture{});

        EXPECT_EQ(view.getStatusBar().getBounds(), c.status);
        // Cards sit eight to a row, each 72 px tall from y 46, with column i % 8 and row i / 8.
        // Card 9 at full size is column 1, row 1, so its bounds are (136, 118, 124, 72).
        for (int i = 0; i < Rack::trackCount; ++i)
        {
            SCOPED_TRACE("card " + std::to_string(i));
            EXPECT_EQ(view.getCard(i).getBounds(),
                      juce::Rectangle<int>(12 + (i % 8) * c.cardWidth, 46 + (i / 8) * 72, c.cardWidth, 72));
        }
        EXPECT_EQ(view.getMorphBar().getBounds(), c.morph);
        EXPECT_EQ(view.getPanelBounds(), c.panel);
        EXPECT_EQ(view.getChain().getBounds(), c.chain);
        EXPECT_EQ(view.getSourceSectionLabel().getBounds(), c.sourceLabel);
        EXPECT_EQ(view.getSourcePage().getBounds(), c.sourcePage);
        EXPECT_EQ(view.getFxSectionLabel().getBounds(), c.fxLabel);
        EXPECT_EQ(view.getFxPage().getBounds(), c.fxPage);

        // What the user sees of it: the panel in its own fill with a hairline, the screen around it.
        const auto image = render(view, juce::Colours::magenta);
        // The first probe is 7 px inside the panel's left edge and must be the plain panel fill.
        // The second is 3 px outside and must be the screen background. The third, on the edge, is
        // the fill under the faint white hairline, with a tolerance of 2.
        EXPECT_TRUE(colourAt(image, {c.panel.getX() + 7, c.panel.getCentreY()}, panelFill, 0));
        EXPECT_TRUE(colourAt(image, {c.panel.getX() - 3, c.panel.getCentreY()}, background, 0));
        EXPECT_TRUE(colourAt(image, {c.panel.getX(), c.panel.getCentreY()},
                             panelFill.overlaidWith(juce::Colour(0x14ffffff)), 2));
        // Six pixels from the window's right edge lies past the panel's right side at both sizes
        // (1010 and 708), so only the background shows there.
        EXPECT_TRUE(colourAt(image, {c.width - 6, c.panel.getCentreY()}, background, 0));
        // The selected card (track 1) wears the accent outline, its neighbour only a hairline.
        EXPECT_GT(countNear(image, {15, 46 + 20, 1, 30}, accent, 60), 20);
        EXPECT_EQ(countNear(image, {12 + c.cardWidth + 3, 46 + 20, 1, 30}, accent, 60), 0);
    }
}

// =========================================================================================================
// Header row and macro sections

TEST_F(Perform, HeaderButtonsFollowTheSelectedTrack)
{
    // One header case: how to arrange the picture, the expected M and S letter colours, whether
    // the lock button shows and what it reads, whether the editor button shows, and the monogram
    // letter, where an empty string means no monogram.
    struct Case
    {
        const char* name;
        int width;
        std::function<void(Picture&)> arrange;
        juce::Colour mute, solo;
        bool lockShown;
        const char* lockText;
        juce::Colour lock;
        bool editor;
        const char* monogram;
    };
    // The six cases cover no flags, mute, solo and lock all on the selected track, a lock held by
    // another track, a live input, an empty track and an effect selected in the chain. The
    // monogram follows the track, not the selected chain block.
    const std::vector<Case> cases = {
        {"an instrument, nothing on", fullWidth, [](Picture& p) { p.selected = 0; }, secondaryText,
         secondaryText, true, "LOCK MIDI", secondaryText, true, "O"},
        {"muted, soloed and locked here", fullWidth,
         [](Picture& p)
         {
             p.selected = 4;
             p.locked = 4;
             p.rack.tracks[4].muted = p.rack.tracks[4].soloed = true;
         },
         warningRed, accent, true, "MIDI LOCKED", accent, true, "O"},
        {"locked to another track", smallWidth,
         [](Picture& p)
         {
             p.selected = 6;
             p.locked = 4;
         },
         secondaryText, secondaryText, true, "LOCK MIDI", secondaryText, true, "D"},
        {"a live input: no lock, no editor", fullWidth, [](Picture& p) { p.selected = 3; }, secondaryText,
         secondaryText, false, "", secondaryText, false, ""},
        {"an empty track", smallWidth, [](Picture& p) { p.selected = 5; }, secondaryText, secondaryText,
         false, "", secondaryText, false, ""},
        {"an effect selected on an instrument track", fullWidth,
         [](Picture& p)
         {
             p.selected = 2;
             selectFx(p.rack, 2, 0);
         },
         secondaryText, secondaryText, true, "LOCK MIDI", secondaryText, true, "C"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        view.setSize(c.width, fullHeight);
        Picture picture;
        c.arrange(picture);
        show(view, picture);
        const auto image = render(view);

        EXPECT_EQ(view.getTitleLabel().getText(), titleOf(picture));
        EXPECT_EQ(view.getMonogram(), juce::String(c.monogram));
        EXPECT_EQ(view.getLockButton().isVisible(), c.lockShown);
        EXPECT_EQ(view.getEditorButton().isVisible(), c.editor);

        // Header: monogram column, 12 px, the title, then the buttons in 30 px slots, centred in 46 px.
        const int textWidth = vren::ui::theme::medium(15.0f).getStringWidth(titleOf(picture));
        // The title never narrows below 60 px, and a longer one gets 6 px of slack. Text 40 px
        // wide gives 60, text 54 px wide gives 60 as well, and text 100 px wide gives 106, so the
        // two branches meet at 54.
        const int titleWidth = textWidth < 54 ? 60 : textWidth + 6;
        EXPECT_EQ(view.getMonogramBounds(), juce::Rectangle<int>(28, 260, 42, 42));
        EXPECT_EQ(view.getTitleLabel().getBounds(), juce::Rectangle<int>(84, 258, titleWidth, 46));
        // The M slot starts 16 px after the title. With a 60 px title, mSlot is 160, so M spans
        // 161 to 189 and S spans 194 to 222, and the next slot begins at 223.
        const int mSlot = 84 + titleWidth + 16;
        EXPECT_EQ(view.getMuteButton().getBounds(), juce::Rectangle<int>(mSlot + 1, 268, 28, 26));
        EXPECT_EQ(view.getSoloButton().getBounds(), juce::Rectangle<int>(mSlot + 34, 268, 28, 26));
        int next = mSlot + 63;
        // The lock button only shifts what follows when it is shown. It then takes 16 px of gap
        // plus 90 px, so with next at 223 the lock sits at 240 and next becomes 329.
        if (c.lockShown)
        {
            EXPECT_EQ(view.getLockButton().getBounds(), juce::Rectangle<int>(next + 17, 268, 88, 26));
            EXPECT_EQ(view.getLockButton().getButtonText(), juce::String(c.lockText));
            next += 16 + 90;
        }
        if (c.editor)
        {
            // The editor button is 2 px taller than the others and starts 1 px higher. Its gap is
            // 3 px after the lock, or 16 px straight after S when no lock is shown.
            EXPECT_EQ(view.getEditorButton().getBounds(),
                      juce::Rectangle<int>(next + (c.lockShown ? 3 : 16), 267, 98, 28));
        }

        // The colours the user reads: M red when muted, S and the lock in the accent when on.
        const auto letterColour = [&](juce::Component& button, juce::Colour colour)
        { return countNear(image, boundsIn(view, button).reduced(6, 5), colour, 30) > 0; };
        EXPECT_TRUE(letterColour(view.getMuteButton(), c.mute));
        // Besides finding its expected colour, M must show red exactly when muted, so a red letter
        // on an unmuted track fails the test. S and the lock are checked the same way against the
        // accent.
        EXPECT_EQ(letterColour(view.getMuteButton(), warningRed), c.mute == warningRed);
        EXPECT_TRUE(letterColour(view.getSoloButton(), c.solo));
        EXPECT_EQ(letterColour(view.getSoloButton(), accent), c.solo == accent);
        if (c.lockShown)
        {
            EXPECT_TRUE(letterColour(view.getLockButton(), c.lock));
            EXPECT_EQ(letterColour(view.getLockButton(), accent), c.lock == accent);
        }
        // The monogram: its letter in the light accent on the violet square, or nothing at all.
        const auto square = view.getMonogramBounds();
        // Four pixels in from the square's left edge is clear of the letter. That spot shows the
        // monogram fill when the case names a letter and the plain panel fill when it doesn't.
        EXPECT_TRUE(colourAt(image, {square.getX() + 4, square.getCentreY()},
                             *c.monogram != 0 ? monogramFill : panelFill, 0));
        EXPECT_EQ(countNear(image, square.reduced(8), lightAccent, 40) > 0, *c.monogram != 0);
    }
}

TEST_F(Perform, ALongTitleLeavesRoomForEveryHeaderButton)
{
    // At the small size a very long voice name must not push any header button past the panel.
    view.setSize(smallWidth, smallHeight);
    Picture picture;
    picture.rack.tracks[0].voice->name = "Olvar Grand Piano Concert Hall Stereo Deluxe";
    show(view, picture);

    // The panel's inner area is 14 px in from each side and 10 px in from top and bottom.
    const auto inner = view.getPanelBounds().reduced(14, 10);
    const std::vector<juce::Component*> row = {&view.getTitleLabel(), &view.getMuteButton(),
                                               &view.getSoloButton(), &view.getLockButton(),
                                               &view.getEditorButton()};
    // getRight() is one past the last pixel, so requiring X to be greater leaves at least a
    // one-pixel gap between neighbouring items in the order they are listed.
    for (std::size_t i = 1; i < row.size(); ++i)
    {
        SCOPED_TRACE("header item " + std::to_string(i));
        EXPECT_GT(row[i]->getX(), row[i - 1]->getRight());
    }
    EXPECT_LE(view.getEditorButton().getRight(), inner.getRight());
    // The title gives up width to the buttons, but never below its 60 px minimum.
    EXPECT_GE(view.getTitleLabel().getWidth(), 60);
}

TEST_F(Perform, MacroSectionsNameTheirSlotsAndExplainWhatIsMissing)
{
    // The empty-state texts are built with the shared em dash, so the check compares the exact
    // characters the view shows.
    const auto voiceEmpty = "No source " + emDash + " tap + source to add one";
    const auto liveEmpty = "Live input " + emDash + " no source macros yet";
    const auto fxEmpty = "No effect " + emDash + " tap + FX to add one";
    struct Case
    {
        const char* name;
        std::function<void(Picture&)> arrange;
        juce::String voiceEmptyText; // empty: the page shows
        int voiceKnobs;
        juce::String fxLabel;
        int fxKnobs; // 0: the empty state shows
        bool fxHighlighted;
    };
    // The expected knob counts show that a page holds at most 8 knobs: 12 source macros and 10 FX
    // macros both give 8, while rows of 3 and 5 show as they are.
    const std::vector<Case> cases = {
        {"an empty track", [](Picture& p) { p.selected = 5; }, voiceEmpty, 0, "FX", 0, false},
        {"a live input", [](Picture& p) { p.selected = 3; }, liveEmpty, 0,
         "FX   " + middleDot + "   Compressor", 8, false},
        {"an instrument with 12 macros, its second effect selected",
         [](Picture& p)
         {
             p.selected = 0;
             p.voiceMacros = 12;
             p.fxMacros = 10;
             selectFx(p.rack, 0, 1);
         },
         "", 8, "FX   " + middleDot + "   Plate Reverb", 8, true},
        {"an instrument without effects", [](Picture& p) { p.selected = 7; }, "", 8, "FX", 0, false},
        {"a short macro row",
         [](Picture& p)
         {
             p.selected = 1;
             p.voiceMacros = 3;
             p.fxMacros = 5;
         },
         "", 3, "FX   " + middleDot + "   Drive", 5, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        c.arrange(picture);
        show(view, picture);
        const auto image = render(view);

        // The source section is always titled VOICE. The FX title carries the effect's name after
        // a middle dot when the track has an effect, and reads plain "FX" when it has none.
        EXPECT_EQ(view.getSourceSectionLabel().getText(), "VOICE");
        EXPECT_EQ(view.getFxSectionLabel().getText(), c.fxLabel);
        // Only one section title wears the accent at a time. FX takes it only in the case where an
        // effect is selected in the chain; otherwise VOICE has it.
        EXPECT_EQ(view.getSourceSectionLabel().findColour(juce::Label::textColourId),
                  c.fxHighlighted ? secondaryText : accent);
        EXPECT_EQ(view.getFxSectionLabel().findColour(juce::Label::textColourId),
                  c.fxHighlighted ? accent : secondaryText);

        const bool voicePage = c.voiceEmptyText.isEmpty();
        EXPECT_EQ(view.getSourcePage().isVisible(), voicePage);
        EXPECT_EQ(view.getSourceEmptyLabel().isVisible(), !voicePage);
        if (voicePage)
        {
            // An ASSERT here leaves the whole test at the first mismatch, so later cases are not
            // run and getControl(0) is never reached on a short page.
            ASSERT_EQ(view.getSourcePage().getNumControls(), c.voiceKnobs) << "at most 8 macros";
            EXPECT_EQ(view.getSourcePage().getControl(0).label.getText(), "Cutoff");
        }
        else
        {
            EXPECT_EQ(view.getSourceEmptyLabel().getText(), c.voiceEmptyText);
        }
        EXPECT_EQ(view.getFxPage().isVisible(), c.fxKnobs > 0);
        EXPECT_EQ(view.getFxEmptyLabel().isVisible(), c.fxKnobs == 0);
        if (c.fxKnobs > 0)
        {
            ASSERT_EQ(view.getFxPage().getNumControls(), c.fxKnobs);
        }
        else
        {
            EXPECT_EQ(view.getFxEmptyLabel().getText(), fxEmpty);
        }

        // On screen: the highlighted section's name in the accent; the empty state's words in grey in
        // the middle of its half, or the knobs' accent arcs.
        const auto labelHas = [&](juce::Label& label, juce::Colour colour)
        { return countNear(image, boundsIn(view, label), colour, 40) > 0; };
        EXPECT_TRUE(labelHas(view.getSourceSectionLabel(), c.fxHighlighted ? secondaryText : accent));
        EXPECT_TRUE(labelHas(view.getFxSectionLabel(), c.fxHighlighted ? accent : secondaryText));
        const auto half = [&](juce::Component& page) { return boundsIn(view, page); };
        // The band is a 20 px strip across the vertical centre of an area, where the empty state's
        // words are drawn.
        const auto middleBand = [](juce::Rectangle<int> r)
        { return r.withSizeKeepingCentre(r.getWidth(), 20); };
        // The source page's area is checked even when the page is hidden, because the empty
        // label's grey words fall in its middle band. Accent pixels in that area mean the knob
        // arcs are painted.
        EXPECT_EQ(countNear(image, middleBand(half(view.getSourcePage())), mutedText, 30) > 0, !voicePage);
        EXPECT_EQ(countNear(image, half(view.getSourcePage()), accent, 30) > 0, voicePage);
        EXPECT_EQ(countNear(image, half(view.getFxPage()), accent, 30) > 0, c.fxKnobs > 0);
    }
}

// =========================================================================================================
// Callbacks through real pointer events

TEST_F(Perform, EveryControlReportsTheUsersIntentThroughItsCallback)
{
    // One tap case: how to arrange the picture, which component to aim at, the report lines the
    // tap must produce (empty for none), and an offset from the target's centre.
    struct Case
    {
        const char* name;
        std::function<void(Picture&)> arrange;
        std::function<juce::Component&(PerformView&)> target;
        Lines expected;
        juce::Point<int> offset; // from the target's centre
    };
    // Track 2 with its second effect selected is the starting point of most cases.
    const auto fxOfPad = [](Picture& p)
    {
        p.selected = 2;
        selectFx(p.rack, 2, 1);
    };
    // The target is found by its label in the chain, so each case follows that block wherever the
    // chain places it.
    const auto chainBlock = [](const char* label)
    {
        return [label](PerformView& v) -> juce::Component& { return blockNamed(v.getChain(), label); };
    };
    // In the chain, tapping an unselected block selects it, and tapping the selected effect
    // toggles its bypass. "out", and moving the first effect earlier, report nothing. Remove
    // reports removeFx or removeSource according to what is selected. For a 124 × 72 card, the
    // corner offset of (-58, -32) lands 4 px in from the top left.
    const std::vector<Case> cases = {
        {"a card's middle",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getCard(5); },
         {"selectTrack 5"},
         {}},
        {"a card's corner",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getCard(15); },
         {"selectTrack 15"},
         {-58, -32}},
        {"the selected card",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getCard(2); },
         {"selectTrack 2"},
         {}},
        {"the source block", fxOfPad, chainBlock("Olvar Pad"), {"selectSource"}, {}},
        {"an unselected effect", fxOfPad, chainBlock("Chorus"), {"selectFx 0"}, {}},
        {"a bypassed, unselected effect", fxOfPad, chainBlock("Limiter"), {"selectFx 2"}, {}},
        {"the selected effect", fxOfPad, chainBlock("Hall Reverb"), {"toggleBypass"}, {}},
        {"+ FX", fxOfPad, chainBlock("+ FX"), {"addFx"}, {}},
        {"out", fxOfPad, chainBlock("out"), {}, {}},
        {"+ source", [](Picture& p) { p.selected = 5; }, chainBlock("+ source"), {"addSource"}, {}},
        {"move earlier",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getChain().getMoveEarlierButton(); },
         {"moveFxEarlier"},
         {}},
        {"move later",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getChain().getMoveLaterButton(); },
         {"moveFxLater"},
         {}},
        {"move earlier with the first effect selected",
         [](Picture& p)
         {
             p.selected = 2;
             selectFx(p.rack, 2, 0);
         },
         [](PerformView& v) -> juce::Component& { return v.getChain().getMoveEarlierButton(); },
         {},
         {}},
        {"remove with an effect selected",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getChain().getRemoveButton(); },
         {"removeFx"},
         {}},
        {"remove with the source selected",
         [](Picture& p) { p.selected = 0; },
         [](PerformView& v) -> juce::Component& { return v.getChain().getRemoveButton(); },
         {"removeSource"},
         {}},
        {"M",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getMuteButton(); },
         {"toggleMute"},
         {}},
        {"S",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getSoloButton(); },
         {"toggleSolo"},
         {}},
        {"LOCK MIDI",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getLockButton(); },
         {"toggleMidiLock"},
         {}},
        {"MIDI LOCKED",
         [](Picture& p)
         {
             p.selected = 4;
             p.locked = 4;
         },
         [](PerformView& v) -> juce::Component& { return v.getLockButton(); },
         {"toggleMidiLock"},
         {}},
        {"Open editor",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getEditorButton(); },
         {"openEditor"},
         {}},
        {"an empty morph pad",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getMorphBar(); },
         {"capture A"},
         {-175, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        c.arrange(picture);
        show(view, picture);
        // Reports from show() itself are cleared, so only the tap's reports are compared.
        reports.lines.clear();

        auto& target = c.target(view);
        const auto at = boundsIn(view, target).getCentre() + c.offset;
        // tapAt returns the component the pointer event reached. Comparing it with the target
        // proves nothing overlaps the target at that point.
        EXPECT_EQ(tapAt(view, at), &target) << "the control is what the pointer reaches at " << at.toString();
        EXPECT_EQ(reports.lines, c.expected);
        runMessageLoop(5ms); // frees blocks kept alive through their own click
    }
}

TEST_F(Perform, KnobsAndTheMorphBarReportThroughTheView)
{
    Picture picture;
    picture.selected = 2;
    show(view, picture);

    // Each knob is pressed at its centre, dragged 40 px up and released there.
    const auto drag = [&](juce::Slider& knob)
    {
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        send(knob, Mouse::down, centre);
        send(knob, Mouse::drag, centre.translated(0, -40));
        send(knob, Mouse::up, centre.translated(0, -40));
    };
    drag(view.getSourcePage().getControl(3).slider);
    drag(view.getFxPage().getControl(1).slider);
    // Reports name the section and the parameter id of the knob that moved.
    ASSERT_EQ(reports.lines, (Lines{"voice p3", "fx p1"}));
    // The reported values must be above each knob's starting value from the spread macro row, so
    // an upward drag raises a knob.
    EXPECT_GT(reports.values[0], spread(macroRow(synthNames, 8)).at("p3"));
    EXPECT_GT(reports.values[1], spread(macroRow(effectNames, 8)).at("p1"));

    // A captured pad recalls on a short tap; with both captured, the track morphs.
    reports.lines.clear();
    auto& morph = view.getMorphBar();
    // Both pads are marked captured directly on the bar, without going through any capture tap.
    morph.hasA = morph.hasB = true;
    const auto bar = boundsIn(view, morph);
    // The point 30 px in from the bar's right edge is on pad B.
    const juce::Point<int> padB(bar.getRight() - 30, bar.getCentreY());
    EXPECT_EQ(tapAt(view, padB), &morph);
    const auto local = morph.getLocalBounds().toFloat();
    // Pressing in the middle and dragging 60 px right reports "morph" twice and no recall, while
    // the earlier short tap on pad B reported "recall B".
    send(morph, Mouse::down, {local.getCentreX(), local.getCentreY()});
    send(morph, Mouse::drag, {local.getCentreX() + 60.0f, local.getCentreY()});
    send(morph, Mouse::up, {local.getCentreX() + 60.0f, local.getCentreY()});
    EXPECT_EQ(reports.lines, (Lines{"recall B", "morph", "morph"}));
}

// =========================================================================================================
// A host's aux extension and global strip

namespace
{
// A flat panel whose known fill colour can be found in renders.
class ColourPanel : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff2a3a4a)); }
};

// A host aux source that answers with fixed badges, offers the panel as its content and records
// every track it is told about, in order.
class Sequencer : public olvar::rack::ui::TrackAuxSource
{
public:
    juce::String buttonLabel() override { return "SEQ"; }
    TrackAuxBadge badgeFor(int track) override { return badges[static_cast<std::size_t>(track)]; }
    juce::Component* component() override { return &panel; }
    void selectedTrackChanged(int track) override { told.push_back(track); }

    // One badge per track; a default badge stands for no badge on that card.
    std::array<TrackAuxBadge, 16> badges;
    std::vector<int> told;
    ColourPanel panel;
};
} // namespace

TEST_F(Perform, AnAuxSourceAddsItsButtonBadgesAndContentInPlaceOfTheMacros)
{
    Sequencer sequencer;
    // Card 4's badge starts with one flag pair, and card 9's is added later with the other. The
    // render checks tell them apart, accent against light accent.
    sequencer.badges[4] = {"8 bars", true, false};
    Picture picture;
    picture.selected = 2;
    selectFx(picture.rack, 2, 1);
    show(view, picture);
    const auto lockBefore = view.getLockButton().getBounds();

    // The second show() with the same selected track must not tell the source again.
    view.setTrackAux(&sequencer);
    show(view, picture);
    show(view, picture);
    ASSERT_NE(view.getAuxButton(), nullptr);
    auto& aux = *view.getAuxButton();
    EXPECT_EQ(aux.getButtonText(), "SEQ");
    // The aux button sits 18 px after S and is 50 px wide, which is exactly the 68 px the lock
    // button moves over.
    EXPECT_EQ(aux.getBounds(),
              juce::Rectangle<int>(view.getSoloButton().getRight() + 1 + 16 + 1, 268, 50, 26));
    EXPECT_EQ(view.getLockButton().getX(), lockBefore.getX() + 68)
        << "the lock moves over for the aux button";
    EXPECT_EQ(sequencer.told, std::vector<int>{2}) << "told once per change of track";
    EXPECT_EQ(view.getCard(4).badge.text, "8 bars");

    // Badges follow the source four times a second, without a refresh.
    sequencer.badges[9] = {"REC", false, true};
    // 400 ms is longer than one quarter-second tick, so card 9's badge must appear with no show()
    // call.
    runMessageLoop(400ms);
    EXPECT_EQ(view.getCard(9).badge, (TrackAuxBadge{"REC", false, true}));
    auto image = render(view);
    const auto content9 = view.getCard(9).getBounds().reduced(10);
    // The badge is looked for in the bottom 11 px of the card's content, which is the card shrunk
    // by 10 px, over its first 44 px.
    const juce::Rectangle<int> badgeArea(content9.getX(), content9.getBottom() - 11, 44, 11);
    EXPECT_GT(countNear(image, badgeArea, lightAccent, 40), 0);
    const auto content4 = view.getCard(4).getBounds().reduced(10);
    EXPECT_GT(countNear(image, {content4.getX(), content4.getBottom() - 11, 44, 11}, accent, 40), 0);
    // The 6 px band just above the badge would hold the preset line's grey text, and it must
    // contain none.
    EXPECT_EQ(countNear(image, {content4.getX(), content4.getBottom() - 17, 80, 6}, secondaryText, 30), 0)
        << "the badge takes the preset line's place";

    // The toggle swaps the macro sections for the host's content.
    tapAt(view, boundsIn(view, aux).getCentre());
    EXPECT_TRUE(view.isAuxContext());
    EXPECT_TRUE(sequencer.panel.isVisible());
    // The content spans from the top of the source label (y 372) to the bottom of the FX page (536
    // + 128 = 664) across the chain's width, matching the full-size layout.
    EXPECT_EQ(sequencer.panel.getBounds(), juce::Rectangle<int>(26, 372, 970, 292));
    for (auto* hidden :
         std::initializer_list<juce::Component*>{&view.getSourcePage(), &view.getFxPage(),
                                                 &view.getSourceSectionLabel(), &view.getFxSectionLabel()})
        EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(aux.findColour(juce::TextButton::textColourOffId), accent);
    image = render(view);
    saveScreenshot(image, "perform-aux-content");
    // The point (500, 500) lies inside that area, so it must show the panel's flat fill.
    EXPECT_TRUE(colourAt(image, {500, 500}, juce::Colour(0xff2a3a4a), 0));

    // Editing the selected block keeps the aux content; going elsewhere in the chain leaves it.
    tapAt(view, boundsIn(view, view.getChain().getMoveLaterButton()).getCentre());
    EXPECT_TRUE(view.isAuxContext());
    tapAt(view, boundsIn(view, blockNamed(view.getChain(), "Chorus")).getCentre());
    EXPECT_FALSE(view.isAuxContext());
    EXPECT_FALSE(sequencer.panel.isVisible());
    EXPECT_TRUE(view.getSourcePage().isVisible());
    EXPECT_EQ(reports.lines, (Lines{"moveFxLater", "selectFx 0"}));

    // Selecting another track through show() tells the source a second time.
    picture.selected = 4;
    show(view, picture);
    EXPECT_EQ(sequencer.told, (std::vector<int>{2, 4}));

    const int lockWithAux = view.getLockButton().getX();
    // Clearing the aux removes its button, detaches its content and clears every badge it
    // supplied.
    view.setTrackAux(nullptr);
    EXPECT_EQ(view.getAuxButton(), nullptr);
    EXPECT_EQ(sequencer.panel.getParentComponent(), nullptr);
    EXPECT_TRUE(view.getCard(9).badge.text.isEmpty());
    EXPECT_EQ(view.getLockButton().getX(), lockWithAux - 68) << "the lock moves back";
}

// The global strip fills the row of the morph bar from x 12 up to 16 px short of the bar. At full
// width that is 591 − 28 = 563 px, and at small width 388 − 28 = 360 px.
TEST_F(Perform, AGlobalStripSitsLeftOfTheMorphBar)
{
    for (const int width : {fullWidth, smallWidth})
    {
        SCOPED_TRACE(width);
        ColourPanel strip;
        view.setSize(width, fullHeight);
        view.setGlobalStrip(&strip);
        show(view, Picture{});
        const auto morph = view.getMorphBar().getBounds();
        EXPECT_EQ(strip.getBounds(), juce::Rectangle<int>(12, 198, morph.getX() - 16 - 12, 40));
        const auto image = render(view);
        EXPECT_TRUE(colourAt(image, {14, 210}, juce::Colour(0xff2a3a4a), 0));
        // The strip is detached while it still exists, before it is destroyed at the end of the
        // iteration.
        view.setGlobalStrip(nullptr);
        EXPECT_EQ(strip.getParentComponent(), nullptr);
    }
}

// =========================================================================================================
// Refreshes

TEST_F(Perform, TheSamePictureTwiceLooksTheSameAndKeepsTheScroll)
{
    // Fourteen effects at the small size overflow the chain, so the wheel event scrolls it. The
    // tenth effect is selected and track 6 is soloed, to catch dimming and selection changes as
    // well.
    view.setSize(smallWidth, smallHeight);
    Picture picture;
    picture.selected = 0;
    putManyEffects(picture.rack, 0, 14);
    selectFx(picture.rack, 0, 9);
    picture.rack.tracks[6].soloed = true;
    show(view, picture);
    // A downward wheel delta of -0.5 at (300, 15) inside the chain moves the scroll offset, which
    // is recorded.
    send(view.getChain(), Mouse::wheel, {300.0f, 15.0f}, -0.5f);
    const int scrolled = view.getChain().getScrollOffset();
    const auto first = render(view);

    show(view, picture);
    // The message loop runs briefly so any deferred work from the second show() lands before the
    // second render.
    runMessageLoop(5ms);
    const auto second = render(view);
    EXPECT_EQ(view.getChain().getScrollOffset(), scrolled);
    // The whole image is compared with zero tolerance, so any repaint difference fails the test.
    EXPECT_TRUE(sameInRegion(second, first, second.getBounds(), 0));
    // The default picture's set name reaches the status bar's title.
    EXPECT_EQ(view.getStatusBar().title, "Friday late set");
}

TEST_F(Perform, AnEmptyRackShowsEmptyCardsAndInvitesToAddASource)
{
    Picture picture;
    // A default-constructed Rack has no source or effects on any track.
    picture.rack = Rack{};
    picture.setName = "Untitled";
    show(view, picture);
    const auto image = render(view);
    saveScreenshot(image, "perform-empty-rack");

    // With nothing on the track, the chain shows only the invitation blocks and the output.
    EXPECT_EQ(blockLabels(view.getChain()), (std::vector<std::string>{"+ source", "+ FX", "out"}));
    EXPECT_TRUE(view.getMonogram().isEmpty());
    EXPECT_FALSE(view.getLockButton().isVisible());
    EXPECT_FALSE(view.getEditorButton().isVisible());
    EXPECT_TRUE(view.getSourceEmptyLabel().isVisible());
    EXPECT_TRUE(view.getFxEmptyLabel().isVisible());
    for (int i = 0; i < Rack::trackCount; ++i)
    {
        SCOPED_TRACE(i);
        const auto parts = cardParts(view.getCard(i).getBounds());
        // Card 0 has the selected fill and every other card has the background, which is the
        // colour each dot position must show when no dot is painted.
        const auto fill = i == 0 ? selectedFill : background;
        EXPECT_TRUE(colourAt(image, parts.dot, fill, 0)) << "no dot";
        // The card's name line must match, pixel for pixel, the word "empty" drawn by the test
        // onto the same fill in the muted colour, medium 14 pt, top-left justified.
        EXPECT_TRUE(
            sameInRegion(image,
                         withText(image, parts.nameLine, fill, "empty", vren::ui::theme::medium(14.0f),
                                  mutedText, juce::Justification::topLeft),
                         parts.nameLine));
    }
}

// =========================================================================================================
// Screenshots for a person to look at

TEST_F(Perform, Screenshots)
{
    // One screenshot: its file name, the view size and how to arrange the picture.
    struct Shot
    {
        const char* name;
        int width, height;
        std::function<void(Picture&)> arrange;
    };
    const std::vector<Shot> shots = {
        {"perform-full", fullWidth, fullHeight,
         [](Picture& p)
         {
             p.selected = 2;
             selectFx(p.rack, 2, 1);
             p.rack.tracks[1].muted = true;
         }},
        {"perform-small", smallWidth, smallHeight, [](Picture& p) { p.selected = 0; }},
        {"perform-solo-and-lock", fullWidth, fullHeight,
         [](Picture& p)
         {
             p.selected = 4;
             p.locked = 4;
             p.rack.tracks[4].soloed = p.rack.tracks[6].soloed = true;
             p.rack.tracks[6].muted = true;
         }},
        {"perform-live-input", fullWidth, fullHeight, [](Picture& p) { p.selected = 3; }},
        {"perform-many-effects", smallWidth, smallHeight,
         [](Picture& p)
         {
             putManyEffects(p.rack, 0, 14);
             selectFx(p.rack, 0, 12);
         }},
    };
    for (const auto& shot : shots)
    {
        SCOPED_TRACE(shot.name);
        view.setSize(shot.width, shot.height);
        Picture picture;
        shot.arrange(picture);
        show(view, picture);
        // Both pads are marked captured and the position set to 0.35, so every screenshot shows
        // the morph bar in its fullest state.
        auto& morph = view.getMorphBar();
        morph.hasA = morph.hasB = true;
        morph.position = 0.35f;
        const auto file = saveScreenshot(render(view), shot.name);
        // Only the file's existence is checked; a person judges the picture.
        EXPECT_TRUE(file.existsAsFile());
    }
}
