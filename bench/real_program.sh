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
# too. Prints the medians of the runs, one table per build.
#
#   bash bench/real_program.sh [--documents <build>] <release build> [<release build>...]
#
# Builds nothing: each release build must hold app/dorvane. Several builds (of different commits)
# are timed in turn within each run, so that they share the machine's load, on the same
# documents, written by bench/fan_document of the --documents build (default: the first).
# DV_REAL_RUNS (default 5) sets the runs, DV_REAL_MOTIONS (default 150) the pointer motions of a
# drag, DV_REAL_ONLY a comma-separated choice of d999/100, d99/100, d999/20, d99/20, open and
# rest; DV_REAL_RECORD=<folder> records a profile of each drag there (perf report -i <file>).
# Needs Xvfb, xdotool and ImageMagick's import.
set -euo pipefail

usage="usage: real_program.sh [--documents <build>] <release build> [<release build>...]"
maker_build=
if [ "${1:-}" = --documents ]; then
  maker_build=$(cd "${2:?$usage}" && pwd)
  shift 2
fi
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
programs=()
for b in "$@"; do
  programs+=("$(cd "$b" && pwd)/app/dorvane")
  [ -x "${programs[-1]}" ] || { echo "no ${programs[-1]}" >&2; exit 1; }
done
maker=${maker_build:-$(cd "$1" && pwd)}/bench/fan_document
[ -x "$maker" ] || { echo "no $maker (build the target fan_document)" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/dvrealXXXXXX)
xvfb_pid=
groups=()
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  for g in "${groups[@]}"; do
    [ "$g" != - ] && perf probe -q -d "$g:*" >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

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

# The uprobes of each program, placed by address (nm) so that C++ names need no demangling by
# perf, in a group of its own, dvreal<this script's pid>b<program's index> ("-": not counted).
# perf wants event names unique across groups, so they carry the group's tag too: probes a killed
# run left behind would otherwise refuse every name. Those of runs no longer alive are removed.
if command -v perf >/dev/null; then
  for g in $(perf probe -l 2>/dev/null | sed -n 's/^ *\(dvreal[0-9]*b[0-9]*\):.*/\1/p' | sort -u); do
    owner=${g#dvreal}
    owner=${owner%%b*}
    kill -0 "$owner" 2>/dev/null || perf probe -q -d "$g:*" >/dev/null 2>&1 || true
  done
fi
place() {  # place <program> <group> <event> <symbol as nm -C prints it> [%return $retval]
  local addr
  addr=$(nm -C "$1" | awk -v s="$4" '$2 == "T" { n = $0; sub(/^[^ ]+ T /, "", n); if (n == s) print $1 }')
  [ -n "$addr" ] && perf probe -q -x "$1" --add "$2:$3=0x$addr${5:-}" >/dev/null 2>&1
}
for i in "${!programs[@]}"; do
  p=${programs[$i]}
  t=$$b$i
  g=dvreal$t
  groups+=("$g")
  if ! command -v perf >/dev/null || ! command -v nm >/dev/null ||
    ! { place "$p" "$g" point_$t 'DragMoveToPoint(short const*, int)' &&
      place "$p" "$g" step_$t 'DragApply(int)' '%return $retval' &&
      place "$p" "$g" refresh_$t 'ViewPaintRefresh(int)' &&
      place "$p" "$g" redraw_$t 'ViewRedraw(ViewCore*, SketchRecord*)' &&
      place "$p" "$g" copy_$t 'DvnCanvas::OnPaint(wxPaintEvent&)' &&
      place "$p" "$g" idle_$t 'AppIdlePass()'; }; then
    echo "perf could not place uprobes in $p: its calls are not counted" >&2
    perf probe -q -d "$g:*" >/dev/null 2>&1 || true
    groups[$i]=-
  fi
done

uptime
DV_PROGRAMS=$(printf '%s\n' "${programs[@]}") DV_GROUPS=$(printf '%s\n' "${groups[@]}") \
  DV_WORK=$work DV_XVFB=$xvfb_pid python3 - <<'PY'
import math
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

programs = os.environ["DV_PROGRAMS"].splitlines()
groups = [None if g == "-" else g for g in os.environ["DV_GROUPS"].splitlines()]
work = os.environ["DV_WORK"]
xvfb = int(os.environ["DV_XVFB"])
runs = int(os.environ.get("DV_REAL_RUNS", "5"))
motions = int(os.environ.get("DV_REAL_MOTIONS", "150"))
home = os.path.join(work, "home")
xclock = None  # the X server's Clock, made below
os.makedirs(home, exist_ok=True)


class Failed(Exception):
    """A measurement that went wrong; the run tries it again."""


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
        raise Failed(f"process {clock.pid}: {fine:.3f} s of processor time in schedstat, "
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
            raise Failed("the program does not come to rest")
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
        raise Failed("no point is drawn")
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
        raise Failed(f"P not found ({hits} of {len(pts)} points)")
    return 400 + ox, 300 + oy


class Start:
    """The program started on a document, each run with its own runtime and temporary folders."""

    def __init__(self, build, document, tag):
        self.group = groups[build]
        self.build = build
        self.run = os.path.join(work, tag)
        os.makedirs(self.run, mode=0o700)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=self.run, TMPDIR=self.run,
                   GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        self.log = open(os.path.join(self.run, "program.log"), "w")
        self.x0 = xclock()
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen([programs[build], document], env=env, stdout=self.log,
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
            if self.proc.poll() is not None:
                self.log.flush()
                with open(self.log.name, errors="replace") as f:
                    tail = f.read()[-600:]
                raise Failed(f"the program ended with {self.proc.returncode}: {tail}")
            if time.monotonic() > limit:
                raise Failed("the program's window does not appear in 60 s")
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
    """The probes' counts over an interval, for one started program."""

    events = ["point", "step", "refresh", "redraw", "copy", "idle"]

    def __init__(self, start):
        self.perf = None
        self.group = group = start.group
        if not group:
            return
        self.out = os.path.join(start.run, "perf.csv")
        args = ["perf", "stat", "-x", ",", "-o", self.out, "-p", str(start.pid)]
        for e in self.events:
            args += ["-e", f"{group}:{e}_{group[len('dvreal'):]}" +
                     ("__return" if e == "step" else "")]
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
                if len(v) > 2 and v[2].startswith(self.group + ":"):
                    name = v[2].split(":")[1].split("_", 1)[0]
                    got[name] = float(v[0]) if v[0].replace(".", "").isdigit() else float("nan")
        return got


class Record:
    """With DV_REAL_RECORD set to a folder, a profile of the program (perf record, call graphs by
    DWARF unwinding) over a drag, in <folder>/<tag>.data; its cost shows in the timing."""

    def __init__(self, start, tag):
        self.perf = None
        folder = os.environ.get("DV_REAL_RECORD")
        if not folder:
            return
        os.makedirs(folder, exist_ok=True)
        self.perf = subprocess.Popen(
            ["perf", "record", "-q", "-F", "2000", "--call-graph", "dwarf,16384", "-p",
             str(start.pid), "-o", os.path.join(folder, f"{tag}.data")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def stop(self):
        if self.perf:
            self.perf.send_signal(signal.SIGINT)
            self.perf.wait()


def circle(px, py, n, radius=40):
    """n pointer positions around a circle through P, starting and ending at P."""
    out = []
    for i in range(1, n + 1):
        a = 2 * math.pi * i / 75
        out.append((round(px + radius * (math.cos(a) - 1)), round(py + radius * math.sin(a))))
    return out


def drag(build, spokes, gap, tag):
    s = Start(build, os.path.join(work, f"fan{spokes}.dvn"), tag)
    try:
        s.ready()
        s.close_splash()
        px, py = find_p(spokes)
        xdo("mousemove", px, py, "sleep", 0.3, "mousedown", 1)
        rest(s.clock)
        counts = Counts(s)
        record = Record(s, tag)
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
        record.stop()
        xdo("mouseup", 1)
        return {"cpu": checked(s.clock, c0, c1) / motions,
                "x": checked(xclock, x0, x1) / motions, "sent": sent / motions,
                "lag": end - t0 - sent, **{k: v / motions for k, v in got.items()},
                "refresh/step": got["refresh"] / got["step"] if got.get("step") else float("nan")}
    finally:
        s.stop()


def held(build, tag):
    """A drag of P by 10 positions 2 pixels and 100 ms apart, then the pointer held still: the
    processor time from 0.4 s after the last position (its step made and painted, as a hand
    would see it) for 3 s, and in the 0.4 s before; the calls over the whole drag."""
    s = Start(build, os.path.join(work, "fan333.dvn"), tag)
    try:
        s.ready()
        s.close_splash()
        px, py = find_p(333)
        xdo("mousemove", px, py, "sleep", 0.3, "mousedown", 1)
        rest(s.clock)
        counts = Counts(s)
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
        if s.group and not got.get("step"):
            raise Failed("the held drag made no step")
        return {"cpu": checked(s.clock, b[0], c[0]), "x": checked(xclock, b[1], c[1]),
                "settle": checked(s.clock, a[0], b[0]), "xsettle": checked(xclock, a[1], b[1]),
                **got}
    finally:
        s.stop()


def opened(build, tag):
    s = Start(build, os.path.join(work, "fan2500.dvn"), tag)
    try:
        wall, spent, xspent = s.ready()
        w, h, px = screenshot()
        drawn = px.count(b"\xff\x00\x00")
        if drawn < 1000:
            raise Failed("the opened view shows no points")
        return {"wall": wall, "cpu": spent, "x": xspent}
    finally:
        s.stop()


def span(rows, key, scale):
    vals = sorted(r[key] * scale for r in rows if key in r and not math.isnan(r[key]))
    if not vals:
        return "-"
    return f"{statistics.median(vals):.3g} ({vals[0]:.3g}-{vals[-1]:.3g})"


xclock = Clock(xvfb)
measures = {"d999/100": lambda b, tag: drag(b, 333, 100, tag),
            "d99/100": lambda b, tag: drag(b, 33, 100, tag),
            "d999/20": lambda b, tag: drag(b, 333, 20, tag),
            "d99/20": lambda b, tag: drag(b, 33, 20, tag), "open": opened, "rest": held}
only = [m for m in os.environ.get("DV_REAL_ONLY", "").split(",") if m]
for m in only:
    if m not in measures:
        raise SystemExit(f"DV_REAL_ONLY: no measurement {m} (one of {', '.join(measures)})")


def attempt(measure, b, tag):
    """The measure, tried again after a failure, at most three times."""
    for a in range(3):
        try:
            return measure(b, f"{tag}{a}")
        except Failed as e:
            print(f"{programs[b]}, {tag}: {e}", file=sys.stderr, flush=True)
    raise SystemExit(f"{tag} failed three times")


# A first start of each program warms the caches (fonts, the program's files); not counted.
for b in range(len(programs)):
    attempt(opened, b, f"warm{b}")
results = [{k: [] for k in measures} for _ in programs]
for run in range(runs):
    for key, measure in measures.items():
        if only and key not in only:
            continue
        for b in range(len(programs)):
            results[b][key].append(attempt(measure, b, f"r{run}b{b}{key.replace('/', '_')}"))
    print(f"run {run + 1} of {runs} done", file=sys.stderr, flush=True)

names = {"d999/100": "drag, 999 dependents, 100 ms apart",
         "d99/100": "drag, 99 dependents, 100 ms apart",
         "d999/20": "drag, 999 dependents, 20 ms apart",
         "d99/20": "drag, 99 dependents, 20 ms apart"}
hdr = ["measurement", "program ms", "X server ms", "positions", "steps", "refreshes", "paints",
       "copies", "idle passes", "refreshes/step", "pace ms", "work after the last event"]
for b, program in enumerate(programs):
    print(f"\n{program}: medians of {runs} runs (lowest-highest); {motions} pointer motions per "
          "drag.")
    print("Per pointer event: ms of processor time of the program and of the X server; the calls "
          "(uprobes) per motion event.")
    print("| " + " | ".join(hdr) + " |")
    print("|" + "---|" * len(hdr))
    for key, name in names.items():
        rows = results[b][key]
        if not rows:
            continue
        print("| " + " | ".join([name, span(rows, "cpu", 1e3), span(rows, "x", 1e3),
                                  span(rows, "point", 1), span(rows, "step", 1),
                                  span(rows, "refresh", 1), span(rows, "redraw", 1),
                                  span(rows, "copy", 1), span(rows, "idle", 1),
                                  span(rows, "refresh/step", 1), span(rows, "sent", 1e3),
                                  span(rows, "lag", 1e3) + " ms"]) + " |")
    rows = results[b]["rest"]
    if rows:
        print(f"Pointer held still 3 s in a drag of 10 positions, 999 dependents, from 0.4 s after "
              f"the last position: program {span(rows, 'cpu', 1e3)} ms, X server "
              f"{span(rows, 'x', 1e3)} ms (in the 0.4 s before: program "
              f"{span(rows, 'settle', 1e3)} ms, X server {span(rows, 'xsettle', 1e3)} ms); over "
              f"the drag and the rest: positions {span(rows, 'point', 1)}, steps "
              f"{span(rows, 'step', 1)}, refreshes {span(rows, 'refresh', 1)}, paints "
              f"{span(rows, 'redraw', 1)}, copies {span(rows, 'copy', 1)}, idle passes "
              f"{span(rows, 'idle', 1)}")
    rows = results[b]["open"]
    if rows:
        print(f"Open of 10,001 objects from the command line to the drawn view at rest: wall "
              f"{span(rows, 'wall', 1)} s, program {span(rows, 'cpu', 1)} s of processor time, "
              f"X server {span(rows, 'x', 1e3)} ms")
PY
uptime
