#include "ParameterPage.h"

#include "Theme.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace
{
constexpr juce::uint32 secondaryText = 0xff9298a2;
constexpr int headerHeightMax = 30;
constexpr int titleHeightMax = 28;
constexpr int labelHeightMax = 18;
constexpr int knobInset = 5;
constexpr int valueBoxWidth = 72;
constexpr int valueBoxHeight = 18;

const std::string& labelOf(const vren::core::ParameterDescriptor& d)
{
    return d.shortName.empty() ? d.displayName : d.shortName;
}

// Compares before setting: re-applying a list of 2,000 unchanged names must not build 2,000 strings.
void showText(juce::Label& label, const std::string& text)
{
    const auto shown = label.getText();
    if (std::string_view(shown.toRawUTF8(), shown.getNumBytesAsUTF8()) != text)
        label.setText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())),
                      juce::dontSendNotification);
}

// A range from a template document may be empty, reversed or not finite; the knob would then divide by
// zero, so such a parameter gets the normalised range instead.
void showRange(juce::Slider& slider, const vren::core::ParameterDescriptor& d)
{
    const bool usable = std::isfinite(d.min) && std::isfinite(d.max) && d.max > d.min;
    const double low = usable ? d.min : 0.0, high = usable ? d.max : 1.0;
    if (slider.getMinimum() == low && slider.getMaximum() == high)
        return;
    slider.setRange(low, high, 0.0);
    slider.setNumDecimalPlacesToDisplay(2); // setRange recomputes the decimals from the (absent) step
}

void showValue(juce::Slider& slider, float value)
{
    if (std::isfinite(value))
        slider.setValue(value, juce::dontSendNotification);
}

// A value that tells its listeners synchronously. The slider and its value box listen to their own values
// and, with JUCE's default source, each change posts a message that only confirms what they already show.
class ImmediateValueSource : public juce::Value::ValueSource
{
public:
    explicit ImmediateValueSource(juce::var initial) : value(std::move(initial)) {}

    juce::var getValue() const override { return value; }
    void setValue(const juce::var& newValue) override
    {
        if (newValue.equalsWithSameType(value))
            return;
        value = newValue;
        sendChangeMessage(true);
    }

private:
    juce::var value;
};

void makeImmediate(juce::Value& value)
{
    value.referTo(juce::Value(new ImmediateValueSource(value.getValue())));
}

// Moves `from` to the first entry whose key is not below id. Both walks go in id order, so the next match
// is usually a step or two ahead; a long gap (few values on a big page) takes one search instead.
ParameterPage::Values::const_iterator seek(const ParameterPage::Values& values,
                                           ParameterPage::Values::const_iterator from, const std::string& id)
{
    for (int step = 0; step < 8; ++step, ++from)
        if (from == values.end() || from->first >= id)
            return from;
    return values.lower_bound(id);
}
} // namespace

ParameterPage::Knob::Knob() : juce::Slider(RotaryHorizontalVerticalDrag, TextBoxBelow)
{
    makeImmediate(getValueObject());
    setTextBoxStyle(TextBoxBelow, false, valueBoxWidth, valueBoxHeight); // a new box: lookAndFeelChanged
}

void ParameterPage::Knob::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged(); // replaces the value box
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child))
            makeImmediate(box->getTextValue());
}

juce::String ParameterPage::Knob::getTextFromValue(double value)
{
    const int decimals = getNumDecimalPlacesToDisplay();
    char text[64];
    const auto written =
        decimals > 0 ? std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals)
                     : std::to_chars(text, text + sizeof(text), juce::roundToInt(value));
    if (written.ec != std::errc())
        return juce::Slider::getTextFromValue(value);
    juce::String shown(text, static_cast<std::size_t>(written.ptr - text));
    const auto suffix = getTextValueSuffix();
    return suffix.isEmpty() ? shown : shown + suffix;
}

ParameterPage::Control::Control(std::string parameterId) : id(std::move(parameterId)) {}

ParameterPage::ParameterPage()
{
    viewport.setViewedComponent(&grid, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);
}

ParameterPage::~ParameterPage() = default;

void ParameterPage::setParameters(juce::String newTitle, const Descriptors& params, const Values& values)
{
    const bool headerChanges = newTitle.isEmpty() != title.isEmpty();
    if (newTitle != title)
    {
        title = std::move(newTitle);
        repaint(0, 0, getWidth(), std::min(getHeight(), headerHeightMax));
    }
    // The main component re-applies the selected slot's list after every selection, mute or snapshot;
    // keeping the controls then keeps the scroll position, the knob under the user's finger, and a page
    // of thousands of parameters cheap.
    if (showsIds_(params))
    {
        update_(params, values);
        if (headerChanges)
            resized();
        return;
    }
    rebuild_(params, values);
}

void ParameterPage::setValues(const Values& values)
{
    if (values.empty())
        return;
    auto next = values.begin();
    for (const auto position : byId)
    {
        auto& control = *controls[position];
        next = seek(values, next, control.id);
        if (next == values.end())
            return;
        if (next->first == control.id && control.id != draggingId)
            showValue(control.slider, next->second);
    }
}

void ParameterPage::paint(juce::Graphics& g)
{
    if (title.isEmpty())
        return;
    g.setColour(juce::Colour(secondaryText));
    g.setFont(vren::ui::theme::medium(15.0f));
    g.drawText(title, juce::Rectangle<int>(6, 0, getWidth() - 12, std::min(getHeight(), titleHeightMax)),
               juce::Justification::centredLeft, true);
}

void ParameterPage::resized()
{
    const int header = title.isNotEmpty() ? std::min(getHeight(), headerHeightMax) : 0;
    viewport.setBounds(getLocalBounds().withTrimmedTop(header));
    const int count = getNumControls();
    if (count == 0)
    {
        grid.setSize(0, 0);
        return;
    }
    const int available = getHeight() - header;
    const int rows = std::max(1, (count + columns - 1) / columns);
    // The floor never exceeds the page itself: a single row keeps filling a short macro strip.
    const int rowHeight =
        std::max(std::min(maxRowHeight, available / rows), std::min(minRowHeight, available));
    const bool scrolls = rows * rowHeight > available;
    const int width = getWidth() - (scrolls ? viewport.getScrollBarThickness() : 0);
    const int columnWidth = width / columns;
    const int labelHeight = std::min(rowHeight, labelHeightMax);
    grid.setSize(width, rows * rowHeight);
    for (int i = 0; i < count; ++i)
    {
        auto& control = *controls[static_cast<std::size_t>(i)];
        const juce::Rectangle<int> cell((i % columns) * columnWidth, (i / columns) * rowHeight, columnWidth,
                                        rowHeight);
        control.label.setBounds(cell.withHeight(labelHeight));
        control.slider.setBounds(cell.withTrimmedTop(labelHeight).reduced(knobInset));
        // On a page that scrolls, the wheel is for scrolling: a knob must not turn under a passing wheel.
        control.slider.setScrollWheelEnabled(!scrolls);
    }
}

void ParameterPage::rebuild_(const Descriptors& params, const Values& values)
{
    // From the last child on, each removal is one step; deleting 2,000 children one by one would search
    // the child list each time.
    grid.removeAllChildren();
    if (reporting > 0)
        retire_();
    controls.clear();
    draggingId.clear();

    controls.reserve(params.size());
    const auto labelFont = vren::ui::theme::plain(12.5f);
    for (const auto& descriptor : params)
        addControl_(descriptor, labelFont);
    indexById_();
    assignValues_(params, values);
    viewport.setViewPosition(0, 0);
    resized();
    repaint();
}

void ParameterPage::update_(const Descriptors& params, const Values& values)
{
    for (std::size_t i = 0; i < params.size(); ++i)
    {
        showText(controls[i]->label, labelOf(params[i]));
        showRange(controls[i]->slider, params[i]);
    }
    assignValues_(params, values);
}

void ParameterPage::addControl_(const vren::core::ParameterDescriptor& descriptor,
                                const juce::Font& labelFont)
{
    auto& control = *controls.emplace_back(std::make_unique<Control>(descriptor.id));
    auto* const c = &control;

    auto& slider = control.slider;
    showRange(slider, descriptor);
    slider.onValueChange = [this, c]
    {
        // A knob replaced by another list keeps its drag until release; its moves no longer mean anything.
        if (!onChange || c->slider.getParentComponent() != &grid)
            return;
        ++reporting;
        onChange(c->id, static_cast<float>(c->slider.getValue()));
        --reporting;
    };
    slider.onDragStart = [this, c]
    {
        if (c->slider.getParentComponent() == &grid)
            draggingId = c->id;
    };
    slider.onDragEnd = [this, c]
    {
        if (draggingId == c->id)
            draggingId.clear();
    };

    auto& label = control.label;
    makeImmediate(label.getTextValue());
    label.setFont(labelFont);
    label.setJustificationType(juce::Justification::centred);
    label.setColour(juce::Label::textColourId, juce::Colour(secondaryText));
    showText(label, labelOf(descriptor));

    grid.addAndMakeVisible(label);
    grid.addAndMakeVisible(slider);
}

void ParameterPage::indexById_()
{
    byId.resize(controls.size());
    for (std::size_t i = 0; i < byId.size(); ++i)
        byId[i] = i;
    std::stable_sort(byId.begin(), byId.end(),
                     [this](std::size_t a, std::size_t b) { return controls[a]->id < controls[b]->id; });
}

// Walks the controls in id order beside the id-ordered values, so every value is found once, without a
// search per control.
void ParameterPage::assignValues_(const Descriptors& params, const Values& values)
{
    auto next = values.begin();
    for (const auto position : byId)
    {
        auto& control = *controls[position];
        next = seek(values, next, control.id);
        if (control.id == draggingId)
            continue;
        const bool usable = next != values.end() && next->first == control.id && std::isfinite(next->second);
        showValue(control.slider, usable ? next->second : params[position].defaultValue);
    }
}

bool ParameterPage::showsIds_(const Descriptors& params) const noexcept
{
    if (params.size() != controls.size())
        return false;
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i].id != controls[i]->id)
            return false;
    return true;
}

// A listener of onChange may replace the page's list while the knob that reported is still inside its
// own mouse handler; that knob is kept alive until the message loop turns again.
void ParameterPage::retire_()
{
    for (auto& control : controls)
        retired.push_back(std::move(control));
    juce::MessageManager::callAsync(
        [page = juce::Component::SafePointer<ParameterPage>(this)]
        {
            if (page != nullptr)
                page->retired.clear();
        });
}
