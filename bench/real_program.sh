#!/usr/bin/env bash
# Times the release program itself in a virtual X display, driven by synthetic X input as a hand
# drives it, on the fan documents of bench/fan_scene.h (P at (400, 300), each spoke a free point,
# a segment, a midpoint and a circle; 3 objects per spoke hang on P):
#   - drags of P in the fans of 333 and 33 spokes (999 and 99 dependents), 150 pointer motions
#     along a circle of radius 40 around P's place, 100 ms and 20 ms apart;
#   - the open of the fan of 2,500 spokes (10,001 objects) named on the command line, from the
#     start to the end of the program's work before it rests with the view drawn;
#   - the pointer held still for 3 s in a drag of P in the fan of 333 spokes.
# Processor time is the program's (all its threads, from /proc/<pid>/task/*/schedstat) and the X
# server's, over the interval from the first motion until the program rests again. Where perf
# can place uprobes, the calls of DragMoveToPoint (pointer positions reaching the drag), DragApply
# returning non-zero (drag steps), ViewPaintRefresh, ViewRedraw (paints of the damaged area),
# DvnCanvas::OnPaint (copies to the screen) and AppIdlePass (passes of the idle loop) are counted
# too. Prints the medians of the runs.
#
#   bash bench/real_program.sh <release build> [<build holding bench/fan_document>]
#
# Builds nothing: the release build must hold app/dorvane; the documents are written by
# bench/fan_document of the second build (default: the first), so that two builds of different
# commits can be timed on the same documents. DV_REAL_RUNS (default 5) sets the runs, DV_REAL_MOTIONS
# (default 150) the pointer motions of a drag, DV_REAL_ONLY a comma-separated choice of d999/100,
# d99/100, d999/20, d99/20, open and rest. Needs Xvfb, xdotool and ImageMagick's import.
set -euo pipefail

build=$(cd "${1:?usage: real_program.sh <release build> [<build with bench/fan_document>]}" && pwd)
maker_build=$(cd "${2:-$build}" && pwd)
program=$build/app/dorvane
maker=$maker_build/bench/fan_document
[ -x "$program" ] || { echo "no $program" >&2; exit 1; }
[ -x "$maker" ] || { echo "no $maker (build the target fan_document)" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/dvrealXXXXXX)
group=dvreal$$
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  perf probe -q -d "$group:*" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

for spokes in 33 333 2500; do
  "$maker" "$spokes" "$work/fan$spokes.dvn"
done

# A display nobody uses.
display=
for n in $(seq 140 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=:$n
    break
  fi
done
[ -n "$display" ] || { echo "no free display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do
  xdotool getmouselocation >/dev/null 2>&1 && break
  sleep 0.05
done

# The uprobes, placed by address (nm), so that C++ names need no demangling by perf.
probes=
if command -v perf >/dev/null && command -v nm >/dev/null; then
  probes=yes
  place() {  # place <event> <symbol as nm -C prints it> [%return $retval]
    local addr
    addr=$(nm -C "$program" | awk -v s="$2" '$2 == "T" { n = $0; sub(/^[^ ]+ T /, "", n); if (n == s) print $1 }')
    [ -n "$addr" ] && perf probe -q -x "$program" --add "$group:$1=0x$addr${3:-}" >/dev/null 2>&1
  }
  place point 'DragMoveToPoint(short const*, int)' &&
    place step 'DragApply(int)' '%return $retval' &&
    place refresh 'ViewPaintRefresh(int)' &&
    place redraw 'ViewRedraw(ViewCore*, SketchRecord*)' &&
    place copy 'DvnCanvas::OnPaint(wxPaintEvent&)' &&
    place idle 'AppIdlePass()' || probes=
  [ -n "$probes" ] || echo "perf could not place uprobes: calls are not counted" >&2
fi

uptime
DV_PROGRAM=$program DV_WORK=$work DV_GROUP=$group DV_PROBES=$probes DV_XVFB=$xvfb_pid \
  python3 - <<'PY'
import math
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

program = os.environ["DV_PROGRAM"]
work = os.environ["DV_WORK"]
group = os.environ["DV_GROUP"]
probes = bool(os.environ["DV_PROBES"])
xvfb = int(os.environ["DV_XVFB"])
runs = int(os.environ.get("DV_REAL_RUNS", "5"))
motions = int(os.environ.get("DV_REAL_MOTIONS", "150"))
home = os.path.join(work, "home")
xclock = None  # the X server's Clock, made below
os.makedirs(home, exist_ok=True)


class Clock:
    """Processor seconds of every thread a process has had. Each thread's time on the processor
    (schedstat, in ns) is sampled every 5 ms and its last value kept, so that the time of threads
    that end (idle workers of the pool) is not lost; /proc/<pid>/stat, which keeps it but counts
    in 10 ms ticks, checks the sum."""

    def __init__(self, pid):
        self.pid = pid
        self.seen = {}
        self.lock = threading.Lock()
        self.alive = True
        self.sample()
        threading.Thread(target=self.loop, daemon=True).start()

    def sample(self):
        try:
            tids = os.listdir(f"/proc/{self.pid}/task")
        except (FileNotFoundError, ProcessLookupError):
            return
        for tid in tids:
            try:
                with open(f"/proc/{self.pid}/task/{tid}/schedstat") as f:
                    ns = int(f.read().split()[0])
            except (FileNotFoundError, ProcessLookupError, ValueError, IndexError):
                continue
            with self.lock:
                self.seen[tid] = max(ns, self.seen.get(tid, 0))

    def loop(self):
        while self.alive:
            self.sample()
            time.sleep(0.005)

    def __call__(self):
        self.sample()
        with self.lock:
            return sum(self.seen.values()) * 1e-9

    def ticks(self):
        """User and system time from /proc/<pid>/stat, in seconds."""
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        self.alive = False


def checked(clock, a, b):
    """The processor time between two readings (clock(), clock.ticks()) of one clock; a
    disagreement with the ticks beyond their grain stops the run."""
    fine, coarse = b[0] - a[0], b[1] - a[1]
    if abs(fine - coarse) > 0.03 + 0.05 * coarse:
        raise SystemExit(f"process {clock.pid}: {fine:.3f} s of processor time in schedstat, "
                         f"{coarse:.3f} s in stat")
    return fine


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def windows(pid):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                       capture_output=True, text=True)
    found = []
    for w in r.stdout.split():
        g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", w],
                           capture_output=True, text=True).stdout
        v = dict(line.split("=", 1) for line in g.split() if "=" in line)
        found.append((int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])))
    return found


def rest(clock, quiet=0.5, limit=60.0):
    """Waits until pid's processor time grows by under 10 ms in `quiet` seconds; returns the moment
    its last burst of work ended (a 10 ms sample with over 2 ms of work) and its processor time
    then."""
    start = time.monotonic()
    samples = [(start, clock())]
    while True:
        time.sleep(0.01)
        now = time.monotonic()
        samples.append((now, clock()))
        window = [s for s in samples if s[0] >= now - quiet]
        if now - start >= quiet and window[-1][1] - window[0][1] < 0.010:
            break
        if now - start > limit:
            raise SystemExit("the program does not come to rest")
    end = samples[0]
    for a, b in zip(samples, samples[1:]):
        if b[1] - a[1] > 0.002:
            end = b
    return end


def screenshot():
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                          capture_output=True, check=True).stdout
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    return int(fields[1]), int(fields[2]), data[i + 1:]


def fan_points(spokes):
    """Centres of P, the spokes' ends and midpoints in the document (bench/fan_scene.h)."""
    cx, cy, inner, span, squash = 400, 300, 60, 220, 0.75
    pts = [(cx, cy)]
    for i in range(spokes):
        a = i * 2.399963229728653
        r = inner + span * ((i * 37) % 101) / 100.0
        x, y = cx + r * math.cos(a), cy + squash * r * math.sin(a)
        pts += [(x, y), ((x + cx) / 2, (y + cy) / 2)]
    return pts


def find_p(spokes):
    """Screen position of P: the offset that puts the most point centres on the points' fill."""
    w, h, px = screenshot()
    red = lambda x, y: 0 <= x < w and 0 <= y < h and px[(y * w + x) * 3:(y * w + x) * 3 + 3] == b"\xff\x00\x00"
    xs, ys = [], []
    for y in range(h):
        row = px[y * w * 3:(y + 1) * w * 3]
        at = row.find(b"\xff\x00\x00")
        while at >= 0:
            if at % 3 == 0:
                xs.append(at // 3)
                ys.append(y)
            at = row.find(b"\xff\x00\x00", at + 1)
    if not xs:
        raise SystemExit("no point is drawn")
    pts = fan_points(spokes)
    ex = [p[0] for p in pts]
    ey = [p[1] for p in pts]
    r = max(0, ((max(xs) - min(xs)) - (max(ex) - min(ex))) / 2)
    ox = round((max(xs) + min(xs)) / 2 - (max(ex) + min(ex)) / 2)
    oy = round(min(ys) + r - min(ey))
    best = None
    for dy in range(-8, 9):
        for dx in range(-8, 9):
            hits = sum(red(round(x) + ox + dx, round(y) + oy + dy) for x, y in pts)
            if best is None or hits > best[0]:
                best = (hits, ox + dx, oy + dy)
    hits, ox, oy = best
    if hits < 0.5 * len(pts) or not red(400 + ox, 300 + oy):
        raise SystemExit(f"P not found ({hits} of {len(pts)} points)")
    return 400 + ox, 300 + oy


class Start:
    """The program started on a document, each run with its own runtime and temporary folders."""

    def __init__(self, document, tag):
        self.run = os.path.join(work, tag)
        os.makedirs(self.run, mode=0o700)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=self.run, TMPDIR=self.run,
                   GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        self.log = open(os.path.join(self.run, "program.log"), "w")
        self.x0 = xclock()
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen([program, document], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        self.clock = Clock(self.pid)

    def read(self):
        """Both clocks of the program and of the X server."""
        return (self.clock(), self.clock.ticks()), (xclock(), xclock.ticks())

    def ready(self):
        """Waits for the main window and the program's rest; returns (wall, cpu, X cpu) to then."""
        limit = time.monotonic() + 60
        while not any(w >= 400 for _, _, w, _ in windows(self.pid)):
            if self.proc.poll() is not None or time.monotonic() > limit:
                raise SystemExit("the program's window does not appear")
            time.sleep(0.1)
        end, spent = rest(self.clock)
        return end - self.t0, spent, xclock() - self.x0

    def close_splash(self):
        """A press on the start-up splash closes it and goes no further."""
        for x, y, w, h in windows(self.pid):
            if (w, h) != (800, 600) and w >= 300:
                xdo("mousemove", x + 4, y + 4, "mousedown", 1, "sleep", 0.08, "mouseup", 1)
        rest(self.clock)

    def stop(self):
        self.clock.close()
        self.proc.kill()
        self.proc.wait()
        self.log.close()


class Counts:
    """The probes' counts over an interval, for one process."""

    events = ["point", "step", "refresh", "redraw", "copy", "idle"]

    def __init__(self, pid):
        self.perf = None
        if not probes:
            return
        self.out = os.path.join(work, f"perf{pid}.csv")
        args = ["perf", "stat", "-x", ",", "-o", self.out, "-p", str(pid)]
        for e in self.events:
            args += ["-e", f"{group}:{e}" + ("__return" if e == "step" else "")]
            if e == "step":
                args += ["--filter", "arg1 != 0"]
        self.perf = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def stop(self):
        if not self.perf:
            return {}
        self.perf.send_signal(signal.SIGINT)
        self.perf.wait()
        got = {}
        with open(self.out) as f:
            for line in f:
                v = line.strip().split(",")
                if len(v) > 2 and v[2].startswith(group + ":"):
                    name = v[2].split(":")[1].replace("__return", "")
                    got[name] = float(v[0]) if v[0].replace(".", "").isdigit() else float("nan")
        return got


def circle(px, py, n, radius=40):
    """n pointer positions around a circle through P, starting and ending at P."""
    out = []
    for i in range(1, n + 1):
        a = 2 * math.pi * i / 75
        out.append((round(px + radius * (math.cos(a) - 1)), round(py + radius * math.sin(a))))
    return out


def drag(spokes, gap, tag):
    s = Start(os.path.join(work, f"fan{spokes}.dvn"), tag)
    try:
        s.ready()
        s.close_splash()
        px, py = find_p(spokes)
        xdo("mousemove", px, py, "sleep", 0.3, "mousedown", 1)
        rest(s.clock)
        counts = Counts(s.pid)
        c0, x0 = s.read()
        moves = []
        for x, y in circle(px, py, motions):
            moves += ["mousemove", x, y, "sleep", gap / 1000]
        t0 = time.monotonic()
        xdo(*moves[:-2])
        sent = time.monotonic() - t0
        end = rest(s.clock)[0]
        c1, x1 = s.read()
        got = counts.stop()
        xdo("mouseup", 1)
        return {"cpu": checked(s.clock, c0, c1) / motions,
                "x": checked(xclock, x0, x1) / motions, "sent": sent / motions,
                "lag": end - t0 - sent, **{k: v / motions for k, v in got.items()},
                "refresh/step": got["refresh"] / got["step"] if got.get("step") else float("nan")}
    finally:
        s.stop()


def held(tag):
    """A drag of P by 10 positions 2 pixels and 100 ms apart, then the pointer held still: the
    processor time from 0.4 s after the last position (its step made and painted, as a hand
    would see it) for 3 s, and in the 0.4 s before; the calls over the whole drag."""
    s = Start(os.path.join(work, "fan333.dvn"), tag)
    try:
        s.ready()
        s.close_splash()
        px, py = find_p(333)
        xdo("mousemove", px, py, "sleep", 0.3, "mousedown", 1)
        rest(s.clock)
        counts = Counts(s.pid)
        moves = []
        for k in range(1, 11):
            moves += ["mousemove", px + 2 * k, py, "sleep", 0.1]
        xdo(*moves[:-2])
        a = s.read()
        time.sleep(0.4)
        b = s.read()
        time.sleep(3)
        c = s.read()
        got = counts.stop()
        xdo("mouseup", 1)
        if probes and not got.get("step"):
            raise SystemExit("the held drag made no step")
        return {"cpu": checked(s.clock, b[0], c[0]), "x": checked(xclock, b[1], c[1]),
                "settle": checked(s.clock, a[0], b[0]), "xsettle": checked(xclock, a[1], b[1]),
                **got}
    finally:
        s.stop()


def opened(tag):
    s = Start(os.path.join(work, "fan2500.dvn"), tag)
    try:
        wall, spent, xspent = s.ready()
        w, h, px = screenshot()
        drawn = px.count(b"\xff\x00\x00")
        if drawn < 1000:
            raise SystemExit("the opened view shows no points")
        return {"wall": wall, "cpu": spent, "x": xspent}
    finally:
        s.stop()


def median(rows, key):
    vals = [r[key] for r in rows if key in r and not math.isnan(r[key])]
    return statistics.median(vals) if vals else float("nan")


def span(rows, key, scale):
    vals = sorted(r[key] * scale for r in rows if key in r and not math.isnan(r[key]))
    if not vals:
        return "-"
    return f"{statistics.median(vals):.3g} ({vals[0]:.3g}-{vals[-1]:.3g})"


xclock = Clock(xvfb)
# A first start warms the caches (fonts, the program's files) and is not counted.
opened("warm")
results = {k: [] for k in ["d999/100", "d99/100", "d999/20", "d99/20", "open", "rest"]}
measures = {"d999/100": lambda tag: drag(333, 100, tag), "d99/100": lambda tag: drag(33, 100, tag),
            "d999/20": lambda tag: drag(333, 20, tag), "d99/20": lambda tag: drag(33, 20, tag),
            "open": opened, "rest": held}
only = [m for m in os.environ.get("DV_REAL_ONLY", "").split(",") if m]
for m in only:
    if m not in measures:
        raise SystemExit(f"DV_REAL_ONLY: no measurement {m} (one of {', '.join(measures)})")
for run in range(runs):
    for key, measure in measures.items():
        if not only or key in only:
            results[key].append(measure(f"r{run}{key.replace('/', '_')}"))
    print(f"run {run + 1} of {runs} done", file=sys.stderr, flush=True)

print(f"\nThe program under Xvfb, medians of {runs} runs (lowest-highest); {motions} pointer "
      "motions per drag.")
print("Per pointer event: ms of processor time of the program and of the X server; the calls "
      "(uprobes) per motion event.")
hdr = ["measurement", "program ms", "X server ms", "positions", "steps", "refreshes", "paints",
       "copies", "idle passes", "refreshes/step", "pace ms", "work after the last event"]
print("| " + " | ".join(hdr) + " |")
print("|" + "---|" * len(hdr))
names = {"d999/100": "drag, 999 dependents, 100 ms apart",
         "d99/100": "drag, 99 dependents, 100 ms apart",
         "d999/20": "drag, 999 dependents, 20 ms apart",
         "d99/20": "drag, 99 dependents, 20 ms apart"}
for key, name in names.items():
    rows = results[key]
    print("| " + " | ".join([name, span(rows, "cpu", 1e3), span(rows, "x", 1e3),
                              span(rows, "point", 1), span(rows, "step", 1),
                              span(rows, "refresh", 1), span(rows, "redraw", 1),
                              span(rows, "copy", 1), span(rows, "idle", 1),
                              span(rows, "refresh/step", 1),
                              span(rows, "sent", 1e3), span(rows, "lag", 1e3) + " ms"]) + " |")
rows = results["rest"]
print(f"\nPointer held still 3 s in a drag of 10 positions, 999 dependents, from 0.4 s after the "
      f"last position: program {span(rows, 'cpu', 1e3)} ms, X server {span(rows, 'x', 1e3)} ms "
      f"(in the 0.4 s before: program {span(rows, 'settle', 1e3)} ms, X server "
      f"{span(rows, 'xsettle', 1e3)} ms); over the drag and the rest: positions "
      f"{span(rows, 'point', 1)}, steps {span(rows, 'step', 1)}, refreshes "
      f"{span(rows, 'refresh', 1)}, paints {span(rows, 'redraw', 1)}, copies "
      f"{span(rows, 'copy', 1)}, idle passes {span(rows, 'idle', 1)}")
rows = results["open"]
print(f"Open of 10,001 objects from the command line to the drawn view at rest: wall "
      f"{span(rows, 'wall', 1)} s, program {span(rows, 'cpu', 1)} s of processor time, "
      f"X server {span(rows, 'x', 1e3)} ms")
PY
uptime
