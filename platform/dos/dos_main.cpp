// VANTOR.COM's entry: the bridge's whole run.
#include "bridge/bridge_main.h"
#include "platform/dos/dos_platform.h"

void DosProgramMain(int argc, char** argv) { BridgeMain(argc, argv); }
