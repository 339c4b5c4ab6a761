#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

// Small helpers the views share.
namespace vren::ui
{
/** Calls the view callback when the owner set one. */
inline void call(const std::function<void()>& callback)
{
    if (callback)
        callback();
}

/** Model text (UTF-8) as a JUCE string. */
inline juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}
} // namespace vren::ui
