/*
 * Tests ControllerRouter with the two factory controller profiles. It covers matching a profile by
 * port name, which incoming messages become actions and which are forwarded to a keyboard
 * collector, and the capacity and order of the router's discrete and continuous queues. It also
 * checks that delivery happens once per posted flush on the message thread and not after the
 * router is destroyed.
 */
#include "ControllerRouter.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

using vren::app::ControllerRouter;
using Action = ControllerRouter::Action;

namespace
{
// A router with a keyboard collector behind it, recording what it delivers.
struct RoutedDevice
{
    // Router id 7; the first field of each expected Action below repeats it.
    explicit RoutedDevice(const vren::controller::ControllerProfile* profile)
        : router(std::make_shared<ControllerRouter>(7, profile))
    {
        keyboard.reset(48000.0);
        // Messages the profile does not turn into actions land in this collector, which
        // forwarded() drains and counts.
        router->forward = &keyboard;
        router->onAction = [this](const Action& a) { delivered.push_back(a); };
    }

    void send(const juce::MidiMessage& m) { router->handleIncomingMidiMessage(nullptr, m); }

    std::vector<juce::MidiMessage> forwarded()
    {
        juce::MidiBuffer buffer;
        keyboard.removeNextBlockOfMessages(buffer, 4096);
        std::vector<juce::MidiMessage> messages;
        for (const auto event : buffer)
            messages.push_back(event.getMessage());
        return messages;
    }

    juce::MidiMessageCollector keyboard;
    std::shared_ptr<ControllerRouter> router;
    std::vector<Action> delivered;
};

juce::MidiMessage cc(int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent(channel, number, value);
}
juce::MidiMessage on(int channel, int note, int velocity)
{
    // The uint8 overload takes velocity on the 0 to 127 scale; the float overload would read it as
    // 0 to 1.
    return juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(velocity));
}
} // namespace

TEST(ControllerRouter, ProfilesMatchByNameIgnoringCase)
{
    EXPECT_EQ(vren::app::matchFactoryProfile("Arturia Minilab3 MIDI 1"), vren::app::miniLab3Profile());
    EXPECT_EQ(vren::app::matchFactoryProfile("MINILAB3"), vren::app::miniLab3Profile());
    EXPECT_EQ(vren::app::matchFactoryProfile("Novation lcxl3 DAW"), vren::app::launchControlXl3Profile());
    EXPECT_EQ(vren::app::matchFactoryProfile("Arturia MiniLab 3"), nullptr) << "a space breaks the match";
    EXPECT_EQ(vren::app::matchFactoryProfile(""), nullptr);

    const auto* mini = vren::app::miniLab3Profile();
    EXPECT_EQ(mini->id, "arturia-minilab3");
    EXPECT_EQ(mini->bindings.size(), 28u);
    EXPECT_EQ(mini->bindings[16], (vren::controller::ControlBinding{2, 1, 1, 86, 0, 1, 0, 0, 0}));
    EXPECT_EQ(mini->bindings[27], (vren::controller::ControlBinding{3, 1, 1, 31, 0, 2, 0, 3, 0}));
    const auto* xl = vren::app::launchControlXl3Profile();
    EXPECT_EQ(xl->id, "novation-launchcontrol-xl3");
    EXPECT_EQ(xl->bindings.size(), 24u);
    EXPECT_EQ(xl->bindings[23], (vren::controller::ControlBinding{2, 1, 1, 44, 0, 11, 2, 0, 1}));
}

TEST(ControllerRouter, BindingsTurnMessagesIntoActionsOrPassThem)
{
    struct Case
    {
        const char* what;
        const vren::controller::ControllerProfile* profile;
        std::vector<juce::MidiMessage> messages;
        std::vector<Action> actions;
        std::size_t forwarded;
    };
    const auto* mini = vren::app::miniLab3Profile();
    const auto* xl = vren::app::launchControlXl3Profile();
    const std::vector<Case> cases{
        {"pad 5 selects track 5; its note off is swallowed",
         mini,
         {on(10, 41, 90), juce::MidiMessage::noteOff(10, 41), on(10, 41, 0)},
         {{7, 5, 0, 2, 0, 5, 90}},
         0},
        {"a key on channel 1 plays", mini, {on(1, 41, 100), juce::MidiMessage::noteOff(1, 41)}, {}, 2},
        {"channel 10 outside the pads plays", mini, {on(10, 60, 100)}, {}, 1},
        {"encoder value 0 still moves the macro", mini, {cc(1, 86, 0)}, {{7, 16, 1, 0, 0, 0, 0}}, 0},
        {"fader 4", mini, {cc(1, 31, 64)}, {{7, 27, 2, 0, 0, 3, 64}}, 0},
        {"unbound modulation wheel passes", mini, {cc(1, 1, 90)}, {}, 1},
        {"pitch bend passes", mini, {juce::MidiMessage::pitchWheel(1, 9000)}, {}, 1},
        {"anyValue buttons fire on press and release",
         xl,
         {cc(1, 38, 127), cc(1, 38, 0)},
         {{7, 17, 4, 2, 0, 0, 127}, {7, 17, 4, 2, 0, 0, 0}},
         0},
        {"row 2 encoder", xl, {cc(1, 22, 5)}, {{7, 9, 2, 0, 0, 1, 5}}, 0},
        {"wrong channel passes", xl, {cc(2, 38, 127)}, {}, 1},
        {"no profile: everything passes", nullptr, {on(10, 41, 90), cc(1, 86, 3)}, {}, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RoutedDevice device(c.profile);
        for (const auto& m : c.messages)
            device.send(m);
        // flush is called directly here, so delivery does not wait for the message loop.
        device.router->flush();
        EXPECT_EQ(device.delivered, c.actions);
        EXPECT_EQ(device.forwarded().size(), c.forwarded);
    }

    // A pad on a continuous-less profile with value 0 and anyValue 0 is dropped, not passed.
    RoutedDevice pads(mini);
    pads.send(juce::MidiMessage::noteOn(10, 36, 0.0f));
    pads.router->flush();
    EXPECT_TRUE(pads.delivered.empty());
    EXPECT_TRUE(pads.forwarded().empty());
}

TEST(ControllerRouter, QueuesHoldTheirCapacityAndDiscreteActionsComeFirst)
{
    RoutedDevice device(vren::app::launchControlXl3Profile());
    // Each CC 13 message on this profile is a continuous move and each CC 37 press is discrete;
    // they fill separate bounded queues.
    for (int i = 0; i < 600; ++i)
        device.send(cc(1, 13, i % 128));
    for (int i = 0; i < 130; ++i)
        device.send(cc(1, 37, 127));
    device.router->flush();
    // The later arrivals past each queue's capacity are dropped, so values 0 to 510 of the 600
    // moves survive in order.
    ASSERT_EQ(device.delivered.size(), 127u + 511u) << "130 buttons keep 127, 600 encoder moves keep 511";
    for (std::size_t i = 0; i < 127; ++i)
        EXPECT_EQ(device.delivered[i].target, 3) << "discrete first";
    for (std::size_t i = 0; i < 511; ++i)
        EXPECT_EQ(device.delivered[127 + i].value, static_cast<int>(i % 128))
            << "continuous in arrival order";
}

TEST(ControllerRouter, DeliveryRunsOnceOnTheMessageThreadAndNotAfterTheRouterIsGone)
{
    RoutedDevice device(vren::app::miniLab3Profile());
    for (int i = 0; i < 200; ++i)
        device.send(cc(1, 87, i % 128));
    EXPECT_TRUE(device.delivered.empty()) << "nothing is delivered on the MIDI thread";
    // Runs the message loop, where the flush the router posted on the first message delivers the
    // burst.
    olvar::testing::pumpMessages();
    ASSERT_EQ(device.delivered.size(), 200u) << "one posted flush delivers the whole burst";
    for (std::size_t i = 0; i < 200; ++i)
        EXPECT_EQ(device.delivered[i].value, static_cast<int>(i % 128));

    int calls = 0;
    auto router = std::make_shared<ControllerRouter>(1, vren::app::miniLab3Profile());
    router->onAction = [&](const Action&) { ++calls; };
    router->handleIncomingMidiMessage(nullptr, on(10, 36, 100));
    // The router is destroyed before its posted flush runs; when that flush comes, nothing is
    // called.
    router.reset();
    olvar::testing::pumpMessages();
    EXPECT_EQ(calls, 0);

    auto silent = std::make_shared<ControllerRouter>(2, vren::app::miniLab3Profile());
    silent->handleIncomingMidiMessage(nullptr, on(10, 36, 100));
    silent->flush(); // no handler: discarded
    // A handler set afterwards sees nothing: the earlier flush already emptied the queue.
    silent->onAction = [&](const Action&) { ++calls; };
    silent->flush();
    EXPECT_EQ(calls, 0);
}
