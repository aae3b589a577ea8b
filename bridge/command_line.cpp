// The bridge's keywords: one player type (required), at most one disc
// edition, at most one player speed and at most one DEBUG, in any order.
#include "bridge/command_line.h"

// Looks each argument up in one table, checks the entry found against earlier arguments of its
// group, then applies it to the caller's CommandLine. A refusal ends the loop but undoes nothing,
// so the settings of the keywords before it stay in the result beside the verdict. Defaults are
// filled in last, because until then a zero speed or disc type means that no keyword gave one.
#define DEFAULT_LDP_BAUD 9600

struct Keyword {
  const char* upper;
  const char* lower;
  byte group;
  // Needs 32 bits: 57600 and 115200 do not fit in an int16_t.
  int32_t value;  // player type, disc type or bit rate
  // Tells PHILIPS and PHILIPS_OLD apart, since both give LDPType 1.
  byte old_philips;
};

static const Keyword keywords[] = {
    {"PHILIPS", "philips", KW_LDP, 1, 0},
    {"PHILIPS_OLD", "philips_old", KW_LDP, 1, 1},
    {"PIONEER", "pioneer", KW_LDP, 2, 0},
    {"SONY", "sony", KW_LDP, 3, 0},
    {"SC", "sc", KW_DISC, 2, 0},
    {"NTSC_1983", "ntsc_1983", KW_DISC, 3, 0},
    {"NTSC_1991", "ntsc_1991", KW_DISC, 4, 0},
    {"DEBUG", "debug", KW_DEBUG, 1, 0},
    {"LDP_BR_600", "ldp_br_600", KW_SPEED, 600, 0},
    {"LDP_BR_1200", "ldp_br_1200", KW_SPEED, 1200, 0},
    {"LDP_BR_2400", "ldp_br_2400", KW_SPEED, 2400, 0},
    {"LDP_BR_4800", "ldp_br_4800", KW_SPEED, 4800, 0},
    {"LDP_BR_9600", "ldp_br_9600", KW_SPEED, 9600, 0},
    {"LDP_BR_19200", "ldp_br_19200", KW_SPEED, 19200, 0},
    {"LDP_BR_38400", "ldp_br_38400", KW_SPEED, 38400, 0},
    {"LDP_BR_57600", "ldp_br_57600", KW_SPEED, 57600, 0},
    {"LDP_BR_115200", "ldp_br_115200", KW_SPEED, 115200, 0},
};
#define KEYWORD_COUNT (sizeof keywords / sizeof keywords[0])

// The last comparison holds only if both strings end together: "SC" against "SCX" stops at 0 and
// 'X' and fails.
static byte TextEqual(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

// The table entry of an argument, or KEYWORD_COUNT when it is none.
static unsigned FindKeyword(const char* arg) {
  for (unsigned k = 0; k < KEYWORD_COUNT; k++) {
    // Mixed case such as "Sony" matches neither form, so it counts as unknown.
    if (TextEqual(arg, keywords[k].upper) || TextEqual(arg, keywords[k].lower)) return k;
  }
  return KEYWORD_COUNT;
}

// Sets the configuration of one accepted keyword. The older-Philips mark
// is the table's, whichever keyword carries it.
static void Apply(const Keyword* kw, CommandLine* line) {
  if (kw->old_philips) line->OldPhilipsLDP = 1;
  switch (kw->group) {
    case KW_LDP:
      line->LDPType = static_cast<byte>(kw->value);
      break;
    case KW_DISC:
      line->LaserdiscType = static_cast<byte>(kw->value);
      if (kw->value == 3) line->NTSCSADisc = 83;
      if (kw->value == 4) line->NTSCSADisc = 91;
      break;
    case KW_DEBUG:
      line->DebugFlag = 1;
      break;
    default:
      line->LDPspeed = kw->value;
      break;
  }
}

const char* KeywordAt(unsigned index, byte* group) {
  if (index >= KEYWORD_COUNT) return 0;
  *group = keywords[index].group;
  return keywords[index].upper;
}

void ParseCommandLine(int argc, const char* const* argv, CommandLine* line) {
  // Per group: the argument that set it and its table entry.
  int16_t given_at[KW_GROUPS] = {0, 0, 0, 0};
  unsigned given_kw[KW_GROUPS] = {0, 0, 0, 0};

  line->LDPType = 0;
  line->OldPhilipsLDP = 0;
  line->LaserdiscType = 0;
  line->NTSCSADisc = 0;
  line->DebugFlag = 0;
  line->LDPspeed = 0;
  line->verdict = CL_ACCEPTED;
  line->refused = 0;
  line->earlier = 0;

  // The upper bound keeps i within the int16_t fields that record argument positions.
  for (int i = 1; i < argc && i <= INT16_MAX; i++) {
    unsigned k = FindKeyword(argv[i]);
    if (k == KEYWORD_COUNT) {
      line->verdict = CL_UNKNOWN;
      line->refused = static_cast<int16_t>(i);
      break;
    }
    byte group = keywords[k].group;
    // Arguments start at index 1, so 0 can mean that the group is still free. For "SONY PIONEER"
    // the second argument finds 1 here and a different table entry, giving CL_CONFLICT with
    // refused 2 and earlier 1; "SONY sony" hits the same entry and gives CL_REPEATED.
    if (given_at[group] != 0) {
      line->verdict = given_kw[group] == k ? CL_REPEATED : CL_CONFLICT;
      line->refused = static_cast<int16_t>(i);
      line->earlier = given_at[group];
      break;
    }
    given_at[group] = static_cast<int16_t>(i);
    given_kw[group] = k;
    Apply(&keywords[k], line);
  }
  // An earlier refusal keeps its own verdict; an empty command line ends up here, with refused
  // still 0.
  if (line->verdict == CL_ACCEPTED && line->LDPType == 0) line->verdict = CL_NO_PLAYER;
  if (line->LDPspeed == 0) line->LDPspeed = DEFAULT_LDP_BAUD;
  if (line->LaserdiscType == 0) line->LaserdiscType = 1;
}
