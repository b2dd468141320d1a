#!/usr/bin/env python3
"""amassor-run.exe under Wine (the session of scripts/wine-session), driven through pipes as a
user answers in its console: several files are run in turn, each run asking its own question;
a declined file does not stop the rest; a Ctrl+C (byte 3 on a pipe) or a fatal error stops
them, and the runner names every file not appended (the stopped run's own unless it had
appended, at the options menu) and waits for Enter; with one file it is the program itself.
Each answer is typed only once its question is on the screen, since a run reads what its input
holds. Checks the collection's bytes, the screen's report and the exit code.

Usage: runner_program_test.py FOLDER_OF_THE_EXES"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.path.abspath(sys.argv[1])
PREFIX = os.environ['WINEPREFIX']
FAILURES = []

ASK = ' Is this correct? y/n > '
MENU = ' Options (or press Enter to exit)'
HALT = 'Press Enter to Halt...'
PRESS = ' Press Enter to close this window... '


def game(name):
    return '[Event "Game %s"]\r\n\r\n1. e4 e5 *\r\n' % name


def run(folder, windows_folder, files, steps):
    """Runs the runner with the files, answering each (text, count, keys) step once the text is
    on the screen count times; gives (screen, exit code)."""
    names = [windows_folder + '\\' + f for f in files]
    process = subprocess.Popen(
        ['timeout', '120', 'wine', windows_folder + '\\amassor-run.exe'] + names,
        cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = bytearray()

    def reader():
        while True:
            chunk = process.stdout.read1(4096)
            if not chunk:
                return
            out.extend(chunk)
    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    for text, count, keys in steps:
        end = time.time() + 60
        while out.count(text.encode()) < count and time.time() < end:
            time.sleep(0.05)
        if out.count(text.encode()) < count:
            process.kill()
            break
        process.stdin.write(keys)
        process.stdin.flush()
    process.stdin.close()
    code = process.wait(timeout=120)
    thread.join(timeout=10)
    return bytes(out).decode('utf-8', 'replace').replace('\r\n', '\n'), code


def check(name, condition, detail):
    if not condition:
        FAILURES.append('%s: %s' % (name, detail))


def main():
    cases = []
    folder = tempfile.mkdtemp(prefix='runner-', dir=os.path.join(PREFIX, 'drive_c'))
    windows_folder = 'C:\\' + os.path.basename(folder)
    try:
        for exe in ('amassor.exe', 'amassor-run.exe'):
            shutil.copy(os.path.join(BUILD, exe), folder)
        for name in ('a', 'b', 'c'):
            with open(os.path.join(folder, name + '.pgn'), 'w', newline='') as f:
                f.write(game(name))
        setup = subprocess.run(['timeout', '60', 'wine', windows_folder + '\\amassor.exe'],
                               cwd=folder, input=b'\r\n\r\n', capture_output=True)
        check('set-up', setup.returncode == 0, 'exit %d' % setup.returncode)
        collection = os.path.join(folder, 'Amassed.pgn')

        def named(files):
            if not files:
                return '\n' + PRESS
            head = (' Amassor stopped; this file was not appended:' if len(files) == 1 else
                    ' Amassor stopped; these %d files were not appended:' % len(files))
            return ('\n' + head + '\n' +
                    ''.join('    %s\\%s.pgn\n' % (windows_folder, f) for f in files) + '\n' + PRESS)

        yes = [(ASK, 1, b'y\r\n'), (MENU, 1, b'\r\n'), (ASK, 2, b'y\r\n'), (MENU, 2, b'\r\n'),
               (ASK, 3, b'y\r\n'), (MENU, 3, b'\r\n')]
        cases[:] = [
            # name, files, steps, files named (None: no report), appended, exit code
            ('three files in turn', ['a', 'b', 'c'], yes, None, ['a', 'b', 'c'], 0),
            ('two files in turn', ['b', 'a'], yes[:4], None, ['b', 'a'], 0),
            ('a declined file does not stop the rest', ['a', 'b', 'c'],
             [(ASK, 1, b'y\r\n'), (MENU, 1, b'\r\n'), (ASK, 2, b'n\r\n'),
              ('The program will exit... ', 1, b'\r\n'), (ASK, 3, b'y\r\n'), (MENU, 2, b'\r\n')],
             None, ['a', 'c'], 0),
            ('Ctrl+C at the second question', ['a', 'b', 'c'],
             [(ASK, 1, b'y\r\n'), (MENU, 1, b'\r\n'), (ASK, 2, b'\x03'), (PRESS, 1, b'\r\n')],
             ['b', 'c'], ['a'], 1),
            ('Ctrl+C at the second options menu (appended)', ['a', 'b', 'c'],
             [(ASK, 1, b'y\r\n'), (MENU, 1, b'\r\n'), (ASK, 2, b'y\r\n'), (MENU, 2, b'\x03'),
              (PRESS, 1, b'\r\n')],
             ['c'], ['a', 'b'], 1),
            ('a fatal error answered with Enter', ['missing', 'a'],
             [(HALT, 1, b'\r\n'), (PRESS, 1, b'\r\n')], ['missing', 'a'], [], 1),
            ('one file: the program itself', ['a'], [(ASK, 1, b'y\r\n'), (MENU, 1, b'\r\n')],
             None, ['a'], 0),
        ]
        for name, files, steps, report, appended, code in cases:
            # Each case a new collection, with no drops logged.
            for leftover in (collection, collection + '.log'):
                if os.path.exists(leftover):
                    os.remove(leftover)
            screen, exit_code = run(folder, windows_folder, [f + '.pgn' for f in files], steps)
            check(name, exit_code == code, 'exit code %d, not %d\n%s' % (exit_code, code, screen))
            if report is None:
                check(name, 'Amassor stopped' not in screen and PRESS not in screen,
                      'a report:\n' + screen)
            else:
                check(name, screen.endswith(named(report)), 'the screen ends:\n' + screen[-400:])
            expected = ''.join('\r\n' + game(f) for f in appended)
            got = open(collection, newline='').read() if os.path.exists(collection) else ''
            check(name, got == expected, 'the collection holds %r' % got)
            print('%s: %s' % (name, 'ok' if not FAILURES or not FAILURES[-1].startswith(name)
                              else 'FAILED'))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for failure in FAILURES:
        print('FAIL: ' + failure)
    failed = len({f.split(':')[0] for f in FAILURES})
    print('%d passed, %d failed' % (len(cases) - failed, failed))
    return 1 if FAILURES else 0


if __name__ == '__main__':
    sys.exit(main())
