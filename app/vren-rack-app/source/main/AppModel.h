#pragma once

#include "ProjectFile.h"
#include "RackController.h"

/** All long-lived state of a running rack: the open set and the controller that changes its rack.
    Exactly one exists, inside the application object; everything else reaches it by reference.
    Message thread only. */
class AppModel
{
public:
    AppModel();

    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;
    AppModel(AppModel&&) = delete;
    AppModel& operator=(AppModel&&) = delete;

    vren::project::ProjectFile project;
    vren::core::RackController controller;
};
