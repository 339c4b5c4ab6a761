/*
 * Expands into the process entry point that creates and runs VrenRackApplication.
 */
#include "VrenRackApplication.h"

START_JUCE_APPLICATION(VrenRackApplication)
