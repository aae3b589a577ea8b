// vantor: the bridge on the Linux host's serial devices.
#include "bridge/bridge_main.h"

int main(int argc, char** argv) { BridgeMain(argc, argv); }
