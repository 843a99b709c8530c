#!/usr/bin/env python3
"""Runs the examples of the project's documents and compares what they print.

Each document is read from the top, and its examples run in order, in a
scratch folder of its own holding `samples/sample.nes` (made by the sample
tool) and a copy of it as `game.nes`, with the programs on PATH:

- a fenced block whose lines start with "$ " is a transcript: each command
  runs, and what it prints (standard output, then standard error) must be
  the lines that follow it, up to the next "$ " line. A line "…" alone stands
  for any number of lines; "<PID>" for a process id;
- the lines of a fenced `sh` block without "$ " are commands that must exit 0;
- an HTML comment "<!-- example: COMMAND -->" is a step the reader does not
  need to see (making the edits a transcript shows): it must exit 0. Two
  commands of the run's own serve such steps: `poke FILE OFFSET BYTE...`
  writes bytes into a file in place, as a hex editor would, and
  `tmx-cell MAP.tmx COLUMN ROW TILE` paints one cell of the first layer of
  an exported map with the first tileset's tile TILE, as Tiled would save it.

Commands that open a window or need what a test machine lacks are not run,
and the run says which (see SKIPPED). Comments ("  # ...") after a command
are dropped. Exit 0 when every example agrees, 1 otherwise.

Usage: run_doc_examples.py --bin DIR --sample-tool PATH [--accept] DOC.md...
  --accept writes what each disagreeing transcript printed into the document,
  for a person to read over in `git diff` before committing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# A command is not run when its first word, or any command of a `;` list,
# is one of these: they open a window, install, or build the project itself.
SKIPPED = {
    "tiled": "opens Tiled's window",
    "gimp": "opens a paint program",
    "$EDITOR": "opens the user's editor",
    "sudo": "installs on the system",
    "cmake": "builds the project",
    "ctest": "runs the test suite",
    "trinket": "opens the editor's window",
    "./scripts/run.sh": "builds and opens the editor",
    "./scripts/test.sh": "builds and runs the test suite",
    "./scripts/package.sh": "builds the package",
    "make": "runs the hack repository's Makefile, which its own test runs",
}
HELPERS = {
    "poke": r"""#!/usr/bin/env python3
import sys
path, offset, values = sys.argv[1], int(sys.argv[2], 0), [int(v, 0) for v in sys.argv[3:]]
with open(path, "r+b") as f:
    f.seek(offset)
    f.write(bytes(values))
""",
    "tmx-cell": r"""#!/usr/bin/env python3
import re, sys
path, column, row, tile = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4], 0)
text = open(path, encoding="utf-8").read()
first = int(re.search(r'<tileset firstgid="(\d+)"', text).group(1))
layer = re.search(r'(<layer [^>]*>\s*<data encoding="csv">\n)(.*?)(\n\s*</data>)', text, re.S)
rows = [line.rstrip(",").split(",") for line in layer.group(2).split("\n")]
rows[row][column] = str(tile + first)
body = ",\n".join(",".join(r) for r in rows)
text = text[:layer.start(2)] + body + text[layer.end(2):]
open(path, "w", encoding="utf-8").write(text)
""",
}

# play starts an emulator: only runs whose emulator is `true` are run.
PLAY = re.compile(r"\btrinket-cli play\b")

FENCE = re.compile(r"^```(\w*)\s*$")
HIDDEN = re.compile(r"^<!-- example: (.*) -->\s*$")


def strip_comment(command):
    """Drops a trailing '  # comment' that lies outside quotes."""
    quote = None
    for i, ch in enumerate(command):
        if quote:
            if ch == quote:
                quote = None
        elif ch in "'\"":
            quote = ch
        elif ch == "#" and (i == 0 or command[i - 1] in " \t"):
            return command[:i].rstrip()
    return command.rstrip()


def skip_reason(command):
    for part in re.split(r"[;&|]+", command):
        words = part.split()
        if not words:
            continue
        first = words[0]
        while "=" in first and len(words) > 1:  # VAR=value command
            words = words[1:]
            first = words[0]
        if first == "tiled" and "--export-map" in words:
            continue  # converts a map without a window
        if first in SKIPPED:
            return SKIPPED[first]
    if PLAY.search(command) and "--emulator true" not in command:
        return "starts an emulator"
    return None


def examples(path):
    """Yields (line number, kind, command, expected lines) in document order."""
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        hidden = HIDDEN.match(lines[i])
        if hidden:
            yield i + 1, "step", hidden.group(1), None
            i += 1
            continue
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        language = fence.group(1)
        start = i + 1
        i += 1
        block = []
        while i < len(lines) and not FENCE.match(lines[i]):
            block.append(lines[i])
            i += 1
        i += 1  # the closing fence
        if any(line.startswith("$ ") for line in block):
            k = 0
            while k < len(block):
                if not block[k].startswith("$ "):
                    k += 1
                    continue
                command = strip_comment(block[k][2:])
                number = start + 1 + k
                expected = []
                k += 1
                while k < len(block) and not block[k].startswith("$ "):
                    expected.append(block[k])
                    k += 1
                while expected and not expected[-1].strip():
                    expected.pop()
                yield number, "transcript", command, expected
        elif language == "sh":
            for offset, line in enumerate(block):
                command = strip_comment(line)
                if command:
                    yield start + 1 + offset, "command", command, None


def matches(expected, actual):
    """Whether the actual lines fit the expected ones, "…" matching any run."""
    def line_fits(pattern, line):
        if "<PID>" not in pattern:
            return pattern == line
        regex = re.escape(pattern).replace(re.escape("<PID>"), r"\d+")
        return re.fullmatch(regex, line) is not None

    def fit(e, a):
        if e == len(expected):
            return a == len(actual)
        if expected[e].strip() == "…":
            return any(fit(e + 1, b) for b in range(a, len(actual) + 1))
        return a < len(actual) and line_fits(expected[e], actual[a]) and fit(e + 1, a + 1)

    return fit(0, 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True, help="the folder holding trinket-cli and trinket")
    parser.add_argument("--sample-tool", required=True, help="make_sample_image")
    parser.add_argument("--accept", action="store_true")
    parser.add_argument("docs", nargs="+")
    args = parser.parse_args()

    failures = 0
    ran = 0
    accepted = []
    for doc in args.docs:
        scratch = tempfile.mkdtemp(prefix="trinket-docs-")
        try:
            os.makedirs(os.path.join(scratch, "samples"))
            sample = os.path.join(scratch, "samples", "sample.nes")
            subprocess.run([args.sample_tool, sample], check=True, stdout=subprocess.DEVNULL)
            shutil.copy(sample, os.path.join(scratch, "game.nes"))
            # The example scripts the documents run, as in a checkout.
            examples_dir = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
                os.path.abspath(__file__)))), "examples")
            if os.path.isdir(examples_dir):
                os.symlink(examples_dir, os.path.join(scratch, "examples"))
            bindir = os.path.join(scratch, ".bin")
            os.makedirs(bindir)
            for program in ("trinket-cli", "trinket"):
                source = os.path.join(args.bin, program)
                if os.path.exists(source):
                    os.symlink(os.path.abspath(source), os.path.join(bindir, program))
            for helper, source in HELPERS.items():
                helper_path = os.path.join(bindir, helper)
                with open(helper_path, "w", encoding="utf-8") as f:
                    f.write(source)
                os.chmod(helper_path, 0o755)
            env = dict(os.environ)
            env["PATH"] = bindir + os.pathsep + env.get("PATH", "")
            env["QT_QPA_PLATFORM"] = "offscreen"
            env["HOME"] = scratch  # the settings file, if anything reads it
            env.pop("TRINKET_EMULATOR", None)
            name = os.path.basename(doc)
            for line, kind, command, expected in examples(doc):
                reason = skip_reason(command)
                if reason:
                    print(f"{name}:{line}: skipped ({reason}): {command}")
                    continue
                ran += 1
                try:
                    result = subprocess.run(["bash", "-c", command], cwd=scratch, env=env,
                                            stdin=subprocess.DEVNULL, capture_output=True,
                                            timeout=120)
                except subprocess.TimeoutExpired:
                    print(f"{name}:{line}: FAILED (no end within 120 s): {command}")
                    failures += 1
                    continue
                out = result.stdout.decode("utf-8", "replace") + result.stderr.decode("utf-8", "replace")
                actual = [l.rstrip() for l in out.split("\n")]
                while actual and not actual[-1]:
                    actual.pop()
                if kind == "transcript":
                    want = [l.rstrip() for l in expected]
                    if not matches(want, actual):
                        failures += 1
                        if args.accept:
                            accepted.append((doc, line, len(expected), actual))
                        print(f"{name}:{line}: FAILED: $ {command}\n  the document shows:")
                        print("\n".join("    " + l for l in want))
                        print(f"  it printed (exit {result.returncode}):")
                        print("\n".join("    " + l for l in actual))
                    continue
                if result.returncode != 0:
                    failures += 1
                    print(f"{name}:{line}: FAILED (exit {result.returncode}): {command}")
                    print("\n".join("    " + l for l in actual))
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    for doc in {a[0] for a in accepted}:
        lines = open(doc, encoding="utf-8").read().split("\n")
        for _, line, count, actual in sorted((a for a in accepted if a[0] == doc), key=lambda a: -a[1]):
            lines[line:line + count] = actual  # line is the command's 1-based number
        open(doc, "w", encoding="utf-8").write("\n".join(lines))
    print(f"{ran - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
