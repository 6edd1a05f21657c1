#!/usr/bin/env python3
"""Whole-process figures of the main program (called by scripts/bench.sh):

  * start-up: time from process start to "Init complete" (the line logged right after
    StartupCompleted) and the run's peak resident memory, side by side with a program that
    links the same libraries and exits (velmora_baseline);
  * idle: the share of one core the program uses 5-10 s and 20-25 s after the start-up,
    with no input.

usage: bench-process.py <build folder> [runs]
"""
import os, shutil, signal, subprocess, sys, tempfile, time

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


starts, memory, idles, base_times, base_memory = [], [], [], [], []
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

print("%-44s %12s %12s" % ("whole process (median of %d runs)" % runs, "velmora", "baseline"))
print("%-44s %10.1f ms %10.1f ms" % ("start to StartupCompleted / to exit", median(starts) * 1e3, median(base_times) * 1e3))
print("%-44s %9.1f MiB %9.1f MiB" % ("peak resident memory", median(memory) / 1024.0, median(base_memory) / 1024.0))
print("%-44s %11.2f %%" % ("idle main loop, 5-10 s after start-up", idles[0][0]))
print("%-44s %11.2f %%" % ("idle main loop, 20-25 s after start-up", idles[0][1]))
print("start-up above baseline: %.1f ms (goal: at most 500 ms); idle: goal at most 2 %% of one core"
      % ((median(starts) - median(base_times)) * 1e3))
