// Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from
// the golden wire logs and their session:
//   make_seeds GOLDEN_DIR CORPUS_DIR
// The bridge's seeds replay what the board and the player sent in each
// golden session, at the times they sent it, in the bridge harness's
// encoding (bridge_harness.cpp); the player's seeds send what the bridge
// sent its player, with and without faults; the wire-log reader's seeds
// are the logs themselves. Run by the update-fuzz-corpus
// target; the corpora are kept in the tree. The scenario corpus also holds
// the built-in scenarios as they stood when it was made (by hand: they are
// texts of their own, not derived from a log).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "record/wire_log.h"


namespace {

using vantor::record::Direction;
using vantor::record::Event;

// The log's events, through the one wire-log reader; empty when it cannot
// be read.
std::vector<Event> ReadLog(const std::string& path) {
  vantor::record::WireLog log;
  std::string error;
  if (!vantor::record::ReadWireLogFile(path, &log, &error)) {
    std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
    return {};
  }
  return log.events;
}

double Seconds(const Event& e) { return static_cast<double>(e.time) / 1e6; }

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
}

// Events in the harnesses' common form: a pause (op 6 and a word of
// `unit` seconds) that reaches `time` or just past it, then the event.
class Events {
 public:
  Events(double unit, uint8_t wait_op) : unit_(unit), wait_op_(wait_op) {}
  void At(double time) {
    if (time <= now_) return;
    uint64_t units = static_cast<uint64_t>(std::ceil((time - now_) / unit_ - 1e-9));
    while (units > 0) {
      uint16_t word = static_cast<uint16_t>(units > 0xFFFF ? 0xFFFF : units);
      bytes_ += static_cast<char>(wait_op_);
      bytes_ += static_cast<char>(word & 0xFF);
      bytes_ += static_cast<char>(word >> 8);
      now_ += word * unit_;
      units -= word;
    }
  }
  void Send(uint8_t op, const std::string& data) {
    for (size_t at = 0; at < data.size(); at += 32) {
      std::string chunk = data.substr(at, 32);
      bytes_ += static_cast<char>(op);
      bytes_ += static_cast<char>(chunk.size() - 1);
      bytes_ += chunk;
    }
  }
  void Raw(const std::string& bytes) { bytes_ += bytes; }
  const std::string& bytes() const { return bytes_; }

 private:
  double unit_;
  uint8_t wait_op_;
  double now_ = 0;
  std::string bytes_;
};

struct Kind {
  const char* file;
  uint8_t code;  // the harnesses' player code
};
const Kind kKinds[] = {{"philips", 0}, {"philips_old", 1}, {"pioneer", 2}, {"sony", 3}};

// flags: the harness's byte 3 (bit 0 DEBUG, bits 3-5 the UART).
std::string BridgeSeed(const std::vector<Event>& log, uint8_t kind, uint8_t flags) {
  Events e(0.01, 6);
  // No disc keyword, no rate keyword.
  e.Raw(std::string{static_cast<char>(kind), 0, 0, static_cast<char>(flags)});
  for (const Event& b : log) {
    bool board = b.direction == Direction::kBoardToBridge;
    if (!board && b.direction != Direction::kPlayerToBridge) continue;
    if (b.kind == Event::Kind::kBytes) {
      e.At(Seconds(b));
      e.Send(board ? 0 : 1, b.bytes);
    } else if (b.kind == Event::Kind::kLine && b.name == "CTS") {
      e.At(Seconds(b));
      e.Raw(std::string{static_cast<char>(board ? 4 : 5), static_cast<char>(b.on ? 4 : 0)});
    }
  }
  return e.bytes();
}

std::string PlayerSeed(const std::vector<Event>& log, uint8_t kind, uint8_t faults) {
  Events e(0.001, 6);
  // The disc of the golden sessions, 9600 bit/s, the faults, seed 1.
  e.Raw(std::string{static_cast<char>(kind), 0, 4, static_cast<char>(faults), 1});
  for (const Event& b : log) {
    if (b.direction != Direction::kBridgeToPlayer || b.kind != Event::Kind::kBytes) continue;
    e.At(Seconds(b));
    e.Send(0, b.bytes);
  }
  return e.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds GOLDEN_DIR CORPUS_DIR\n");
    return 2;
  }
  const std::string golden = argv[1], corpus = argv[2];
  // normal, errors, fail every 2nd, silent, then drop and garble levels
  const uint8_t kFaults[] = {0x00, 0x02, 0x07, 0x01, 0xA0, 0xC0};
  for (const Kind& k : kKinds) {
    std::vector<Event> log = ReadLog(golden + "/" + k.file + ".wire");
    if (log.empty()) return 1;
    Write(corpus + "/bridge/" + k.file, BridgeSeed(log, k.code, 1));
    Write(corpus + "/bridge/" + std::string(k.file) + "_8250", BridgeSeed(log, k.code, 1 | 3 << 3));
    std::ifstream text(golden + "/" + k.file + ".wire", std::ios::binary);
    std::ostringstream all;
    all << text.rdbuf();
    Write(corpus + "/wire_log/" + k.file, all.str());
    for (uint8_t f : kFaults) {
      char name[64];
      std::snprintf(name, sizeof name, "%s_faults_%02x", k.file, f);
      Write(corpus + "/player/" + name, PlayerSeed(log, k.code, f));
    }
  }
  std::ifstream session(golden + "/session.scn");
  std::ostringstream text;
  text << session.rdbuf();
  Write(corpus + "/scenario/golden_session", text.str());
  const char* const kCommandLines[][2] = {
      {"help", "--help"},
      {"pioneer", "--seconds\n30\nPIONEER\nDEBUG"},
      {"sony_play", "--game=space-ace\n--scenario\nplay\n--seconds\n60\nSONY\nSC"},
      {"philips_uart", "--uart\n8250\n--player-rate\n4800\n--seconds\n20\n--quiet\nPHILIPS_OLD"},
      {"absent", "--absent\ncom1\n--seed\n7\n--\nPHILIPS\nLDP_BR_115200"},
      {"bad", "--game\npacman\nPIONEER"},
  };
  for (const auto& c : kCommandLines) Write(corpus + "/sim_command_line/" + c[0], c[1]);
  return 0;
}
