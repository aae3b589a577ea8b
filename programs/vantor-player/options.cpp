/*
 * Turns the argument list into a PlayerOptions, or into a one-line reason for refusing it. Options
 * with a fixed set of words go through keyword tables that serve twice: Lookup reads the value and
 * Words lists the choices in the refusal. ParseOptions walks the arguments first, stopping at the
 * first bad one, and applies the rules between options only after the loop. So --help works
 * without a kind or a port, but not beside a malformed option.
 */
#include "programs/vantor-player/options.h"

#include <cstdlib>

#include "tty/printable_name.h"

namespace vantor::player_front {

namespace {

using player_video::SearchPace;
using player_video::VideoOut;

// value is an enum cast to int, a flag or an index into kEditions, depending on the table; the
// code that looks it up converts it back.
struct Keyword {
  const char* word;
  int value;
};

constexpr Keyword kKinds[] = {{"PHILIPS", static_cast<int>(sim::PlayerKind::kPhilips)},
                              {"PHILIPS_OLD", static_cast<int>(sim::PlayerKind::kPhilipsOld)},
                              {"PIONEER", static_cast<int>(sim::PlayerKind::kPioneer)},
                              {"SONY", static_cast<int>(sim::PlayerKind::kSony)}};
constexpr Keyword kVideo[] = {{"auto", static_cast<int>(VideoOut::kAuto)},
                              {"drm", static_cast<int>(VideoOut::kDrm)},
                              {"window", static_cast<int>(VideoOut::kWindow)},
                              {"none", static_cast<int>(VideoOut::kNone)}};
constexpr Keyword kAudio[] = {{"auto", 1}, {"none", 0}};
constexpr Keyword kSearchTime[] = {{"fast", static_cast<int>(SearchPace::kFast)},
                                   {"deck", static_cast<int>(SearchPace::kDeck)}};
// The disc editions, by the bridge's own keywords for them.
const sim::Disc kEditions[] = {{"Philips 1983 (PAL)", 25.0, 54000},
                               {"Software Corner 1991 (PAL)", 25.0, 54000},
                               {"Pioneer 1983 (NTSC)", 29.97, 54000},
                               {"Pioneer 1991 (NTSC)", 29.97, 54000}};
// The values are indexes into kEditions, so both tables must keep the same order: NTSC_1983 gives
// 2, the third entry there.
constexpr Keyword kEditionWords[] = {{"PAL", 0}, {"SC", 1}, {"NTSC_1983", 2}, {"NTSC_1991", 3}};
// A rate has to be one of these, not just lie between the ends: 14400 is refused.
constexpr uint32_t kRates[] = {600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Joins the words for a message, with a comma between them and "or" before the last: kSearchTime
// gives "fast or deck", kEditionWords "PAL, SC, NTSC_1983 or NTSC_1991".
template <size_t N>
std::string Words(const Keyword (&table)[N]) {
  std::string words;
  for (size_t i = 0; i < N; ++i) words += std::string(i ? (i + 1 == N ? " or " : ", ") : "") + table[i].word;
  return words;
}

// The match is exact and case-sensitive, so "sony" finds nothing in kKinds.
template <size_t N>
std::optional<int> Lookup(const Keyword (&table)[N], const std::string& word) {
  for (const Keyword& k : table) {
    if (word == k.word) return k.value;
  }
  return std::nullopt;
}

// Takes decimal digits alone, so a sign, a space or an empty text is refused. The limit of nine
// characters, leading zeros included, keeps strtoll from overflowing. *value is also written when
// the number is out of range; only the return value tells.
bool Number(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return *value >= low && *value <= high;
}

}  // namespace

// The reverse of the --kind lookup. The result points at a string literal, so the caller need not
// copy or free it.
const char* KindKeyword(sim::PlayerKind kind) {
  for (const Keyword& k : kKinds) {
    if (k.value == static_cast<int>(kind)) return k.word;
  }
  return "?";
}

std::optional<PlayerOptions> ParseOptions(const std::vector<std::string>& args, std::string* why) {
  PlayerOptions o;
  bool check = false, help = false, version = false;
  // Returns std::nullopt itself, which converts to the optional that ParseOptions returns, so a
  // refusal is a single return statement.
  auto fail = [why](const std::string& text) {
    *why = text;
    return std::nullopt;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inline_value = false;
    // Only the first '=' splits, so --disc=a=b gives the value "a=b". inline_value is kept apart
    // from value because --stills= has an empty value and must not take the next argument instead.
    if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
      value = name.substr(name.find('=') + 1);
      name = name.substr(0, name.find('='));
      inline_value = true;
    }
    std::string shown = "'" + tty::PrintableName(name) + "'";
    if (name == "--help" || name == "-h") {
      help = true;
      continue;
    }
    if (name == "--version") {
      version = true;
      continue;
    }
    // The file is optional here because --disc or --frame-map may name the disc. The next argument
    // is taken only if it is not empty and does not start with '-'; a file name with a leading
    // dash needs the '=' form.
    if (name == "--check-disc") {
      check = true;
      if (inline_value) {
        o.disc = value;
      } else if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        o.disc = args[++i];
      }
      continue;
    }
    // An option handled in the chain below must also be listed here, or it is refused as unknown
    // before the chain is reached.
    const char* const with_value[] = {"--kind", "--port", "--port-pty", "--disc", "--frame-map", "--first-frame",
                                      "--rate", "--edition", "--video", "--audio", "--search-time", "--stills",
                                      "--metrics-file"};
    bool known = false;
    for (const char* w : with_value) known = known || name == w;
    if (!known) {
      return fail(name.rfind("-", 0) == 0 ? "unknown option " + shown
                                          : "unexpected argument " + shown + " (options start with --)");
    }
    // The next argument is the value even when it starts with a dash, so --first-frame -1 is
    // refused as a bad frame number and not as a missing value.
    if (!inline_value) {
      if (i + 1 >= args.size()) return fail(shown + " needs a value");
      value = args[++i];
    }
    std::string given = "'" + tty::PrintableName(value) + "'";
    int64_t number = 0;
    if (name == "--kind") {
      auto kind = Lookup(kKinds, value);
      if (!kind) return fail("--kind " + given + ": not a player kind (" + Words(kKinds) + ")");
      o.kind = static_cast<sim::PlayerKind>(*kind);
    } else if (name == "--port") {
      o.port = value;
    } else if (name == "--port-pty") {
      o.port_pty = value;
    } else if (name == "--disc") {
      o.disc = value;
    } else if (name == "--frame-map") {
      o.frame_map = value;
    } else if (name == "--first-frame") {
      if (!Number(value, 0, 99999, &number)) return fail("--first-frame " + given + ": not a frame number (0 to 99999)");
      o.first_frame = static_cast<int32_t>(number);
    } else if (name == "--rate") {
      bool rate_ok = Number(value, 1, 115200, &number);
      bool listed = false;
      for (uint32_t r : kRates) listed = listed || (rate_ok && r == number);
      if (!listed) return fail("--rate " + given + ": not a rate of the player link (600 to 115200, as the bridge's LDP_BR_ keywords)");
      o.rate = static_cast<uint32_t>(number);
    } else if (name == "--edition") {
      auto edition = Lookup(kEditionWords, value);
      if (!edition) return fail("--edition " + given + ": not a disc edition (" + Words(kEditionWords) + ")");
      o.edition = kEditions[*edition];
    } else if (name == "--video") {
      auto video = Lookup(kVideo, value);
      if (!video) return fail("--video " + given + ": not a video output (" + Words(kVideo) + ")");
      o.video = static_cast<VideoOut>(*video);
    } else if (name == "--audio") {
      auto audio = Lookup(kAudio, value);
      if (!audio) return fail("--audio " + given + ": not an audio output (" + Words(kAudio) + ")");
      o.audio = *audio != 0;
    } else if (name == "--search-time") {
      auto pace = Lookup(kSearchTime, value);
      if (!pace) return fail("--search-time " + given + ": not a search time (" + Words(kSearchTime) + ")");
      o.search_time = static_cast<SearchPace>(*pace);
    } else if (name == "--stills") {
      o.stills = value;
    } else if (name == "--metrics-file") {
      o.metrics_file = value;
    }
  }
  // Help and version return before the checks between options; with both given, help wins.
  if (help) {
    o.action = PlayerOptions::Action::kHelp;
    return o;
  }
  if (version) {
    o.action = PlayerOptions::Action::kVersion;
    return o;
  }
  // Stands before the check branch so that it holds for a disc check as well as for a run.
  if (!o.disc.empty() && !o.frame_map.empty()) return fail("--disc and --frame-map name the disc twice: give one");
  if (check) {
    o.action = PlayerOptions::Action::kCheckDisc;
    if (o.disc.empty() && o.frame_map.empty()) return fail("--check-disc needs a disc file (or --frame-map)");
    return o;
  }
  if (!o.kind) return fail("no player kind: give --kind " + Words(kKinds));
  // Both sides are equal when neither port or both were given; testing one of them then tells
  // which message fits.
  if (o.port.empty() == o.port_pty.empty()) {
    return fail(o.port.empty() ? "no port: give --port DEVICE or --port-pty PATH"
                               : "--port and --port-pty both given: give one");
  }
  if (o.disc.empty() && o.frame_map.empty()) return fail("no disc: give --disc FILE (or --frame-map FILE)");
  return o;
}

}  // namespace vantor::player_front
