#pragma once

#include "ControllerProfile.h"
#include "MidiEventQueue.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vren::app
{

/** The factory profiles, built once and kept for the program's lifetime. */
const controller::ControllerProfile* miniLab3Profile();
const controller::ControllerProfile* launchControlXl3Profile();

/** The first profile whose match text the device name contains, ignoring case; null for none. */
const controller::ControllerProfile* matchFactoryProfile(const juce::String& deviceName);

/** Routes one keyboard-role MIDI device: bound controls become actions, queued without locks on the
    MIDI thread and delivered on the message thread; everything else goes on to the keyboard queue.
    Always owned by a shared pointer: the posted delivery holds only a weak reference.

    A continuous control (a knob or fader) also keeps its latest value apart from the queue, so when the
    message thread stalls and the queue fills, the control's final position still arrives: the next
    delivery ends with it, and queued moves it has overtaken are skipped. */
class ControllerRouter : public juce::MidiInputCallback, public std::enable_shared_from_this<ControllerRouter>
{
public:
    struct Action
    {
        std::int32_t routerId = -1;
        std::int32_t bindingIndex = -1;
        std::int32_t target = 0;
        std::int32_t controlKind = 2;
        std::int32_t valueMode = 0;
        std::int32_t index = 0;
        std::int32_t value = 0;

        friend bool operator==(const Action&, const Action&) = default;
    };

    ControllerRouter(int routerId, const controller::ControllerProfile* deviceProfile);

    /** MIDI input thread: lock- and allocation-free for bound messages but for one posted call per burst. */
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Producer side (one thread): a full queue drops the action; a continuous one's value is kept as its
        binding's latest all the same. */
    void enqueue(const Action& action, bool discrete);
    /** Posts one delivery to the message thread unless one is already pending. */
    void scheduleFlush();
    /** Message thread: hands every queued action to onAction, discrete ones first; without a handler
        they are discarded. */
    void flush();

    std::function<void(const Action&)> onAction;
    const controller::ControllerProfile* profile = nullptr;
    std::int32_t id = 0;
    std::atomic<host::MidiEventQueue*> forward{nullptr};

private:
    struct Entry
    {
        Action action;
        std::uint32_t sequence = 0; // the binding's count of moves when this one arrived
    };

    template <int Size>
    struct Queue
    {
        juce::AbstractFifo fifo{Size};
        std::array<Entry, static_cast<std::size_t>(Size)> slots{};

        bool push(const Entry& entry);
        template <class Deliver>
        void drain(Deliver&& deliver);
    };

    void pass(host::MidiEventQueue* target, const juce::MidiMessage& message);
    void deliverContinuous_(const Entry& entry);

    Queue<128> discreteQueue;
    Queue<512> continuousQueue;
    std::atomic<bool> flushPending{false};
    // Per binding: moves counted on the MIDI thread, the latest (count << 32 | value) for the message
    // thread, and the count it last delivered. Sized once, at construction.
    std::vector<std::uint32_t> moves;
    std::unique_ptr<std::atomic<std::uint64_t>[]> latest;
    std::vector<std::uint32_t> delivered;
};

} // namespace vren::app
