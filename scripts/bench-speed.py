#!/usr/bin/env python3
"""Benchmark runs summed up against their goals, every figure with the load average of
the machine while it was taken (figures taken at a load above 2 are to be re-taken).

usage: bench-speed.py <build folder> [extra benchmark arguments...]
         the speed pairs of the interned names, the core-asset downloads, the lightmap
         server and the home save (scripts/bench.sh --speed)
       bench-speed.py --issue <build folder> <baseline build folder> [extra arguments...]
         the patch apply against plain and durable zstd, the keyword search against FTS5
         at 50,000 and 500,000 components, the configuration parser against its build at
         the baseline commit (alternated runs of the two programs), the lightmap request
         against a blocking and a polling peer (scripts/bench.sh --issue)
       bench-speed.py --all <build folder> [extra arguments...]
         every benchmark program of the build, each figure on one line (scripts/bench.sh)

With --benchmark_repetitions=N the figures are medians of N runs; --issue takes at least
5 and interleaves the benchmarks of each program at random.
"""
import json, os, statistics, subprocess, sys, tempfile

mode = "speed"
if len(sys.argv) > 1 and sys.argv[1] in ("--issue", "--all"):
    mode = sys.argv.pop(1)[2:]
build = os.path.abspath(sys.argv[1])
baseline = os.path.abspath(sys.argv[2]) if mode == "issue" else None
extra = sys.argv[3:] if mode == "issue" else sys.argv[2:]


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


results = {}  # benchmark name -> its result, with the loads before and after its program ran


def run(binary, pattern, args=(), reps=None, interleave=False, quiet=False):
    """Runs one benchmark program (JSON results kept); returns its results by name."""
    path = binary if os.path.isabs(binary) else os.path.join(build, binary)
    args = list(extra) + list(args)
    if reps is not None:
        asked = [a for a in args if a.startswith("--benchmark_repetitions=")]
        reps = max([reps] + [int(a.split("=", 1)[1]) for a in asked])
        args = [a for a in args if a not in asked] + [f"--benchmark_repetitions={reps}"]
    if interleave:
        args.append("--benchmark_enable_random_interleaving=true")
    before = load()
    if not quiet:
        print(f"== {os.path.relpath(path, build) if path.startswith(build) else path} (load average {before:.2f})",
              flush=True)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([path, "--benchmark_filter=" + pattern, "--benchmark_out_format=json",
                        "--benchmark_out=" + out.name] + args, check=True,
                       stdout=subprocess.DEVNULL if quiet else None, stderr=subprocess.DEVNULL if quiet else None)
        found = {b["name"]: b for b in json.load(open(out.name))["benchmarks"]}
    after = load()
    for b in found.values():
        b["load"] = (before, after)
    results.update(found)
    return found


def find(name):
    """The result whose name, without its iterations, min_time and real_time parts, is `name`;
    with repetitions, its median."""
    found = None
    for full, b in results.items():
        median = b.get("aggregate_name") == "median"
        if median:
            full = full[: -len("_median")]
        elif b.get("run_type") == "aggregate":
            continue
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


def loads(*names):
    """The load averages while the named figures were taken: "a-b" (before and after)."""
    values = [v for n in names if find(n) for v in find(n)["load"]]
    if not values:
        return "load ?"
    low, high = min(values), max(values)
    return f"load {low:.2f}" if high - low < 0.005 else f"load {low:.2f}-{high:.2f}"


def line(what, value, goal, ok, *names):
    print(f"  {what:<64} {value:>10}   goal {goal:<8} {'ok' if ok else 'MISSED':<6} ({loads(*names)})")


def note(what, value, *names):
    print(f"  {what:<64} {value:>10}   {'':<13} {'':<6} ({loads(*names)})")


def summary(title):
    print(f"\n== {title} (load average now {load():.2f}; figures taken above 2 are to be re-taken)")


def speed():
    run("Pyx/PyxBasis/PyxBasis_bench", "BM_PStringExisting|BM_UnorderedSetFind")
    run("KVR/online/kvr_online_bench",
        "BM_CoreAssets5Threads|BM_CoreAssetFilesCurl5Parallel|BM_Transport5Threads|BM_CurlCommandLine5Parallel"
        "|BM_SaveHome/100|BM_CopyWithFsyncAndRename/100")
    # The bake's sides drift with the machine (milliseconds of threads and wake-ups): their
    # repetitions are interleaved at random, and at least 12 are taken.
    run("Lumen/Lumenbridge/Lumenbridge_bench", "BM_BakeInProcess|BM_BakeThroughServer", reps=12, interleave=True)
    summary("summary")
    # One thread each: CPU time, which a busy machine disturbs least.
    a, b = "BM_PStringExisting/2000/1", "BM_UnorderedSetFind/2000/1"
    r = cpu(a) / cpu(b)
    line("interned numbered names / unordered_set (2000)", f"{r:.2f}x", "<= 1.5x", r <= 1.5, a, b)
    for n in (100, 2000, 20000):
        a, b = f"BM_PStringExisting/{n}/0", f"BM_UnorderedSetFind/{n}/0"
        note(f"interned program-like names / unordered_set ({n})", f"{cpu(a) / cpu(b):.2f}x", a, b)
    per = {}
    for n in (66, 300, 3000):
        a, b = f"BM_CoreAssets5Threads/{n}", f"BM_CoreAssetFilesCurl5Parallel/{n}"
        ours, curl = real(a) / counter(a, "files"), real(b) / counter(b, "files")
        per[n] = ours
        note(f"core assets, {int(counter(a, 'files'))} small files: ms per file, ours / curl",
             f"{ours:.3f} / {curl:.3f}", a, b)
        line(f"  ours / curl --parallel --parallel-max 5 ({n} files)", f"{ours / curl:.2f}x", "<= 1.5x",
             ours / curl <= 1.5, a, b)
    r = per[3000] / per[300]
    line("core assets: time per file, 3000 files / 300 files", f"{r:.2f}x", "<= 1.3x", r <= 1.3,
         "BM_CoreAssets5Threads/3000", "BM_CoreAssets5Threads/300")
    c = counter("BM_CoreAssets5Threads/3000", "connections")
    line("core assets: connections per 3000-file download (five threads)", f"{c:.0f}", "<= 10", c <= 10,
         "BM_CoreAssets5Threads/3000")
    a, b = "BM_CoreAssets5Threads/0", "BM_CoreAssetFilesCurl5Parallel/0"
    note("core assets, 300 files of 20 KiB-2 MiB: ours / curl", f"{real(a) / real(b):.2f}x", a, b)
    a, b = "BM_Transport5Threads", "BM_CurlCommandLine5Parallel"
    note("transport, five threads / curl --parallel-max 5", f"{real(a) / real(b):.2f}x", a, b)
    # Each side with its better wait for the end of the bake (a sleeping poll or a watch).
    bake = {s: {w: real(f"BM_Bake{s}/watch:{w}") for w in (0, 1)} for s in ("InProcess", "ThroughServer")}
    names = [f"BM_Bake{s}/watch:{w}" for s in bake for w in (0, 1)]
    for side, by in bake.items():
        note(f"lightmap bake, {side}: ms with a 100 us poll / with a watch", f"{by[0]:.2f} / {by[1]:.2f}",
             f"BM_Bake{side}/watch:0", f"BM_Bake{side}/watch:1")
    r = min(bake["ThroughServer"].values()) / min(bake["InProcess"].values())
    line("lightmap bake of the test room: through the server / in process", f"{r:.2f}x", "<= 1.2x", r <= 1.2,
         *names)
    r = bake["ThroughServer"][0] / bake["InProcess"][0]
    note("  both waited for with the 100 us poll", f"{r:.2f}x", *names)
    a, b = "BM_SaveHome/100", "BM_CopyWithFsyncAndRename/100"
    r = real(a) / real(b)
    line("100 MB home saved / copy with fsync and rename", f"{r:.2f}x", "<= 2x", r <= 2.0, a, b)


def alternated(new, old, pattern, rounds):
    """Two builds of one benchmark program run in turn, `rounds` times each (the first to
    run changes every round); the median CPU time of each benchmark on each side."""
    times = {"new": {}, "old": {}}
    for r in range(rounds):
        for side in (("new", "old") if r % 2 == 0 else ("old", "new")):
            found = run(new if side == "new" else old, pattern, ["--benchmark_min_time=0.5"], quiet=True)
            for name, b in found.items():
                times[side].setdefault(name, []).append((b["cpu_time"], b["load"]))
    return {side: {name: (statistics.median(t for t, _ in v), [l for _, pair in v for l in pair])
                   for name, v in by.items()} for side, by in times.items()}


def issue():
    run("standins/PATCHW32/PATCHW32_bench", "BM_ApplyThroughLibrary|BM_ZstdPatchFrom", reps=5, interleave=True)
    run("KVR/database/kvr_database_bench", "KeywordSearch", reps=5, interleave=True)
    run("Lumen/Lumenbridge/Lumenbridge_bench", "BM_ServerRequestRoundTrip|BM_UnixSocketPingPong", reps=5,
        interleave=True)
    print("== the configuration parser, alternated with its build at the baseline commit", flush=True)
    parser = alternated(os.path.join(build, "Pyx/PyxBasis/PyxBasis_bench"),
                        os.path.join(baseline, "Pyx/PyxBasis/PyxBasis_bench"),
                        "BM_PyxConfigParser_Utf8|BM_PyxConfigParser_Utf16", 7)

    summary("issue 43 summary")
    plain = "BM_ZstdPatchFromProgram"
    durable = "BM_ZstdPatchFromDurable"
    note("patch apply, 50 MB delta: ms ours / plain zstd / durable zstd",
         f"{real('BM_ApplyThroughLibrary'):.0f} / {real(plain):.0f} / {real(durable):.0f}",
         "BM_ApplyThroughLibrary", plain, durable)
    for peer, what in ((plain, "zstd -d --patch-from"), (durable, "the same, fsync and rename")):
        r = real("BM_ApplyThroughLibrary") / real(peer)
        line(f"  ours / {what}", f"{r:.2f}x", "<= 1.0x", r <= 1.0, "BM_ApplyThroughLibrary", peer)
    for n in (50000, 500000):
        a, b = f"BM_QueryGroupKeywordSearch/{n}", f"BM_Fts5KeywordSearch/{n}"
        note(f"keyword search with 50 records, {n:,} components: ms ours / FTS5", f"{real(a):.1f} / {real(b):.1f}",
             a, b)
        r = real(a) / real(b)
        line(f"  ours / FTS5 ({n:,})", f"{r:.2f}x", "<= 1.3x", r <= 1.3, a, b)
    for name, what in (("BM_PyxConfigParser_Utf8", "UTF-8"), ("BM_PyxConfigParser_Utf16", "UTF-16")):
        now, then = parser["new"].get(name), parser["old"].get(name)
        if not now or not then:
            print(f"  configuration parser ({what}): no figure")
            continue
        spread = now[1] + then[1]
        label = f"load {min(spread):.2f}-{max(spread):.2f}"
        print(f"  {'configuration parser, 1 MB ' + what + ': ms now / at the baseline':<64} "
              f"{now[0]:>5.1f} / {then[0]:.1f}   {'':<13} {'':<6} ({label})")
        r = now[0] / then[0]
        print(f"  {'  now / at the baseline (CPU time, medians of 7 alternated runs)':<64} {r:>9.2f}x   "
              f"goal {'<= 1.0x':<8} {'ok' if r <= 1.0 else 'MISSED':<6} ({label})")
    a = "BM_ServerRequestRoundTrip"
    for poll, what in ((0, "blocking"), (1, "polling")):
        b = f"BM_UnixSocketPingPong/poll:{poll}"
        note(f"lightmap request round trip / Unix-socket ping-pong, {what} peer",
             f"{real(a) / real(b):.2f}x", a, b)
    note("  us: ours / blocking peer / polling peer",
         f"{real(a) / 1e3:.1f} / {real('BM_UnixSocketPingPong/poll:0') / 1e3:.1f} / "
         f"{real('BM_UnixSocketPingPong/poll:1') / 1e3:.1f}", a, "BM_UnixSocketPingPong/poll:0",
         "BM_UnixSocketPingPong/poll:1")


def every():
    programs = []
    for root, _, files in os.walk(build):
        programs += [os.path.join(root, f) for f in files if f.endswith("_bench") and os.access(os.path.join(root, f), os.X_OK)]
    for program in sorted(programs):
        found = run(program, ".", ["--benchmark_min_time=0.2"], quiet=True)
        print(f"== {os.path.relpath(program, build)}")
        for name, b in found.items():
            unit = b.get("time_unit", "ns")
            before, after = b["load"]
            print(f"  {name:<72} {b['real_time']:>12.3f} {unit:<2} real {b['cpu_time']:>12.3f} {unit:<2} cpu"
                  f"   (load {before:.2f}-{after:.2f})")


{"speed": speed, "issue": issue, "all": every}[mode]()
