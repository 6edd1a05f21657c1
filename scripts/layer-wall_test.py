#!/usr/bin/env python3
"""Plants includes and links that cross the layers and makes sure the build refuses each one.

Includes: a small file with one include is compiled (syntax only) with the flags the build
gives a real target of the layer (compile_commands.json of the build folder), so it meets
exactly the include roots and definitions that target's own sources meet. A file planted in
a folder of the source tree is written to a scratch copy of that folder's place, beside a link
to testing/, so that a relative path climbs to the same files it would in the tree.

Links: a scratch project includes cmake/VelmoraModule.cmake, gives a target of each layer a
link to a target of another and runs velmora_check_layers().

    scripts/layer-wall_test.py <build folder>
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = None  # set from the command line

NOT_FOUND = "no such file"  # the include names no file the compiler can find
TESTS_ONLY = "testing/ serves tests only"

# (target whose compile flags the planted file gets, folder it is planted in, include line,
#  what the compiler must say; None: it compiles)
INCLUDES = [
    # sideways
    ("PyxBasis", "Pyx/PyxBasis", '#include "platform/AtomicFile.h"', NOT_FOUND),
    ("velmora_launcher", "launcher", '#include "KVR/online/KVRTransportHTTP.h"', NOT_FOUND),
    ("velmora_launcher", "launcher", '#include "KVR/core/KVRTask.h"', NOT_FOUND),
    ("KVRDiag_lib", "compattest", '#include "launcher/LauncherStrings.h"', NOT_FOUND),
    ("kvr_online", "KVR/online", '#include "launcher/LauncherStrings.h"', NOT_FOUND),
    ("Fixwright_lib", "patcher", '#include "webhelper/OriginAllowList.h"', NOT_FOUND),
    # upward
    ("velmora_platform", "platform", '#include "standins/PyxCore/PyxEventSystem.h"', NOT_FOUND),
    ("PyxCore", "standins/PyxCore", '#include "KVR/core/KVRTask.h"', NOT_FOUND),
    ("kvr_core", "KVR/core", '#include "KVR/online/KVRTransportHTTP.h"', NOT_FOUND),
    ("kvr_online", "KVR/online", '#include "interface/InterfaceTask.h"', NOT_FOUND),
    # testing/ from product code, by its root and by a relative path
    ("kvr_online", "KVR/online", '#include "testing/TempDir.h"', NOT_FOUND),
    ("PyxCore", "standins/PyxCore", '#include "../../testing/TempDir.h"', TESTS_ONLY),
    ("velmora_launcher", "launcher", '#include "../testing/ScopedFolders.h"', TESTS_ONLY),
    # downward: these compile
    ("velmora_platform", "platform", '#include "Pyx/PyxBasis/PyxText.h"', None),
    ("velmora_launcher", "launcher", '#include "standins/PATCHW32/PatchLibrary.h"', None),
    ("kvr_online", "KVR/online", '#include "KVR/core/KVRTask.h"', None),
    ("Interface", "interface", '#include "KVR/online/KVRTransportHTTP.h"', None),
    ("PyxCore_tests", "standins/PyxCore", '#include "testing/TempDir.h"', None),
]

# (layer of the linking target, layer of the linked one, the word of the refusal; None: kept)
LINKS = [
    ("Pyx", "platform", "above"),
    ("platform", "standins", "above"),
    ("core", "KVR", "above"),
    ("KVR", "interface", "above"),
    ("launcher", "KVR", "beside"),
    ("launcher", "core", "beside"),
    ("compattest", "launcher", "beside"),
    ("KVR", "webhelper", "beside"),
    ("Lumen", "patcher", "beside"),
    ("standins", "testing", "testing/"),
    ("platform", "Pyx", None),
    ("launcher", "standins", None),
    ("KVR", "core", None),
    ("KVR", "Pyx", None),
    ("interface", "launcher", None),
    ("interface", "KVR", None),
]


def compile_flags(target):
    """The compile command of one of <target>'s sources, without its source, output, dependency
    file and precompiled header."""
    with open(os.path.join(BUILD, "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)
    marker = f"/CMakeFiles/{target}.dir/"
    for entry in commands:
        words = shlex.split(entry["command"])
        output = words[words.index("-o") + 1] if "-o" in words else ""
        if marker in "/" + output and output.endswith(".cpp.o") and "cmake_pch" not in output:
            break
    else:
        raise AssertionError(f"no source of {target} in compile_commands.json")
    kept = []
    skip = 0
    for i, word in enumerate(words):
        if skip:
            skip -= 1
        elif word == "-Xclang" and i + 1 < len(words) and words[i + 1] in ("-include-pch", "-include"):
            skip = 3  # clang's precompiled header
        elif word == "-include" and i + 1 < len(words) and "cmake_pch" in words[i + 1]:
            skip = 1  # g++'s
        elif word in ("-o", "-MF", "-MT"):
            skip = 1
        elif word in ("-c", "-MD", "-Winvalid-pch", entry["file"]):
            pass
        else:
            kept.append(word)
    return kept, entry["directory"]


def compile_planted(scratch, number, target, folder, line):
    flags, directory = compile_flags(target)
    planted = os.path.join(scratch, folder, f"planted{number}.cpp")
    os.makedirs(os.path.dirname(planted), exist_ok=True)
    with open(planted, "w", encoding="utf-8") as f:
        f.write(line + "\n")
    return subprocess.run(flags + ["-fsyntax-only", planted], cwd=directory, capture_output=True, text=True,
                          errors="replace")


class PlantedIncludes(unittest.TestCase):
    def test_each_include_across_the_layers_fails_to_compile_and_downward_ones_compile(self):
        with tempfile.TemporaryDirectory() as scratch:
            os.symlink(os.path.join(SOURCE, "testing"), os.path.join(scratch, "testing"))
            with ThreadPoolExecutor(max_workers=4) as pool:
                runs = list(pool.map(lambda case: compile_planted(scratch, *case),
                                     [(n, target, folder, line) for n, (target, folder, line, _) in enumerate(INCLUDES)]))
        for (target, folder, line, expected), run in zip(INCLUDES, runs):
            with self.subTest(target=target, include=line):
                output = run.stdout + run.stderr
                if expected is None:
                    self.assertEqual(run.returncode, 0, output)
                    continue
                self.assertNotEqual(run.returncode, 0, f"{line} compiled for {target}")
                if expected == NOT_FOUND:  # clang's words, or g++'s
                    header = line.split('"')[1]
                    self.assertTrue(f"'{header}' file not found" in output
                                    or f"{header}: No such file or directory" in output, output)
                else:
                    self.assertIn(expected, output)


class PlantedLinks(unittest.TestCase):
    def test_each_link_across_the_layers_fails_the_configuration(self):
        with tempfile.TemporaryDirectory() as scratch:
            lines = [
                "cmake_minimum_required(VERSION 3.25)",
                "project(planted NONE)",
                f'include("{SOURCE}/cmake/VelmoraModule.cmake")',
                "foreach(layer IN LISTS VELMORA_LAYERS ITEMS testing)",
                "  add_library(${layer}_lib INTERFACE)",
                "  velmora_layer(${layer}_lib ${layer})",
                "endforeach()",
            ]
            for number, (user, used, _) in enumerate(LINKS):
                lines += [f"add_library(case{number} INTERFACE)",
                          f"velmora_layer(case{number} {user})",
                          f"target_link_libraries(case{number} INTERFACE {used}_lib)"]
            lines.append("velmora_check_layers()")
            with open(os.path.join(scratch, "CMakeLists.txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
            run = subprocess.run(["cmake", "-S", scratch, "-B", os.path.join(scratch, "build")],
                                 capture_output=True, text=True)
        output = run.stdout + run.stderr
        self.assertNotEqual(run.returncode, 0, output)
        for number, (user, used, word) in enumerate(LINKS):
            with self.subTest(user=user, used=used):
                found = [text for text in output.splitlines() if f"case{number} (layer {user}) links" in text]
                if word is None:
                    self.assertFalse(found, output)
                else:
                    self.assertEqual(len(found), 1, output)
                    self.assertIn(f"{used}_lib", found[0])
                    self.assertIn(word, found[0])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
