// The fuzz harnesses: each runs one input through a part of the system and
// returns what went wrong, or an empty text when every invariant held. A
// crash or a sanitizer report is a finding too. The libFuzzer targets
// (fuzz_target.cpp) and the regression replay (tests/fuzz) run the same
// functions, so an input that ever found a fault is replayed by every build.
#ifndef VANTOR_FUZZ_HARNESS_HARNESSES_H
#define VANTOR_FUZZ_HARNESS_HARNESSES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::fuzz {

// BridgeMain on the emulated PC: the player kind, the disc and the bit rate
// come from the input, then what the board and the player send (bytes,
// breaks, modem-line changes) at virtual times; a key at the end.
std::string RunBridge(const uint8_t* data, size_t size);

// An emulated player of a kind and rate from the input, with faults from
// the input, fed bytes, breaks and DTR/RTS changes from the PC side.
std::string RunPlayer(const uint8_t* data, size_t size);

// The scenario parser on the input as scenario text; a scenario it takes is
// then run as a short session of the bridge.
std::string RunScenario(const uint8_t* data, size_t size);

// vantor-sim's command line: the input split at NUL and newline bytes into
// arguments. Only command lines whose options are known to read and write
// no file named by the input, and not to pace to the wall clock, are run.
std::string RunSimCommandLine(const uint8_t* data, size_t size);

// The wire-log reader (record/) on the input as log text.
std::string RunWireLog(const uint8_t* data, size_t size);

// vantor-web's site: the input split at NUL bytes into the method, the
// path, the metrics file and the wire log.
std::string RunWebSite(const uint8_t* data, size_t size);

struct Harness {
  const char* name;  // the target's name without "fuzz_"
  std::string (*run)(const uint8_t* data, size_t size);
};
// Every harness, by name; nullptr for an unknown name.
const Harness* FindHarness(const std::string& name);

}  // namespace vantor::fuzz

#endif  // VANTOR_FUZZ_HARNESS_HARNESSES_H
