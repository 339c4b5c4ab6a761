#pragma once

// What the tests of the two browsers share: small libraries written to disk (presets, plugins, artwork),
// indexes broken in every way a disk can break them, and the catalogue the session would read.

#include "AssetImporter.h"
#include "BrowserIndex.h"
#include "CardPaint.h"
#include "PluginBrowser.h"
#include "PluginIndex.h"
#include "PresetBrowserView.h"
#include "TestFiles.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace olvar::testing;
using vren::library::BrowserCard;
using vren::library::PluginCard;

namespace browser_test
{
/** The library at root, read as the session reads it for the browsers. */
inline std::shared_ptr<const vren::library::Catalogue> catalogueAt(const juce::File& root)
{
    return std::make_shared<const vren::library::Catalogue>(
        vren::library::readCatalogue(root.getFullPathName().toStdString()));
}

// ---- a small library on disk ----------------------------------------------------------------------------

struct Product
{
    const char* vendor;
    const char* name;
    const char* kind;
    const char* category;
    juce::uint32 art; // 0: no artwork reference; 1: a reference to a file that does not exist
};

// Six products with presets (one without its artwork file), a registry-only instrument and effect, and
// three hosts that the grid hides unless asked.
const std::vector<Product> productsWithPresets{
    {"Lumen Audio", "Glass Pad", "instrument", "Pad", 0xff35587a},
    {"Lumen Audio", "Ember Lead", "instrument", "Lead", 0xff7a3550},
    {"North Forge", "Iron Bass", "instrument", "Bass", 0xff2f6e58},
    {"North Forge", "Wide Verb", "fx", "Reverb", 0xff7a6533},
    {"Quartz Labs", "Tape Echo", "fx", "Delay", 1},
    {"Quartz Labs", "Bright Keys", "instrument", "Keys", 0xff55397a},
};
const std::vector<Product> otherPlugins{
    {"Quartz Labs", "MPC Strings", "instrument", "", 0},
    {"Station Works", "Komplete Kontrol", "instrument", "", 0},
    {"Station Works", "Analog Lab V", "instrument", "", 0xff3a3f47},
    {"Station Works", "MPC", "instrument", "", 0},
    {"Quartz Labs", "Scope Meter", "fx", "", 0},
};

const std::vector<const char*> titles{"Dawn",     "Night Drive", "Glass Cathedral",
                                      "Low Tide", "Copper Wire", "Slow Bloom"};
const std::vector<const char*> instrumentCharacter{
    "Warm \xc2\xb7 Airy", "Dark \xc2\xb7 Gritty", "Bright", "Dark/Bright", "", "Airy \xc2\xb7 Warm"};
const std::vector<const char*> fxCharacter{
    "Spacious", "Lo-fi \xc2\xb7 Dark", "", "Spacious \xc2\xb7 Smooth", "Wide", ""};

inline std::string slugOf(const Product& p)
{
    return vren::asset::assetSlug(p.vendor, p.name);
}

inline std::string artRefOf(const Product& p)
{
    if (p.art == 0)
        return {};
    return "assets/plugins/" + slugOf(p) + ".png";
}

inline void writeArtwork(const juce::File& file, juce::Colour colour)
{
    juce::Image art(juce::Image::RGB, 256, 256, true);
    {
        juce::Graphics g(art);
        g.fillAll(colour);
        g.setColour(colour.brighter(0.5f));
        for (int ring = 0; ring < 4; ++ring)
            g.drawEllipse(juce::Rectangle<float>(80.0f, 80.0f)
                              .withCentre({128.0f, 128.0f})
                              .expanded(static_cast<float>(ring) * 18.0f),
                          3.0f);
        g.setColour(colour.brighter(1.2f));
        g.fillEllipse(juce::Rectangle<float>(44.0f, 44.0f).withCentre({128.0f, 128.0f}));
    }
    (void)file.getParentDirectory().createDirectory();
    (void)file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(art, out);
}

inline BrowserCard presetCard(const Product& p, std::size_t i)
{
    const bool fx = std::string(p.kind) == "fx";
    BrowserCard c;
    c.presetId = slugOf(p) + "-" + std::to_string(i);
    c.title = std::string(titles[i]);
    c.subtitle = std::string(p.vendor) + " \xc2\xb7 " + p.name;
    c.imageRef = artRefOf(p);
    c.category = p.category;
    c.character = (fx ? fxCharacter : instrumentCharacter)[i];
    c.vendor = p.vendor;
    c.product = p.name;
    c.favorite = i % 4 == 0;
    c.kind = p.kind;
    c.bank = "Factory";
    c.pack = i % 2 == 0 ? "Essentials" : "";
    c.author = i % 3 == 0 ? "A. Lind" : "";
    c.loadMechanism = "vren_state";
    c.loadRef = "plugin-states/" + c.presetId + ".vststate";
    c.macros = {{3, "Cutoff"}, {7, "Space"}};
    return c;
}

inline PluginCard pluginCard(const Product& p, int presets)
{
    PluginCard c;
    c.pluginId = slugOf(p);
    c.vendor = p.vendor;
    c.product = p.name;
    c.type = p.kind;
    c.imageRef = artRefOf(p);
    c.presetCount = presets;
    c.source = presets > 0 ? "nks" : "vst3_scan";
    return c;
}

/** 36 presets of six products plus one card with no title, product or artwork; eleven plugin cards. */
struct SmallLibrary
{
    TempFolder temp;
    juce::File root{juce::String(temp.path.string())};
    vren::library::LibraryPaths paths = vren::library::LibraryPaths::under(temp.path);
    std::vector<BrowserCard> presets;
    std::vector<PluginCard> plugins;

    SmallLibrary()
    {
        vren::library::initLibrary(paths.root);
        for (const auto& p : productsWithPresets)
        {
            for (std::size_t i = 0; i < titles.size(); ++i)
                presets.push_back(presetCard(p, i));
            plugins.push_back(pluginCard(p, static_cast<int>(titles.size())));
        }
        BrowserCard bare;
        bare.presetId = "bare";
        bare.category = "Utility";
        bare.kind = "fx";
        presets.push_back(bare);
        for (const auto& p : otherPlugins)
            plugins.push_back(pluginCard(p, 0));
        for (const auto* list : {&productsWithPresets, &otherPlugins})
            for (const auto& p : *list)
                if (p.art > 1)
                    writeArtwork(root.getChildFile(juce::String(artRefOf(p))), juce::Colour(p.art));
        EXPECT_TRUE(vren::library::writeIndex(presets, paths));
        EXPECT_TRUE(vren::library::writePluginIndex(plugins, paths));
    }

    std::filesystem::path indexFile(const char* name) const { return paths.index / name; }
};

// ---- pixels and events ------------------------------------------------------------------------------

inline juce::uint32 rgbOf(juce::Colour c)
{
    return c.getARGB() & 0xffffffu;
}

/** A press and release at the point with the modifier keys held, as the pointer would deliver them. */
inline void click(juce::Component& component, juce::Point<float> at, juce::ModifierKeys held = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto pressed = held.withFlags(juce::ModifierKeys::leftButtonModifier);
    const juce::MouseEvent down(source, at, pressed, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                                now, at, now, 1, false);
    component.mouseDown(down);
    const juce::MouseEvent up(source, at, held, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, at,
                              now, 1, false);
    component.mouseUp(up);
}

inline void click(juce::Component& component)
{
    click(component, component.getLocalBounds().getCentre().toFloat());
}

inline std::vector<std::string> itemsOf(const juce::ComboBox& box)
{
    std::vector<std::string> items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.push_back(box.getItemText(i).toStdString());
    return items;
}

/** Chooses the item with that text, as a pick from the drop-down's menu would. */
inline void choose(juce::ComboBox& box, const std::string& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i).toStdString() == text)
        {
            box.setSelectedId(box.getItemId(i), juce::sendNotificationSync);
            return;
        }
    ADD_FAILURE() << "no item " << text;
}

/** The component that paints the list's row and takes its clicks, as the pointer would find it. */
inline juce::Component* rowComponent(juce::ListBox& list, int row)
{
    auto* found = list.getComponentAt(list.getRowPosition(row, true).getCentre());
    return found != nullptr && found->getHeight() == list.getRowHeight() ? found : nullptr;
}

/** The row's bounds in the browser's own coordinates. */
inline juce::Rectangle<int> rowBounds(const juce::ListBox& list, int row)
{
    return list.getRowPosition(row, true).translated(list.getX(), list.getY());
}

// Texts that no index could be read from: broken syntax, a well-formed file of the wrong shape, an element
// of the wrong type, and a folder where the file should be.
struct BrokenIndex
{
    const char* what;
    const char* text; // nullptr: a folder in its place
};

inline void breakIndex(const std::filesystem::path& file, const BrokenIndex& how)
{
    std::filesystem::remove_all(file);
    if (how.text == nullptr)
        std::filesystem::create_directories(file / "inside");
    else
        writeText(file, how.text);
}

} // namespace browser_test

using namespace browser_test;
