// The bridge's whole run: command line, start-up, main loop, shut-down.
// Ends through ExitProgram with status 0 or 1; never returns.
#ifndef VANTOR_BRIDGE_BRIDGE_MAIN_H
#define VANTOR_BRIDGE_BRIDGE_MAIN_H

// Not declared [[noreturn]]: on the emulated PC, ExitProgram unwinds through
// it, and for a noreturn function compiled without exceptions GCC on 32-bit
// ARM saves none of the registers it uses, so the unwinder would hand its
// callers wrong register values.
void BridgeMain(int argc, char** argv);

#endif  // VANTOR_BRIDGE_BRIDGE_MAIN_H
