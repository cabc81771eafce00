#pragma once
// The update facility as the shell offers it: the updater built with this program's own
// settings, and the rows the page calls it by.

#include <memory>
#include <string>
#include <vector>

#include "shell/facility.hpp"
#include "updater/updater.hpp"

namespace orven::updater {

// The settings this program is built with: the deployment's endpoint, the compiled-in key,
// the configuration's install mode, the platform's installer start and the exit with 0
// through the shell's main loop.
UpdaterConfig program_updater_config(std::vector<std::string> program_args);

// The facility rows over one updater: updater|check, download, install,
// download_and_install and resources|close. updater_facilities() serves the program's own.
std::vector<Facility> updater_facility_rows(std::shared_ptr<Updater> updater);

}  // namespace orven::updater
