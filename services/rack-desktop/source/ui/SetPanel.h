#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The set overlay: four action cards (new, load, save, save as) and the list of saved sets, over a dimmed
    window. It reports the user's choice through its callbacks and never touches a set itself; a tap
    outside the cards and the list asks to close it. Starts hidden. Message thread only. */
class SetPanel : public juce::Component, public juce::ListBoxModel
{
public:
    struct SavedSet
    {
        juce::String name; // the folder's name without ".vrenrack"
        juce::File folder;
    };

    struct Option
    {
        juce::String title;
        juce::String subtitle;
        juce::String badge;
        int action = 0; // 0 new, 1 load, 2 save, 3 save as
        juce::Rectangle<int> bounds;
    };

    SetPanel();

    std::function<void()> onNewSet;
    std::function<void()> onLoadSet;
    std::function<void()> onSaveSet;
    std::function<void()> onSaveSetAs;
    std::function<void()> onClose;
    std::function<void(const juce::File& folder)> onOpenSet;

    /** The saved sets of a sets folder: every direct child (file or folder) named "*.vrenrack", by name
        ignoring case; none when the folder does not exist. */
    static std::vector<SavedSet> savedSetsIn(const juce::File& setsFolder);

    /** Shows the open set's name (empty: untitled) and the saved sets, listed by name ignoring case. */
    void setState(const juce::String& newSetName, std::vector<SavedSet> sets);
    /** The four action cards, laid out again. */
    void rebuildActions();
    void layout();

    const std::vector<Option>& getOptions() const noexcept { return options; }
    const std::vector<SavedSet>& getSavedSets() const noexcept { return savedSets; }
    int getHovered() const noexcept { return hovered; }
    juce::ListBox& getList() noexcept { return list; }
    juce::Rectangle<int> getHeaderBounds() const noexcept { return header; }
    juce::Rectangle<int> getLabelBounds() const noexcept { return label; }
    juce::Rectangle<int> getListArea() const noexcept { return listArea; }
    int getSeparatorY() const noexcept { return separatorY; }

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

private:
    void paintHeader_(juce::Graphics& g);
    void paintOption_(juce::Graphics& g, const Option& option, bool highlighted);
    void paintSavedSetsLabel_(juce::Graphics& g);
    void paintNoSavedSets_(juce::Graphics& g);
    int optionAt_(juce::Point<int> point) const;
    void fire_(int action);

    juce::String setName;
    std::vector<SavedSet> savedSets;
    std::vector<Option> options;
    int hovered = -1;
    juce::Rectangle<int> header;
    juce::Rectangle<int> label;
    juce::Rectangle<int> listArea;
    int separatorY = 0;
    juce::ListBox list;
};
