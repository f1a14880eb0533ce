#!/usr/bin/env python3
"""Runs the terminal sessions that README.md shows and compares what the
command prints with what the README says it prints.

    readme_sessions_test.py README DUVAK WORK_FOLDER

A session is a fenced block whose first line begins with "$ ": each "$ "
line is a command, run by sh in a folder of the session's own with DUVAK's
folder first on PATH (standard error joined to standard output, as a terminal
shows both), and the lines up to the next command are what it prints. A line
"..." ends what is compared: the output only has to begin with the lines
before it. A session that does not make its own payroll with
"duvak demo pay.db" gets the demo payroll in pay.db first. The start times
of runs and the summary's seconds differ from run to run and are masked on
both sides. The console's session is left out: it serves until it is ended.
"""
import os
import re
import shutil
import subprocess
import sys

TIMES = [
    (re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"), "YYYY-MM-DDTHH:MM:SSZ"),
    (re.compile(r"\b(in|en) \d+[.,]\d+ s\b"), r"\1 N s"),
]


def masked(line):
    for pattern, mark in TIMES:
        line = pattern.sub(mark, line)
    return line


def sessions(readme):
    """Yields (line number, [(command, [expected lines])]) for each session."""
    lines = readme.split("\n")
    i = 0
    while i < len(lines):
        if not lines[i].startswith("```"):
            i += 1
            continue
        start = i + 1
        end = start
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        block = lines[start:end]
        i = end + 1
        if not block or not block[0].startswith("$ "):
            continue
        steps = []
        for line in block:
            if line.startswith("$ "):
                steps.append((line[2:], []))
            else:
                steps[-1][1].append(line)
        yield start + 1, steps


def run(command, folder, env):
    done = subprocess.run(["sh", "-c", command], cwd=folder, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          check=False)
    return done.stdout.decode("utf-8", "replace")


def main():
    readme_path, duvak, work = sys.argv[1:4]
    with open(readme_path, encoding="utf-8") as readme:
        text = readme.read()
    env = {k: v for k, v in os.environ.items()
           if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
    env["PATH"] = os.path.dirname(os.path.abspath(duvak)) + os.pathsep + env.get("PATH", "")
    env["LANG"] = "C.UTF-8"
    shutil.rmtree(work, ignore_errors=True)
    name = os.path.basename(readme_path)
    failures = 0
    count = 0
    for number, steps in sessions(text):
        if any(command.startswith("duvak serve") for command, _ in steps):
            continue
        count += 1
        folder = os.path.join(work, "session-%d" % number)
        os.makedirs(folder)
        if steps[0][0] != "duvak demo pay.db":
            run("duvak demo pay.db > /dev/null", folder, env)
        for command, expected in steps:
            printed = run(command, folder, env).split("\n")
            if printed and printed[-1] == "":
                printed.pop()
            if "..." in expected:
                expected = expected[:expected.index("...")]
                printed = printed[:len(expected)]
            want = [masked(line) for line in expected]
            got = [masked(line) for line in printed]
            if want != got:
                failures += 1
                print("%s, the session at line %d: `%s` printed" % (name, number, command))
                print("\n".join("  | " + line for line in got))
                print("where the README shows")
                print("\n".join("  | " + line for line in want))
    if count == 0:
        print("%s shows no session" % name)
        return 1
    if failures == 0:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
