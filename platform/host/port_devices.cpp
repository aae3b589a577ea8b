/*
 * Settles a path for each port as plain text, without checking that it exists, then compares ports
 * by what stat finds behind those paths. The comparison reads the resolved paths, so resolution
 * has to come first.
 */
#include "platform/host/port_devices.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "tty/device_identity.h"

namespace vantor::host {

// On a refusal the ports before the refused one are already filled in, so *devices is complete
// only when this returns true.
bool ResolvePortDevices(const std::optional<std::string> given[4], PortDevices* devices, std::string* why) {
  for (int com = 1; com <= 4; ++com) {
    std::string digit(1, static_cast<char>('0' + com));
    std::string& path = devices->path[com - 1];
    // A null `given` leaves every port to the environment.
    if (given && given[com - 1]) {
      if (given[com - 1]->empty()) {
        *why = "--com" + digit + " is empty; give a device, for example --com" + digit + " /dev/ttyUSB0";
        return false;
      }
      path = *given[com - 1];
      continue;
    }
    std::string variable = "VANTOR_COM" + digit;
    const char* value = getenv(variable.c_str());
    if (value && !*value) {
      *why = variable + " is empty; set it to a device (for example " + variable +
             "=/dev/ttyUSB0) or remove it for the default /dev/ttyS" + std::to_string(com - 1);
      return false;
    }
    path = value ? value : "/dev/ttyS" + std::to_string(com - 1);
  }
  return true;
}

std::string PortSettingHint(int com) {
  std::string digit = std::to_string(com);
  return "set VANTOR_COM" + digit + " in /etc/default/vantor or give --com" + digit +
         "; 'vantor --list' shows the serial devices";
}

// *is_device is written only on a match; a path that stat can't reach gives 0 and leaves it
// untouched.
int EarlierPortOfSameFile(const PortDevices& devices, int com, bool* is_device) {
  struct stat st;
  if (stat(devices.path[com - 1].c_str(), &st) != 0) return 0;
  for (int earlier = 1; earlier < com; ++earlier) {
    struct stat other;
    if (stat(devices.path[earlier - 1].c_str(), &other) == 0 && tty::SameFile(st, other)) {
      *is_device = S_ISCHR(st.st_mode);
      return earlier;
    }
  }
  return 0;
}

}  // namespace vantor::host
