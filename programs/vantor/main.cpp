// vantor: the bridge on the Linux host's serial devices. The program's own
// options (--help, --version, --list, --check, the port options) are read
// here; the bridge's keywords go to the bridge unchanged.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bridge/bridge_main.h"
#include "platform/host/host_log.h"
#include "platform/host/port_devices.h"
#include "programs/vantor/exit_status.h"
#include "programs/vantor/help.h"
#include "programs/vantor/options.h"
#include "programs/vantor/port_check.h"
#include "programs/vantor/refusal.h"
#include "programs/vantor/serial_list.h"
#include "vantor_version.h"

namespace {

using namespace vantor::host;

// Standard input, output and error closed at start would let a serial
// device take one of their numbers, and the console would go to the player.
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) == -1) {
      _exit(1);
    }
  }
}

int Flushed(int status) { return fflush(stdout) == 0 ? status : 1; }

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  cli::Options options;
  std::string why;
  if (!cli::ParseOptions(argc, argv, &options, &why)) {
    HostMessage(Level::kError, "%s", why.c_str());
    return kExitUsage;
  }
  switch (options.action) {
    case cli::Action::kHelp:
      cli::PrintHelp(stdout);
      return Flushed(0);
    case cli::Action::kVersion:
      printf("vantor %s\n", vantor::kVantorVersion);
      return Flushed(0);
    case cli::Action::kList:
      fputs(cli::FormatSerialDevices(cli::ListSerialDevices(), cli::CurrentUser()).c_str(), stdout);
      return Flushed(0);
    default:
      break;
  }
  HostSetup setup;
  if (!ResolvePortDevices(options.device, &setup.devices, &why)) {
    HostMessage(Level::kError, "%s", why.c_str());
    return kExitUsage;
  }
  if (options.action == cli::Action::kCheck) {
    return Flushed(cli::CheckPorts(options.keywords, setup.devices, stdout));
  }
  setup.keywords = options.keywords;
  setup.exit_status = HostExitStatus;
  std::string refusal = cli::RefusalReason(options.keywords);
  if (!refusal.empty()) SetCommandLineRefusal(refusal);
  SetHostSetup(setup);
  // The bridge reads its keywords as it reads them on DOS: argv[1] on.
  std::vector<char*> bridge_argv = {argv[0]};
  for (std::string& keyword : setup.keywords) bridge_argv.push_back(keyword.data());
  bridge_argv.push_back(nullptr);
  BridgeMain(static_cast<int>(bridge_argv.size()) - 1, bridge_argv.data());
}
