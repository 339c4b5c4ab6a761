#pragma once

#include "PluginRegistry.h"
#include "PluginScan.h"
#include "PresetLibrary.h"
#include "VrenTemplate.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vren::refresh
{

/** The name this tool signs its presets with; only presets carrying it are ever removed by a refresh. */
inline constexpr const char* importerName = "vren-refresh";

/** The registry entry of one scanned plugin class; discoveredAt comes from the previous entry of the same
    id when there is one. */
registry::PluginRegistryEntry registryEntryFor(const std::string& bundle,
                                               const olvar::rack::scan::ScannedPlugin& plugin,
                                               const std::vector<registry::PluginRegistryEntry>& previous,
                                               const std::string& now);

/** The plugin's template: its performable parameters on pages of eight encoders (voice pages for an
    instrument, effect pages for an effect), parameter ids as the host gives them. */
tmpl::VrenTemplate templateFor(const std::string& bundle, const olvar::rack::scan::ScannedPlugin& plugin,
                               const std::string& now);

/** The preset of one captured sound of the plugin, loading its sidecar and presented with its template. */
preset::PresetFile presetFor(const std::string& bundle, const olvar::rack::scan::ScannedPlugin& plugin,
                             const olvar::rack::scan::ScannedSound& sound, const std::string& templateId,
                             const std::string& now);

/** What writing the scans into a library did. */
struct WrittenContent
{
    std::int32_t presets = 0;   // presets written
    std::int32_t templates = 0; // templates written
    std::int32_t removed = 0;   // presets of this tool whose source is gone
    std::int32_t failed = 0;    // documents that could not be written
    std::vector<registry::PluginRegistryEntry> registry;
};

/** Writes a template per hostable plugin class and a preset per captured sound, then removes the presets
    (and their sidecars) and templates this tool made earlier that the scans no longer produce. Presets
    and templates of anyone else are never touched. The documents of bundles not scanned this run are
    written only where they are missing. Nothing is flushed to disk here: the caller flushes once. */
WrittenContent writeContent(const library::LibraryPaths& paths,
                            const std::vector<olvar::rack::scan::BundleScan>& scans,
                            const std::set<std::string>& scannedNow,
                            const std::vector<registry::PluginRegistryEntry>& previousRegistry,
                            const std::string& now);

} // namespace vren::refresh
