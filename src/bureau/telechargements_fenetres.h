// The downloads of the windows' pages (a file the page hands over with a download link, or one an outside
// page offers): saved like a station attachment, under the same name rules and into the same folders, never
// replacing a file; a failure told to the page.
#pragma once

#include "cadre/application.h"

namespace tarvenn::bureau {

// Takes over the destination of every download of the application's web views. Main thread; once per
// application (the handler lives as long as its web context).
void installer_telechargements(cadre::Application& application);

}  // namespace tarvenn::bureau
