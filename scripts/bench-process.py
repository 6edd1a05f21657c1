#!/usr/bin/env python3
"""Whole-process figures of the main program (called by scripts/bench.sh), each with the
load average of the machine while it was taken:

  * start-up: time from process start to "Init complete" (the line logged right after
    StartupCompleted) and the run's peak resident memory, side by side with a program that
    links the same libraries and exits (velmora_baseline);
  * idle: the share of one core the program uses 5-10 s and 20-25 s after the start-up,
    with no input;
  * with --home, only a home of 100 MB (near the largest a load takes) loaded by the running
    program (by the first step of a session, not named on the command line, whose home the
    program reads while it starts; in a fresh installation whose asset database is empty,
    so the start-up's asset check finds every asset missing): the time from "Init complete"
    to the interface's "loaded the home" line, against the home manager benchmark's
    BM_LoadHome/100 on the very same file (kvr_online_bench, made with
    VELMORA_BENCH_HOME_DIR), and against the same load run once in a fresh process
    (velmora_loadhome, alternated with the program): the benchmark repeats the load in one process, so after its first round the memory a
    load needs is already the process's, which the program's one load has to fault in.

  * with --plain, only a plain home of 100,000 objects (each its id, component and position,
    in UTF-8, as the home manager benchmark's plain homes) loaded by the running program as
    with --home, against Python's json module reading the same objects from a JSON file in a
    fresh interpreter (the file read and parsed, the objects' dictionaries made): the goal is
    at most half of Python's time.

  * with --first-frame, only the first frame with a home: the program is started on a home of
    100,000 plain objects and on one of a single object (named on its command line, so read
    while the program starts), on a private X server (Xvfb) so that its window is on a
    display and frames are drawn; the time from the process start to the plan's first frame after "loaded the home" (its
    "Plan drawn after a whole read" line), runs of the two alternated, medians and ratio.

usage: bench-process.py [--home | --plain | --first-frame] <build folder> [runs]
"""
import json, os, shutil, signal, statistics, subprocess, sys, tempfile, time

home_only = len(sys.argv) > 1 and sys.argv[1] == "--home"
plain_only = len(sys.argv) > 1 and sys.argv[1] == "--plain"
first_frame_only = len(sys.argv) > 1 and sys.argv[1] == "--first-frame"
if home_only or plain_only or first_frame_only:
    sys.argv.pop(1)
build = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
build = os.path.abspath(build)
velmora = os.path.join(build, "KVR", "velmora")
baseline = os.path.join(build, "KVR", "velmora_baseline")
makedb = os.path.join(build, "KVR", "velmora_makedb")
tick = os.sysconf("SC_CLK_TCK")


def tree():
    root = tempfile.mkdtemp(prefix="velmora-bench.")
    os.chmod(root, 0o700)
    env = dict(os.environ)
    for name, sub in (("APP", "app"), ("APPDATA", "appdata"), ("COMMON_APPDATA", "common"),
                      ("DOCUMENTS", "documents"), ("TEMP", "temp"), ("REGISTRY", "registry"),
                      ("RUNTIME", "run")):
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env["VELMORA_%s_DIR" % name] = path
    app = env["VELMORA_APP_DIR"]
    for sub in ("Data/Database", "Data/Config", "Homes"):
        os.makedirs(os.path.join(app, sub), exist_ok=True)
    subprocess.run([makedb, os.path.join(app, "Data/Database/velmora.db")], check=True)
    with open(os.path.join(app, "Data/Config/config.txt"), "w") as f:
        f.write('version 1.00\nApplicationConfig\n{\n  RenderConfig\n  {\n    RenderAPI = "OpenGL";\n  }\n}\n')
    return root, app, env


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick


def run_velmora(measure_idle):
    root, app, env = tree()
    log = os.path.join(app, "KVRLog.txt")
    start = time.monotonic()
    process = subprocess.Popen([velmora, "-run_internal"], cwd=app, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ready = None
    while time.monotonic() - start < 60:
        try:
            with open(log, errors="replace") as f:
                if "Init complete" in f.read():
                    ready = time.monotonic() - start
                    break
        except FileNotFoundError:
            pass
        time.sleep(0.001)
    idle = None
    if ready is not None and measure_idle:
        # Two windows without input: 5-10 s and 20-25 s after the start-up (the idle
        # sleep grows on the way; the start-up watchdog ends a run without a user
        # interface at 30 s).
        idle = []
        for wait in (5.0, 10.0):
            time.sleep(wait)
            before, t0 = cpu_seconds(process.pid), time.monotonic()
            time.sleep(5.0)
            idle.append((cpu_seconds(process.pid) - before) / (time.monotonic() - t0) * 100.0)
    process.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(process.pid, 0)
    shutil.rmtree(root, ignore_errors=True)
    return ready, usage.ru_maxrss, idle


def run_baseline():
    root, app, env = tree()
    start = time.monotonic()
    process = subprocess.Popen([baseline], cwd=app, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - start
    shutil.rmtree(root, ignore_errors=True)
    return elapsed, usage.ru_maxrss


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def watch_run(home, step, display=None, by_session=False):
    """Starts the program on `home` in a fresh installation (its window on `display` when
    one is named) and reads its log every millisecond, handing `step` the log's text, the
    seconds since the start and the process id, until `step` answers True or 300 s pass;
    then ends the program and removes the installation. With `by_session` the home is not
    named on the command line (whose home the program reads while it starts) but loaded by
    a session's first step, once the program has started, so that the span from "Init
    complete" to "loaded the home" holds the whole load."""
    root, app, env = tree()
    if display:
        env["DISPLAY"] = display
    log = os.path.join(app, "KVRLog.txt")
    args = [velmora, "-run_internal", home]
    if by_session:
        os.symlink(home, os.path.join(app, "Homes", "Bench.home"))
        session = os.path.join(root, "load.session")
        with open(session, "w") as f:
            f.write('load "Bench.home"\n')
        args = [velmora, "-run_internal", "-Session=" + session]
    start = time.monotonic()
    process = subprocess.Popen(args, cwd=app, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - start < 300:
            try:
                with open(log, errors="replace") as f:
                    text = f.read()
            except FileNotFoundError:
                text = ""
            if step(text, time.monotonic() - start, process.pid):
                break
            time.sleep(0.001)
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait()
        shutil.rmtree(root, ignore_errors=True)


def run_home_load(home):
    """One program run that loads `home` (by a session's step): seconds from "Init complete"
    to "loaded the home", and the program's CPU seconds over that span."""
    marks = {}

    def step(text, now, pid):
        if "Init complete" in text and "init" not in marks:
            marks["init"] = (now, cpu_seconds(pid))
        # A session's load that fails fails the session.
        if "init" in marks and ("loaded the home" in text or "session failed" in text):
            marks["done"] = (now, cpu_seconds(pid))
            marks["loaded"] = "session failed" not in text
            return True
        return False

    watch_run(home, step, by_session=True)
    if "done" not in marks or not marks["loaded"]:
        sys.exit("velmora did not load the home")
    return marks["done"][0] - marks["init"][0], marks["done"][1] - marks["init"][1]


def home_load():
    folder = tempfile.mkdtemp(prefix="velmora-home-load.")
    try:
        before = load()
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            subprocess.run([os.path.join(build, "KVR/online/kvr_online_bench"), "--benchmark_filter=BM_LoadHome/100/",
                            f"--benchmark_repetitions={runs}", "--benchmark_out_format=json",
                            "--benchmark_out=" + out.name], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=dict(os.environ, VELMORA_BENCH_HOME_DIR=folder))
            found = json.load(open(out.name))["benchmarks"]
        bench = [b for b in found if b.get("aggregate_name") == "median"][0]
        bench_load = (before, load())
        home = os.path.join(folder, "Villa.home")
        spans, cpus, colds, program_loads = [], [], [], []
        for _ in range(runs):
            before = load()
            span, cpu = run_home_load(home)
            spans.append(span)
            cpus.append(cpu)
            colds.append(float(subprocess.run([os.path.join(build, "KVR/velmora_loadhome"), home], check=True,
                                              capture_output=True, text=True).stdout))
            program_loads += [before, load()]
        ours, theirs, cold = statistics.median(spans) * 1e3, bench["real_time"], statistics.median(colds)
        size = os.path.getsize(home) / 1e6
        spread = lambda values: f"load {min(values):.2f}-{max(values):.2f}"
        row = lambda what, value, loads: print(f"%-62s %9.1f ms   (%s)" % (what, value, spread(loads)))
        row(f"LoadHome, {size:.0f} MB home (benchmark, median of {runs})", theirs, bench_load)
        row(f"LoadHome once in a fresh process (median of {runs})", cold, program_loads)
        row(f"running program's load of it (median of {runs} runs)", ours, program_loads)
        row("  its CPU time over that span", statistics.median(cpus) * 1e3, program_loads)
        r = ours / theirs
        print(f"%-62s %9.2fx   goal <= 1.3x %s (%s)" % ("running program's load / LoadHome", r,
                                                        "ok" if r <= 1.3 else "MISSED",
                                                        spread(program_loads + list(bench_load))))
        print(f"%-62s %9.2fx   (%s)" % ("running program's load / LoadHome once in a fresh process",
                                         ours / cold, spread(program_loads)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def plain_home_load(count=100_000):
    folder = tempfile.mkdtemp(prefix="velmora-plain-load.")
    try:
        home, data = os.path.join(folder, "Plain.home"), os.path.join(folder, "plain.json")
        objects = [{"ID": "obj-%d" % (i + 1), "Asset": 1000 + i % 500, "Position": [i % 400 + 0.5, -2.25, i // 400]}
                   for i in range(count)]
        with open(home, "w") as f:
            f.write("version 1.00\nHome\n{\n  Format = 1;\n  Info = a,b,c,d,e,f,g,h,i,j,k;\n"
                    "  InfoBytes = 0,0,0,0,0,0;\n  SaveFlags = 0;\n  Restriction = 0;\n  Lightmapped = 0;\n")
            for o in objects:
                f.write("\n  Object\n  {\n    ID = %s;\n    Asset = %d;\n    Position = %.1f,-2.25,%d;\n  }\n"
                        % (o["ID"], o["Asset"], o["Position"][0], o["Position"][2]))
            f.write("}\n")
        with open(data, "w") as f:
            json.dump(objects, f)
        reader = ("import json, time, sys\nstart = time.perf_counter()\nwith open(sys.argv[1]) as f:\n"
                  "    objects = json.load(f)\nprint(time.perf_counter() - start, len(objects))\n")
        spans, pythons, loads = [], [], []
        for _ in range(runs):
            before = load()
            span, _ = run_home_load(home)
            took, read = subprocess.run([sys.executable, "-c", reader, data], check=True, capture_output=True,
                                        text=True).stdout.split()
            if int(read) != count:
                sys.exit("Python read %s objects" % read)
            spans.append(span)
            pythons.append(float(took))
            loads += [before, load()]
        ours, theirs = statistics.median(spans) * 1e3, statistics.median(pythons) * 1e3
        spread = f"load {min(loads):.2f}-{max(loads):.2f}"
        print(f"%-62s %9.1f ms   (%s)" % (f"running program's load of {count} plain objects (median of {runs})", ours, spread))
        print(f"%-62s %9.1f ms   (%s)" % (f"Python json reading the same objects (median of {runs})", theirs, spread))
        r = ours / theirs
        print(f"%-62s %9.2fx   goal <= 0.5x %s (%s)" % ("running program / Python json", r, "ok" if r <= 0.5 else "MISSED",
                                                        spread))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_first_frame(home, display):
    """One program run on `home` with its window on `display`: seconds from the process start
    to "loaded the home", and to the plan's first frame after it."""
    marks = {}

    def step(text, now, pid):
        at = text.find("loaded the home")
        if at >= 0:
            marks.setdefault("loaded", now)
            if text.find("Plan drawn after a whole read", at) >= 0:
                marks["drawn"] = now
                return True
        # not loaded, or the program ended without a frame of the home
        return "could not be loaded" in text or "End." in text

    watch_run(home, step, display)
    if "drawn" not in marks:
        sys.exit("velmora drew no frame of the home")
    return marks["loaded"], marks["drawn"]


def first_frame():
    folder = tempfile.mkdtemp(prefix="velmora-first-frame.")
    screen = None
    try:
        homes = {}
        for count in (1, 100000):
            homes[count] = os.path.join(folder, "Objects%d.home" % count)
            subprocess.run([os.path.join(build, "KVR/velmora_makehome"), homes[count], str(count)], check=True)
        # A private X server: the display number it names once it takes clients.
        read_end, write_end = os.pipe()
        screen = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
                                   "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            sys.exit("Xvfb did not start")
        display = ":" + number
        figures = {count: ([], []) for count in homes}
        before = load()
        for _ in range(runs):
            for count, home in homes.items():
                loaded, drawn = run_first_frame(home, display)
                figures[count][0].append(loaded)
                figures[count][1].append(drawn)
        span = "load %.2f-%.2f" % (before, load())
        for count in homes:
            print("%-62s %9.1f ms   (%s)" % ("start to loaded the home, %d object(s) (median of %d)" % (count, runs),
                                            statistics.median(figures[count][0]) * 1e3, span))
            print("%-62s %9.1f ms   (%s)" % ("start to its first frame, %d object(s) (median of %d)" % (count, runs),
                                            statistics.median(figures[count][1]) * 1e3, span))
        r = statistics.median(figures[100000][1]) / statistics.median(figures[1][1])
        print("%-62s %9.2fx   goal <= 1.3x %s (%s)" % ("first frame, 100,000 objects / 1 object", r,
                                                       "ok" if r <= 1.3 else "MISSED", span))
    finally:
        if screen is not None:
            screen.terminate()
            screen.wait()
        shutil.rmtree(folder, ignore_errors=True)


if home_only:
    home_load()
    sys.exit(0)
if plain_only:
    plain_home_load()
    sys.exit(0)
if first_frame_only:
    first_frame()
    sys.exit(0)

starts, memory, idles, base_times, base_memory = [], [], [], [], []
first_load = load()
for i in range(runs):
    ready, rss, idle = run_velmora(measure_idle=(i == 0))
    if ready is None:
        sys.exit("velmora did not complete its start-up")
    starts.append(ready)
    memory.append(rss)
    if idle is not None:
        idles.append(idle)
    t, r = run_baseline()
    base_times.append(t)
    base_memory.append(r)

span = "(load %.2f-%.2f)" % (first_load, load())
print("%-44s %12s %12s" % ("whole process (median of %d runs)" % runs, "velmora", "baseline"))
print("%-44s %10.1f ms %10.1f ms   %s" % ("start to StartupCompleted / to exit", median(starts) * 1e3,
                                         median(base_times) * 1e3, span))
print("%-44s %9.1f MiB %9.1f MiB   %s" % ("peak resident memory", median(memory) / 1024.0,
                                           median(base_memory) / 1024.0, span))
print("%-44s %11.2f %%                %s" % ("idle main loop, 5-10 s after start-up", idles[0][0], span))
print("%-44s %11.2f %%                %s" % ("idle main loop, 20-25 s after start-up", idles[0][1], span))
print("start-up above baseline: %.1f ms (goal: at most 500 ms); idle: goal at most 2 %% of one core"
      % ((median(starts) - median(base_times)) * 1e3))
