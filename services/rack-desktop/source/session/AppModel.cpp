#include "AppModel.h"

#include "AppPaths.h"
#include "PluginPathCache.h"
#include "PresetLibrary.h"
#include "ProjectIO.h"

AppModel::AppModel() : controller_(project_.project.rack, &host_)
{
    project_.project.projectId = vren::project::generateProjectId();
    // Plugins a set may load, besides the system's VST3 folders: what the library's scan registered, where
    // the user located plugins before, and the ones that come with the application.
    const auto library =
        vren::library::LibraryPaths::under(vren::app::libraryDir().getFullPathName().toStdString());
    host_.installedPlugins().addRegistry(library.registry / "plugins.json");
    host_.installedPlugins().addLocationCache(PluginPathCache(vren::app::supportDir()));
    // The plugins shipped with the application, beside it.
    const auto shipped =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile("vst3");
    host_.installedPlugins().addFolder(shipped.getFullPathName().toStdString());
    // Plugins are created for the device they play on: a load is prepared only once, and a rate change
    // makes them again for the new rate.
    engine_.followDeviceWith(host_, project_.project.rack);
    // The device the user chose last time, at the rate and buffer size chosen.
    engine_.rememberDeviceIn(vren::app::supportDir().getChildFile("audio-device.xml"));
    engine_.start();
}
