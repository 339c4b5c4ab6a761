#pragma once

#include "BrowseTabs.h"
#include "Catalogue.h"
#include "EmptyState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** The Browse screen's "Presets" tab: the library's preset cards as tall rows with artwork, narrowed by
    four drop-downs built from the cards' own values and by a kind the rest of the application sets; a
    row's LOAD pill asks for that preset to be loaded. A library holds tens of thousands of presets, so
    the cards are given once per `showLibrary`, the filters keep positions into them (never copies), and
    only the rows on screen are painted, their artwork decoded once through JUCE's image cache.
    Message thread only; the folder chooser calls back on the message thread. */
class PresetBrowserView : public juce::Component, public juce::ListBoxModel
{
public:
    /** Shows nothing until a library is opened. */
    PresetBrowserView();
    ~PresetBrowserView() override;

    std::function<void()> onBack;
    /** "Open Library…": the owner asks for a folder and shows the library it holds. */
    std::function<void()> onOpenLibrary;
    std::function<void()> onShowPlugins;
    /** The card, its saved plugin state resolved against the library folder, and the click's keys. */
    std::function<void(const vren::library::BrowserCard&, const juce::File& stateFile, juce::ModifierKeys)>
        onLoad;

    /** Shows the library's cards (the catalogue is shared, never copied); the filters are reset. An index
        that could not be read leaves the view empty and says so in the status line. */
    void showLibrary(std::shared_ptr<const vren::library::Catalogue> library);
    /** "instrument", "fx" or empty for both; the drop-downs are rebuilt from the cards of that kind. */
    void setKindFilter(const juce::String& kind);
    /** The four drop-downs back to "All"; the kind stays. */
    void clearFilters();
    void setStatus(const juce::String& text);

    /** The non-empty pieces of a character text split on " · ", in order and untrimmed. */
    static std::vector<std::string> splitChars(const std::string& text);

    int getNumRows() override;
    void paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height,
                          bool rowIsSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // What the view shows, readable by its owner and its tests; changed only through the operations above
    // and the controls below.
    const juce::File& getLibraryRoot() const { return libraryRoot; }
    const std::vector<vren::library::BrowserCard>& getCards() const { return cards(); }
    /** Positions in getCards() of the rows shown, in card order. */
    const std::vector<int>& getRows() const { return rows; }
    int getSelectedCard() const { return selectedCard; }
    const juce::String& getKindFilter() const { return kindFilter; }

    BrowseTabs tabs;
    juce::TextButton backButton, openButton;
    juce::Label countLabel, statusLabel;
    juce::ComboBox categoryPicker, vendorPicker, productPicker, characterPicker;
    juce::ListBox list;
    EmptyState emptyState;

private:
    void wireHeader_();
    void wirePickers_();
    void rebuildFilters();
    void applyFilters();
    juce::String describe_(const vren::library::BrowserCard& card) const;

    juce::File libraryRoot;
    const std::vector<vren::library::BrowserCard>& cards() const;

    std::shared_ptr<const vren::library::Catalogue> library;
    std::vector<int> rows;
    int selectedCard = -1;
    int rowWidth = 0; // of the last painted row: where the LOAD pill is
    juce::String categoryFilter, vendorFilter, productFilter, characterFilter, kindFilter;
};
