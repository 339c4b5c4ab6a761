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

    /** Message thread: the open set (project record, rack, snapshot state, extra keys). */
    vren::project::ProjectFile& project() noexcept { return project_; }
    /** Message thread: the live plugin instances. */
    JucePluginHost& host() noexcept { return host_; }
    /** Message thread: applies commands to the set's rack and sends parameter values to the host. */
    vren::core::RackController& controller() noexcept { return controller_; }
    /** Message thread: the audio device, the graph and the MIDI inputs. */
    JuceAudioEngine& engine() noexcept { return engine_; }

private:
    vren::project::ProjectFile project_;
    JucePluginHost host_;
    vren::core::RackController controller_;
    JuceAudioEngine engine_;
};
