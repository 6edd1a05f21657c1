#!/usr/bin/env python3
"""Runs every GoogleTest executable of a build tree whole, its cases in a shuffled order.

CTest runs each case in a process of its own, so a case that leaves state behind (a queued
event, a singleton, a file) never harms the next one there. Here each executable runs once
with all its cases in one process, in the order of a seed, so such a case fails whoever runs
after it. The executables, their environment and working folders are those CTest knows
(`ctest --show-only=json-v1`).

    testing/run_shuffled.py [--build build/asan] [--seed N]... [--jobs N] [--label L] [--timeout S]

Without --seed one seed is drawn and printed. An executable's whole run may take --timeout
seconds, or as long as its cases took one by one in CTest's pass just before (its
results.xml, taken at the same load), up to twice --timeout: a busy machine slows both
alike. A failed run names the cases that failed and the command that repeats it; the exit
code is 1 when any run failed.
"""
import argparse
import json
import os
import random
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from concurrent.futures import ThreadPoolExecutor


def apply_modifications(env, modifications):
    for item in modifications:
        name, _, rest = item.partition("=")
        op, _, value = rest.partition(":")
        if op == "set":
            env[name] = value
        elif op == "unset":
            env.pop(name, None)
        elif op == "reset":
            if name in os.environ:
                env[name] = os.environ[name]
            else:
                env.pop(name, None)
        elif op == "string_append":
            env[name] = env.get(name, "") + value
        elif op == "string_prepend":
            env[name] = value + env.get(name, "")
        elif op == "path_list_append":
            env[name] = env[name] + ":" + value if env.get(name) else value
        elif op == "path_list_prepend":
            env[name] = value + ":" + env[name] if env.get(name) else value


def ctest_seconds(build):
    """Seconds each CTest test took in the build's last recorded pass (its results.xml)."""
    try:
        root = ET.parse(os.path.join(build, "results.xml")).getroot()
    except (OSError, ET.ParseError):
        return {}
    return {case.get("name"): float(case.get("time") or 0) for case in root.iter("testcase")}


def executables(build, label):
    """(program, environment, working folder, seconds) of each GoogleTest executable CTest runs;
    seconds is what its cases took one by one in the last recorded CTest pass."""
    shown = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"] + (["-L", label] if label else []),
                           capture_output=True, text=True, check=True)
    found = {}
    took = ctest_seconds(build)
    seconds = {}
    for test in json.loads(shown.stdout).get("tests", []):
        command = test.get("command") or []
        # Cases found by gtest_discover_tests run as `<program> --gtest_filter=<case> ...`.
        if len(command) < 2 or not any(a.startswith("--gtest_filter=") for a in command[1:]):
            continue
        program = command[0]
        seconds[program] = seconds.get(program, 0.0) + took.get(test.get("name"), 0.0)
        if program in found:
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        env = dict(os.environ)
        # A case whose whole work is a program of its own and costs minutes (the million-object
        # home) leaves nothing in this process for the next case to meet: it runs in CTest's
        # pass only and skips itself here.
        env["VELMORA_SHUFFLED_PASS"] = "1"
        for item in properties.get("ENVIRONMENT", []):
            name, _, value = item.partition("=")
            env[name] = value
        apply_modifications(env, properties.get("ENVIRONMENT_MODIFICATION", []))
        found[program] = (env, properties.get("WORKING_DIRECTORY", os.path.dirname(program)))
    return [(program, env, folder, seconds[program]) for program, (env, folder) in sorted(found.items())]


def run(program, env, folder, seed, timeout, logs):
    log = os.path.join(logs, f"{os.path.basename(program)}.seed{seed}.log")
    arguments = [program, "--gtest_shuffle", f"--gtest_random_seed={seed}", "--gtest_brief=1"]
    start = time.monotonic()
    with open(log, "w") as out:
        try:
            code = subprocess.run(arguments, env=env, cwd=folder, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout, start_new_session=True).returncode
        except subprocess.TimeoutExpired:
            code = None
    seconds = time.monotonic() - start
    failed = []
    with open(log, errors="replace") as text:
        for line in text:
            if line.startswith("[  FAILED  ] "):
                name = line[len("[  FAILED  ] "):].split(" ")[0].strip().rstrip(",")
                # Not the count line ("2 tests, listed below:").
                if name and not name.isdigit() and name not in failed:
                    failed.append(name)
    return program, seed, code, seconds, failed, log, arguments, timeout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/asan")
    parser.add_argument("--seed", type=int, action="append", help="a shuffle seed (repeatable)")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", os.cpu_count() or 2)))
    parser.add_argument("--label", help="only executables of CTest tests with this label")
    parser.add_argument("--timeout", type=int, default=1200,
                        help="seconds for one executable's whole run, at least (see above)")
    args = parser.parse_args()
    seeds = args.seed or [random.randint(1, 99999)]
    logs = os.path.join(args.build, "shuffled")
    os.makedirs(logs, exist_ok=True)
    programs = executables(args.build, args.label)
    if not programs:
        print(f"run_shuffled: no test executables in {args.build}", file=sys.stderr)
        return 1
    plural = "s" if len(seeds) > 1 else ""
    print(f"Running {len(programs)} test executables whole, shuffled with seed{plural} "
          f"{', '.join(map(str, seeds))}", flush=True)
    jobs = [(p, env, folder, seed, min(max(args.timeout, round(took)), 2 * args.timeout))
            for seed in seeds for p, env, folder, took in programs]
    bad = 0
    with ThreadPoolExecutor(max(1, args.jobs)) as pool:
        futures = [pool.submit(run, p, env, folder, seed, limit, logs) for p, env, folder, seed, limit in jobs]
        for future in futures:
            program, seed, code, seconds, failed, log, arguments, limit = future.result()
            name = os.path.relpath(program, args.build)
            if code == 0:
                print(f"  passed  {name} (seed {seed}, {seconds:.0f} s)", flush=True)
                continue
            bad += 1
            why = f"did not end within {limit} s" if code is None else f"exit code {code}"
            print(f"  FAILED  {name} (seed {seed}, {why}); log: {log}", flush=True)
            for case in failed:
                print(f"          {case}")
            print(f"          again: {' '.join(arguments)}")
    runs = len(jobs)
    print(f"{runs - bad} of {runs} shuffled run{'s' if runs != 1 else ''} passed")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
