// Which device stands behind each of COM1-COM4 on the Linux host: the one
// the command line names (--com1 ... --com4), else VANTOR_COM1 ...
// VANTOR_COM4, else /dev/ttyS0 ... /dev/ttyS3. The program's front resolves
// them and hands them over, with the bridge's keywords, before the bridge
// first reaches for the hardware.
#ifndef VANTOR_PLATFORM_HOST_PORT_DEVICES_H
#define VANTOR_PLATFORM_HOST_PORT_DEVICES_H

#include <optional>
#include <string>
#include <vector>

namespace vantor::host {

struct PortDevices {
  std::string path[4];  // COM1 .. COM4
};

// The devices, with `given[n]` (from the command line) in place of
// VANTOR_COMn where it is set. An empty name, given or in the environment,
// is refused with *why ("VANTOR_COM1 is empty"), not taken for the default.
bool ResolvePortDevices(const std::optional<std::string> given[4], PortDevices* devices, std::string* why);

// What to change when COM `com` can't be used, for the end of a message:
// "set VANTOR_COM1 in /etc/default/vantor or give --com1; 'vantor --list'
// shows the serial devices".
std::string PortSettingHint(int com);

// Whether COM `com` names what an earlier port names (through links,
// /dev/serial/by-id names, or the same regular file): that port, or 0.
// *is_device says whether it is a device rather than a file.
int EarlierPortOfSameFile(const PortDevices& devices, int com, bool* is_device);

// What the front gives the host before the bridge runs. Without it the
// devices come from the environment alone, the wire log names no keywords
// and the program ends with the bridge's status.
struct HostSetup {
  PortDevices devices;
  std::vector<std::string> keywords;  // the bridge's command line, for the wire log
  // The status the program ends with when the bridge ends with `status`;
  // `stopped` says whether a key, a stop signal or the end of standard
  // output came, `wire_log` names this run's wire log (empty for none).
  int (*exit_status)(int status, bool stopped, const std::string& wire_log) = nullptr;
};
void SetHostSetup(const HostSetup& setup);

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_PORT_DEVICES_H
