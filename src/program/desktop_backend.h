#pragma once
// The desktop backend this build of the program runs on (one source file per
// system: desktop_backend_linux.cpp), handed to start-up by main.
#include <memory>

#include "app/startup.h"

namespace kavelo {

std::unique_ptr<DesktopBackend> make_desktop_backend();

}  // namespace kavelo
