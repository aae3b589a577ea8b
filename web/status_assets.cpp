// The status page: one HTML file, its style sheet and its script, all
// served by vantor-web itself (no fonts, scripts or pictures from
// elsewhere). The script fills the page from /status.json every second and
// puts what came from the wire or a file in as text only (textContent).
#include "web/status.h"

namespace vantor::web {

// The ids here are what the script in kStatusJs looks up: "board" also needs "board-state" and
// "board-detail", and a counter such as resends needs "c-resends". Renaming one on one side only
// makes getElementById return null, render throws partway, and poll's catch then shows "vantor-web
// does not answer." although the server did answer. The dashes and zeros are what the reader sees
// until the first answer arrives. The messages table needs its empty tbody, since render replaces
// tBodies[0]. The script is deferred, so these elements exist when it runs. The text must not
// contain the raw string's closing sequence.
const char kStatusHtml[] = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vantor status</title>
<link rel="stylesheet" href="/status.css">
<script src="/status.js" defer></script>
</head>
<body>
<header><h1>Vantor</h1><span id="updated">waiting for the bridge...</span></header>
<p id="warning" hidden></p>
<main>
<section class="tiles">
  <div class="tile unknown" id="board"><div class="what">Game board</div><div class="state" id="board-state">&#8212;</div><div class="detail" id="board-detail"></div></div>
  <div class="tile unknown" id="player"><div class="what">Laserdisc player</div><div class="state" id="player-state">&#8212;</div><div class="detail" id="player-detail"></div></div>
</section>
<section class="facts">
  <div><span class="label">Game</span> <span id="game">&#8212;</span></div>
  <div><span class="label">Player</span> <span id="player-kind">&#8212;</span></div>
  <div><span class="label">Disc</span> <span id="disc">&#8212;</span></div>
</section>
<section>
  <h2>Findings</h2>
  <ul id="findings"><li>&#8212;</li></ul>
</section>
<section>
  <h2>Counters</h2>
  <dl class="counters">
    <div><dt>Board messages</dt><dd id="c-board_messages">0</dd></div>
    <div><dt>Replies A1 / A0</dt><dd id="c-replies">0</dd></div>
    <div><dt>Failures reported (AN)</dt><dd id="c-replies_AN">0</dd></div>
    <div><dt>Player commands</dt><dd id="c-player_commands">0</dd></div>
    <div><dt>Player failure answers</dt><dd id="c-failure_answers">0</dd></div>
    <div><dt>Resends</dt><dd id="c-resends">0</dd></div>
    <div><dt>Line errors</dt><dd id="c-line_errors">0</dd></div>
    <div><dt>Devices reopened</dt><dd id="c-reopened">0</dd></div>
  </dl>
</section>
<section>
  <h2>Reply time</h2>
  <dl class="counters">
    <div><dt>Half of the replies within</dt><dd id="r-median">&#8212;</dd></div>
    <div><dt>90 % within</dt><dd id="r-p90">&#8212;</dd></div>
    <div><dt>Replies timed</dt><dd id="r-count">0</dd></div>
  </dl>
  <p class="note" id="r-source"></p>
</section>
<section>
  <h2>Last minutes</h2>
  <img id="overview" src="/overview.svg" alt="The last minutes of the wire log">
  <p><a href="/timeline">The picture on its own</a> &#183; <a href="/log">the wire log</a> &#183; <a href="/metrics">metrics</a></p>
</section>
<section>
  <h2>Last messages</h2>
  <table id="messages"><thead><tr><th>Time</th><th>Way</th><th>Bytes</th><th>Meaning</th></tr></thead><tbody></tbody></table>
</section>
</main>
</body>
</html>
)HTML";

// The classes ok, wait, bad and unknown are the second argument of the script's tile(), which
// rewrites the whole className, so a tile has one colour at a time. The red edge belongs to
// li.finding only; the "none" entries are made without that class and stay plain. A row gets
// tr.bad when its message carries a problem. #warning must not be given a display value here,
// because that would override the hidden attribute warn() sets and leave an empty bar. The two
// tiles stand side by side once their grid is 29em wide (14 + 1 + 14), and stack below that.
const char kStatusCss[] = R"CSS(body{margin:0;font-family:system-ui,sans-serif;background:#f6f6f4;color:#222}
header{display:flex;flex-wrap:wrap;align-items:baseline;gap:1em;padding:.6em 1em;background:#1f2a36;color:#fff}
header h1{margin:0;font-size:1.4em}
#updated{color:#c9d3dd}
#warning{margin:0;padding:.8em 1em;background:#c62828;color:#fff;font-weight:bold;font-size:1.1em}
main{padding:0 1em 2em;max-width:70em}
h2{font-size:1.1em;margin:1.4em 0 .5em}
.tiles{display:grid;grid-template-columns:repeat(auto-fit,minmax(14em,1fr));gap:1em;margin-top:1em}
.tile{border-radius:.6em;padding:1em;color:#fff}
.tile .what{font-size:1em;opacity:.9}
.tile .state{font-size:2.4em;font-weight:bold}
.tile .detail{margin-top:.3em}
.ok{background:#2e7d32}.wait{background:#ef8f00}.bad{background:#c62828}.unknown{background:#757575}
.facts{display:flex;flex-wrap:wrap;gap:.5em 2em;margin-top:1em;font-size:1.2em}
.label{color:#666}
.note{color:#666;font-size:.9em;margin:.4em 0 0}
#findings{margin:0;padding:0;list-style:none}
#findings li{background:#fff;border:1px solid #ddd;border-radius:.4em;padding:.5em .7em;margin-bottom:.5em}
#findings li.finding{border-left:.4em solid #c62828}
#findings .title{font-weight:bold}
#findings .fix{color:#444;margin-top:.2em}
.counters{display:grid;grid-template-columns:repeat(auto-fit,minmax(11em,1fr));gap:.6em;margin:0}
.counters div{background:#fff;border:1px solid #ddd;border-radius:.4em;padding:.5em .7em}
dt{color:#666;font-size:.9em}dd{margin:0;font-size:1.6em;font-variant-numeric:tabular-nums}
#overview{max-width:100%;background:#fff;border:1px solid #ddd}
table{border-collapse:collapse;width:100%;background:#fff;font-size:.9em}
th,td{text-align:left;padding:.3em .5em;border-bottom:1px solid #eee;vertical-align:top}
td.bytes{font-family:monospace;word-break:break-all}
tr.bad td{background:#fdecea}
tr.bad td:first-child{border-left:.3em solid #c62828}
.problem{color:#c62828;font-weight:bold}
)CSS";

// Each poll hands the whole JSON to render, which rewrites everything but the picture; a failed
// poll changes only the warning, so old values stay. The tiles compare with === so that a missing
// field shows a grey dash, not "Unplugged" or "Not ready"; unplugged is tested first and wins over
// ready. An age of 10 s gives no warning, 10.5 does. For recent.seconds, 90 reads "90 s" and 300
// "5 minutes". Absent findings mean no log, an empty list means no trouble. An unknown game,
// player or disc is shown as sent. The changing ?t= makes the browser fetch the picture again.
const char kStatusJs[] = R"JS("use strict";
(function () {
  var $ = function (id) { return document.getElementById(id); };
  var games = {dragons_lair: "Dragon's Lair", space_ace: "Space Ace", not_detected: "not detected yet",
               incompatible: "incompatible disc"};
  var players = {philips: "Philips", philips_old: "Philips (older model)", pioneer: "Pioneer", sony: "Sony",
                 none: "none"};
  var discs = {philips_1983_pal: "Philips 1983 (PAL)", sc_1991_pal: "Software Corner 1991 (PAL)",
               ntsc_1983: "NTSC 1983", ntsc_1991: "NTSC 1991"};

  function tile(id, cls, text, detail) {
    $(id).className = "tile " + cls;
    $(id + "-state").textContent = text;
    $(id + "-detail").textContent = detail || "";
  }
  function item(cls, parts) {
    var li = document.createElement("li");
    if (cls) li.className = cls;
    parts.forEach(function (p) {
      var part = document.createElement("div");
      part.className = p[0];
      part.textContent = p[1];
      li.appendChild(part);
    });
    return li;
  }
  function warn(text) {
    $("warning").hidden = !text;
    $("warning").textContent = text || "";
  }
  function render(s) {
    if (!s.metrics) {
      warn("The bridge's metrics file cannot be read: is the bridge running?");
    } else if (s.age > 10) {
      warn("The bridge has not updated its metrics file for " + Math.round(s.age) + " s: is it still running?");
    } else {
      warn("");
    }
    $("updated").textContent = s.metrics ? "updated " + Math.max(0, Math.round(s.age)) + " s ago" : "no data";
    // What went wrong lately keeps a ready tile from being green.
    var recent = s.recent || {};
    var lately = recent.seconds > 0 ? " in the last " + (recent.seconds >= 120 ? Math.round(recent.seconds / 60) +
                 " minutes" : Math.round(recent.seconds) + " s") : "";
    var board = recent.board ? recent.board + lately : "", player = recent.player ? recent.player + lately : "";
    if (s.com2 === false) tile("board", "bad", "Unplugged", board);
    else if (s.board_ready === true) tile("board", board ? "bad" : "ok", board ? "Errors" : "Ready", board);
    else if (s.board_ready === false) tile("board", "wait", "Not ready", board);
    else tile("board", "unknown", "\u2014", board);
    if (s.com1 === false) tile("player", "bad", "Unplugged", player);
    else if (s.player_ready === true) tile("player", player ? "bad" : "ok", player ? "Failing" : "Ready", player);
    else if (s.player_ready === false) tile("player", "wait", "Not answering yet", player);
    else tile("player", "unknown", "\u2014", player);
    var findings = $("findings");
    while (findings.firstChild) findings.removeChild(findings.firstChild);
    if (!s.findings) findings.appendChild(item("", [["none", "No wire log to read."]]));
    else if (!s.findings.length) findings.appendChild(item("", [["none", "None: nothing went wrong in the wire log."]]));
    (s.findings || []).forEach(function (f) {
      findings.appendChild(item("finding", [["title", f.title], ["evidence", f.evidence], ["fix", "Try: " + f.fix]]));
    });
    $("game").textContent = games[s.game] || s.game || "\u2014";
    $("player-kind").textContent = players[s.player] || s.player || "\u2014";
    $("disc").textContent = discs[s.disc] || s.disc || "\u2014";
    var c = s.counters || {};
    ["board_messages", "replies_AN", "player_commands", "failure_answers", "resends", "line_errors",
     "reopened"].forEach(function (k) { $("c-" + k).textContent = String(c[k] || 0); });
    $("c-replies").textContent = (c.replies_A1 || 0) + " / " + (c.replies_A0 || 0);
    var r = s.reply || {};
    $("r-median").textContent = r.median_text || "\u2014";
    $("r-p90").textContent = r.p90_text || "\u2014";
    $("r-count").textContent = String(r.count || 0);
    $("r-source").textContent = r.source === "log"
      ? "The board messages of the last five minutes of the wire log, as the picture below draws them."
      : "From the metrics file's histogram, since the bridge started: each time is a bucket's upper bound.";
    var body = document.createElement("tbody");
    (s.messages || []).forEach(function (m) {
      var row = document.createElement("tr");
      if (m.problem) row.className = "bad";
      [m.time, m.direction, m.bytes, m.meaning].forEach(function (text, i) {
        var cell = document.createElement("td");
        if (i === 2) cell.className = "bytes";
        if (i === 3 && m.problem) {
          var problem = document.createElement("span");
          problem.className = "problem";
          problem.textContent = m.problem + ": ";
          cell.appendChild(problem);
        }
        cell.appendChild(document.createTextNode(text));
        row.appendChild(cell);
      });
      body.appendChild(row);
    });
    var table = $("messages");
    table.replaceChild(body, table.tBodies[0]);
  }
  function poll() {
    fetch("/status.json", {cache: "no-store"})
      .then(function (r) { return r.json(); })
      .then(render)
      .catch(function () { warn("vantor-web does not answer."); });
  }
  poll();
  setInterval(poll, 1000);
  setInterval(function () { $("overview").src = "/overview.svg?t=" + Date.now(); }, 5000);
})();
)JS";

}  // namespace vantor::web
