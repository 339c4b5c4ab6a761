#pragma once

#include "Rack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

/** The knob grid wherever parameters are shown: the two macro pages of the perform screen (at most eight
    knobs each) and every parameter of the selected slot on the Edit screen. It reports the user's moves
    through onChange and never touches the model. Message thread only. */
class ParameterPage : public juce::Component
{
public:
    /** Parameter values by parameter id, as the rack's slots keep them. */
    using Values = std::map<std::string, float>;
    using Descriptors = std::vector<vren::core::ParameterDescriptor>;

    /** A rotary juce::Slider with its editable value box below, whose value and value text tell the slider
        at once instead of through a posted message: JUCE's message queue takes messages from the front of
        an array, so 2,000 posted updates per push would cost time quadratic in the page's size. */
    class Knob : public juce::Slider
    {
    public:
        Knob();
        void lookAndFeelChanged() override;
        /** The value with the decimals shown (2), written without a stream: it runs for every moved knob
            of a push. */
        juce::String getTextFromValue(double value) override;
    };

    /** One parameter: its knob with the value box below it, and its name above. */
    struct Control
    {
        explicit Control(std::string parameterId);

        std::string id;
        Knob slider;
        juce::Label label;
    };

    /** Eight columns whatever the count: a knob keeps its place when the page narrows. */
    static constexpr int columns = 8;
    static constexpr int maxRowHeight = 128;
    /** Rows never get shorter than this when there are many of them; the page scrolls instead. At 96 px a
        cell keeps its 18 px name, its 18 px value box and 10 px of insets and still leaves 50 px of height
        for the arc: a knob 34 px across after the look's margin, which reads and grabs like a knob. Much
        lower and the arc shrinks towards a dot (at 80 px it would be 18 px across), so a page of 2,000
        parameters is better scrolled than squeezed. */
    static constexpr int minRowHeight = 96;

    ParameterPage();
    ~ParameterPage() override;

    /** The user moved a knob (drag, typed value or wheel): the parameter id and its new value. */
    std::function<void(const std::string& paramId, float value)> onChange;

    /** Shows these parameters under the title (drawn only when non-empty), each at its value in values,
        else at its default. When the ids are those the page already shows, in the same order, the
        controls stay and only the title, names, ranges and values change (a knob being dragged keeps its
        value, the scroll position stays); any other list rebuilds the page and scrolls it to the top. */
    void setParameters(juce::String newTitle, const Descriptors& params, const Values& values);

    /** Moves every knob that has a value in values, without notification, except the one the user is
        dragging. */
    void setValues(const Values& values);

    const juce::String& getTitle() const noexcept { return title; }
    int getNumControls() const noexcept { return static_cast<int>(controls.size()); }
    Control& getControl(int index) { return *controls.at(static_cast<std::size_t>(index)); }
    /** The id of the knob under the user's finger, empty when none. */
    const std::string& getDraggingId() const noexcept { return draggingId; }
    /** The scrolling area the knobs live in; it scrolls only when the rows do not fit. */
    juce::Viewport& getViewport() noexcept { return viewport; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void rebuild_(const Descriptors& params, const Values& values);
    void update_(const Descriptors& params, const Values& values);
    void addControl_(const vren::core::ParameterDescriptor& descriptor, const juce::Font& labelFont);
    void indexById_();
    void assignValues_(const Descriptors& params, const Values& values);
    bool showsIds_(const Descriptors& params) const noexcept;
    void retire_();

    juce::String title;
    std::vector<std::unique_ptr<Control>> controls;
    std::string draggingId;

    std::vector<std::size_t> byId;                 // positions in controls, ordered by id
    std::vector<std::unique_ptr<Control>> retired; // replaced while one of them was reporting a move
    int reporting = 0;
    juce::Component grid;
    juce::Viewport viewport;
};
