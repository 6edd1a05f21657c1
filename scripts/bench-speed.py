#!/usr/bin/env python3
"""The speed pairs of the interned names, the core-asset downloads, the lightmap
server and the home save, run side by side with their peers and summed up
against their goals (called by scripts/bench.sh --speed).

usage: bench-speed.py <build folder> [extra benchmark arguments...]
(with --benchmark_repetitions=N the summary takes the medians)
"""
import json, os, subprocess, sys, tempfile

build = os.path.abspath(sys.argv[1])
extra = sys.argv[2:]

RUNS = [
    ("Pyx/PyxBasis/PyxBasis_bench", "BM_PStringExisting|BM_UnorderedSetFind"),
    ("KVR/online/kvr_online_bench",
     "BM_CoreAssets5Threads|BM_CoreAssetFilesCurl5Parallel|BM_Transport5Threads|BM_CurlCommandLine5Parallel"
     "|BM_SaveHome/200|BM_CopyWithFsyncAndRename/200"),
    ("Lumen/Lumenbridge/Lumenbridge_bench", "BM_BakeInProcess|BM_BakeThroughServer"),
]
# Runs whose sides drift with the machine (milliseconds of threads and wake-ups): their
# repetitions are interleaved at random, and at least this many are taken.
INTERLEAVED = {"Lumen/Lumenbridge/Lumenbridge_bench": 12}


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


results = {}
for binary, pattern in RUNS:
    path = os.path.join(build, binary)
    print(f"== {binary} (load average {load()})", flush=True)
    args = list(extra)
    if binary in INTERLEAVED:
        asked = [a for a in args if a.startswith("--benchmark_repetitions=")]
        reps = max([INTERLEAVED[binary]] + [int(a.split("=", 1)[1]) for a in asked])
        args = [a for a in args if a not in asked] + [
            f"--benchmark_repetitions={reps}", "--benchmark_enable_random_interleaving=true"]
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([path, "--benchmark_filter=" + pattern, "--benchmark_out_format=json",
                        "--benchmark_out=" + out.name] + args, check=True)
        for b in json.load(open(out.name))["benchmarks"]:
            results[b["name"]] = b

print(f"\n== summary (load average {load()}; figures taken above 2 are to be re-taken)")


def find(name):
    """The result whose name, without its iterations, min_time and real_time parts, is `name`;
    with --benchmark_repetitions, its median."""
    found = None
    for full, b in results.items():
        median = b.get("aggregate_name") == "median"
        if median:
            full = full[: -len("_median")]
        parts = [p for p in full.split("/") if not p.startswith(("iterations:", "min_time:", "real_time"))]
        if "/".join(parts) == name:
            if median:
                return b
            found = found or b
    return found


def real(name):
    b = find(name)
    return b["real_time"] if b else float("nan")


def cpu(name):
    b = find(name)
    return b["cpu_time"] if b else float("nan")


def counter(name, key):
    b = find(name)
    return b.get(key, float("nan")) if b else float("nan")


def line(what, value, goal, ok):
    print(f"  {what:<62} {value:>10}   goal {goal:<8} {'ok' if ok else 'MISSED'}")


# One thread each: CPU time, which a busy machine disturbs least.
r = cpu("BM_PStringExisting/2000/1") / cpu("BM_UnorderedSetFind/2000/1")
line("interned numbered names / unordered_set (2000)", f"{r:.2f}x", "<= 1.5x", r <= 1.5)
for n in (100, 2000, 20000):
    r = cpu(f"BM_PStringExisting/{n}/0") / cpu(f"BM_UnorderedSetFind/{n}/0")
    print(f"  {'interned program-like names / unordered_set (' + str(n) + ')':<62} {r:.2f}x")
per = {}
def per_file(name):
    return real(name) / counter(name, "files")


for n in (66, 300, 3000):
    ours = per_file(f"BM_CoreAssets5Threads/{n}")
    curl = per_file(f"BM_CoreAssetFilesCurl5Parallel/{n}")
    per[n] = ours
    files = counter(f"BM_CoreAssets5Threads/{n}", "files")
    print(f"  {'core assets, ' + str(int(files)) + ' small files: ms per file, ours / curl':<62} {ours:.3f} / {curl:.3f}")
    line(f"  ours / curl --parallel --parallel-max 5 ({n} files)", f"{ours / curl:.2f}x", "<= 1.5x",
         ours / curl <= 1.5)
r = per[3000] / per[300]
line("core assets: time per file, 3000 files / 300 files", f"{r:.2f}x", "<= 1.3x", r <= 1.3)
c = counter("BM_CoreAssets5Threads/3000", "connections")
line("core assets: connections per 3000-file download (five threads)", f"{c:.0f}", "<= 10", c <= 10)
ours = real("BM_CoreAssets5Threads/0")
curl = real("BM_CoreAssetFilesCurl5Parallel/0")
print(f"  {'core assets, 300 files of 20 KiB-2 MiB: ours / curl':<62} {ours / curl:.2f}x")
r = real("BM_Transport5Threads") / real("BM_CurlCommandLine5Parallel")
print(f"  {'transport, five threads / curl --parallel-max 5':<62} {r:.2f}x")
# Each side with its better wait for the end of the bake (a sleeping poll or a watch).
bake = {side: {w: real(f"BM_Bake{side}/watch:{w}") for w in (0, 1)} for side in ("InProcess", "ThroughServer")}
for side, by in bake.items():
    print(f"  {'lightmap bake, ' + side + ': ms with a 100 us poll / with a watch':<62} {by[0]:.2f} / {by[1]:.2f}")
r = min(bake["ThroughServer"].values()) / min(bake["InProcess"].values())
line("lightmap bake of the test room: through the server / in process", f"{r:.2f}x", "<= 1.2x", r <= 1.2)
r = bake["ThroughServer"][0] / bake["InProcess"][0]
print(f"  {'  both waited for with the 100 us poll':<62} {r:.2f}x")
r = real("BM_SaveHome/200") / real("BM_CopyWithFsyncAndRename/200")
line("200 MB home saved / copy with fsync and rename", f"{r:.2f}x", "<= 2x", r <= 2.0)
