#include "AppModel.h"

#include "ProjectId.h"

AppModel::AppModel() : controller_(project_.project.rack, &host_)
{
    project_.project.projectId = vren::project::generateProjectId();
    // New plugins are created for the device they will play on, so a load is prepared only once.
    engine_.setPlayConfigurationListener([this](double rate, int block)
                                         { host_.setPlayConfiguration(rate, block); });
    engine_.start();
}
