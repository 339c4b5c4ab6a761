/*
 * Turns the rack's slots into a GraphConfig. Each track gets either a live input channel or a
 * chain of plugin instances, the voice first and then the effects, with a bitmask of bypassed
 * chain positions. Instances with more than two input or output channels are logged and left out.
 */
#include "GraphBuilder.h"

#include <algorithm>

namespace vren::host
{

// Both counts must be at most 2: a 2-in/2-out plugin passes, a 4-in/2-out one fails. The log shows
// tracks counted from 1.
bool fitsTheChain(const juce::AudioPluginInstance& instance, int track, const char* kind)
{
    if (instance.getTotalNumInputChannels() < 3 && instance.getTotalNumOutputChannels() < 3)
        return true;
    juce::Logger::writeToLog("Vren Rack: track " + juce::String(track + 1) + " excluded " + kind + " " +
                             instance.getName() + " from the graph \u2014 needs >2 channels");
    return false;
}

std::shared_ptr<GraphConfig> buildGraphConfig(const SlotInstances& host, const core::Rack& rack)
{
    auto config = std::make_shared<GraphConfig>();
    core::forEachSlot(rack,
                      [&](int i, const core::SlotSelection& slot, const core::Slot& stored)
                      {
                          auto& render = config->tracks[static_cast<std::size_t>(i)];
                          if (slot.kind == core::SlotKind::Voice)
                          {
                              // An audio-input voice adds no instance. Any negative channel base
                              // becomes -1, which the effect branch reads as no live input.
                              if (stored.targetType == core::TargetType::AudioInput)
                              {
                                  render.liveInput = std::max(-1, stored.inputChannelBase);
                                  return;
                              }
                              auto voice = host.slotInstance(i, slot);
                              if (voice != nullptr && fitsTheChain(*voice, i, "voice"))
                              {
                                  // Null when the voice is not an IsolatedPlugin.
                                  render.aheadVoice =
                                      dynamic_cast<olvar::rack::isolation::IsolatedPlugin*>(voice.get());
                                  render.chain.push_back(std::move(voice));
                                  render.hasVoice = true;
                              }
                              return;
                          }
                          // No voice (or a live input switched off, or one that could not play): the
                          // effects are not run either.
                          if (!render.hasVoice && render.liveInput < 0)
                              return;
                          // An effect's bit is its index in the chain: behind a voice the first
                          // effect is at 1, on a live-input track it is at 0. An excluded effect
                          // takes no position.
                          const auto position = render.chain.size();
                          const bool keepsFlag = position < TrackRender::maxBypassable;
                          // A bypassed effect beyond the positions the mask can hold is dropped
                          // altogether rather than run unbypassed. Active effects there still run.
                          if (stored.bypassed && !keepsFlag)
                              return;
                          auto effect = host.slotInstance(i, slot);
                          if (effect == nullptr || !fitsTheChain(*effect, i, "fx"))
                              return;
                          render.chain.push_back(std::move(effect));
                          // Position 3, for example, sets bit 0b1000.
                          if (stored.bypassed)
                              render.bypassed |= std::uint64_t{1} << position;
                      });
    return config;
}

} // namespace vren::host
