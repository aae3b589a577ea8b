// The bridge's command line: its keywords, each in its capital or its
// lower-case form, read the one way the bridge reads them. Whoever needs to
// know what a command line selects, or why the bridge refuses it, asks here.
#ifndef VANTOR_BRIDGE_COMMAND_LINE_H
#define VANTOR_BRIDGE_COMMAND_LINE_H

#include "bridge/globals.h"

// Why a command line is refused.
enum CommandLineVerdict {
  CL_ACCEPTED = 0,
  CL_UNKNOWN = 1,    // an argument that is no keyword
  CL_REPEATED = 2,   // a keyword given a second time (in either form)
  CL_CONFLICT = 3,   // a second keyword of the same group
  CL_NO_PLAYER = 4,  // every argument accepted, but none names a player
};

// What the keywords select, as the configuration variables take it, with
// the defaults applied (LDPspeed 9600, LaserdiscType 1) whether the parse
// stopped early or not.
struct CommandLine {
  byte LDPType;
  byte OldPhilipsLDP;
  byte LaserdiscType;
  byte NTSCSADisc;
  byte DebugFlag;
  int32_t LDPspeed;
  byte verdict;     // a CommandLineVerdict
  int16_t refused;  // argv index of the refused argument; 0 when none
  int16_t earlier;  // argv index of the keyword it repeats or conflicts with
};

// A keyword's group: two keywords of one group conflict.
enum KeywordGroup { KW_LDP, KW_DISC, KW_DEBUG, KW_SPEED, KW_GROUPS };

// The keyword at `index` of the bridge's table, in capitals, and its group;
// 0 past the last. For the hosts' messages about a refused command line.
const char* KeywordAt(unsigned index, byte* group);

// Reads argv[1] .. argv[argc - 1] and stops at the first refused argument;
// the ones after it are not looked at.
void ParseCommandLine(int argc, const char* const* argv, CommandLine* line);

#endif  // VANTOR_BRIDGE_COMMAND_LINE_H
