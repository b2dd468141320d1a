#!/usr/bin/env python3
"""The flash's benchmark: how much processor time a bypassed drop run's two-second flash costs,
how close to its time it ends, and how soon a termination signal, an interrupt or a hang-up
ends a flash of the longest length (55 minutes).

    bench/flash_bench.py [BINARY] [--runs N]

Each run is the whole program on pipes (a drop of a two-line file into a fresh folder). The
flash's own time is taken from the summary line's arrival to the program's end; its processor
time is the whole process's (user + system, from wait4), start-up and copy included.
BINARY defaults to build/default/amassor.
"""
import argparse
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
SUMMARY = b" games appended to "


def build_settings_tool(work):
    tool = work / "make_settings"
    subprocess.run(["g++", "-std=c++20", "-O2", "-I", str(ROOT / "src"), "-o", str(tool),
                    str(ROOT / "bench/make_settings.cpp"),
                    str(ROOT / "src/settings/record_codec.cpp"),
                    str(ROOT / "src/settings/run_rec.cpp")], check=True)
    return tool


def prepare(work, binary, tool, flash):
    folder = pathlib.Path(tempfile.mkdtemp(dir=work))
    shutil.copy(binary, folder / "amassor")
    subprocess.run([str(tool), str(folder / "Amassor.INI"), "Amassed.pgn", str(flash)], check=True)
    (folder / "new.pgn").write_bytes(b'[Event "x"]\r\n1. e4 *\r\n')
    return folder


def start(folder):
    return subprocess.Popen([str(folder / "amassor"), str(folder / "new.pgn")],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, cwd=folder)


def wait_for_summary(process):
    seen = b""
    while SUMMARY not in seen or not seen.endswith(b"\n"):
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            raise RuntimeError("the program ended before its summary: %r" % seen)
        seen += chunk
    return time.monotonic()


def reap(process):
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    process.stdout.close()
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=str(ROOT / "build/default/amassor"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="amassor-flash-"))
    try:
        tool = build_settings_tool(work)
        lateness, cpu = [], []
        for _ in range(args.runs):
            folder = prepare(work, args.binary, tool, 20)
            process = start(folder)
            shown = wait_for_summary(process)
            used = reap(process)
            ended = time.monotonic()
            lateness.append(ended - shown - 2.0)
            cpu.append(used / (ended - shown))
        print("two-second flash (%d runs):" % args.runs)
        print("  ended after its time by: median %+.3f s, range %+.3f to %+.3f s"
              % (statistics.median(lateness), min(lateness), max(lateness)))
        print("  processor time: median %.2f %% of a core, at most %.2f %%"
              % (100 * statistics.median(cpu), 100 * max(cpu)))
        for name, signo in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT),
                            ("SIGHUP", signal.SIGHUP)):
            latency = []
            for _ in range(args.runs):
                folder = prepare(work, args.binary, tool, 32765)
                process = start(folder)
                wait_for_summary(process)
                time.sleep(0.3)  # well inside the flash
                sent = time.monotonic()
                process.send_signal(signo)
                reap(process)
                latency.append(time.monotonic() - sent)
                if process.returncode != 255:
                    raise RuntimeError("%s ended the flash with %d" % (name, process.returncode))
            print("  %s during a 55-minute flash: exit 255 after median %.1f ms, at most %.1f ms"
                  % (name, 1000 * statistics.median(latency), 1000 * max(latency)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
