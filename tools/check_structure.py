#!/usr/bin/env python3
"""Checks the shape of the source tree that the libraries rely on.

- Includes only go down: each folder of src/ is one library and may include only the folders
  beneath it (model at the bottom; burner and media on it; player and project above them; pipeline
  above those; cli and gui at the top).
- No include cycle between files, a .cpp, its header and its private parts header taken as one.
- Each library's CMakeLists.txt lists its own files.
- No source file over 1,000 lines with its header, and no function over 150 lines (needs
  universal-ctags for the function ends).

Prints every offence and exits 1 when there is any. Usage: tools/check_structure.py [SOURCE_DIR]
"""
import os
import re
import shutil
import subprocess
import sys
from collections import defaultdict

# What each library may include besides itself.
BENEATH = {
    "model": set(),
    "burner": set(),
    "media": {"model"},
    "player": {"model", "media"},
    "project": {"model", "burner", "media"},
    "pipeline": {"model", "burner", "media", "project"},
    "cli": {"model", "burner", "media", "project", "pipeline"},
    "gui": {"model", "burner", "media", "player", "project", "pipeline"},
}
MAX_FILE_LINES = 1000
MAX_FUNCTION_LINES = 150
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(src):
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(root, name)
                yield os.path.relpath(path, src), path


def Unit(path):
    """A file's unit: its stem, where a private header named after a class's files
    (VirtualRecorderParts.h beside VirtualRecorder.cpp) belongs to that class's unit."""
    stem = os.path.splitext(path)[0]
    return re.sub(r"(Parts|Private)$", "", stem)


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    src = os.path.join(top, "src")
    problems = []
    graph = defaultdict(set)
    lines = {}
    for rel, path in sources(src):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        lines[rel] = text.count("\n")
        library = rel.split(os.sep)[0]
        if library not in BENEATH:
            problems.append(f"{rel}: folder {library}/ is not a known library")
            continue
        for target in INCLUDE.findall(text):
            folder = target.split("/")[0]
            if folder not in BENEATH:
                continue
            if folder != library and folder not in BENEATH[library]:
                problems.append(f"{rel}: includes {target}, which is not beneath {library}/")
            if os.path.exists(os.path.join(src, target)):
                # A file and its header are one unit: a.cpp including b.h while b.cpp includes
                # a.h is a cycle too.
                unit, other = (Unit(x) for x in (rel.replace(os.sep, "/"), target))
                if unit != other:
                    graph[unit].add(other)

    # Each library's CMakeLists.txt names its own files.
    for library in BENEATH:
        listing = os.path.join(src, library, "CMakeLists.txt")
        if not os.path.exists(listing):
            problems.append(f"{library}/: no CMakeLists.txt")
            continue
        with open(listing, encoding="utf-8") as f:
            named = set(re.findall(r"[\w/.+-]+\.(?:h|cpp)\b", f.read()))
        for rel in lines:
            parts = rel.split(os.sep)
            if parts[0] == library and "/".join(parts[1:]) not in named:
                problems.append(f"{rel}: not listed in {library}/CMakeLists.txt")

    # Cycles: strongly connected components of more than one file (Tarjan, iterative enough for
    # a tree of this size through recursion with a raised limit).
    sys.setrecursionlimit(10000)
    index, low, stack, on_stack, counter = {}, {}, [], set(), [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in graph.get(node, ()):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                item = stack.pop()
                on_stack.discard(item)
                component.append(item)
                if item == node:
                    break
            if len(component) > 1:
                problems.append("include cycle: " + " -> ".join(sorted(component)))

    for node in list(graph):
        if node not in index:
            visit(node)

    # A .cpp and its header count together.
    pairs = defaultdict(int)
    for rel, count in lines.items():
        pairs[os.path.splitext(rel)[0]] += count
    for stem, count in sorted(pairs.items()):
        if count > MAX_FILE_LINES:
            problems.append(f"{stem}: {count} lines with its header (at most {MAX_FILE_LINES})")

    ctags = shutil.which("ctags")
    if ctags:
        out = subprocess.run(
            [ctags, "-R", "--languages=C++", "--kinds-C++=f", "--fields=+ne", "-o", "-", src],
            capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            start = re.search(r"\bline:(\d+)", line)
            end = re.search(r"\bend:(\d+)", line)
            if not start or not end:
                continue
            length = int(end.group(1)) - int(start.group(1)) + 1
            if length > MAX_FUNCTION_LINES:
                name, path = line.split("\t")[:2]
                problems.append(f"{os.path.relpath(path, src)}:{start.group(1)}: {name} is "
                                f"{length} lines (at most {MAX_FUNCTION_LINES})")
    else:
        print("ctags not found: function lengths not checked")

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
