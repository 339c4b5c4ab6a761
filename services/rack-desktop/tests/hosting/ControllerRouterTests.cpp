/*
 * Tests ControllerRouter, which turns MIDI from a controller into Actions according to a factory
 * profile's bindings and passes every unbound message on to a keyboard MidiEventQueue.
 * RoutedDevice wires a router to a real queue and records each Action it receives, and forwarded()
 * drains that queue the way audio blocks would. The tests cover profile lookup by device name,
 * routing of single messages, queue limits, discrete actions being delivered before continuous
 * ones, and a catch-up of each overflowed control's latest value. They also check that delivery
 * happens only through flush() or a call posted to the message thread, and that a posted call does
 * nothing once the router is gone.
 */
#include "ControllerRouter.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

using vren::app::ControllerRouter;
using vren::host::MidiEventQueue;
using Action = ControllerRouter::Action;

namespace vren::app
{
// GoogleTest finds PrintTo through argument-dependent lookup, so it must sit in the Action's
// namespace for failed EXPECT_EQs to print every field instead of raw bytes.
void PrintTo(const ControllerRouter::Action& a, std::ostream* os)
{
    *os << "{router " << a.routerId << ", binding " << a.bindingIndex << ", target " << a.target << ", kind "
        << a.controlKind << ", mode " << a.valueMode << ", index " << a.index << ", value " << a.value << '}';
}
} // namespace vren::app

namespace
{
// The clock MIDI inputs stamp their messages with; the keyboard queue drops what is older than a second.
double nowSeconds()
{
    // The counter is in milliseconds, so scaling by 0.001 gives seconds on the same clock the
    // queue compares against.
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

juce::MidiMessage stamped(juce::MidiMessage m)
{
    // Stamping with the current time keeps a message young enough that the queue does not drop it
    // as stale when forwarded() drains it.
    m.setTimeStamp(nowSeconds());
    return m;
}

std::vector<juce::uint8> bytesOf(const juce::MidiMessage& m)
{
    // Copies the raw bytes so forwarded output can be compared with the original message byte for
    // byte.
    return {m.getRawData(), m.getRawData() + m.getRawDataSize()};
}

// A router with a keyboard queue behind it, recording what it delivers.
struct RoutedDevice
{
    // The router id is always 7 here, and the helpers encoder() and fader() build Actions with
    // that id.
    explicit RoutedDevice(const vren::controller::ControllerProfile* profile)
        : keyboard(std::make_unique<MidiEventQueue>()), router(std::make_shared<ControllerRouter>(7, profile))
    {
        // keyboard is declared before router, so it is destroyed after the router and this raw
        // pointer stays valid for the router's whole life.
        router->forward = keyboard.get();
        // The handler captures this, so a RoutedDevice must stay where it was built and must not
        // be moved.
        router->onAction = [this](const Action& a) { delivered.push_back(a); };
    }

    // The source device is passed as null because the router is only checked on the message it
    // receives.
    void send(const juce::MidiMessage& m) { router->handleIncomingMidiMessage(nullptr, m); }

    // Everything the router passed on, drained the way the audio thread drains it.
    std::vector<std::vector<juce::uint8>> forwarded()
    {
        juce::MidiBuffer buffer;
        buffer.ensureSize(MidiEventQueue::blockBytes);
        std::vector<std::vector<juce::uint8>> messages;
        // Drains one more block than capacity / maxPerBlock, so a queue filled to capacity is
        // emptied even when that division truncates.
        for (std::size_t block = 0; block <= MidiEventQueue::capacity / MidiEventQueue::maxPerBlock; ++block)
        {
            buffer.clear();
            // Each call drains at most one block of 512 samples at 48 kHz, and uses the current
            // time so that nothing queued during the test counts as old.
            keyboard->drainInto(buffer, 512, 48000.0, nowSeconds());
            for (const auto event : buffer)
                messages.emplace_back(event.data, event.data + event.numBytes);
        }
        return messages;
    }

    std::unique_ptr<MidiEventQueue> keyboard;
    std::shared_ptr<ControllerRouter> router;
    std::vector<Action> delivered;
};

juce::MidiMessage cc(int channel, int number, int value)
{
    return stamped(juce::MidiMessage::controllerEvent(channel, number, value));
}
juce::MidiMessage on(int channel, int note, int velocity)
{
    return stamped(juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(velocity)));
}
juce::MidiMessage off(int channel, int note)
{
    return stamped(juce::MidiMessage::noteOff(channel, note));
}

// What a MiniLab 3 encoder (bindings 16 to 23) or fader (24 to 27) delivers from router 7.
Action encoder(int number, int value)
{
    // Encoder n uses binding 16 + n and Action index n, so encoder(0, 20) is {7, 16, VoiceMacro
    // code, 0, 0, 0, 20}.
    return {7,      16 + number, vren::controller::code(vren::controller::Target::VoiceMacro), 0, 0,
            number, value};
}
Action fader(int number, int value)
{
    return {7, 24 + number, vren::controller::code(vren::controller::Target::FxMacro), 0, 0, number, value};
}
} // namespace

TEST(ControllerRouter, ProfilesMatchByNameIgnoringCase)
{
    EXPECT_EQ(vren::app::matchFactoryProfile("Arturia Minilab3 MIDI 1"), vren::app::miniLab3Profile());
    EXPECT_EQ(vren::app::matchFactoryProfile("MINILAB3"), vren::app::miniLab3Profile());
    EXPECT_EQ(vren::app::matchFactoryProfile("Novation lcxl3 DAW"), vren::app::launchControlXl3Profile());
    // The comparison ignores case but not spacing, so "Arturia MiniLab 3" finds no profile while
    // "MINILAB3" does.
    EXPECT_EQ(vren::app::matchFactoryProfile("Arturia MiniLab 3"), nullptr) << "a space breaks the match";
    EXPECT_EQ(vren::app::matchFactoryProfile(""), nullptr);

    const auto* mini = vren::app::miniLab3Profile();
    EXPECT_EQ(mini->id, "arturia-minilab3");
    EXPECT_EQ(mini->bindings.size(), 28u);
    // The routing cases show this binding answering CC 86 on channel 1, and bindings[27] answering
    // CC 31.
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
        std::vector<std::size_t> forwarded; // indexes into messages
    };
    const auto* mini = vren::app::miniLab3Profile();
    const auto* xl = vren::app::launchControlXl3Profile();
    // Pad notes map from note 36 upward, so note 36 gives binding and index 0 and note 41 gives
    // binding and index 5. A pad's note off, and its note on with velocity 0, produce no Action
    // and are not forwarded either.
    const std::vector<Case> cases{
        {"pad 5 selects track 5; its note off is swallowed",
         mini,
         {on(10, 41, 90), off(10, 41), on(10, 41, 0)},
         {{7, 5, 0, 2, 0, 5, 90}},
         {}},
        {"a key on channel 1 plays", mini, {on(1, 41, 100), off(1, 41)}, {}, {0, 1}},
        {"channel 10 outside the pads plays", mini, {on(10, 60, 100)}, {}, {0}},
        {"encoder value 0 still moves the macro", mini, {cc(1, 86, 0)}, {encoder(0, 0)}, {}},
        {"fader 4", mini, {cc(1, 31, 64)}, {{7, 27, 2, 0, 0, 3, 64}}, {}},
        {"unbound modulation wheel passes", mini, {cc(1, 1, 90)}, {}, {0}},
        {"pitch bend passes", mini, {stamped(juce::MidiMessage::pitchWheel(1, 9000))}, {}, {0}},
        {"bound and unbound interleaved: only the unbound pass, in order; discrete actions first",
         mini,
         {cc(1, 1, 10), cc(1, 86, 20), on(1, 60, 30), on(10, 36, 40), cc(1, 1, 50)},
         {{7, 0, 0, 2, 0, 0, 40}, encoder(0, 20)},
         {0, 2, 4}},
        {"anyValue buttons fire on press and release",
         xl,
         {cc(1, 38, 127), cc(1, 38, 0)},
         {{7, 17, 4, 2, 0, 0, 127}, {7, 17, 4, 2, 0, 0, 0}},
         {}},
        {"row 2 encoder", xl, {cc(1, 22, 5)}, {{7, 9, 2, 0, 0, 1, 5}}, {}},
        {"wrong channel passes", xl, {cc(2, 38, 127)}, {}, {0}},
        {"no profile: everything passes", nullptr, {on(10, 41, 90), cc(1, 86, 3)}, {}, {0, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RoutedDevice device(c.profile);
        for (const auto& m : c.messages)
            device.send(m);
        // Calling flush() directly delivers the queued actions synchronously, so these cases need
        // no message pump.
        device.router->flush();
        EXPECT_EQ(device.delivered, c.actions);
        // The expected output is rebuilt from the case's own messages, so forwarded messages must
        // match in bytes and in order.
        std::vector<std::vector<juce::uint8>> expected;
        for (const auto i : c.forwarded)
            expected.push_back(bytesOf(c.messages[i]));
        EXPECT_EQ(device.forwarded(), expected);
    }

    // A pad on a continuous-less profile with value 0 and anyValue 0 is dropped, not passed.
    RoutedDevice pads(mini);
    // Velocity 0 is read the way a pad's note off is: it is swallowed, not passed through.
    pads.send(on(10, 36, 0));
    pads.router->flush();
    EXPECT_TRUE(pads.delivered.empty());
    EXPECT_TRUE(pads.forwarded().empty());
}

TEST(ControllerRouter, QueuesHoldTheirCapacityAndDiscreteActionsComeFirst)
{
    RoutedDevice device(vren::app::launchControlXl3Profile());
    for (int i = 0; i < 600; ++i)
        device.send(cc(1, 13, i % 128));
    for (int i = 0; i < 130; ++i)
        device.send(cc(1, 37, 127));
    device.router->flush();
    // Of the 130 button presses, 127 stay queued. Of the 600 moves, 511 stay queued, and one
    // catch-up carries the last value, 599 % 128 = 87.
    ASSERT_EQ(device.delivered.size(), 127u + 511u + 1u)
        << "130 buttons keep 127, 600 encoder moves keep 511 and their final value";
    for (std::size_t i = 0; i < 127; ++i)
        EXPECT_EQ(device.delivered[i], (Action{7, 16, 3, 2, 0, 0, 127})) << "discrete first";
    for (std::size_t i = 0; i < 511; ++i)
        EXPECT_EQ(device.delivered[127 + i], (Action{7, 0, 1, 0, 0, 0, static_cast<int>(i % 128)}))
            << "continuous in arrival order";
    EXPECT_EQ(device.delivered.back(), (Action{7, 0, 1, 0, 0, 0, 599 % 128}));

    device.router->flush();
    // The catch-up is cleared once it has been delivered, and overflowed discrete presses are lost
    // rather than kept for later.
    EXPECT_EQ(device.delivered.size(), 127u + 511u + 1u) << "the dropped buttons do not come back";
}

TEST(ControllerRouter, AContinuousControlEndsAtItsLatestValueWhenTheQueueOverflows)
{
    struct Case
    {
        const char* what;
        std::vector<juce::MidiMessage> messages;
        std::vector<Action> expected;
    };
    // Only the first keep moves go into the expected list, which mirrors what the continuous queue
    // can hold. CC 86 is encoder 0 and any other CC given here is encoder 1.
    const auto sweep = [](int number, int count, std::vector<juce::MidiMessage>& messages,
                          std::vector<Action>* queued, int keep)
    {
        for (int i = 0; i < count; ++i)
        {
            messages.push_back(cc(1, number, i % 128));
            if (queued != nullptr && i < keep)
                queued->push_back(encoder(number == 86 ? 0 : 1, i % 128));
        }
    };
    std::vector<Case> cases;
    {
        Case c{"one encoder moved 600 times: 511 queued moves, then the final value once", {}, {}};
        sweep(86, 600, c.messages, &c.expected, 511);
        c.expected.push_back(encoder(0, 599 % 128));
        cases.push_back(std::move(c));
    }
    {
        // The fader takes one slot, so only 510 encoder-0 moves fit. All three encoder-1 moves
        // overflow, and then each encoder gets one catch-up: 549 % 128 = 37 for encoder 0, and 30
        // for encoder 1.
        Case c{"two encoders overflow: each ends at its own last value, a fader that fit gets no repeat",
               {cc(1, 14, 5)},
               {fader(0, 5)}};
        sweep(86, 550, c.messages, &c.expected, 510);
        c.messages.push_back(cc(1, 87, 10));
        c.messages.push_back(cc(1, 87, 20));
        c.messages.push_back(cc(1, 87, 30));
        c.expected.push_back(encoder(0, 549 % 128));
        c.expected.push_back(encoder(1, 30));
        cases.push_back(std::move(c));
    }
    {
        Case c{"no overflow: no extra value", {}, {}};
        sweep(86, 300, c.messages, &c.expected, 300);
        cases.push_back(std::move(c));
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RoutedDevice device(vren::app::miniLab3Profile());
        for (const auto& m : c.messages)
            device.send(m);
        // handleIncomingMidiMessage only queues the message and posts a flush, so nothing arrives
        // until the message loop runs.
        EXPECT_TRUE(device.delivered.empty()) << "the message thread has not run yet";
        olvar::testing::pumpMessages();
        EXPECT_EQ(device.delivered, c.expected);

        device.router->flush();
        olvar::testing::pumpMessages();
        // After the posted flush, both the queue and the pending catch-ups are empty, so a second
        // flush adds nothing.
        EXPECT_EQ(device.delivered.size(), c.expected.size()) << "nothing is delivered twice";
        EXPECT_TRUE(device.forwarded().empty());
    }
}

TEST(ControllerRouter, AQueuedMoveOvertakenByTheLatestValueIsSkipped)
{
    // Encoder 1's moves arrive while the catch-up of encoder 0 is being delivered: after the queue was
    // drained, before encoder 1's own catch-up. That catch-up delivers their latest value, so the queued
    // copies that the next flush finds are stale and must not move the control back.
    RoutedDevice device(vren::app::miniLab3Profile());
    auto& router = *device.router;
    // Enqueuing 512 moves directly overflows by one, so a flush delivers 511 queued moves followed
    // by a catch-up carrying 511 % 128 = 127.
    for (int i = 0; i < 512; ++i)
        router.enqueue(encoder(0, i % 128), false);
    bool interleaved = false;
    router.onAction = [&](const Action& a)
    {
        device.delivered.push_back(a);
        // The size check picks out the catch-up. Queued moves 127, 255 and 383 also carry the
        // value 127, but at those points the sizes are 128, 256 and 384, not 512.
        if (!interleaved && a == encoder(0, 511 % 128) && device.delivered.size() == 512)
        {
            interleaved = true;
            router.enqueue(encoder(1, 41), false);
            router.enqueue(encoder(1, 42), false);
        }
    };

    router.flush();
    ASSERT_TRUE(interleaved) << "the catch-up of encoder 0 was delivered";
    ASSERT_EQ(device.delivered.size(), 513u);
    EXPECT_EQ(device.delivered.back(), encoder(1, 42)) << "encoder 1's latest value, in the same flush";

    // The queued 41 and 42 are older than the 42 already delivered, so this flush skips both of
    // them.
    router.flush();
    EXPECT_EQ(device.delivered.size(), 513u) << "the queued 41 and 42 are stale";

    router.enqueue(encoder(1, 50), false);
    router.flush();
    ASSERT_EQ(device.delivered.size(), 514u);
    EXPECT_EQ(device.delivered.back(), encoder(1, 50)) << "a newer move still arrives";
}

TEST(ControllerRouter, DeliveryRunsOnceOnTheMessageThreadAndNotAfterTheRouterIsGone)
{
    RoutedDevice device(vren::app::miniLab3Profile());
    for (int i = 0; i < 200; ++i)
        device.send(cc(1, 87, i % 128));
    EXPECT_TRUE(device.delivered.empty()) << "nothing is delivered on the MIDI thread";
    olvar::testing::pumpMessages();
    // The 200 moves fit in the queue, so they arrive in order with no catch-up. CC 87 is encoder
    // 1, so move i carries i % 128.
    ASSERT_EQ(device.delivered.size(), 200u) << "one posted flush delivers the whole burst";
    for (std::size_t i = 0; i < 200; ++i)
        EXPECT_EQ(device.delivered[i], encoder(1, static_cast<int>(i % 128)));

    int calls = 0;
    auto router = std::make_shared<ControllerRouter>(1, vren::app::miniLab3Profile());
    router->onAction = [&](const Action&) { ++calls; };
    router->handleIncomingMidiMessage(nullptr, on(10, 36, 100));
    // Releasing the last shared_ptr before pumping shows that the flush posted for the pad press
    // is never carried out.
    router.reset();
    olvar::testing::pumpMessages();
    EXPECT_EQ(calls, 0);
}

TEST(ControllerRouter, WithoutAHandlerActionsAreDiscardedAndNoCatchUpFollowsLater)
{
    std::vector<Action> delivered;
    auto silent = std::make_shared<ControllerRouter>(2, vren::app::miniLab3Profile());
    silent->handleIncomingMidiMessage(nullptr, on(10, 36, 100));
    // 600 moves overflow the continuous queue, so a catch-up becomes due on top of the queued pad
    // press.
    for (int i = 0; i < 600; ++i)
        silent->handleIncomingMidiMessage(nullptr, cc(1, 86, i % 128)); // overflows: a catch-up is due
    // With onAction empty, flush() still empties the queues and clears the pending catch-up, and
    // discards what it took.
    silent->flush();                                                    // no handler: discarded
    silent->onAction = [&](const Action& a) { delivered.push_back(a); };
    // This flush, and the flushes posted earlier that run in the pump below, find nothing left to
    // deliver.
    silent->flush();
    olvar::testing::pumpMessages();
    EXPECT_TRUE(delivered.empty());

    // A new move after the discard starts fresh: it is queued, flushed by the posted call, and
    // delivered exactly once as binding 16 with value 77.
    silent->handleIncomingMidiMessage(nullptr, cc(1, 86, 77));
    olvar::testing::pumpMessages();
    EXPECT_EQ(delivered, (std::vector<Action>{{2, 16, 1, 0, 0, 0, 77}})) << "the next move is delivered once";
}
