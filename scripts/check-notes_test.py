#!/usr/bin/env python3
"""Plants breaches of the architecture notes' claims in a scratch checkout and makes sure
scripts/check-notes.py reports each one, with its claim, and nothing else.

    scripts/check-notes_test.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-notes.py")

# (file, line planted in it, words of the claim it must be reported under)
BREACHES = [
    ("KVR/core/CaseByFunction.cpp", "std::transform(s.begin(), s.end(), s.begin(), ::tolower);", "ASCII case"),
    ("KVR/core/CaseCall.cpp", "const int c = towupper(text[0]);", "ASCII case"),
    ("KVR/core/CaseBit.cpp", "const char16_t drive = path[0] | 0x20;", "ASCII case"),
    ("KVR/core/CaseBitCleared.cpp", "c &= ~0x20;", "ASCII case"),
    ("KVR/core/CaseDistance.cpp", "if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';", "ASCII case"),
    ("KVR/core/RenameMacro.h", "#define REPLACE_FILE(from, to) std::rename(from, to)", "Pyx::AtomicFile"),
    ("patcher/RenameCall.cpp", "if (::rename(from, to) != 0) return false;", "Pyx::AtomicFile"),
    ("launcher/ShellBash.cpp", 'Process::Start("/bin/bash", {"-c", line});', "never through a shell"),
    ("compattest/ShellSystem.cpp", "const int code = system(command.c_str());", "never through a shell"),
    ("scripts/setup.sh", "apt install -y zstd", "installs packages"),
    (".ci/prepare", "sudo apt-get -y install zstd", "installs packages"),
    ("KVR/online/TestingInclude.cpp", '#include "testing/TempDir.h"', "testing/"),
    ("KVR/core/WidePrint.cpp", 'swprintf(text, 64, L"%s", name);', "formatter"),
    ("standins/PyxCore/ClimbToTesting.cpp", '#include "../../testing/TempDir.h"', "climbs out"),
    ("launcher/ClimbSideways.h", '#  include "launcher/../KVR/online/KVRTransportHTTP.h"', "climbs out"),
    ("KVR/online/ClimbInTest_test.cpp", '#include <../core/KVRTask.h>', "climbs out"),
]

# Lines that keep the claims: none of these files may be reported.
KEPT = [
    ("KVR/core/UsesPyxText.cpp", "const char16_t drive = Pyx::AsciiLower(path[0]);"),
    ("KVR/core/Flags.cpp", "style = WS_CHILD | 0x200;"),
    ("KVR/core/Commented.cpp", "// the home is renamed in by std::rename(temporary, target) in AtomicFile"),
    ("KVR/core/Exempt_test.cpp", '#include "testing/TempDir.h"\nstd::transform(a, b, c, ::tolower);'),
    ("Pyx/PyxBasis/PyxText.h", "return c >= 'A' && c <= 'Z' ? c + 32 : c;"),
    ("scripts/ok.sh", "# packages come from scripts/install-deps.sh (apt-get install)"),
    ("KVR/core/Starts.cpp", 'Process::Start(folder / "Fixwright", {"-quiet"});'),
    ("KVR/online/RootPath.cpp", '#include "KVR/core/KVRTask.h"\n#include "KVRTransportHTTP.h"'),
    ("KVR/online/PathText.cpp", 'const char* up = "../x.home";  // #include of nothing'),
]


def git(root, *args):
    subprocess.run(["git", "-C", root, *args], check=True, capture_output=True)


class PlantedBreaches(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        root = cls.scratch.name
        for path, line, *_ in BREACHES + KEPT:
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "a", encoding="utf-8") as f:
                f.write(line + "\n")
        git(root, "init", "-q")
        git(root, "add", "-A")
        run = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        cls.code = run.returncode
        cls.output = run.stdout + run.stderr
        cls.reported = {}
        for text in run.stdout.splitlines():
            if ": breaks " in text:
                cls.reported.setdefault(text.split(":", 1)[0], []).append(text)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_every_planted_breach_is_reported_under_its_claim(self):
        for path, line, claim in BREACHES:
            with self.subTest(path=path):
                lines = self.reported.get(path, [])
                self.assertTrue(lines, f"{path}: '{line}' passed\n{self.output}")
                self.assertTrue(any(claim in text for text in lines), f"{path}: under another claim: {lines}")

    def test_lines_that_keep_the_claims_are_not_reported(self):
        for path, _ in KEPT:
            with self.subTest(path=path):
                self.assertNotIn(path, self.reported, self.output)

    def test_a_breach_fails_the_check(self):
        self.assertEqual(self.code, 1, self.output)


if __name__ == "__main__":
    unittest.main()
