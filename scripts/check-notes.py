#!/usr/bin/env python3
"""Keeps the "one place" claims of docs/architecture.md true.

Each rule names a claim of the notes, a pattern that breaks it and the files allowed to hold
the pattern (each with the reason). The rules read the files git tracks; test, benchmark and
fuzz sources and testing/ are exempt unless a rule says otherwise. Prints every breach with
its file and line and exits 1 when there is one; exits 77 (skipped) outside a git checkout.

    scripts/check-notes.py [source folder]
"""
import re
import subprocess
import sys
from fnmatch import fnmatch

TEST_FILES = ("*_test.cpp", "*_testing.h", "*_bench.cpp", "*_fuzz.cpp", "testing/*", "*/test-support/*",
              "*/testdata/*")

# The check itself and its table of planted breaches.
CHECKER_FILES = ("scripts/check-notes.py", "scripts/check-notes_test.py")

RULES = [
    {
        "claim": "PyxText.h is the one home of ASCII case: no file keeps a lower-casing of its own",
        "files": ["*.cpp", "*.h"],
        # The C library's case functions, called or passed as a function; the letter
        # distance written out; the case bit set, cleared or flipped by hand.
        "pattern": r"\bto(w)?(lower|upper)\b|-\s*u?'A'\s*\+\s*u?'a'|-\s*u?'a'\s*\+\s*u?'A'|<=\s*u?'Z'.*\+\s*32\b"
                   r"|[|^]=?\s*(0x20|32)\b|&=?\s*~\s*(0x20|32)\b|&=?\s*0x[dD][fF]\b",
        "allowed": {"Pyx/PyxBasis/PyxText.h": "the one home"},
    },
    {
        "claim": "WriteAll/SendAll is the one write-every-byte loop",
        "files": ["*.cpp", "*.h"],
        "pattern": r"(::|\b)(write|pwrite|send|sendmsg)\s*\(\s*\w",
        "allowed": {
            "Pyx/PyxBasis/PyxWriteAll.cpp": "the one loop",
            "Pyx/PyxBasis/PyxFileSystem.cpp": "the file-system seam's positioned write, which loops itself",
            "Pyx/PyxBasis/PyxIPCProcessWatch.cpp": "one byte that wakes a poll; a lost wake-up is harmless",
            "platform/WindowBus.cpp": "one byte that wakes a poll; a lost wake-up is harmless",
            "KVR/database/KVRLocalQueryGroupSQLite.cpp": "a record writer called write, no system call",
        },
    },
    {
        "claim": "whole files are replaced through Pyx::AtomicFile; only the named writers rename",
        "files": ["*.cpp", "*.h"],
        "pattern": r"(::|\b)(rename|renameat2?)\s*\(|\bRename\s*\(",
        "allowed": {
            "Pyx/PyxBasis/PyxAtomicFile.cpp": "the atomic replacement itself",
            "Pyx/PyxBasis/PyxFileSystem.*": "the file-system seam",
            "platform/FileOps.cpp": "moves and copies of the OS layer",
            "standins/PATCHW32/PatchFiles.*": "the patch library's staged renames inside the folder it locks",
            "standins/PATCHW32/PatchJournal.cpp": "the patch library's staged renames inside the folder it locks",
            "standins/PATCHW32/FailingPatchFiles.h": "the patch library's fault-injecting seam for tests",
            "KVR/online/KVRTransportHTTP.cpp": "a download renamed in beside its target only on success",
            "KVR/core/KVRTaskLink.cpp": "a link file claimed by renaming it, which is no write",
            "KVR/online/KVRHomeManager.cpp": "the home model writes the save by path beside the home; the manager renames it in",
        },
    },
    {
        "claim": "PyxFormat.h is the one printf-style formatter of wide text",
        "files": ["*.cpp", "*.h"],
        "pattern": r"\b(swprintf|vswprintf|wsprintf)\s*\(",
        "allowed": {},
    },
    {
        "claim": "programs start others by absolute path, never through a shell",
        "files": ["*.cpp", "*.h"],
        "pattern": r"(^|[=(!,;{]\s*|return\s+|std::|::)(system|popen)\s*\(|\"/(usr/)?bin/(ba|da|z|k|c|tc)?sh\"",
        "allowed": {"compattest/BuiltTests.cpp": "a table's row maker named system, no shell"},
    },
    {
        "claim": "product code never depends on testing/",
        "files": ["*.cpp", "*.h"],
        "pattern": r'#\s*include\s*[<"]testing/',
        "allowed": {
            "standins/webservice/*": "the maker's web service stand-in: a program of its own on the loopback "
                                     "harness, which no product program links",
            "KVR/database/KVRDatabaseTesting.h": "test support, included by tests only",
            "KVR/online/KVROnline_benchutil.h": "benchmark support, included by benchmarks only",
        },
    },
    {
        "claim": "an include names its file from an include root or its own folder, never by a path that climbs out",
        "files": ["*.cpp", "*.h", "*.c"],
        # A relative path reaches past the layers' include roots to any folder of the tree.
        "pattern": r'#\s*include\s*[<"]([^">]*/)?\.\./',
        "allowed": {},
        "tests_too": True,
    },
    {
        "claim": "scripts/install-deps.sh is the only place that installs packages",
        "files": ["*.sh", "*.py", ".ci/*", "*.txt", "*.cmake"],
        "pattern": r"\b(apt|apt-get|aptitude)\s+(-\S+\s+)*install\b",
        "allowed": {"scripts/install-deps.sh": "the one place"},
        "tests_too": True,
    },
]


def tracked_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return out.stdout.split()


def matches(path, globs):
    return any(fnmatch(path, g) for g in globs)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    files = tracked_files(root)
    if files is None:
        print("check-notes: not a git checkout; skipped")
        return 77
    breaches = 0
    for rule in RULES:
        pattern = re.compile(rule["pattern"])
        for path in files:
            if not matches(path, rule["files"]) or path in CHECKER_FILES:
                continue
            if not rule.get("tests_too") and matches(path, TEST_FILES):
                continue
            if matches(path, rule["allowed"].keys()):
                continue
            try:
                text = open(f"{root}/{path}", encoding="utf-8", errors="replace").read()
            except OSError:
                continue
            for number, line in enumerate(text.splitlines(), 1):
                if not path.endswith((".cpp", ".h")):
                    # A comment line of a script (not its #! line) installs and runs nothing.
                    if line.lstrip().startswith("#") and not line.startswith("#!"):
                        continue
                    code = line
                else:
                    # Preprocessor lines count: a macro's body is code.
                    code = line.split("//", 1)[0]
                if pattern.search(code):
                    print(f"{path}:{number}: breaks \"{rule['claim']}\": {line.strip()}")
                    breaches += 1
    if breaches:
        print(f"check-notes: {breaches} line(s) break the architecture notes' claims")
        return 1
    print(f"check-notes: all {len(RULES)} claims hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
