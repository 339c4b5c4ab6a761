/*
 * Tests exercise the plugin host with fixture plugins: placeholder rows for empty slots, loading a
 * bundle and describing its first eight parameters, macro pages that pick and rename the row,
 * renumbering effect slots on remove and move, saving and restoring state, and refusing a plugin
 * whose channel layout does not fit while keeping the old one. Slots are addressed by track and
 * slot selection. Parameters are reached by ids made of "p" and the parameter's list position.
 */
#include "HostTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace olvar::testing;
using vren::core::ParameterDescriptor;
using vren::core::SlotKind;

namespace
{
std::vector<std::string> ids(const std::vector<ParameterDescriptor>& row)
{
    std::vector<std::string> out;
    for (const auto& d : row)
        out.push_back(d.id);
    return out;
}

int hostedId(JucePluginHost& host, int track, int position)
{
    // Reads the id that the hosted instance reports for the parameter at a list position and
    // parses it as an int, so a macro page entry can name that parameter by its id.
    auto instance = host.slotInstance(track, voiceSlot);
    return std::stoi(instance->getHostedParameter(position)->getParameterID().toStdString());
}
} // namespace

TEST(PluginHost, EmptySlotsDescribeThePlaceholderRows)
{
    JucePluginHost host;
    const auto voice = host.macroRow(0, voiceSlot);
    ASSERT_EQ(voice.size(), 8u);
    EXPECT_EQ(voice[0].id, "voice.cutoff");
    EXPECT_EQ(voice[0].displayName, "Cutoff");
    EXPECT_FLOAT_EQ(voice[0].defaultValue, 0.7f);
    EXPECT_EQ(voice[7].id, "voice.macro1");
    // An empty slot describes the same placeholder voice row on any track.
    EXPECT_EQ(host.describe(3, voiceSlot), voice);

    const auto fx = host.macroRow(0, fxSlot(2));
    EXPECT_EQ(ids(fx), (std::vector<std::string>{"fx.mix", "fx.time", "fx.feedback", "fx.tone", "fx.drive",
                                                 "fx.width", "fx.hicut", "fx.locut"}));
    EXPECT_EQ(fx[2].displayName, "Fbk");
    EXPECT_FLOAT_EQ(fx[0].defaultValue, 0.35f);
    // Value queries on an empty slot return empty maps instead of the placeholder defaults.
    EXPECT_TRUE(host.currentRowValues(0, voiceSlot).empty());
    EXPECT_TRUE(host.currentSlotValues(0, voiceSlot).empty());
    EXPECT_FALSE(host.hasPlugin(0, voiceSlot));
    EXPECT_EQ(host.slotInstance(0, voiceSlot), nullptr);
    host.setParameterValue(0, voiceSlot, "p0", 1.0f); // nothing to reach: no effect, no crash
}

TEST(PluginHost, LoadingDescribesTheFirstEightAndReachesEveryParameter)
{
    JucePluginHost host;
    std::string name;
    std::vector<ParameterDescriptor> descriptors;
    // Loaded with selection index 5, yet afterwards found through voiceSlot, whose index is 0.
    ASSERT_TRUE(host.loadSlotVst3(4, {SlotKind::Voice, 5}, juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH), name,
                                  descriptors));
    EXPECT_EQ(name, "OlvarTestSynth");
    EXPECT_TRUE(host.hasPlugin(4, voiceSlot)) << "a voice is keyed with index 0 whatever the selection holds";
    EXPECT_EQ(ids(descriptors), (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"}));
    EXPECT_EQ(descriptors[0].displayName, "Gain");
    EXPECT_EQ(descriptors[2].displayName, "Hold");
    // A hosted VST3 parameter gives its whole name whatever length is asked for: the host cuts it.
    EXPECT_EQ(descriptors[7].displayName, "Extra 4 has a name far longer than sixty-four characters, as rea");
    // Display names are cut to 64 characters and short names to the first 16.
    EXPECT_EQ(descriptors[7].shortName, "Extra 4 has a na");
    EXPECT_EQ(host.describe(4, voiceSlot), descriptors);

    auto instance = host.slotInstance(4, voiceSlot);
    // The row shows only eight parameters, but the instance has at least 24, and each one is
    // reachable by its p id.
    ASSERT_GE(instance->getParameters().size(), 24);
    host.setParameterValue(4, voiceSlot, "p19", 0.9f);
    EXPECT_NEAR(instance->getParameters()[19]->getValue(), 0.9f, 1e-6f)
        << "p19 reaches the twentieth parameter";
    host.setParameterValue(4, voiceSlot, "gain", 0.1f); // not a "p" id: ignored
    // The id that was ignored left p0 at its default of 0.5.
    EXPECT_NEAR(instance->getParameters()[0]->getValue(), 0.5f, 1e-6f);

    EXPECT_TRUE(host.isDiscreteParameter(4, voiceSlot, "p2")) << "bool";
    EXPECT_TRUE(host.isDiscreteParameter(4, voiceSlot, "p3")) << "choice";
    EXPECT_FALSE(host.isDiscreteParameter(4, voiceSlot, "p0"));
    // An id past the end, or a track with no plugin, reports not discrete.
    EXPECT_FALSE(host.isDiscreteParameter(4, voiceSlot, "p999"));
    EXPECT_FALSE(host.isDiscreteParameter(5, voiceSlot, "p2"));

    // Covers the eight row parameters, not every parameter of the instance.
    const auto values = host.currentSlotValues(4, voiceSlot);
    EXPECT_EQ(values.size(), 8u);
    EXPECT_NEAR(values.at("p0"), 0.5f, 1e-6f);
}

TEST(PluginHost, MacroRowsFollowTheInstalledPage)
{
    JucePluginHost host;
    load(host, 0, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    auto instance = host.slotInstance(0, voiceSlot);
    // This change bypasses the host, so the row's value can only come from reading the instance
    // live.
    instance->getParameters()[5]->setValueNotifyingHost(0.25f);

    EXPECT_EQ(ids(host.macroRow(0, voiceSlot)),
              (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"}))
        << "no page: the first eight";
    EXPECT_FLOAT_EQ(host.macroRow(0, voiceSlot)[5].defaultValue, 0.25f) << "rows carry live values";

    struct Case
    {
        const char* what;
        vren::hosting::MacroPage page;
        std::vector<std::string> ids;
        std::vector<std::string> names;
    };
    // Page entries are resolved by hosted id first and by list position second: hosted5 matches p5
    // by id, while 12 is taken as position 12.
    const int hosted5 = hostedId(host, 0, 5);
    vren::hosting::MacroPage ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({i + 10, "M" + std::to_string(i)});
    // An entry's label is its name, or its p id when the name is empty. More than eight entries
    // that resolve are cut to eight. When none resolves, the row goes back to the first eight
    // parameters with the plugin's own names.
    const std::vector<Case> cases{
        {"hosted id, then list position", {{hosted5, "Fifth"}, {12, ""}}, {"p5", "p12"}, {"Fifth", "p12"}},
        {"unresolvable entries are skipped", {{999, "x"}, {-1, "y"}, {2, "Hold!"}}, {"p2"}, {"Hold!"}},
        {"ten controls give eight",
         ten,
         {"p10", "p11", "p12", "p13", "p14", "p15", "p16", "p17"},
         {"M0", "M1", "M2", "M3", "M4", "M5", "M6", "M7"}},
        {"nothing resolves: the first eight",
         {{999, "x"}},
         {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"},
         {"Gain", "Tune", "Hold", "Wave", "Extra 1", "Extra 2", "Extra 3",
          "Extra 4 has a name far longer than sixty-four characters, as rea"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        host.setMacroPage(0, voiceSlot, c.page);
        const auto row = host.macroRow(0, voiceSlot);
        EXPECT_EQ(ids(row), c.ids);
        std::vector<std::string> names;
        for (const auto& d : row)
        {
            names.push_back(d.displayName);
            // A page's label is both names; the plugin's own rows keep their 16-character short names.
            EXPECT_EQ(d.shortName, d.displayName.substr(0, c.ids.front() == "p0" ? 16 : std::string::npos));
        }
        EXPECT_EQ(names, c.names);
        const auto values = host.currentRowValues(0, voiceSlot);
        // Values follow the page, one for each row entry.
        EXPECT_EQ(values.size(), row.size());
    }
    host.setMacroPage(0, voiceSlot, {{hosted5, "Fifth"}});
    EXPECT_FLOAT_EQ(host.currentRowValues(0, voiceSlot).at("p5"), 0.25f);
    host.setMacroPage(7, voiceSlot, {{1, "nothing there"}}); // no entry: nothing happens
    EXPECT_FALSE(host.hasPlugin(7, voiceSlot));
}

TEST(PluginHost, EffectEntriesAreRenumberedLikeTheChain)
{
    struct Case
    {
        const char* what;
        std::function<void(JucePluginHost&)> change;
        std::vector<int> formerAt; // formerAt[k]: which original effect now sits at k
    };
    // Removing an effect shifts the later ones down. A move behaves as a removal followed by an
    // insert at the target position.
    const std::vector<Case> cases{
        {"remove 0", [](auto& h) { h.removeFxSlot(1, 0); }, {1, 2}},
        {"remove 1", [](auto& h) { h.removeFxSlot(1, 1); }, {0, 2}},
        {"move 0 to 2", [](auto& h) { h.moveFxSlot(1, 0, 2); }, {1, 2, 0}},
        {"move 2 to 0", [](auto& h) { h.moveFxSlot(1, 2, 0); }, {2, 0, 1}},
        {"move 1 to 1", [](auto& h) { h.moveFxSlot(1, 1, 1); }, {0, 1, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        JucePluginHost host;
        load(host, 1, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
        std::vector<juce::AudioPluginInstance*> original;
        for (int i = 0; i < 3; ++i)
        {
            load(host, 1, fxSlot(i), OLVAR_FIXTURE_OLVARSIDEFX);
            original.push_back(host.slotInstance(1, fxSlot(i)).get());
        }
        load(host, 2, fxSlot(0), OLVAR_FIXTURE_OLVARSIDEFX);
        const auto voice = host.slotInstance(1, voiceSlot);
        const auto otherTrack = host.slotInstance(2, fxSlot(0));

        c.change(host);
        for (std::size_t k = 0; k < c.formerAt.size(); ++k)
            EXPECT_EQ(host.slotInstance(1, fxSlot(static_cast<int>(k))).get(),
                      original[static_cast<std::size_t>(c.formerAt[k])])
                << "position " << k;
        // The position just past the end must be empty, so no stale entry is left behind.
        EXPECT_FALSE(host.hasPlugin(1, fxSlot(static_cast<int>(c.formerAt.size()))));
        // The voice on the same track and the effect on the other track keep their instances.
        EXPECT_EQ(host.slotInstance(1, voiceSlot), voice);
        EXPECT_EQ(host.slotInstance(2, fxSlot(0)), otherTrack);
    }

    JucePluginHost host;
    load(host, 3, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    load(host, 3, fxSlot(0), OLVAR_FIXTURE_OLVARSIDEFX);
    host.removeVoiceSlot(3);
    EXPECT_FALSE(host.hasPlugin(3, voiceSlot));
    EXPECT_TRUE(host.hasPlugin(3, fxSlot(0))) << "removing the voice leaves the effects";
    host.clear();
    EXPECT_EQ(host.loadedCount(), 0u);
}

TEST(PluginHost, StateFilesCarryAChangedParameterIntoAFreshInstance)
{
    TempFolder temp;
    const juce::File file((temp.path / "voice.vststate").string());
    JucePluginHost host;
    EXPECT_FALSE(host.saveSlotState(0, voiceSlot, file)) << "no plugin";
    EXPECT_FALSE(file.exists());

    load(host, 0, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    host.setParameterValue(0, voiceSlot, "p1", 0.8f);
    host.setParameterValue(0, voiceSlot, "p19", 0.25f);
    ASSERT_TRUE(host.saveSlotState(0, voiceSlot, file));
    EXPECT_GT(file.getSize(), 0);

    // A second synth instance, loaded into an effect slot on another track, starts with p1 at its
    // default of 0.5.
    load(host, 5, fxSlot(0), OLVAR_FIXTURE_OLVARTESTSYNTH);
    auto fresh = host.slotInstance(5, fxSlot(0));
    EXPECT_NEAR(fresh->getParameters()[1]->getValue(), 0.5f, 1e-6f);
    // Both p1 and p19 come back, including p19, which lies outside the eight-parameter row.
    ASSERT_TRUE(host.loadSlotState(5, fxSlot(0), file));
    EXPECT_NEAR(fresh->getParameters()[1]->getValue(), 0.8f, 1e-6f);
    EXPECT_NEAR(fresh->getParameters()[19]->getValue(), 0.25f, 1e-6f);

    EXPECT_FALSE(host.loadSlotState(5, fxSlot(0), juce::File((temp.path / "missing").string())));
    EXPECT_NEAR(fresh->getParameters()[1]->getValue(), 0.8f, 1e-6f)
        << "a missing file leaves the plugin alone";
    EXPECT_FALSE(host.loadSlotState(6, voiceSlot, file)) << "no plugin";

    // A state whose plugin part the fixture refuses by throwing: the host's own wrapping is kept, the
    // component's bytes replaced.
    juce::MemoryBlock saved;
    ASSERT_TRUE(file.loadFileAsData(saved));
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(xml, nullptr);
    auto* component = xml->getChildByName("IComponent");
    ASSERT_NE(component, nullptr);
    // 29 is the length of the literal, so the block holds exactly the text, with no terminator.
    const juce::MemoryBlock refused("OLVAR-THROW and then anything", 29);
    component->deleteAllTextElements();
    // Only the base64 text of the IComponent element changes; the rest of the saved XML stays as
    // it was.
    component->addTextElement(refused.toBase64Encoding());
    juce::MemoryBlock crafted;
    juce::AudioProcessor::copyXmlToBinary(*xml, crafted);
    const juce::File hostile((temp.path / "hostile.vststate").string());
    ASSERT_TRUE(hostile.replaceWithData(crafted.getData(), crafted.getSize()));

    CapturingLogger log;
    EXPECT_FALSE(host.loadSlotState(5, fxSlot(0), hostile)) << "a plugin that throws while restoring";
    // The exception is caught and turned into a single log line, and the plugin keeps its earlier
    // values.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("Vren Rack: ", 0), 0u);
    EXPECT_NEAR(fresh->getParameters()[1]->getValue(), 0.8f, 1e-6f);
}

TEST(PluginHost, AFailedLoadKeepsThePreviousPlugin)
{
    JucePluginHost host;
    load(host, 0, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    const auto before = host.slotInstance(0, voiceSlot);

    CapturingLogger log;
    std::string name = "untouched";
    std::vector<ParameterDescriptor> descriptors(1);
    // The six-output fixture is refused. The output arguments stay as they were: the name keeps
    // its marker and the descriptors keep their one element.
    EXPECT_FALSE(host.loadSlotVst3(0, voiceSlot, juce::File(OLVAR_FIXTURE_OLVARSIXOUT), name, descriptors));
    EXPECT_EQ(host.slotInstance(0, voiceSlot), before);
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(descriptors.size(), 1u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Vren Rack: refused OlvarSixOut \u2014 needs 0 in / 6 out after forcing stereo; "
                            "the chain is 2-channel");

    host.setParameterValue(0, voiceSlot, "p0", 0.3f);
    EXPECT_NEAR(before->getParameters()[0]->getValue(), 0.3f, 1e-6f) << "the old plugin is still reachable";

    // A successful replacement drops the old instance from the host's table. The weak pointer then
    // shows whether anything else still holds it.
    std::weak_ptr<juce::AudioPluginInstance> replaced = before;
    load(host, 0, voiceSlot, OLVAR_FIXTURE_OLVARMONOSYNTH);
    EXPECT_NE(host.slotInstance(0, voiceSlot), before);
    EXPECT_FALSE(replaced.expired()) << "a holder outside the table (the graph) keeps the old instance alive";
}
