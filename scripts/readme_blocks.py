#!/usr/bin/env python3
"""Checks that the README's C++ compiles as written.

Every ```cpp block of the README is either a complete program (it has a main) or is marked,
on the line before it, as a fragment of one example file:

    <!-- fragment of examples/NAME.cpp -->

A fragment's lines must stand in that file in the same order (blank lines and lines that
start with "// ..." may be left out between them). Every complete block and every program in
examples/ (but for the toolkit examples in their own folders) is compiled against the library;
those that make a call are run, against a zorvanetic-serve this script starts where they need
a server, and their output checked.
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

FRAGMENT = re.compile(r"<!--\s*fragment of (examples/[\w/.-]+\.cpp)\s*-->")

# What each example prints, and whether it calls a server given as HOST PORT.
EXPECTED = {
    "worked_call": (["OK 12.50"], False),
    "poll_host": (["returned: OK"], False),
    "late_binding": (["Qty=3"], False),
    "client": (["OK", "Item=A-100", "Qty=3"], True),
    "no_wait_client": (["returned: OK"], True),
}
CLIENT_ARGS = ["Item=A-100", "Qty=3"]


def blocks(readme):
    """(line number, marker or None, text) of every ```cpp block."""
    lines = readme.splitlines()
    found = []
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```cpp":
            start = i
            j = i + 1
            while j < len(lines) and lines[j].strip() != "```":
                j += 1
            marker = None
            k = start - 1
            while k >= 0 and not lines[k].strip():
                k -= 1
            if k >= 0:
                m = FRAGMENT.fullmatch(lines[k].strip())
                marker = m.group(1) if m else None
            found.append((start + 1, marker, "\n".join(lines[start + 1 : j]) + "\n"))
            i = j
        i += 1
    return found


def check_fragment(text, source):
    """None when every line of `text` stands in `source` in order; else the first missing."""
    wanted = [l.strip() for l in text.splitlines()]
    wanted = [l for l in wanted if l and not l.startswith("// ...")]
    have = [l.strip() for l in source.splitlines()]
    at = 0
    for line in wanted:
        while at < len(have) and have[at] != line:
            at += 1
        if at == len(have):
            return line
        at += 1
    return None


class Checker:
    def __init__(self, args):
        self.args = args
        self.failures = []
        self.work = pathlib.Path(args.work)
        self.work.mkdir(parents=True, exist_ok=True)

    def fail(self, text):
        print("FAIL:", text)
        self.failures.append(text)

    def compile(self, source, name):
        out = self.work / name
        library = pathlib.Path(self.args.library)
        command = [self.args.compiler, "-std=c++20", "-Wall", "-Wextra", *self.args.flag]
        for include in self.args.include:
            command += ["-I", include]
        command += [str(source), "-o", str(out), str(library),
                    "-Wl,-rpath," + str(library.parent)]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            self.fail(f"{source} does not compile:\n{result.stderr}")
            return None
        print("compiled", source)
        return out

    def run(self, program, args, expected, env=None):
        result = subprocess.run([str(program), *args], capture_output=True, text=True,
                                timeout=30, env=env)
        lines = result.stdout.splitlines()
        if result.returncode != 0 or any(e not in lines for e in expected):
            self.fail(f"{program.name} {' '.join(args)}: exit {result.returncode}, printed "
                      f"{result.stdout!r}, wanted the lines {expected}; stderr {result.stderr!r}")
        else:
            print("ran", program.name, "->", " | ".join(lines))


class Server:
    """A server program started in the background; its port from "listening on port N"."""

    def __init__(self, command):
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        self.port = line.strip().rsplit(" ", 1)[-1] if line.startswith("listening on port") else ""

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        return self.process.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--flag", action="append", default=[])
    parser.add_argument("--library", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    source = pathlib.Path(args.source)
    checker = Checker(args)
    readme = (source / "README.md").read_text()

    programs = {}
    for number, marker, text in blocks(readme):
        where = f"README.md:{number}"
        if marker:
            example = source / marker
            if not example.is_file():
                checker.fail(f"{where} names {marker}, which does not exist")
                continue
            missing = check_fragment(text, example.read_text())
            if missing is not None:
                checker.fail(f"{where}: a line of the fragment is not in {marker}: {missing!r}")
        elif re.search(r"\bint\s+main\s*\(", text):
            block = checker.work / f"readme_block_{number}.cpp"
            block.write_text(text)
            programs[f"readme_block_{number}"] = checker.compile(block, f"readme_block_{number}")
        else:
            checker.fail(f"{where}: neither a complete program nor marked as a fragment of an "
                         "example file")

    for example in sorted((source / "examples").glob("*.cpp")):
        programs[example.stem] = checker.compile(example, example.stem)

    serve = Server([str(pathlib.Path(args.tools) / "zorvanetic-serve"), "--port", "0"])
    try:
        for name, program in programs.items():
            if program is None:
                continue
            env = dict(os.environ)
            registry = tempfile.mkdtemp(prefix="readme-registry-", dir=checker.work)
            env["ZORVANETIC_REGISTRY"] = os.path.join(registry, "registry")
            if name in EXPECTED:
                expected, needs_server = EXPECTED[name]
                extra = CLIENT_ARGS if name == "client" else []
                call_args = ["127.0.0.1", serve.port, *extra] if needs_server else []
                checker.run(program, call_args, expected, env)
            elif name.startswith("readme_block_") and "CallFunction" in (
                checker.work / f"{name}.cpp"
            ).read_text():
                checker.run(program, ["127.0.0.1", serve.port], [], env)
        # The server that answers later, called by the client example.
        later, client = programs.get("server_answering_later"), programs.get("client")
        if later is not None and client is not None:
            server = Server([str(later), "0", "1"])
            checker.run(client, ["127.0.0.1", server.port, "A=1"], ["OK", "A=1", "AnsweredLater=yes"])
            if server.stop() != 0:
                checker.fail("server_answering_later did not end cleanly after its one call")
    finally:
        serve.stop()

    if checker.failures:
        print(f"{len(checker.failures)} failure(s)")
        return 1
    print("every README block and example compiles and runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
