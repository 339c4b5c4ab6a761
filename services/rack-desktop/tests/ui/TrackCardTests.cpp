// The perform screen's track cards: what each shows, and the dimming under mute and solo.

#include "PerformTestSupport.h"

#include <gtest/gtest.h>

// =========================================================================================================
// Track cards

TEST_F(Perform, CardsShowTheVoiceItsStateAndWhereTheKeyboardPlays)
{
    // Expected state of one card. dim means the card is drawn dimmed, dot is the accent dot, mute
    // and solo are the M and S letters, keys is the keyboard glyph and lock is the padlock.
    struct CardCase
    {
        int track;
        bool dim, dot, mute, solo, keys, lock;
    };
    struct Case
    {
        const char* name;
        // arrange edits a default Picture before it is shown. Only the tracks listed in cards are
        // checked.
        std::function<void(Picture&)> arrange;
        std::vector<CardCase> cards;
    };
    // In these cases the keyboard glyph goes to the locked track when one is set, and otherwise to
    // the selected one. It appears on neither card when that track has no instrument or is a live
    // input, and a track without a voice shows no dot.
    const std::vector<Case> cases = {
        {"the keyboard follows the selected instrument",
         [](Picture& p)
         {
             p.selected = 2;
             // Muting track 1 dims its card, but its dot is still drawn, in the dimmed accent.
             p.rack.tracks[1].muted = true;
         },
         {{2, false, true, false, false, true, false},
          {0, false, true, false, false, false, false},
          {1, true, true, true, false, false, false},
          {3, false, true, false, false, false, false},
          {5, false, false, false, false, false, false}}},
        {"the keyboard is locked to another track",
         [](Picture& p)
         {
             p.selected = 3;
             p.locked = 4;
         },
         {{4, false, true, false, false, true, true}, {3, false, true, false, false, false, false}}},
        {"a live input is not played from the keyboard",
         [](Picture& p) { p.selected = 3; },
         {{3, false, true, false, false, false, false}}},
        {"locked to a track without an instrument",
         [](Picture& p)
         {
             p.selected = 0;
             p.locked = 5;
         },
         {{0, false, true, false, false, false, false}, {5, false, false, false, false, false, false}}},
        {"solo and mute letters line up from the dot",
         [](Picture& p)
         {
             p.selected = 0;
             // Track 1, soloed and muted, is dimmed and shows both letters. Track 6, soloed alone,
             // stays undimmed.
             p.rack.tracks[6].soloed = true;
             p.rack.tracks[1].soloed = true;
             p.rack.tracks[1].muted = true;
         },
         {{6, false, true, false, true, false, false}, {1, true, true, true, true, false, false}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        c.arrange(picture);
        show(view, picture);
        const auto image = render(view);
        for (const auto& card : c.cards)
        {
            SCOPED_TRACE("card " + std::to_string(card.track));
            const auto& track = picture.rack.tracks[static_cast<std::size_t>(card.track)];
            const juce::String name = track.voice ? juce::String(track.voice->name) : juce::String();
            // selected decides both the card fill and the colour of the number checked below.
            const bool selected = card.track == picture.selected;
            const auto parts = cardParts(view.getCard(card.track).getBounds());
            const auto fill = cardFill(selected, name, track.voice.has_value(), card.dim);
            // shade applies the same dimming as the card, so a dimmed card's dot, glyph and
            // padlock are expected in the dimmed accent.
            const auto shade = [&](juce::Colour colour) { return card.dim ? dimmed(colour) : colour; };

            EXPECT_TRUE(colourAt(image, parts.fillProbe, fill, 2));
            // Without a dot, that spot must show plain fill, within a tolerance of 3.
            EXPECT_TRUE(colourAt(image, parts.dot, card.dot ? shade(accent) : fill, 3));
            const auto letters = parts.letterColumn(1).getUnion(parts.letterColumn(0));
            // The reference is built from the undimmed fill, with dimming passed to
            // lettersReference separately. Both letter columns are compared together as one union
            // region.
            EXPECT_TRUE(sameInRegion(
                image,
                lettersReference(image, parts, cardFill(selected, name, track.voice.has_value(), false),
                                 card.solo, card.mute, card.dim),
                letters))
                << "the S and M letters";
            // A glyph counts as present when more than 3 pixels in its box lie within 45 of the
            // shaded accent.
            EXPECT_EQ(countNear(image, parts.keys, shade(accent), 45) > 3, card.keys) << "keyboard glyph";
            EXPECT_EQ(countNear(image, parts.lock, shade(accent), 45) > 3, card.lock) << "padlock";
            // Text on dimmed cards is not checked.
            if (card.dim)
                continue;

            // The number, the name (or "empty") and the preset, each in its font and colour at its place.
            const auto number = juce::String(card.track + 1).paddedLeft('0', 2);
            EXPECT_TRUE(
                sameInRegion(image,
                             withText(image, parts.number, fill, number, vren::ui::theme::plain(11.0f),
                                      selected ? accent : mutedText, juce::Justification::centredLeft),
                             parts.number));
            // A card without a voice shows "empty" in muted text and has no preset line.
            const auto shownName = track.voice ? name : juce::String("empty");
            EXPECT_TRUE(
                sameInRegion(image,
                             withText(image, parts.nameLine, fill, shownName, vren::ui::theme::medium(14.0f),
                                      track.voice ? primaryText : mutedText, juce::Justification::topLeft),
                             parts.nameLine));
            if (!track.voice)
                continue;
            auto subtitle = parts.subtitleLine;
            // When the keyboard glyph shows, the preset line ends 4 px before it, and 11 px
            // further left when the padlock is also drawn.
            if (card.keys)
                subtitle.setRight(parts.keys.getX() - (card.lock ? 11 : 0) - 4);
            EXPECT_TRUE(sameInRegion(image,
                                     withText(image, subtitle, fill, track.voice->presetName,
                                              vren::ui::theme::plain(11.5f), secondaryText,
                                              juce::Justification::topLeft),
                                     subtitle));
        }
    }
}

TEST_F(Perform, SoloDimsEveryOtherCardAndMuteDimsACardEvenWhenSoloed)
{
    struct Case
    {
        const char* name;
        std::set<int> soloed, muted, dimmed;
    };
    // The expected dimmed sets are built over all Rack::trackCount tracks, since a solo affects
    // every card, not only the ones it names.
    std::set<int> allBut6, allBut6And11, allBut3, all;
    for (int i = 0; i < Rack::trackCount; ++i)
    {
        all.insert(i);
        if (i != 6)
            allBut6.insert(i);
        if (i != 6 && i != 11)
            allBut6And11.insert(i);
        if (i != 3)
            allBut3.insert(i);
    }
    // Any solo dims every unsoloed track, and a mute dims its own track whether it is soloed or
    // not. Soloing and muting 6 therefore dims all cards. In the last case, track 0 is dimmed both
    // by its mute and by track 3's solo.
    const std::vector<Case> cases = {
        {"nothing soloed or muted", {}, {}, {}},          {"one muted track", {}, {1}, {1}},
        {"one soloed track", {6}, {}, allBut6},           {"two soloed tracks", {6, 11}, {}, allBut6And11},
        {"the soloed track is muted too", {6}, {6}, all}, {"a solo and a mute elsewhere", {3}, {0}, allBut3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        // Track 2 is selected in every case, so the fill check also covers the selected fill,
        // dimmed and undimmed.
        picture.selected = 2;
        for (const int t : c.soloed)
            picture.rack.tracks[static_cast<std::size_t>(t)].soloed = true;
        for (const int t : c.muted)
            picture.rack.tracks[static_cast<std::size_t>(t)].muted = true;
        show(view, picture);
        const auto image = render(view);
        for (int i = 0; i < Rack::trackCount; ++i)
        {
            SCOPED_TRACE("card " + std::to_string(i));
            const auto& track = picture.rack.tracks[static_cast<std::size_t>(i)];
            const auto name = track.voice ? juce::String(track.voice->name) : juce::String();
            const auto parts = cardParts(view.getCard(i).getBounds());
            // Only the fill probe is checked. cardFill takes the selected, voice and dim states,
            // so a wrong dimming shows as a wrong colour.
            EXPECT_TRUE(colourAt(image, parts.fillProbe,
                                 cardFill(i == 2, name, track.voice.has_value(), c.dimmed.count(i) > 0), 2));
        }
    }
}
