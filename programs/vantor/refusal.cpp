#include "programs/vantor/refusal.h"

#include <ctype.h>

#include <algorithm>

#include "tty/printable_name.h"

namespace vantor::host::cli {

namespace {

// What each group holds, and what one of it is called in a message.
const char* const kGroupList[KW_GROUPS] = {
    "players: PHILIPS, PHILIPS_OLD, PIONEER, SONY",
    "discs: SC, NTSC_1983, NTSC_1991",
    "DEBUG",
    "bit rates: LDP_BR_600 ... LDP_BR_115200",
};
const char* const kGroupOne[KW_GROUPS] = {"one player", "one disc", "one DEBUG", "one bit rate"};

std::string Upper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Edits (insert, delete, replace, swap of two neighbours) from a to b.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The keyword an unknown argument most resembles, or null: the same letters
// in another case, a bare bit rate ("9600"), or at most two edits from it
// and fewer than half its length.
const char* NearMiss(const std::string& arg, byte* group) {
  std::string upper = Upper(arg);
  const char* best = nullptr;
  size_t best_distance = 3;
  byte g;
  for (unsigned k = 0; const char* keyword = KeywordAt(k, &g); ++k) {
    std::string name = keyword;
    size_t distance = upper == name || "LDP_BR_" + upper == name ? 0 : Distance(upper, name);
    if (distance < best_distance && distance * 2 < name.size()) {
      best = keyword;
      best_distance = distance;
      *group = g;
    }
  }
  return best;
}

// An argument as it came, its control bytes escaped: a line feed or an
// escape sequence in it must not forge a line or drive the terminal.
std::string Quoted(const std::string& text) { return "'" + tty::PrintableName(text) + "'"; }

}  // namespace

CommandLine ParseKeywords(const std::vector<std::string>& keywords) {
  std::vector<const char*> argv = {"vantor"};
  for (const std::string& k : keywords) argv.push_back(k.c_str());
  CommandLine line;
  ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line);
  return line;
}

std::string RefusalReason(const std::vector<std::string>& keywords) {
  CommandLine line = ParseKeywords(keywords);
  // argv[i] is keywords[i - 1].
  std::string refused = line.refused ? keywords[static_cast<size_t>(line.refused - 1)] : "";
  std::string earlier = line.earlier ? keywords[static_cast<size_t>(line.earlier - 1)] : "";
  switch (line.verdict) {
    case CL_UNKNOWN: {
      if (!refused.empty() && refused[0] == '-') {
        return "unknown option " + Quoted(refused) + "; 'vantor --help' lists the options";
      }
      byte group = KW_LDP;
      const char* near = NearMiss(refused, &group);
      if (!near) {
        return Quoted(refused) + " is not a keyword (" + kGroupList[KW_LDP] + "; " + kGroupList[KW_DISC] + "; " +
               kGroupList[KW_SPEED] + "; DEBUG)";
      }
      return Quoted(refused) + " is not a keyword (" + kGroupList[group] + "); did you mean " + near + "?";
    }
    case CL_REPEATED:
      return Quoted(refused) + " is given twice";
    case CL_CONFLICT: {
      byte group = KW_LDP;
      NearMiss(refused, &group);
      return Quoted(refused) + " conflicts with " + Quoted(earlier) + ": " + kGroupOne[group] + " only";
    }
    case CL_NO_PLAYER:
      return std::string(keywords.empty() ? "no keywords" : "no player among the keywords") + " (" +
             kGroupList[KW_LDP] + "; 'vantor --help' shows the rest)";
    default:
      return "";
  }
}

}  // namespace vantor::host::cli
