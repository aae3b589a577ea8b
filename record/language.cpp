/*
 * Turns the raw bytes of one burst into short English, and into verdicts on a player's answer.
 * DescribeBurst picks the language by direction and player kind. Line-based players have the burst
 * cut at its line ends and each line described, while Sony bursts are read byte by byte. An empty
 * string means that the meaning is not known, and one unknown line or byte empties the whole
 * description. IsWellFormedAnswer builds on that, so a change in wording is harmless there, but a
 * change in what yields an empty string also changes which answers count as garbled. The functions
 * keep no state between calls.
 */
#include "record/language.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace vantor::record {

namespace {

bool Has(std::string_view bytes, char c) { return bytes.find(c) != std::string_view::npos; }

std::string Upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: toupper is undefined for a negative value, which a plain
  // char above 0x7F can be.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A burst without the padding and line ends around its text.
std::string_view Trimmed(std::string_view bytes) {
  // A burst of nothing but padding ends up empty: the first loop runs to the end, and the second
  // stops at begin, so end - begin cannot wrap.
  size_t begin = 0, end = bytes.size();
  while (begin < end && (bytes[begin] == '\0' || bytes[begin] == '\r' || bytes[begin] == '\n')) ++begin;
  while (end > begin && (bytes[end - 1] == '\0' || bytes[end - 1] == '\r' || bytes[end - 1] == '\n')) --end;
  return bytes.substr(begin, end - begin);
}

// The lines of a burst, each without its CR (and LF); empty lines left out.
std::vector<std::string_view> Lines(std::string_view bytes) {
  // The views point into the caller's bytes and must not outlive them.
  std::vector<std::string_view> lines;
  size_t start = 0;
  // Runs one step past the last byte, so that a last line without its CR is taken too. For CR LF,
  // the empty line between the two is dropped below.
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\r' || bytes[i] == '\n') {
      std::string_view line = Trimmed(bytes.substr(start, i - start));
      if (!line.empty()) lines.push_back(line);
      start = i + 1;
    }
  }
  return lines;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

bool AllDigits(std::string_view text) {
  // Empty text does not count as digits. Without this, FrameText would turn a missing number into
  // "0".
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "00166" -> "166"; digits that are not digits stay as they came.
std::string FrameText(std::string_view digits) {
  if (!AllDigits(digits)) return std::string(digits);
  // All zeros have no first other digit: "00000" gives "0", not an empty string.
  size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

// A board message: the command letters anywhere in it, in the bridge's
// order of tests (U before a frame, as a Philips player's branch tests).
std::string DescribeBoardMessage(std::string_view bytes) {
  std::string_view m = Trimmed(bytes);
  // Only a burst without bytes gives an empty description. One that held just NULs or line ends is
  // told as padding.
  if (m.empty()) return bytes.empty() ? "" : "padding";
  if (Has(m, 'U')) return "attract start";
  // This is -1 when fewer than five digits follow the 'F', and the text then says "a frame".
  // "F00166N" gives "search frame 166, then play".
  int frame = FrameOfMessage(m);
  if (Has(m, 'F')) {
    std::string where = frame >= 0 ? "frame " + std::to_string(frame) : "a frame";
    return Has(m, 'N') ? "search " + where + ", then play" : "search " + where;
  }
  if (Has(m, 'S')) return "S (a Philips player's only)";
  if (Has(m, '*')) return "still (*)";
  if (Has(m, 'X')) return "sync";
  return "no command";
}

// A reply to the board: 'A', the status, CR (a Philips bridge's two CRs after it).
std::string DescribeBoardReply(std::string_view bytes) {
  // The whole trimmed reply must match, unlike a board message, whose letters count anywhere. Two
  // replies in one burst get no description.
  std::string_view r = Trimmed(bytes);
  if (r == "A1") return "done: searched, playing";
  if (r == "A0") return "done";
  if (r == "AN") return "failed: the player kept failing";
  return "";
}

// One Philips command line, as the bridge sends it or forwards the board's.
std::string DescribePhilipsCommand(std::string_view c) {
  // A two-byte command with another letter falls through to the board's language below. That never
  // gives an empty text for a line that is not empty, so an odd command here does not blank the
  // rest of its burst.
  if (c.size() == 2 && (c[1] == '0' || c[1] == '1')) {
    bool on = c[1] == '1';
    switch (c[0]) {
      case 'A': return on ? "sound channel 1 on" : "sound channel 1 off";
      case 'B': return on ? "sound channel 2 on" : "sound channel 2 off";
      case 'D': return on ? "frame display on" : "frame display off";
      case 'E': return on ? "video on" : "video off";
      case 'I': return on ? "front keys unlocked" : "front keys locked";
      case ',': return on ? "start (spin up)" : "stop";
      default: break;
    }
  }
  // Must come before the fallback, which would call the same X "sync".
  if (c == "X") return "clear";
  return DescribeBoardMessage(c);
}

// One Pioneer command: an argument of digits, then a two-letter mnemonic.
std::string DescribePioneerCommand(std::string_view argument, std::string_view mnemonic) {
  std::string m = Upper(mnemonic);
  if (m == "SE") return "search frame " + FrameText(argument);
  if (m == "PL") return "play";
  if (m == "ST") return "still (the board's *)";
  if (m == "CL") return "clear";
  if (m == "RJ") return "reject (stop)";
  if (m == "AD") {
    // Arguments are compared as text, not as numbers: "01" or a missing argument is unknown.
    if (argument == "0") return "sound off";
    if (argument == "1") return "sound on, channel 1";
    if (argument == "2") return "sound on, channel 2";
    if (argument == "3") return "sound on, both channels";
    return "";
  }
  bool on = argument == "1", off = argument == "0";
  if (!on && !off) return "";
  if (m == "DS") return on ? "frame display on" : "frame display off";
  if (m == "VD") return on ? "video on" : "video off";
  // The sense is the reverse of the Philips 'I' command: here 1 locks the keys, there 1 unlocks
  // them.
  if (m == "KL") return on ? "front keys locked" : "front keys unlocked";
  return "";
}

// A Pioneer line may hold several commands, each described.
std::string DescribePioneerLine(std::string_view line) {
  std::vector<PioneerCommand> commands;
  // "0KLRJ" gives "front keys unlocked; reject (stop)". If either half were unknown, the line
  // would get no description at all.
  if (!SplitPioneerLine(line, &commands)) return "";
  std::vector<std::string> parts;
  for (const PioneerCommand& c : commands) {
    std::string part = DescribePioneerCommand(c.argument, c.mnemonic);
    if (part.empty()) return "";
    parts.push_back(part);
  }
  return Join(parts, "; ");
}

std::string DescribePioneerAnswer(std::string_view line) {
  if (line == "R") return "done";
  if (line.size() == 3 && line[0] == 'E' && AllDigits(line.substr(1))) {
    // The error number keeps its leading zero: "E04" gives "failure: error 04".
    return "failure: error " + std::string(line.substr(1));
  }
  return "";
}

std::string DescribePhilipsAnswer(std::string_view line) {
  if (line == "A1") return "done: playing (1)";
  if (line == "A0") return "done: at the frame (0)";
  if (line == "AN") return "failure (N)";
  if (line == "S") return "ready (S)";
  if (line.size() == 6 && line[0] == 'F' && AllDigits(line.substr(1))) return "at frame " + FrameText(line.substr(1));
  return "";
}

// A Sony command byte, by the name of what it does for the bridge.
const char* SonyCommandName(unsigned char c) {
  switch (c) {
    case 0x24: return "audio mute on (sound off)";
    case 0x25: return "audio mute off (sound on)";
    case 0x26: return "video off";
    case 0x27: return "video on";
    case 0x3A: return "play";
    case 0x3F: return "stop";
    case 0x40: return "enter";
    case 0x41: return "clear entry";
    case 0x43: return "search";
    case 0x46: return "sound channel 1 on";
    case 0x47: return "sound channel 1 off";
    case 0x48: return "sound channel 2 on";
    case 0x49: return "sound channel 2 off";
    case 0x4F: return "still (the board's *)";
    case 0x50: return "frame display on";
    case 0x51: return "frame display off";
    case 0x56: return "clear all";
    case 0x74: return "eject enabled (front keys back)";
    case 0x75: return "eject disabled";
    default: return nullptr;
  }
}

const char* SonyAnswerName(unsigned char c) {
  switch (c) {
    case 0x0A: return "ACK";
    case 0x01: return "COMPLETION";
    case 0x0B: return "NAK";
    case 0x02: return "ERROR";
    case 0x05: return "failure 05";
    case 0x06: return "failure 06";
    default: return nullptr;
  }
}

std::string DescribeSonyCommand(std::string_view bytes) {
  // A whole search is recognised before the bytes are named one by one, since 'C' is 0x43 (search)
  // and '@' is 0x40 (enter). "C00166@" gives "search frame 166". With no digits between them, "C@"
  // is told as "search, enter".
  if (bytes.size() >= 3 && bytes.front() == 'C' && bytes.back() == '@' &&
      AllDigits(bytes.substr(1, bytes.size() - 2))) {
    return "search frame " + FrameText(bytes.substr(1, bytes.size() - 2));
  }
  std::vector<std::string> parts;
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9') {
      parts.push_back(std::string("digit ") + c);
    } else if (const char* name = SonyCommandName(u)) {
      parts.push_back(name);
    } else {
      return "";
    }
  }
  return Join(parts, ", ");
}

std::string DescribeSonyAnswer(std::string_view bytes) {
  std::vector<std::string> parts;
  for (char c : bytes) {
    const char* name = SonyAnswerName(static_cast<unsigned char>(c));
    if (!name) return "";
    // A run of the same answer is told once: 0A 0A 01 gives "ACK, COMPLETION". Only neighbours are
    // merged, so 0A 01 0A keeps both ACKs.
    if (parts.empty() || parts.back() != name) parts.push_back(name);
  }
  if (parts.size() == 1 && parts[0] == "COMPLETION") return "COMPLETION: search done";
  return Join(parts, ", ");
}

// Each line of a burst described by `one`; empty when any is unknown.
template <typename Describe>
std::string DescribeLines(std::string_view bytes, Describe one) {
  // A burst without any line that holds text, such as a lone CR, gives an empty result as well.
  std::vector<std::string> parts;
  for (std::string_view line : Lines(bytes)) {
    std::string part = one(line);
    if (part.empty()) return "";
    parts.push_back(part);
  }
  return Join(parts, "; ");
}

}  // namespace

bool SplitPioneerLine(std::string_view line, std::vector<PioneerCommand>* commands) {
  // An empty line splits into no commands and returns true. After a false return, the commands
  // found before the bad spot are still in the vector, so the result must be checked first. The
  // views in it point into the line.
  commands->clear();
  size_t i = 0;
  while (i < line.size()) {
    size_t digits = i;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    // Two characters must follow the digits; they are not checked to be letters. In "0KLRJ" the
    // first pass takes "0" and "KL" and moves i to 3, the second takes no digits and "RJ" and ends
    // at 5.
    if (digits + 2 > line.size()) return false;
    commands->push_back({line.substr(i, digits - i), line.substr(digits, 2)});
    i = digits + 2;
  }
  return true;
}

PlayerKind PlayerKindOf(const Header& header) {
  // The first keyword that names a player decides; later ones are not looked at.
  for (const std::string& keyword : header.keywords) {
    std::string k = Upper(keyword);
    if (k == "PHILIPS") return PlayerKind::kPhilips;
    if (k == "PHILIPS_OLD") return PlayerKind::kPhilipsOld;
    if (k == "PIONEER") return PlayerKind::kPioneer;
    if (k == "SONY") return PlayerKind::kSony;
  }
  return PlayerKind::kUnknown;
}

const char* PlayerKindName(PlayerKind player) {
  switch (player) {
    case PlayerKind::kPhilips: return "Philips";
    case PlayerKind::kPhilipsOld: return "Philips (older model)";
    case PlayerKind::kPioneer: return "Pioneer";
    case PlayerKind::kSony: return "Sony";
    case PlayerKind::kUnknown: break;
  }
  return "unknown";
}

std::vector<LabelPart> LabelParts(std::string_view bytes) {
  size_t n = bytes.size();
  // Only one closing CR is dropped, and not when it is the sole byte: a lone CR shows as "0D"
  // instead of leaving no label.
  if (n > 1 && bytes[n - 1] == '\r') --n;
  std::vector<LabelPart> parts;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    bool printable = c >= 0x20 && c < 0x7F;
    // Only printable bytes join the part before them. Each other byte gets a part of its own, so
    // two ACKs in a row make two parts "0A".
    if (printable && !parts.empty() && parts.back().printable) {
      parts.back().text += static_cast<char>(c);
      continue;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", c);
    parts.push_back({printable ? std::string(1, static_cast<char>(c)) : std::string(hex), printable});
  }
  return parts;
}

std::string PlainLabel(std::string_view bytes) {
  std::string out;
  // The escapes are the UTF-8 bytes of the two angle brackets.
  for (const LabelPart& p : LabelParts(bytes)) out += p.printable ? p.text : "\xE2\x9F\xA8" + p.text + "\xE2\x9F\xA9";
  return out;
}

int FrameOfMessage(std::string_view message) {
  size_t f = message.find('F');
  // The length test comes first, so that the substr has five characters to take. Only the first
  // 'F' is tried: "FF00166R" gives -1. Five digits make at most 99999, which an int holds.
  if (f == std::string_view::npos || f + 6 > message.size() || !AllDigits(message.substr(f + 1, 5))) return -1;
  int frame = 0;
  for (char c : message.substr(f + 1, 5)) frame = frame * 10 + (c - '0');
  return frame;
}

bool IsBoardMessage(std::string_view line) {
  // Stricter than DescribeBoardMessage, which finds letters anywhere: here the whole trimmed line
  // must be one message, so stray bytes inside it or a second message make it false.
  std::string_view m = Trimmed(line);
  if (m == "X" || m == "U" || m == "S" || m == "*") return true;
  return m.size() == 7 && m[0] == 'F' && AllDigits(m.substr(1, 5)) && (m[6] == 'R' || m[6] == 'N');
}

std::string DescribeBurst(Direction direction, PlayerKind player, std::string_view bytes) {
  bool philips = player == PlayerKind::kPhilips || player == PlayerKind::kPhilipsOld;
  switch (direction) {
    case Direction::kBoardToBridge:
      return DescribeBoardMessage(bytes);
    case Direction::kBridgeToBoard:
      return DescribeBoardReply(bytes);
    case Direction::kBridgeToPlayer:
      if (philips) return DescribeLines(bytes, DescribePhilipsCommand);
      if (player == PlayerKind::kPioneer) return DescribeLines(bytes, DescribePioneerLine);
      if (player == PlayerKind::kSony) return DescribeSonyCommand(bytes);
      return "";
    case Direction::kPlayerToBridge:
      if (philips) return DescribeLines(bytes, DescribePhilipsAnswer);
      if (player == PlayerKind::kPioneer) return DescribeLines(bytes, DescribePioneerAnswer);
      // Sony answers must not be split into lines: ACK is 0x0A, the line feed, and would be lost
      // as a line end.
      if (player == PlayerKind::kSony) return DescribeSonyAnswer(bytes);
      return "";
  }
  return "";
}

AnswerKind ClassifyAnswer(PlayerKind player, std::string_view bytes) {
  switch (player) {
    case PlayerKind::kPhilips:
    case PlayerKind::kPhilipsOld:
      // Success is tested before failure, so an answer holding both a '1' and an 'N' counts as
      // success. For Pioneer below it is the other way round: an 'E' outweighs an 'R'.
      if (Has(bytes, '1') || Has(bytes, '0') || Has(bytes, 'S')) return AnswerKind::kSuccess;
      return Has(bytes, 'N') ? AnswerKind::kFailure : AnswerKind::kNone;
    case PlayerKind::kPioneer:
      if (Has(bytes, 'E')) return AnswerKind::kFailure;
      return Has(bytes, 'R') ? AnswerKind::kSuccess : AnswerKind::kNone;
    case PlayerKind::kSony:
      // The order ranks the bytes: COMPLETION outweighs a failure byte, and a failure byte
      // outweighs ACK. So 0A 01 is a success, 0A 0B a failure and 0A alone a success.
      if (Has(bytes, '\x01')) return AnswerKind::kSuccess;
      if (bytes.find_first_of(std::string_view("\x0B\x02\x05\x06", 4)) != std::string_view::npos) {
        return AnswerKind::kFailure;
      }
      return Has(bytes, '\x0A') ? AnswerKind::kSuccess : AnswerKind::kNone;
    case PlayerKind::kUnknown:
      break;
  }
  return AnswerKind::kNone;
}

bool IsWellFormedAnswer(PlayerKind player, std::string_view bytes) {
  if (bytes.empty()) return false;
  if (player == PlayerKind::kSony) return !DescribeSonyAnswer(bytes).empty();
  // A line player's answer is whole lines, each ended by its CR.
  size_t end = bytes.size();
  if (bytes[end - 1] == '\n') --end;
  // Without its CR an answer may have been cut, so "A1" alone is not well formed although it has a
  // description. An unknown player's answer fails on the next line, where its description is
  // empty.
  if (end == 0 || bytes[end - 1] != '\r') return false;
  return !DescribeBurst(Direction::kPlayerToBridge, player, bytes).empty();
}

bool IsGarbledAnswer(PlayerKind player, std::string_view bytes) {
  // The unknown kind is ruled out first, since none of its answers is well formed. A Pioneer "E0"
  // cut short is not garbled, because its 'E' still reads as a failure. A Philips "A1" without CR
  // is garbled, though it classifies as success. For a known player, empty bytes count as garbled
  // too.
  return player != PlayerKind::kUnknown && !IsWellFormedAnswer(player, bytes) &&
         ClassifyAnswer(player, bytes) != AnswerKind::kFailure;
}

bool ExpectsAnswer(PlayerKind player, std::string_view command) {
  switch (player) {
    case PlayerKind::kPioneer:
    case PlayerKind::kSony:
      return !command.empty();
    case PlayerKind::kPhilips:
    case PlayerKind::kPhilipsOld:
      // A 'U' rules the search out even when an 'F' is there, in line with DescribeBoardMessage,
      // which tests U first.
      return Has(command, 'F') && !Has(command, 'U');
    case PlayerKind::kUnknown:
      break;
  }
  return false;
}

}  // namespace vantor::record
