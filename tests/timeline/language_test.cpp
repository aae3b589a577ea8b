// The description table: every command the bridge sends or receives, on
// either cable and for every player kind, has a meaning; the meanings the
// protocols' own tables give are kept word for word; what is not in a
// language has none; answers are read as the bridge reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/language.h"

namespace vantor {
namespace {

using record::AnswerKind;
using record::DescribeBurst;
using record::Direction;
using record::PlayerKind;

// The names take the bridge's point of view: "From" is what it receives, "To" is what it sends.
// The direction matters because the same bytes can be read differently on each cable: "A1\r" is a
// reply to the board, but also a command to a Philips player and an answer from one.
constexpr Direction kFromBoard = Direction::kBoardToBridge;
constexpr Direction kToBoard = Direction::kBridgeToBoard;
constexpr Direction kToPlayer = Direction::kBridgeToPlayer;
constexpr Direction kFromPlayer = Direction::kPlayerToBridge;

// A Philips bridge follows every transmission with two more CRs.
std::string Philips(const std::string& line) { return line + "\r\r\r"; }

// One burst with the player kinds it applies to, so bytes shared by several kinds are written once
// and checked for each of them. The bytes are a std::string because some of the protocols' bytes
// are control codes rather than text.
struct Burst {
  Direction direction;
  std::vector<PlayerKind> players;
  std::string bytes;
};

// PlayerKind::kUnknown is left out on purpose: it has no language, and NoMeaningOutsideTheLanguage
// expects even "PL\r" to have no meaning for it. A new player kind has to be added here and given
// its own bursts in EveryBurst, or the coverage test passes without looking at it.
const std::vector<PlayerKind> kAll = {PlayerKind::kPhilips, PlayerKind::kPhilipsOld, PlayerKind::kPioneer,
                                      PlayerKind::kSony};
const std::vector<PlayerKind> kPhilipsBoth = {PlayerKind::kPhilips, PlayerKind::kPhilipsOld};
const std::vector<PlayerKind> kPioneer = {PlayerKind::kPioneer};
const std::vector<PlayerKind> kSony = {PlayerKind::kSony};

// Everything the bridge can send or receive: the board's messages and
// replies; each player's power-up, translations, attract searches and
// resends, shut-down, and answers.
std::vector<Burst> EveryBurst() {
  std::vector<Burst> all;
  // What the board sends does not depend on the player, so these go in under all kinds.
  for (const char* m : {"F00166N\r", "F00154R\r", "F00088R\r", "U\r", "S\r", "*\r", "X\r"}) {
    all.push_back({kFromBoard, kAll, m});
  }
  // The reply codes are the same for all kinds, but a Philips bridge pads what it sends to the
  // board as well as to the player. The padded and the bare forms are therefore separate bursts.
  for (const char* r : {"A1\r", "A0\r", "AN\r"}) {
    all.push_back({kToBoard, {PlayerKind::kPioneer, PlayerKind::kSony}, r});
    all.push_back({kToBoard, kPhilipsBoth, Philips(r)});
  }
  for (const char* c : {"X\r", "D1\r", "D0\r", "A1\r", "B1\r", "E1\r", "I0\r", ",1\r", "I1\r", ",0\r", "A0\r", "B0\r",
                        "F00166N\r", "F00088N\r", "F00232N\r", "F00148N\r", "F00421N\r", "F00154N\r", "F00154R\r",
                        "F00076R\r", "F01203N\r", "S\r", "*\r"}) {
    all.push_back({kToPlayer, kPhilipsBoth, Philips(c)});
  }
  // Several commands can go out as one burst. DescribeBurst has to step over the CRs between them
  // and still describe all three, as MeaningsOfTheTables spells out for these same bytes.
  all.push_back({kToPlayer, kPhilipsBoth, Philips("A0\r\r\rB0\r\r\rF00166N\r")});
  // Answers come from the player, not the bridge, so they end in a single CR and do not go through
  // Philips().
  for (const char* a : {"A1\r", "A0\r", "AN\r", "S\r"}) all.push_back({kFromPlayer, kPhilipsBoth, a});
  // A frame search is worded differently for each player: frame 166 is "F00166N" for a Philips,
  // "00166SE" with five digits for a Pioneer, and "C166@" without leading zeros for a Sony.
  for (const char* c : {"CL\r", "1DS\r", "0DS\r", "3AD\r", "0AD\r", "1VD\r", "1KL\r", "PL\r", "ST\r", "0KLRJ\r",
                        "00166SE\r", "00088SE\r", "00232SE\r", "00148SE\r", "00421SE\r", "00154SE\r", "00076SE\r"}) {
    all.push_back({kToPlayer, kPioneer, c});
  }
  for (const char* a : {"R\r", "E04\r", "E12\r"}) all.push_back({kFromPlayer, kPioneer, a});
  // Sony commands carry no CR. Most are one byte, while a search is C, the digits and @, listed
  // here as one burst.
  for (const char* c : {"V", "P", "Q", "%", "'", "F", "H", "u", "t", "$", "G", "I", "O", ":", "C", "@", "0", "9",
                        "C166@", "C88@", "C10000@", "C154@", "C76@"}) {
    all.push_back({kToPlayer, kSony, c});
  }
  // Sony answers are single control bytes, so each char is made into a string of length one.
  for (char a : {'\x0A', '\x01', '\x0B', '\x02', '\x05', '\x06'}) all.push_back({kFromPlayer, kSony, std::string(1, a)});
  return all;
}

TEST(Language, EveryBurstTheBridgeSendsOrReceivesHasAMeaning) {
  for (const Burst& b : EveryBurst()) {
    for (PlayerKind p : b.players) {
      // This asks only that some meaning exists, since an empty result stands for "not in the
      // language". The wording is checked in MeaningsOfTheTables, so a command with the wrong text
      // still passes here.
      EXPECT_FALSE(DescribeBurst(b.direction, p, b.bytes).empty())
          << record::DirectionName(b.direction) << " " << record::PlayerKindName(p) << ": "
          << record::PlainLabel(b.bytes);
    }
  }
}

// A burst and what it is to mean.
struct Meaning {
  Direction direction;
  PlayerKind player;
  std::string bytes;
  const char* meaning;
};
// EXPECT rather than ASSERT lets the remaining cases run after a mismatch. A failure is reported
// at the line inside this helper, so the label with the bytes is what tells which case it was.
void ExpectMeanings(const std::vector<Meaning>& cases) {
  for (const Meaning& c : cases) {
    EXPECT_EQ(DescribeBurst(c.direction, c.player, c.bytes), c.meaning) << record::PlainLabel(c.bytes);
  }
}

// The meanings in the words of the protocols' tables.
TEST(Language, MeaningsOfTheTables) {
  // Besides single commands, the cases fix how a meaning is put together: leading zeros are
  // dropped (00166 gives 166), joined commands are separated by "; ", and a repeated ACK is named
  // once. Strings with NULs give their length explicitly, because a plain literal would end at the
  // first one.
  ExpectMeanings({
      {kFromBoard, PlayerKind::kPioneer, "F00166N\r", "search frame 166, then play"},
      {kFromBoard, PlayerKind::kSony, "F00154R\r", "search frame 154"},
      {kFromBoard, PlayerKind::kPioneer, "U\r", "attract start"},
      {kFromBoard, PlayerKind::kPioneer, std::string("\0\0\0F00210R\r", 11), "search frame 210"},  // after a padded message
      {kFromBoard, PlayerKind::kPioneer, "X\r", "sync"},
      {kToBoard, PlayerKind::kPhilips, Philips("A1\r"), "done: searched, playing"},
      {kToBoard, PlayerKind::kPioneer, "AN\r", "failed: the player kept failing"},
      {kToPlayer, PlayerKind::kPioneer, "3AD\r", "sound on, both channels"},
      {kToPlayer, PlayerKind::kPioneer, "0AD\r", "sound off"},
      {kToPlayer, PlayerKind::kPioneer, "00166SE\r", "search frame 166"},
      {kToPlayer, PlayerKind::kPioneer, "ST\r", "still (the board's *)"},
      {kToPlayer, PlayerKind::kPioneer, "0KLRJ\r", "front keys unlocked; reject (stop)"},
      {kToPlayer, PlayerKind::kSony, "O", "still (the board's *)"},
      {kToPlayer, PlayerKind::kSony, "C166@", "search frame 166"},
      {kToPlayer, PlayerKind::kSony, ":", "play"},
      {kToPlayer, PlayerKind::kSony, "6@", "digit 6, enter"},
      {kToPlayer, PlayerKind::kPhilips, Philips("A0\r\r\rB0\r\r\rF00166N\r"),
       "sound channel 1 off; sound channel 2 off; search frame 166, then play"},
      {kFromPlayer, PlayerKind::kSony, "\x0A", "ACK"},
      {kFromPlayer, PlayerKind::kSony, "\x01", "COMPLETION: search done"},
      {kFromPlayer, PlayerKind::kSony, "\x0B", "NAK"},
      {kFromPlayer, PlayerKind::kSony, "\x0A\x0A", "ACK"},
      {kFromPlayer, PlayerKind::kPioneer, "R\r", "done"},
      {kFromPlayer, PlayerKind::kPioneer, "E12\r", "failure: error 12"},
      {kFromPlayer, PlayerKind::kPhilips, "S\r", "ready (S)"},
  });
}

// Padding and line ends before a burst's text are passed over, however
// many; a burst of nothing else is padding. A frame needs its five digits.
TEST(Language, BurstsThatStartWithPaddingOrLineEndsAndFramesWithoutDigits) {
  // An empty burst gives "", not "padding". All five characters after the F must be digits:
  // "+1234", " 1234" and "-0001" are refused, though a lenient number parser would take them. The
  // command is still recognised then, only without its number, and a final N still adds "then
  // play".
  ExpectMeanings({
      {kFromBoard, PlayerKind::kPioneer, std::string("\0", 1), "padding"},
      {kFromBoard, PlayerKind::kPioneer, "\r", "padding"},
      {kFromBoard, PlayerKind::kPioneer, "\n", "padding"},
      {kFromBoard, PlayerKind::kPioneer, std::string("\r\n\0\r", 4), "padding"},
      {kFromBoard, PlayerKind::kPioneer, "", ""},
      {kFromBoard, PlayerKind::kPioneer, "\r\nU\r", "attract start"},
      {kFromBoard, PlayerKind::kSony, std::string("\n\0F00166N\r", 10), "search frame 166, then play"},
      {kFromPlayer, PlayerKind::kPioneer, "\r\nR\r", "done"},
      {kFromPlayer, PlayerKind::kPhilips, std::string("\0\rA1\r", 5), "done: playing (1)"},
      {kToPlayer, PlayerKind::kPioneer, "\n00166SE\r", "search frame 166"},
      {kToPlayer, PlayerKind::kPhilips, "\r\rD1\r", "frame display on"},
      {kFromBoard, PlayerKind::kPioneer, "F0016AR\r", "search a frame"},
      {kFromBoard, PlayerKind::kPioneer, "FABCDEN\r", "search a frame, then play"},
      {kFromBoard, PlayerKind::kPioneer, "F12ABCR\r", "search a frame"},
      {kFromBoard, PlayerKind::kPioneer, "F+1234R\r", "search a frame"},
      {kFromBoard, PlayerKind::kPioneer, "F 1234R\r", "search a frame"},
      {kFromBoard, PlayerKind::kPioneer, "F-0001R\r", "search a frame"},
      {kFromBoard, PlayerKind::kPioneer, "F1234\r", "search a frame"},
      {kFromBoard, PlayerKind::kPioneer, "F\r", "search a frame"},
      {kFromBoard, PlayerKind::kPioneer, "F99999R\r", "search frame 99999"},
      {kFromBoard, PlayerKind::kPioneer, "XF00088R\r", "search frame 88"},
  });
  // FrameOfMessage returns -1 when there is no valid number, because 0 is a real result: "F00000R"
  // gives 0.
  struct Frame {
    std::string message;
    int frame;
  } frames[] = {{"F00166R", 166}, {"F00000R", 0}, {"F99999N", 99999}, {"F0016AR", -1}, {"F+1234R", -1},
                {"F 1234R", -1},  {"F12ABCR", -1}, {"FABCDER", -1},  {"F1234", -1},   {"", -1}};
  for (const Frame& f : frames) EXPECT_EQ(record::FrameOfMessage(f.message), f.frame) << f.message;
}

// The board's messages, and what is not one (a player's answers, noise).
TEST(Language, BoardMessages) {
  // This test is stricter than DescribeBurst: "F0016AR\r" is described as "search a frame" but is
  // not a board message. The closing CR may be absent, and case matters. In "\x58\x8D" the X is
  // intact but the CR has its top bit set, so the line is refused. The length 12 takes in the
  // literal's own terminating NUL, so two NULs follow that message.
  struct Case {
    std::string line;
    bool board;
  } cases[] = {
      {"X\r", true},       {"U", true},           {"S\r", true},         {"*\r", true},
      {"F00166R\r", true}, {"F01203N", true},     {std::string("\0\0F00154R\r\0", 12), true},
      {"R\r", false},      {"A0\r", false},      {"E04\r", false},      {"F00166\r", false},
      {"F0016AR\r", false}, {"F00166RR\r", false}, {"XX\r", false},     {"", false},
      {"\x58\x8D", false}, {"x\r", false},         {"\r\nX\r", true},     {"\nU\r", true},
      {"\rF00166R", true}, {std::string("\n\0*\r", 4), true},
  };
  for (const Case& c : cases) EXPECT_EQ(record::IsBoardMessage(c.line), c.board) << record::PlainLabel(c.line);
}

// A garbled answer: one of a known player's that is not in its language
// and not a failure (a failure is marked as one).
TEST(Language, GarbledAnswers) {
  // "RE\r" is not well formed, yet it is not garbled either, because the E makes it a failure. A
  // line feed after the CR is tolerated, a stray \x07 is not. For an unknown player nothing counts
  // as garbled, as there is no language to judge by: "P\r" is garbled from a Pioneer only.
  struct Case {
    PlayerKind player;
    std::string bytes;
    bool garbled;
  } cases[] = {
      {PlayerKind::kPioneer, "P\r", true},       {PlayerKind::kPioneer, "R\r\x07", true},
      {PlayerKind::kPioneer, "R\r", false},      {PlayerKind::kPioneer, "R\r\n", false},
      {PlayerKind::kPioneer, "E04\r", false},    {PlayerKind::kPioneer, "RE\r", false},
      {PlayerKind::kPhilips, "A\x31\x8D", true}, {PlayerKind::kPhilipsOld, "AN\r", false},
      {PlayerKind::kSony, "\x8A", true},         {PlayerKind::kSony, "\x0A", false},
      {PlayerKind::kSony, "\x0B", false},        {PlayerKind::kUnknown, "P\r", false},
  };
  for (const Case& c : cases) {
    // The player kind is part of the label because "P\r" appears under two kinds with opposite
    // results.
    EXPECT_EQ(record::IsGarbledAnswer(c.player, c.bytes), c.garbled)
        << record::PlayerKindName(c.player) << ": " << record::PlainLabel(c.bytes);
  }
}

// Bytes outside a language have no meaning (the picture shows them only
// as bytes, and the findings count them as garbled).
TEST(Language, NoMeaningOutsideTheLanguage) {
  // Some of these are near misses: "00166XX\r" has a proper frame number but no known command
  // after it, and "\x8A" is an ACK with its top bit set. Neither may be given the meaning of what
  // it resembles.
  struct Case {
    Direction direction;
    PlayerKind player;
    std::string bytes;
  } cases[] = {
      {kToBoard, PlayerKind::kPioneer, "B7\r"},
      {kFromPlayer, PlayerKind::kPioneer, "A04\r"},   // an E with a bit flipped
      {kFromPlayer, PlayerKind::kPioneer, "Z\r"},
      {kFromPlayer, PlayerKind::kSony, "\x8A"},
      {kFromPlayer, PlayerKind::kSony, "4 503"},
      {kFromPlayer, PlayerKind::kPhilips, "IN\r"},
      {kToPlayer, PlayerKind::kPioneer, "00166XX\r"},
      {kToPlayer, PlayerKind::kSony, "\x07"},
      {kToPlayer, PlayerKind::kUnknown, "PL\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeBurst(c.direction, c.player, c.bytes), "") << record::PlainLabel(c.bytes);
  }
}

// As the bridge reads an answer: by the bytes anywhere in it, failures of
// a Pioneer before its completions, a Sony's completion before its failures.
TEST(Language, AnswersAsTheBridgeReadsThem) {
  // The kind and the well-formedness are independent. "R" without its CR still counts as success
  // but is not well formed. "RE\r" holds both a completion and an error and is a failure for a
  // Pioneer, while "\x01\x0B" holds a completion and a NAK and is a success for a Sony.
  struct Case {
    PlayerKind player;
    std::string bytes;
    AnswerKind kind;
    bool well_formed;
  } cases[] = {
      {PlayerKind::kPioneer, "R\r", AnswerKind::kSuccess, true},
      {PlayerKind::kPioneer, "RE\r", AnswerKind::kFailure, false},
      {PlayerKind::kPioneer, "E04\r", AnswerKind::kFailure, true},
      {PlayerKind::kPioneer, "R", AnswerKind::kSuccess, false},  // its CR lost
      {PlayerKind::kPioneer, "\r", AnswerKind::kNone, false},
      {PlayerKind::kPhilips, "A1\r", AnswerKind::kSuccess, true},
      {PlayerKind::kPhilips, "AN\r", AnswerKind::kFailure, true},
      {PlayerKind::kPhilipsOld, "A0\x1D", AnswerKind::kSuccess, false},
      {PlayerKind::kSony, "\x0A", AnswerKind::kSuccess, true},
      {PlayerKind::kSony, "\x01\x0B", AnswerKind::kSuccess, true},
      {PlayerKind::kSony, "\x02", AnswerKind::kFailure, true},
      {PlayerKind::kSony, "\x11", AnswerKind::kNone, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record::ClassifyAnswer(c.player, c.bytes), c.kind) << record::PlainLabel(c.bytes);
    EXPECT_EQ(record::IsWellFormedAnswer(c.player, c.bytes), c.well_formed) << record::PlainLabel(c.bytes);
  }
}

// Keywords are matched without regard to case and at any position, with unrelated ones such as
// DEBUG or SC passed over. PHILIPS_OLD must not be taken for PHILIPS, which a prefix match would
// do.
TEST(Language, PlayerKindFromTheKeywords) {
  struct Case {
    std::vector<std::string> keywords;
    PlayerKind kind;
  } cases[] = {
      {{"PIONEER", "DEBUG"}, PlayerKind::kPioneer},
      {{"sony"}, PlayerKind::kSony},
      {{"SC", "PHILIPS_OLD"}, PlayerKind::kPhilipsOld},
      {{"PHILIPS"}, PlayerKind::kPhilips},
      {{"DEBUG"}, PlayerKind::kUnknown},
  };
  for (const Case& c : cases) {
    record::Header h;
    h.keywords = c.keywords;
    // The label reads the first keyword, so a case added here needs at least one.
    EXPECT_EQ(record::PlayerKindOf(h), c.kind) << c.keywords[0];
  }
}

TEST(Language, LabelsSetTheOtherBytesApart) {
  EXPECT_EQ(record::PlainLabel("F00166R\r"), "F00166R");
  EXPECT_EQ(record::PlainLabel("\x0A"), "\u27E80A\u27E9");
  EXPECT_EQ(record::PlainLabel("A1\r\r\r"), "A1\u27E80D\u27E9\u27E80D\u27E9");
  EXPECT_EQ(record::PlainLabel("</script>"), "</script>") << "text stays text; the views escape it";
}

}  // namespace
}  // namespace vantor
