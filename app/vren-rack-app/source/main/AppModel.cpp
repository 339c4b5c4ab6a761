#include "AppModel.h"

#include "ProjectId.h"

AppModel::AppModel() : controller(project.project.rack, &host)
{
    project.project.projectId = vren::project::generateProjectId();
    engine.start();
}
