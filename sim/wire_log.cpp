#include "sim/wire_log.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace vantor::sim {

namespace {

struct Line {
  Nanos time;
  std::string text;
};

std::string Time(Nanos t) {
  char text[32];
  int64_t micros = t / 1000;
  std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64, micros / 1000000, micros % 1000000);
  return text;
}

std::string Burst(Nanos start, const char* direction, const std::string& bytes) {
  std::string hex, ascii;
  char h[4];
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    std::snprintf(h, sizeof h, "%02X", u);
    if (!hex.empty()) hex += ' ';
    hex += h;
    ascii += (u >= 0x20 && u < 0x7F) ? c : '.';
  }
  char dir[16];
  std::snprintf(dir, sizeof dir, "%-13s", direction);
  return Time(start) + " " + dir + " " + hex + " |" + ascii + "|";
}

const char* LineName(WireRecord::Kind kind) {
  switch (kind) {
    case WireRecord::Kind::kDtr: return "DTR";
    case WireRecord::Kind::kRts: return "RTS";
    case WireRecord::Kind::kBreak: return "BREAK";
    case WireRecord::Kind::kCts: return "CTS";
    case WireRecord::Kind::kDsr: return "DSR";
    case WireRecord::Kind::kDcd: return "DCD";
    case WireRecord::Kind::kRi: return "RI";
    case WireRecord::Kind::kPeerBreak: return "BREAK";
    default: return "?";
  }
}

bool FromPc(WireRecord::Kind kind) {
  return kind == WireRecord::Kind::kToPeer || kind == WireRecord::Kind::kDtr || kind == WireRecord::Kind::kRts ||
         kind == WireRecord::Kind::kBreak;
}

}  // namespace

std::string FormatWireLog(const std::vector<CableTraffic>& cables) {
  std::vector<Line> lines;
  for (const CableTraffic& cable : cables) {
    // The burst being gathered in each direction.
    struct Open {
      bool active = false;
      Nanos start = 0;
      Nanos last = 0;
      std::string bytes;
      size_t slot = 0;  // its place in `lines`, filled in when it closes
    } open[2];
    auto close = [&](int d) {
      if (!open[d].active) return;
      lines[open[d].slot].text = Burst(open[d].start, d == 0 ? cable.to_peer : cable.from_peer, open[d].bytes);
      open[d] = Open();
    };
    for (const WireRecord& r : *cable.log) {
      bool byte = r.kind == WireRecord::Kind::kToPeer || r.kind == WireRecord::Kind::kFromPeer;
      int d = FromPc(r.kind) ? 0 : 1;
      if (!byte) {
        char text[16];
        std::snprintf(text, sizeof text, "%-13s", d == 0 ? cable.to_peer : cable.from_peer);
        lines.push_back({r.time, Time(r.time) + " " + text + " " + LineName(r.kind) + (r.value ? " on" : " off")});
        continue;
      }
      const FrameFormat& format = d == 0 ? cable.pc_format : cable.peer_format;
      Nanos gap = format.FrameTime() * 3 / 2;
      if (open[d].active && r.time - open[d].last > gap) close(d);
      if (!open[d].active) {
        open[d].active = true;
        open[d].start = r.time;
        open[d].slot = lines.size();
        lines.push_back({r.time, ""});
      }
      open[d].last = r.time;
      open[d].bytes += static_cast<char>(r.value);
    }
    close(0);
    close(1);
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.time < b.time; });
  std::string text;
  for (const Line& line : lines) text += line.text + "\n";
  return text;
}

}  // namespace vantor::sim
