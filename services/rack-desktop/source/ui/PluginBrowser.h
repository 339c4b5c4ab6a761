#pragma once

#include "BrowseTabs.h"
#include "Catalogue.h"
#include "EmptyState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vren::ui
{

/** True for the products that host other plugins inside themselves (instrument players, groove boxes):
    the name, lower-cased byte by byte, contains one of a few known hosts or is exactly one of a few
    more. Such cards only clutter the grid, so the browser hides them unless asked. */
bool isWrapperPlugin(const juce::String& name);

} // namespace vren::ui

/** The Browse screen's "Plugins" tab: a grid of the library's plugin cards, filtered by kind, vendor and
    the wrapper switch; a tap on a card asks for that plugin to be loaded. The cards are given once per
    `showLibrary`; the filters keep positions into them, so neither filtering nor painting copies a card,
    and only the rows on screen are painted. Message thread only. */
class PluginBrowser : public juce::Component, public juce::ListBoxModel
{
public:
    /** Shows an empty library until one is opened. */
    PluginBrowser();
    ~PluginBrowser() override;

    std::function<void()> onBack;
    /** "Open Library…": the owner asks for a folder and shows the library it holds. */
    std::function<void()> onOpenLibrary;
    std::function<void()> onShowPresets;
    std::function<void()> onLoadFile;
    std::function<void(const vren::library::PluginCard&, juce::ModifierKeys)> onLoadCard;

    /** Shows the library's cards (the catalogue is shared, never copied); the filters are reset. An index
        that could not be read leaves the view empty and says so in the status line. */
    void showLibrary(std::shared_ptr<const vren::library::Catalogue> library);
    /** A non-empty kind ("instrument" or "fx") locks the grid to it and hides the kind switches; an empty
        one unlocks them with "All" on. */
    void setKindFilter(const juce::String& kind);
    /** Back to every vendor and, unless the kind is locked, every kind. */
    void clearFilters();
    void setStatus(const juce::String& text);

    int getNumRows() override;
    void paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height,
                          bool rowIsSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void drawCard(juce::Graphics& g, juce::Rectangle<int> area, const vren::library::PluginCard& card,
                  bool selected);
    void paint(juce::Graphics& g) override;
    void resized() override;

    // What the browser shows, readable by its owner and its tests; changed only through the operations
    // above and the controls below.
    const juce::File& getLibraryRoot() const { return libraryRoot; }
    const std::vector<vren::library::PluginCard>& getCards() const { return cards(); }
    /** Positions in getCards() of the cards shown, in card order. */
    const std::vector<int>& getRows() const { return rows; }
    const juce::String& getKindFilter() const { return kindFilter; }
    const juce::String& getVendorFilter() const { return vendorFilter; }
    bool isKindLocked() const { return kindLocked; }
    bool isShowingWrappers() const { return showWrappers; }
    int getColumns() const { return columns; }
    int getRowHeight() const { return rowHeight; }

    BrowseTabs tabs;
    juce::TextButton backButton, openButton, loadFileButton;
    juce::TextButton allButton, instrumentButton, fxButton, wrappersButton;
    juce::Label countLabel, statusLabel;
    juce::ComboBox vendorPicker;
    juce::ListBox list;
    EmptyState emptyState;

private:
    void wireHeader_();
    void wireFilters_();
    void layoutHeader_(juce::Rectangle<int> header);
    void layoutSwitches_(juce::Rectangle<int> switches);
    void rebuildFilters();
    void applyFilters();
    void chooseKind_(const juce::String& kind);
    /** The card drawn at that position of the grid, or nullptr. */
    const vren::library::PluginCard* cardAt_(int listRow, int column) const;

    juce::File libraryRoot;
    const std::vector<vren::library::PluginCard>& cards() const;

    std::shared_ptr<const vren::library::Catalogue> library;
    std::vector<int> rows;
    int selectedCard = -1; // never set: a tap loads rather than selects
    juce::String kindFilter, vendorFilter;
    bool kindLocked = false;
    bool showWrappers = false;
    int columns = 4;
    int rowHeight = 200;
};
