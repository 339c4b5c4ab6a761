/*
 * Tests check how macro rows come from a browser card and how they are captured from a live host
 * into the rack model. The rack lists slots per track and the host holds the loaded instances.
 * captureMacroRows walks the rack, takes each loaded slot's row from the host, returns one entry
 * per parameter with its track, slot, id, value and discreteness, and stores those values back
 * into the rack's slots.
 */
#include "HostTestSupport.h"
#include "MacroRows.h"

#include <gtest/gtest.h>

using namespace olvar::testing;
using namespace vren;

TEST(MacroRows, PageFromCardCopiesTheMacrosInOrder)
{
    library::BrowserCard card;
    card.macros = {{3, "Cutoff"}, {7, ""}};
    EXPECT_EQ(hosting::macroPageFromCard(card), (hosting::MacroPage{{3, "Cutoff"}, {7, ""}}));
    EXPECT_TRUE(hosting::macroPageFromCard(library::BrowserCard{}).empty());
}

TEST(MacroRows, CaptureTakesEveryLoadedRowAndStoresItInTheRack)
{
    JucePluginHost host;
    core::Rack rack;

    rack.track(0).voice.emplace();
    load(host, 0, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    host.setParameterValue(0, voiceSlot, "p1", 0.75f);

    auto& live = rack.track(2);
    // An audio-input voice has no plugin instance. Capture must skip it instead of falling back to
    // placeholder rows.
    live.voice.emplace().targetType = core::TargetType::AudioInput; // a live input: no instance
    live.fx.resize(1);
    live.fx[0].kind = core::SlotKind::Fx;
    load(host, 2, fxSlot(0), OLVAR_FIXTURE_OLVARSIDEFX);
    const auto effectRow = host.macroRow(2, fxSlot(0));

    rack.track(5).voice.emplace(); // its plugin never loaded: shows a placeholder, captures nothing

    const auto entries = hosting::captureMacroRows(host, rack);
    // Eight entries from the synth voice plus one per parameter of the effect's row. The live
    // input and the unloaded voice on track 5 add none.
    ASSERT_EQ(entries.size(), 8u + effectRow.size());
    for (int i = 0; i < 8; ++i)
    {
        const auto& e = entries[static_cast<std::size_t>(i)];
        EXPECT_EQ(e.track, 0);
        EXPECT_EQ(e.slot, voiceSlot);
        EXPECT_EQ(e.paramId, "p" + std::to_string(i));
        EXPECT_EQ(e.discrete, i == 2 || i == 3) << e.paramId << ": Hold and Wave step";
    }
    EXPECT_FLOAT_EQ(entries[1].value, 0.75f);
    EXPECT_EQ(entries[8].track, 2);
    EXPECT_EQ(entries[8].slot, fxSlot(0));

    EXPECT_FLOAT_EQ(rack.track(0).voice->parameters.at("p1"), 0.75f)
        << "captured values are stored in the rack";
    EXPECT_EQ(rack.track(0).voice->parameters.size(), 8u);
    EXPECT_EQ(rack.track(2).fx[0].parameters.size(), effectRow.size());
    EXPECT_TRUE(rack.track(2).voice->parameters.empty());
    EXPECT_TRUE(rack.track(5).voice->parameters.empty());
}
