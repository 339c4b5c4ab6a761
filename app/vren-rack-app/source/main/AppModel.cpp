#include "AppModel.h"

#include "ProjectId.h"

AppModel::AppModel() : controller(project.project.rack, nullptr)
{
    project.project.projectId = vren::project::generateProjectId();
}
