#pragma once

#include "JuceAudioEngine.h"
#include "JucePluginHost.h"
#include "ProjectFile.h"
#include "RackController.h"

/** All long-lived state of a running rack: the open set, the plugin host, the controller that changes
    the rack and sends parameter values to the host, and the audio engine, which starts here. Exactly one
    exists, inside the application object; everything else reaches it by reference. Destroyed in reverse:
    the engine stops before the host releases its plugins. Message thread only. */
class AppModel
{
public:
    AppModel();

    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;
    AppModel(AppModel&&) = delete;
    AppModel& operator=(AppModel&&) = delete;

    vren::project::ProjectFile project;
    JucePluginHost host;
    vren::core::RackController controller;
    JuceAudioEngine engine;
};
