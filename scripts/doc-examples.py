#!/usr/bin/python3
"""Runs the examples of the documents and checks (or, with --update, rewrites)
what they show.

    scripts/doc-examples.py BUILD [--update] FILE...

An example is a fenced block right after a marker line:

    <!-- example: COMMAND -->    the block shows what COMMAND prints on standard
                                 output, run by bash from the top of the source
                                 tree with BUILD's programs first on PATH; lines
                                 at the top of the block that start with "$ "
                                 (and the lines they continue with a trailing
                                 backslash) show the command and are kept as
                                 they are
    <!-- example: python -->     the same for the Python block just before it,
                                 run by Debian's python3 with BUILD's module, in
                                 a scratch folder holding examples/ and an empty
                                 docs/
    <!-- file: PATH -->          the block shows the file PATH of the tree
    <!-- runs: bash -->          the block is a bash script (each command must
                                 succeed) whose output the document does not
                                 show: it runs with BUILD's programs first on
                                 PATH in a scratch folder holding copies of
                                 examples/ and docs/examples/, and must end
                                 with status 0

A block may be indented (in a list): its lines are compared without that
indent. In a manual page the marker is a comment line (.\\" example: COMMAND)
before an .EX ... .EE block, whose lines are compared as roff shows them
(\\- a minus, \\e a backslash).

Every link of a Markdown document to a file of the tree ([text](path) or
![text](path), relative to the document, with or without #anchor) must name a
file that exists, and its anchor a heading of that file (the heading's words in
lower case, joined by hyphens, as the repository's web view makes them); each
such link counts as one check.

A table after the marker

    <!-- spellings: HEADER=KIND:PATH[,PATH...] ... -->

has, in each column named HEADER, spellings that must occur in the files PATH
(files, or folders searched whole: .cpp, .h, .py, .in) - each item written
`in backticks` one check; other words of a cell are not checked. KIND says
how: "literal" the item's text itself; "words" every word of the item
(letters, digits, _ and -) as a whole word; "quoted" every such word in
double quotes, as a program's string, an item that starts with a quote as
written. A manual page is searched as roff shows it (\- a minus). Ends with "doc-examples: N passed, M failed"
(", K skipped" when the Python example cannot be run here, which fails instead
when NOISEFIT_REQUIRE_TOOLS is set); exit status 1 when any failed.
"""

import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
MARKER = re.compile(r"^\s*(?:<!-- (example|file|runs): (.*?) -->|\.\\\" (example|file): (.*))\s*$")
FENCE = re.compile(r"^(\s*)(?:```|\.EX$|\.EE$)")


LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6} +(.*?) *#*$")


def anchor(heading):
    """The anchor the repository's web view gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.lower().replace("`", ""))
    return text.replace(" ", "-")


def anchors(path):
    """Every heading anchor of a Markdown file (outside fenced blocks); a
    repeated heading gets -1, -2, ... as on the web view."""
    found = set()
    seen = {}
    fenced = False
    for line in path.read_text().split("\n"):
        if FENCE.match(line):
            fenced = not fenced
            continue
        heading = None if fenced else HEADING.match(line)
        if heading:
            name = anchor(heading.group(1))
            count = seen.get(name, 0)
            seen[name] = count + 1
            found.add(name if count == 0 else f"{name}-{count}")
    return found


def link_faults(path, lines):
    """(line number, link, what is wrong) for each relative link of a Markdown
    document that does not lead where it says, and the number of links."""
    faults = []
    count = 0
    fenced = False
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced:
            continue
        for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # an address on the web, mailto: ...
            count += 1
            file_part, _, fragment = target.partition("#")
            linked = (path.parent / file_part).resolve() if file_part else path
            if not linked.exists():
                faults.append((number, target, "no such file"))
            elif fragment and (linked.suffix != ".md" or fragment not in anchors(linked)):
                faults.append((number, target, f"no heading #{fragment} in {linked.name}"))
    return faults, count


SPELLINGS = re.compile(r"^\s*<!-- spellings: (.*?) -->\s*$")
SOURCE_SUFFIXES = (".cpp", ".h", ".py", ".in")


def source_text(paths, cache):
    """The text of the files or folders paths (relative to the tree), as one
    string; a manual page as roff shows it."""
    key = tuple(paths)
    if key not in cache:
        parts = []
        for name in paths:
            top = TOP / name
            if not top.exists():
                raise RuntimeError(f"spellings: no file or folder {name}")
            files = [top] if top.is_file() else sorted(
                f for f in top.rglob("*") if f.is_file() and f.suffix in SOURCE_SUFFIXES)
            for f in files:
                text = f.read_text(errors="replace")
                parts.append(unroff(text) if f.suffix == ".in" else text)
        cache[key] = "\n".join(parts)
    return cache[key]


def cells(row):
    """The cells of a Markdown table row (an escaped \\| stays in its cell)."""
    row = row.strip()
    if row.startswith("|"):
        row = row[1:]
    if row.endswith("|") and not row.endswith("\\|"):
        row = row[:-1]
    return [c.strip() for c in re.split(r"(?<!\\)\|", row)]


def spelling_faults(lines, cache):
    """(line number, what is wrong) for each spelling of a marked table that
    its files do not hold, and the number of spellings checked."""
    faults = []
    count = 0
    for number, line in enumerate(lines, 1):
        marker = SPELLINGS.match(line)
        if not marker:
            continue
        columns = {}
        for entry in marker.group(1).split():
            header, _, how = entry.partition("=")
            kind, _, paths = how.partition(":")
            if kind not in ("literal", "words", "quoted") or not paths:
                raise RuntimeError(f"line {number}: spellings: {entry!r} is no HEADER=KIND:PATHS")
            columns[header] = (kind, paths.split(","))
        j = number
        while j < len(lines) and not lines[j].strip():
            j += 1
        if j >= len(lines) or not lines[j].lstrip().startswith("|"):
            raise RuntimeError(f"line {number}: a spellings marker not followed by a table")
        headers = cells(lines[j])
        missing = [h for h in columns if h not in headers]
        if missing:
            raise RuntimeError(f"line {number}: spellings: no column {', '.join(missing)}")
        row = j + 2
        while row < len(lines) and lines[row].lstrip().startswith("|"):
            values = cells(lines[row])
            for header, (kind, paths) in columns.items():
                position = headers.index(header)
                cell = values[position] if position < len(values) else ""
                text = source_text(paths, cache)
                for item in re.findall(r"`([^`]+)`", cell):
                    item = item.replace("\\|", "|")
                    count += 1
                    if kind == "literal" or (kind == "quoted" and item.startswith('"')):
                        wanted = [item]
                        found = [item in text]
                    else:
                        wanted = re.findall(r"[\w-]+", item)
                        pattern = (lambda w: '"' + re.escape(w) + '"') if kind == "quoted" else \
                            (lambda w: r"(?<![\w-])" + re.escape(w) + r"(?![\w-])")
                        found = [re.search(pattern(w), text) is not None for w in wanted]
                    absent = [w for w, ok in zip(wanted, found) if not ok]
                    if absent or not wanted:
                        faults.append((row + 1, f"{header} `{item}`: not in {', '.join(paths)}"
                                       + (f" ({', '.join(absent)})" if absent != [item] else "")))
            row += 1
    return faults, count


def run_command(build, command):
    env = dict(os.environ, PATH=f"{build}:{os.environ.get('PATH', '/usr/bin:/bin')}", LC_ALL="C")
    done = subprocess.run(["bash", "-c", "set -o pipefail; " + command], cwd=TOP, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    if done.returncode < 0 or done.returncode > 125:
        raise RuntimeError(f"{command}: ended with status {done.returncode}\n"
                           + done.stderr.decode(errors="replace"))
    return done.stdout.decode("utf-8")


def run_script(build, script):
    """Runs script by bash in a scratch folder holding copies of the
    examples; fails unless every command succeeds."""
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copytree(TOP / "examples", Path(scratch) / "examples")
        shutil.copytree(TOP / "docs" / "examples", Path(scratch) / "docs" / "examples")
        env = dict(os.environ, PATH=f"{build}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                   LC_ALL="C")
        done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], cwd=scratch,
                              env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120)
        if done.returncode != 0:
            raise RuntimeError(f"the script ended with status {done.returncode}:\n"
                               + done.stderr.decode(errors="replace"))


def python_usable(build):
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    code = "import noisefit, skrf, matplotlib"
    return subprocess.run(["/usr/bin/python3", "-c", code], env=env, capture_output=True).returncode == 0


def run_python(build, code):
    with tempfile.TemporaryDirectory() as scratch:
        os.symlink(TOP / "examples", Path(scratch) / "examples")
        os.mkdir(Path(scratch) / "docs")
        Path(scratch, "example.py").write_text(code)
        env = dict(os.environ, PYTHONPATH=str(build / "python"), PYTHONDONTWRITEBYTECODE="1",
                   MPLBACKEND="Agg")
        done = subprocess.run(["/usr/bin/python3", "example.py"], cwd=scratch, env=env,
                              capture_output=True, timeout=120)
        if done.returncode != 0:
            raise RuntimeError("the Python example failed:\n" + done.stderr.decode(errors="replace"))
        return done.stdout.decode("utf-8")


def blocks(lines):
    """(marker kind, argument, first content line, end line, indent, previous
    block's content) for each marked block."""
    previous = None
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        marker = MARKER.match(lines[i])
        if fence:
            end = i + 1
            while end < len(lines) and not FENCE.match(lines[end]):
                end += 1
            indent = fence.group(1)
            previous = [line[len(indent):] if line.startswith(indent) else line.lstrip()
                        for line in lines[i + 1:end]]
            i = end + 1
            continue
        if marker:
            j = i + 1
            while j < len(lines) and not lines[j].strip():
                j += 1
            fence = FENCE.match(lines[j]) if j < len(lines) else None
            if not fence:
                raise RuntimeError(f"line {i + 1}: a marker not followed by a fenced block")
            end = j + 1
            while end < len(lines) and not FENCE.match(lines[end]):
                end += 1
            kind = marker.group(1) or marker.group(3)
            argument = marker.group(2) or marker.group(4)
            yield kind, argument, i + 1, j + 1, end, fence.group(1), previous
            i = j
            continue
        i += 1


def unroff(line):
    """A line of an .EX block as the manual shows it."""
    return line.replace("\\-", "-").replace("\\e", "\\")


def enroff(line):
    """A line as written in an .EX block."""
    text = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def shown_command_lines(content):
    """How many lines at the top of a block show the command."""
    n = 0
    continued = False
    for line in content:
        if line.startswith("$ ") or continued:
            n += 1
            continued = line.endswith("\\")
        else:
            break
    return n


def main(argv):
    update = "--update" in argv
    args = [a for a in argv if a != "--update"]
    if len(args) < 2:
        sys.exit(__doc__)
    build = Path(args[0]).resolve()
    required = os.environ.get("NOISEFIT_REQUIRE_TOOLS", "0") not in ("", "0")
    passed = failed = skipped = 0
    python_ok = None
    source_cache = {}
    for name in args[1:]:
        path = TOP / name
        lines = path.read_text().split("\n")
        roff = not name.endswith(".md")
        if not roff:
            faults, count = link_faults(path, lines)
            for number, target, fault in faults:
                print(f"  FAIL  {name}:{number}: the link {target}: {fault}")
            failed += len(faults)
            passed += count - len(faults)
            try:
                faults, count = spelling_faults(lines, source_cache)
            except (RuntimeError, OSError) as error:
                faults, count = [(0, str(error))], 1
            for number, fault in faults:
                print(f"  FAIL  {name}:{number}: {fault}")
            failed += len(faults)
            passed += count - len(faults)
        replacements = []
        for kind, argument, marker_line, start, end, indent, previous in blocks(lines):
            content = [line[len(indent):] if line.startswith(indent) else line.lstrip()
                       for line in lines[start:end]]
            if roff:
                content = [unroff(line) for line in content]
            where = f"{name}:{marker_line}"
            try:
                if kind == "runs":
                    if argument != "bash":
                        raise RuntimeError(f"runs: {argument!r}: only bash scripts are run")
                    run_script(build, "\n".join(content) + "\n")
                    passed += 1
                    continue
                if kind == "file":
                    shown = []
                    expected = (TOP / argument).read_text().rstrip("\n").split("\n")
                elif argument == "python":
                    if python_ok is None:
                        python_ok = python_usable(build)
                    if not python_ok:
                        if required:
                            raise RuntimeError("the Python example needs the module, scikit-rf "
                                               "and matplotlib (NOISEFIT_REQUIRE_TOOLS is set)")
                        print(f"  skipped: {where}: the Python example needs the module, "
                              "scikit-rf and matplotlib")
                        skipped += 1
                        continue
                    shown = []
                    expected = run_python(build, "\n".join(previous) + "\n").rstrip("\n").split("\n")
                else:
                    shown = content[:shown_command_lines(content)]
                    expected = run_command(build, argument).rstrip("\n").split("\n")
            except (RuntimeError, OSError, subprocess.SubprocessError, UnicodeDecodeError) as error:
                print(f"  FAIL  {where}: {error}")
                failed += 1
                continue
            wanted = shown + expected
            if wanted == content:
                passed += 1
                continue
            if update:
                if roff:
                    wanted = [enroff(line) for line in wanted]
                replacements.append((start, end, [indent + line if line else line for line in wanted]))
                print(f"  updated {where}")
                passed += 1
            else:
                failed += 1
                print(f"  FAIL  {where}: the block differs from what `{argument}` gives:")
                sys.stdout.writelines("    " + d + "\n" for d in difflib.unified_diff(
                    content, wanted, "shown", "produced", lineterm=""))
        if replacements:
            for start, end, new in reversed(replacements):
                lines[start:end] = new
            tmp = path.with_name(path.name + ".tmp")
            with open(tmp, "w") as out:
                out.write("\n".join(lines))
                out.flush()
                os.fsync(out.fileno())
            shutil.copymode(path, tmp)
            os.replace(tmp, path)
    summary = f"doc-examples: {passed} passed, {failed} failed"
    if skipped:
        summary += f", {skipped} skipped"
    print(summary)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
