// The bridge's whole run: command line, start-up, main loop, shut-down.
// Ends through ExitProgram with status 0 or 1; never returns.
#ifndef VANTOR_BRIDGE_BRIDGE_MAIN_H
#define VANTOR_BRIDGE_BRIDGE_MAIN_H

[[noreturn]] void BridgeMain(int argc, char** argv);

#endif  // VANTOR_BRIDGE_BRIDGE_MAIN_H
