// The selected track's chain on the perform screen: order and state, shrinking, scrolling, the small
// buttons, and a block that survives its own click.

#include "PerformTestSupport.h"

#include <gtest/gtest.h>

// =========================================================================================================
// The chain

TEST_F(Perform, ChainShowsTheTracksBlocksInOrderWithTheirStateAndEnabledActions)
{
    // pinned means the block is a direct child of the chain, rather than of its scrolling flow.
    // text and fill are the colours expected when it is drawn.
    struct Block
    {
        std::string label;
        bool pinned, enabled;
        juce::Colour text, fill;
    };
    // selectedBlock is a chain index, with -1 for none. earlier and later are the expected enabled
    // states of the move buttons.
    struct Case
    {
        const char* name;
        int track;
        std::function<void(Rack&)> arrange;
        std::vector<Block> blocks;
        int selectedBlock;
        bool earlier, later;
    };
    const juce::String liveLabel = "Input 1+2 Vocal Mic";
    // Chain indices count the source as block 0, so effect n is block n + 1. For example,
    // selectFx(r, 2, 1) selects Hall Reverb at block 2. On the empty track, "+ source" draws in
    // the selected colours even though getSelectedBlock is -1.
    const std::vector<Case> cases = {
        {"a track with nothing in it",
         5,
         [](Rack&) {},
         {{"+ source", false, true, accent, selectedFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         -1,
         false,
         false},
        {"an instrument, its middle effect selected and the last bypassed",
         2,
         [](Rack& r) { selectFx(r, 2, 1); },
         {{"Olvar Pad", false, true, primaryText, blockFill},
          {"Chorus", false, true, primaryText, blockFill},
          {"Hall Reverb", false, true, accent, selectedFill},
          {"Limiter", false, true, mutedText, blockFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         2,
         true,
         true},
        {"a live input with its voice selected",
         3,
         [](Rack&) {},
         {{liveLabel.toStdString(), false, true, accent, selectedFill},
          {"Compressor", false, true, primaryText, blockFill},
          {"De-esser", false, true, primaryText, blockFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         0,
         false,
         false},
        {"the selected effect is bypassed",
         2,
         [](Rack& r) { selectFx(r, 2, 2); },
         {{"Olvar Pad", false, true, primaryText, blockFill},
          {"Chorus", false, true, primaryText, blockFill},
          {"Hall Reverb", false, true, primaryText, blockFill},
          {"Limiter", false, true, mutedText, blockFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         3,
         true,
         false},
        {"the first effect is selected",
         0,
         [](Rack& r) { selectFx(r, 0, 0); },
         {{"Olvar Keys", false, true, primaryText, blockFill},
          {"Tape Echo", false, true, accent, selectedFill},
          {"Plate Reverb", false, true, primaryText, blockFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         1,
         false,
         true},
        {"the only effect is selected",
         1,
         [](Rack& r) { selectFx(r, 1, 0); },
         {{"Olvar Bass", false, true, primaryText, blockFill},
          {"Drive", false, true, accent, selectedFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         1,
         false,
         false},
    };
    auto& chain = view.getChain();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        // picture.selected picks which track's chain is shown.
        picture.selected = c.track;
        c.arrange(picture.rack);
        show(view, picture);
        // One render per case, taken after show, serves every pixel check that follows.
        const auto image = render(view);

        std::vector<std::string> expectedLabels;
        for (const auto& b : c.blocks)
            expectedLabels.push_back(b.label);
        // ASSERT stops the case when the labels differ, because the loop below indexes c.blocks by
        // chain index.
        ASSERT_EQ(blockLabels(chain), expectedLabels);
        for (int i = 0; i < chain.getNumBlocks(); ++i)
        {
            const auto& expected = c.blocks[static_cast<std::size_t>(i)];
            SCOPED_TRACE(expected.label);
            auto& block = chain.getBlock(i);
            // Only "+ FX" and "out" sit on the chain itself, while all the others live in the
            // flow.
            EXPECT_EQ(block.getParentComponent() == &chain, expected.pinned);
            EXPECT_EQ(block.isEnabled(), expected.enabled);
            const auto area = boundsIn(view, block);
            // The fill is sampled 4 px in from the left edge at the vertical centre, with zero
            // tolerance.
            EXPECT_TRUE(colourAt(image, {area.getX() + 4, area.getCentreY()}, expected.fill, 0));
            // A disabled block draws its text at half strength.
            const auto text =
                expected.enabled ? expected.text : expected.fill.overlaidWith(expected.text.withAlpha(0.5f));
            // The block is shrunk by 6 px and 4 px so its edges are not counted. At least one
            // pixel within 24 of the text colour must remain.
            EXPECT_GT(countNear(image, area.reduced(6, 4), text, 24), 0) << "text colour " << hex(text);
        }
        EXPECT_EQ(chain.getSelectedBlock(), c.selectedBlock);
        EXPECT_EQ(chain.getMoveEarlierButton().isEnabled(), c.earlier);
        EXPECT_EQ(chain.getMoveLaterButton().isEnabled(), c.later);

        // Neighbours are joined by a chevron in the gap between them, the pinned blocks too.
        for (int i = 1; i < chain.getNumBlocks(); ++i)
        {
            SCOPED_TRACE("chevron before block " + std::to_string(i));
            const auto before = boundsIn(view, chain.getBlock(i - 1));
            const auto after = boundsIn(view, chain.getBlock(i));
            // The gap runs from the right edge of the previous block to the left edge of the next.
            // It is 11 px tall, from 5 above to 5 below the previous block's centre line.
            const juce::Rectangle<int> gap(before.getRight(), before.getCentreY() - 5,
                                           after.getX() - before.getRight(), 11);
            EXPECT_GT(countNear(image, gap, mutedText, 30), 0);
        }
    }
}

TEST_F(Perform, CrowdedChainsShrinkBlocksTo46PxKeepPlusFxAndOutPinnedAndThenScroll)
{
    struct Case
    {
        const char* name;
        int width;
        std::size_t effects;
        bool squeezed; // the flow does not fit at full gaps
        bool all46;    // every flow block is down to the minimum
        bool scrolls;
    };
    const std::vector<Case> cases = {
        {"two effects fit at full size", fullWidth, 2, false, false, false},
        {"nine effects squeeze at full size", fullWidth, 9, true, false, false},
        {"fourteen effects scroll at full size", fullWidth, 14, true, false, true},
        {"six effects squeeze at the small size", smallWidth, 6, true, false, false},
        {"fourteen effects scroll at the small size", smallWidth, 14, true, true, true},
    };
    auto& chain = view.getChain();
    // The width of the blocks' text is measured with this 12.5 px font.
    const auto font = vren::ui::theme::plain(12.5f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        view.setSize(c.width, fullHeight);
        Picture picture;
        putManyEffects(picture.rack, 0, c.effects);
        show(view, picture);

        const int width = chain.getWidth();
        // The first pinned block is "+ FX", so its index equals the number of flow blocks: the
        // source plus the effects. For example, 9 effects give 10.
        const int flowCount = chain.getFirstPinnedBlock();
        ASSERT_EQ(flowCount, static_cast<int>(c.effects) + 1);
        auto& plusFx = chain.getBlock(flowCount);
        auto& out = chain.getBlock(flowCount + 1);
        // The natural width is the text width, at least 30, plus 24. For example, text 20 px wide
        // gives 54, and text 50 px wide gives 74.
        const auto natural = [&](juce::TextButton& b)
        { return std::max(font.getStringWidth(b.getButtonText()), 30) + 24; };

        // The pinned pair stays 7 px apart in every case.
        EXPECT_EQ(out.getX() - plusFx.getRight(), 7);
        EXPECT_EQ(plusFx.getWidth(), natural(plusFx)) << "pinned blocks keep their width";
        // Flow blocks are 19 px apart when they fit, and 7 px apart once squeezed.
        const int gap = c.squeezed ? 7 : 19;
        for (int i = 0; i < flowCount; ++i)
        {
            SCOPED_TRACE("flow block " + std::to_string(i));
            auto& block = chain.getBlock(i);
            EXPECT_EQ(block.getParentComponent(), &chain.getFlow());
            EXPECT_GE(block.getWidth(), ChainView::minFlowBlockWidth);
            if (c.all46)
            {
                EXPECT_EQ(block.getWidth(), 46);
            }
            if (!c.squeezed)
            {
                EXPECT_EQ(block.getWidth(), natural(block));
            }
            else
            {
                // A squeezed block never grows past its natural width, but it may sit at the 46 px
                // minimum when its text is narrower.
                EXPECT_LE(block.getWidth(), std::max(46, natural(block)));
            }
            if (i > 0)
            {
                EXPECT_EQ(block.getX() - chain.getBlock(i - 1).getRight(), gap);
            }
        }
        const auto& flow = chain.getFlow();
        if (c.squeezed)
        {
            EXPECT_EQ(out.getRight(), width) << "the pinned group sits at the right edge";
            EXPECT_EQ(flow.getWidth(), plusFx.getX() - 19) << "the flow stops a chevron's gap before + FX";
        }
        else
        {
            // Block bounds are in the flow's coordinates, so the flow's x is added to compare with
            // "+ FX", which sits on the chain.
            EXPECT_EQ(plusFx.getX() - (flow.getX() + chain.getBlock(flowCount - 1).getRight()), 19);
        }
        // The content runs from the first flow block to the right edge of the last. The maximum
        // scroll is how far that overflows the flow, or 0 when it fits.
        const int content = chain.getBlock(flowCount - 1).getRight() - chain.getBlock(0).getX();
        EXPECT_EQ(chain.getMaxScroll(), std::max(0, content - flow.getWidth()));
        // Rounding each squeezed width to whole pixels may leave a pixel or two to scroll, never a block.
        if (c.scrolls)
        {
            // More than one pixel per block, so this is real scrolling and not rounding left over.
            EXPECT_GT(chain.getMaxScroll(), flowCount);
        }
        else
        {
            EXPECT_LE(chain.getMaxScroll(), flowCount / 2);
        }
    }
}

TEST_F(Perform, ANewlySelectedEffectScrollsIntoViewOnceAndTheUsersScrollingIsKept)
{
    // At the small size the flow is 534 px wide, as checked at the end.
    view.setSize(smallWidth, smallHeight);
    auto& chain = view.getChain();
    Picture picture;
    putManyEffects(picture.rack, 0, 14);
    // Track 1 also gets 14 effects, with its last one selected beforehand, so that the final step
    // switches to a track with the same block selected.
    putManyEffects(picture.rack, 1, 14);
    selectFx(picture.rack, 1, 13);

    const auto visibleInFlow = [&](int block)
    {
        const auto b = chain.getBlock(block).getBounds();
        // Blocks are children of the flow, so whole visibility means their bounds lie within 0 and
        // the flow's width.
        return b.getX() >= 0 && b.getRight() <= chain.getFlow().getWidth();
    };
    // A positive deltaY scrolls toward the start, and a negative one toward the end.
    const auto wheel = [&](float deltaY) { send(chain, Mouse::wheel, {200.0f, 15.0f}, deltaY); };

    struct Step
    {
        const char* name;
        std::function<void()> act;
        int scrollOffset; // -1: the maximum
        int shownBlock;   // a block that must be wholly visible, or -1
    };
    // The steps share one view and run in order, so each expected offset depends on where the step
    // before left the scroll.
    const std::vector<Step> steps = {
        {"the source selected: nothing to scroll to", [&] { show(view, picture); }, 0, 0},
        {"the last effect selected scrolls to the end",
         [&]
         {
             selectFx(picture.rack, 0, 13);
             show(view, picture);
         },
         -1, 14},
        {"the user scrolls back to the start", [&] { wheel(10.0f); }, 0, 0},
        {"a refresh with the same selection keeps the user's scrolling", [&] { show(view, picture); }, 0, 0},
        {"an effect already in view does not scroll",
         [&]
         {
             selectFx(picture.rack, 0, 4);
             show(view, picture);
         },
         0, 5},
        {"an effect off to the right scrolls just far enough",
         [&]
         {
             selectFx(picture.rack, 0, 11);
             show(view, picture);
         },
         12 * 53 + 46 - 534, 12},
        {"the user scrolls to the end", [&] { wheel(-10.0f); }, -1, 14},
        {"the source selected again scrolls back to it",
         [&]
         {
             selectVoice(picture.rack, 0);
             show(view, picture);
         },
         0, 0},
        {"the last effect again",
         [&]
         {
             selectFx(picture.rack, 0, 13);
             show(view, picture);
         },
         -1, 14},
        {"the user scrolls back to the start once more", [&] { wheel(10.0f); }, 0, 0},
        {"another track with the same block selected is revealed too",
         [&]
         {
             // The user had scrolled back to the start, yet showing a different track with block
             // 14 selected reveals it again.
             picture.selected = 1;
             show(view, picture);
         },
         -1, 14},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(chain.getScrollOffset(), step.scrollOffset < 0 ? chain.getMaxScroll() : step.scrollOffset);
        if (step.shownBlock >= 0)
        {
            EXPECT_TRUE(visibleInFlow(step.shownBlock));
        }
    }
    EXPECT_EQ(chain.getFlow().getWidth(), 534) << "668 less the pinned 115 and a 19 px gap";
    // 15 blocks of 46 px and 14 gaps of 7 px make 788 px, and 788 - 534 gives 254.
    EXPECT_EQ(chain.getMaxScroll(), 15 * 46 + 14 * 7 - 534);

    // What the user sees at the end: the selected last effect lit at the flow's right edge, a block cut
    // by its left edge, and nothing of the flow over the pinned group's gap.
    const auto image = render(view);
    const auto flowArea = boundsIn(view, chain.getFlow());
    EXPECT_TRUE(colourAt(image, {flowArea.getRight() - 10, flowArea.getY() + 4}, selectedFill, 0));
    // At offset 254, block 5 starts at 5 * 53 - 254 = 11 and ends at 57, so x = 15 falls on its
    // fill.
    EXPECT_TRUE(colourAt(image, {flowArea.getX() + 15, flowArea.getY() + 4}, blockFill, 0));
    // Just past the flow's right edge lies the 19 px gap before "+ FX", which must show only the
    // panel.
    EXPECT_TRUE(colourAt(image, {flowArea.getRight() + 2, flowArea.getY() + 2}, panelFill, 0));
}

TEST_F(Perform, TheWheelScrollsACrowdedChainWithinItsRangeAndLeavesAFittingOneAlone)
{
    struct Case
    {
        const char* name;
        std::size_t effects;
        std::vector<float> deltas;
        int expected; // -1: the maximum
    };
    // Half a wheel unit down gives a 60 px offset. Cases run in order on one view, and each
    // returns to the start before the next.
    const std::vector<Case> cases = {
        {"half a notch down", 14, {-0.5f}, 60},
        {"a notch down and back up", 14, {-1.0f, 1.0f}, 0},
        {"up at the start stays at the start", 14, {1.0f}, 0},
        {"far down stops at the end", 14, {-5.0f}, -1},
        {"a chain that fits does not scroll", 2, {-1.0f}, 0},
    };
    view.setSize(smallWidth, smallHeight);
    auto& chain = view.getChain();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        putManyEffects(picture.rack, 0, c.effects);
        show(view, picture);
        // This holds only because the previous case wheeled far up at its end.
        ASSERT_EQ(chain.getScrollOffset(), 0);
        const auto firstBlockX = chain.getBlock(0).getX();
        for (const float delta : c.deltas)
            send(chain, Mouse::wheel, {300.0f, 15.0f}, delta);
        const int expected = c.expected < 0 ? chain.getMaxScroll() : c.expected;
        EXPECT_EQ(chain.getScrollOffset(), expected);
        // Blocks shift left by exactly the offset.
        EXPECT_EQ(chain.getBlock(0).getX(), firstBlockX - expected) << "the blocks move with the scroll";
        // Back to the start for the next case, as a user would wheel.
        send(chain, Mouse::wheel, {300.0f, 15.0f}, 100.0f);
    }
}

TEST_F(Perform, SmallButtonsSitCentredUnderTheSelectedBlockAndStayInside)
{
    struct Case
    {
        const char* name;
        int width;
        std::function<void(Picture&)> arrange;
        float wheelAfter; // wheel moved after showing, to push the selected block out of view
        bool shown, moves;
    };
    const std::vector<Case> cases = {
        {"the voice selected: only remove", fullWidth, [](Picture& p) { p.selected = 0; }, 0.0f, true, false},
        {"an effect selected: move and remove", fullWidth,
         [](Picture& p)
         {
             p.selected = 2;
             selectFx(p.rack, 2, 1);
         },
         0.0f, true, true},
        {"nothing selected on an empty track", fullWidth, [](Picture& p) { p.selected = 5; }, 0.0f, false,
         false},
        {"a crowded chain's last effect", smallWidth,
         [](Picture& p)
         {
             putManyEffects(p.rack, 0, 14);
             selectFx(p.rack, 0, 13);
         },
         0.0f, true, true},
        {"the selected effect scrolled away to the left", smallWidth,
         [](Picture& p)
         {
             putManyEffects(p.rack, 0, 14);
             selectFx(p.rack, 0, 0);
         },
         -10.0f, true, true},
    };
    auto& chain = view.getChain();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        view.setSize(c.width, fullHeight);
        Picture picture;
        c.arrange(picture);
        show(view, picture);
        if (c.wheelAfter != 0.0f)
            send(chain, Mouse::wheel, {300.0f, 15.0f}, c.wheelAfter);

        auto& earlier = chain.getMoveEarlierButton();
        auto& later = chain.getMoveLaterButton();
        auto& remove = chain.getRemoveButton();
        EXPECT_EQ(remove.isVisible(), c.shown);
        EXPECT_EQ(earlier.isVisible(), c.moves);
        EXPECT_EQ(later.isVisible(), c.moves);
        if (!c.shown)
            continue;

        const auto selected = boundsIn(chain, chain.getBlock(chain.getSelectedBlock()));
        // With moves, the group is three 30 px buttons 4 px apart: earlier at 0, later at 34 and
        // remove at 68, 98 px in all. Without moves, it is remove alone at 30 px.
        const int group = c.moves ? 98 : 30;
        // The group is centred under the block, then clamped into the chain. For example, a centre
        // of 20 gives 20 - 49 = -29, which clamps to 0.
        const int left = std::clamp(selected.getCentreX() - group / 2, 0, chain.getWidth() - group);
        EXPECT_EQ(remove.getBounds(), juce::Rectangle<int>(left + group - 30, 30, 30, 22));
        if (c.moves)
        {
            EXPECT_EQ(earlier.getBounds(), juce::Rectangle<int>(left, 30, 30, 22));
            EXPECT_EQ(later.getBounds(), juce::Rectangle<int>(left + 34, 30, 30, 22));
        }
        // With moves, remove sits 68 px into the group, so this checks that the group's left edge
        // is not below 0.
        EXPECT_GE(remove.getX() - (c.moves ? 68 : 0), 0);
        EXPECT_LE(remove.getRight(), chain.getWidth());

        // The remove cross in warning red on the buttons' darker fill, the arrows in grey.
        const auto image = render(view);
        const auto removeArea = boundsIn(view, remove);
        // The darker button fill is sampled 3 px in from the left edge, beside the cross.
        EXPECT_TRUE(colourAt(image, {removeArea.getX() + 3, removeArea.getCentreY()}, selectedFill, 0));
        EXPECT_GT(countNear(image, removeArea.reduced(4), warningRed, 40), 0);
        // A disabled arrow draws at half strength.
        for (auto* arrow : {&earlier, &later})
        {
            // Without move buttons, there are no arrows to check.
            if (!c.moves)
                break;
            // A disabled arrow is expected at half alpha over the button fill, while an enabled
            // one is expected in plain secondaryText.
            const auto text =
                arrow->isEnabled() ? secondaryText : selectedFill.overlaidWith(secondaryText.withAlpha(0.5f));
            EXPECT_GT(countNear(image, boundsIn(view, *arrow).reduced(4), text, 20), 0);
        }
    }
}

TEST_F(Perform, ABlockWhoseClickRebuildsTheChainSurvivesItsOwnClick)
{
    Picture picture;
    picture.selected = 2;
    // Selecting rebuilds the chain synchronously inside the click, replacing the block that is
    // still handling it.
    view.onSelectFx = [&](int fx)
    {
        selectFx(picture.rack, 2, fx);
        show(view, picture); // what the owner's refresh does from inside the click
    };
    // Toggles the bypass on Hall Reverb, effect 1 of track 2, then rebuilds as the owner would.
    view.onToggleBypass = [&]
    {
        auto& fx = picture.rack.tracks[2].fx[1];
        fx.bypassed = !fx.bypassed;
        show(view, picture);
    };
    show(view, picture);

    auto& chain = view.getChain();
    // A SafePointer turns null once its component is deleted, which lets the test watch the old
    // block.
    const juce::Component::SafePointer<juce::Component> clicked(&blockNamed(chain, "Hall Reverb"));
    tapAt(view, boundsIn(view, *clicked).getCentre());
    EXPECT_EQ(chain.getSelectedBlock(), 2);
    // The old block must not be deleted during its own click handler. Its deletion waits for the
    // message loop.
    EXPECT_NE(clicked.getComponent(), nullptr) << "kept until the loop turns";
    runMessageLoop(10ms);
    EXPECT_EQ(clicked.getComponent(), nullptr);

    // Tapping it again bypasses it, from a fresh block.
    tapAt(view, boundsIn(view, blockNamed(chain, "Hall Reverb")).getCentre());
    runMessageLoop(10ms);
    EXPECT_TRUE(picture.rack.tracks[2].fx[1].bypassed);
    // A bypassed effect draws its text muted.
    EXPECT_EQ(blockNamed(chain, "Hall Reverb").findColour(juce::TextButton::textColourOffId), mutedText);
}
