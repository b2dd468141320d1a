#!/usr/bin/env python3
"""Runs the shared table of program scenarios (scenarios.py) against one built program, the
Linux one or the Windows one under Wine, with piped input, and checks what the table says:
the screen text (line ends as LF, the program's folder written <folder>), the exit code, the
collection's bytes and the settings file's decoded record.

Usage: run_scenarios.py --platform linux|windows PROGRAM [--only NAME] [--show]
Under Wine it needs the session of scripts/wine-session (WINEPREFIX, DISPLAY): the program runs
in a folder on the prefix's drive C:, and the fatal box is closed with xdotool.
"""
import argparse
import os
import random
import re
import shutil
import string
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenarios  # noqa: E402

TIMEOUT = 60  # seconds for one run of the program
RECORDED = []  # every run's screen, in order (--record)


def decode_record_line(line):
    """The 149-byte record of a settings line (the record line codec, decoding side)."""
    escapes = line[:6]
    e0 = escapes[0]
    runs = [1, 256, 33, 8, 4, 2]
    data = bytearray(line[6:])
    for m in range(5, 0, -1):
        data = data.replace(bytes([escapes[m]]), bytes([e0]) * runs[m])
    if len(data) != 148 - 6:
        return None
    record = bytearray(6) + bytes(0 if b == e0 else b for b in data) + bytes(1)
    return record


def decoded_settings(path, folder):
    """The settings file's record as the fields a scenario names, or None when it is missing."""
    if not os.path.exists(path):
        return None
    data = open(path, 'rb').read()
    if not data.endswith(b'\r\n'):
        return {'undecodable': data}
    record = decode_record_line(data[:-2])
    if record is None:
        return {'undecodable': data}
    destination = bytes(record[15:15 + record[14]]).decode('utf-8', 'surrogateescape')
    if destination.startswith(folder):
        destination = '<folder>' + destination[len(folder):]
    return {
        'version': bytes(record[7:7 + record[6]]).decode('ascii', 'replace'),
        'destination': destination,
        'destinationExists': record[142] != 0,
        'existingChoice': chr(record[143]),
        'bypassPrompts': record[144] != 0,
        'setupDone': record[145] != 0,
        'flashTime': int.from_bytes(record[146:148], 'little', signed=True),
    }


class Platform:
    def __init__(self, name, program):
        self.name = name
        self.program = os.path.abspath(program)

    def make_folder(self):
        """A fresh folder for the program, and how the program names it (ending in its separator)."""
        tag = ''.join(random.choice(string.ascii_lowercase) for _ in range(6))
        if self.name == 'windows':
            drive_c = os.path.join(os.environ['WINEPREFIX'], 'drive_c')
            folder = os.path.join(drive_c, 'Chess-' + tag)
            os.mkdir(folder)
            return folder, 'C:\\Chess-' + tag + '\\'
        folder = tempfile.mkdtemp(prefix='amassor-scenario-')
        return folder, folder + '/'

    def program_name(self):
        return 'amassor.exe' if self.name == 'windows' else 'amassor'

    def command(self, folder, shown, args):
        if self.name == 'windows':
            return ['wine', shown + self.program_name()] + list(args)
        return [os.path.join(folder, self.program_name())] + list(args)

    def separator(self):
        return '\\' if self.name == 'windows' else '/'


def close_box_when_shown(stop):
    """Presses Enter on the fatal box (Windows) as soon as it is visible."""
    while not stop.is_set():
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Amassor$'],
                               capture_output=True, text=True)
        windows = found.stdout.split()
        if windows:
            subprocess.run(['xdotool', 'windowfocus', '--sync', windows[0], 'key', 'Return'],
                           capture_output=True, timeout=10)
        time.sleep(0.2)


def run_program(platform, folder, shown, args, keys, box):
    env = dict(os.environ)
    env['WINEDEBUG'] = '-all'
    stop = threading.Event()
    closer = None
    if box and platform.name == 'windows':
        closer = threading.Thread(target=close_box_when_shown, args=(stop,))
        closer.start()
    # The output goes to a file, not a pipe: Wine's own helper processes inherit the program's
    # handles and would hold a pipe open for seconds after the program has ended.
    with tempfile.TemporaryFile() as output:
        try:
            proc = subprocess.run(platform.command(folder, shown, args),
                                  input=keys if isinstance(keys, bytes) else keys.encode('utf-8'),
                                  cwd=folder, stdout=output, stderr=subprocess.DEVNULL,
                                  timeout=TIMEOUT, env=env)
        finally:
            stop.set()
            if closer:
                closer.join()
        output.seek(0)
        screen = output.read()
    return proc.returncode, screen_text(screen, shown)


def screen_text(raw, shown):
    """The screen as the table writes it: LF line ends, the folder as <folder>, and the local
    time a drop log's line is shown in (YYYY-MM-DD HH:MM) as <date>."""
    text = raw.replace(b'\r\n', b'\n').decode('utf-8', 'surrogateescape').replace(shown, '<folder>')
    return re.sub(r'\b\d{4}-\d\d-\d\d \d\d:\d\d\b', '<date>', text)


def wait_for_screen(output, text, shown, seconds=30):
    """Waits (bounded) until the output file shows `text`; False when it never does. The file
    is read with pread: the running program writes through the same open file, so moving its
    position (seek and read) would make the program's next write land in the middle."""
    end = time.time() + seconds
    fd = output.fileno()
    while time.time() < end:
        written = os.pread(fd, os.fstat(fd).st_size, 0)
        if text in screen_text(written, shown):
            return True
        time.sleep(0.05)
    return False


def run_meeting(platform, folder, shown, first, second):
    """Two runs that meet: the first is started and left waiting at first['waits_at'] (its
    input still open); the second is started with all its keys and runs until its screen shows
    second['waits_at']; then the first gets its keys and both end. Gives both (exit, screen)."""
    env = dict(os.environ)
    env['WINEDEBUG'] = '-all'
    outputs = [tempfile.TemporaryFile(), tempfile.TemporaryFile()]
    procs = []
    try:
        for run, output in zip((first, second), outputs):
            args = [a.replace('<folder>', shown) for a in run.get('args', [])]
            proc = subprocess.Popen(platform.command(folder, shown, args), stdin=subprocess.PIPE,
                                    stdout=output, stderr=subprocess.DEVNULL, cwd=folder, env=env)
            procs.append(proc)
            if run is second:
                proc.stdin.write(run.get('keys', '').encode('utf-8'))
                proc.stdin.close()
            if not wait_for_screen(output, run['waits_at'], shown):
                raise RuntimeError('run %d never showed %r' % (len(procs), run['waits_at']))
        procs[0].stdin.write(first.get('keys', '').encode('utf-8'))
        procs[0].stdin.close()
        results = []
        for proc, output in zip(procs, outputs):
            code = proc.wait(timeout=TIMEOUT)
            output.seek(0)
            results.append((code, screen_text(output.read(), shown)))
        return results
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
        for output in outputs:
            output.close()


def run_changing(platform, folder, shown, args, run):
    """A run given run['keys'], then left waiting until its screen shows run['waits_at'];
    another program then makes run['change'] to a file of the folder ('append': (name, text);
    'overwrite': (name, offset, text), the length kept), and the run gets run['then']."""
    env = dict(os.environ)
    env['WINEDEBUG'] = '-all'
    with tempfile.TemporaryFile() as output:
        proc = subprocess.Popen(platform.command(folder, shown, args), stdin=subprocess.PIPE,
                                stdout=output, stderr=subprocess.DEVNULL, cwd=folder, env=env)
        try:
            proc.stdin.write(run.get('keys', '').encode('utf-8'))
            proc.stdin.flush()
            if not wait_for_screen(output, run['waits_at'], shown):
                raise RuntimeError('the run never showed %r' % run['waits_at'])
            for kind, change in run['change'].items():
                name, text = change[0], change[-1].encode('utf-8')
                with open(os.path.join(folder, name), 'ab' if kind == 'append' else 'r+b') as f:
                    if kind == 'overwrite':
                        f.seek(change[1])
                    f.write(text)
            proc.stdin.write(run['then'].encode('utf-8'))
            proc.stdin.close()
            code = proc.wait(timeout=TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
        output.seek(0)
        return code, screen_text(output.read(), shown)


def deepen(platform, folder, shown, length):
    """Folders inside folder, so that the program's own spelling of the innermost one (with its
    separator) is `length` characters long; each part holds at most 200."""
    sep = platform.separator()
    while len(shown) < length:
        part = 'd' * min(200, length - len(shown) - 1)
        folder = os.path.join(folder, part)
        os.mkdir(folder)
        shown += part + sep
    return folder, shown


def folder_for(platform, folders, where):
    """The folder a run is made in, by its `in`: the scenario's own folder ('main'), a copy of
    it made at the first such run ('copy', beside it), or the folder moved to a new name at the
    first such run ('moved', beside it; the first folder is then gone). Gives (folder, shown)."""
    if where not in folders:
        folder, shown = folders['main']
        sep = platform.separator()
        name = os.path.basename(folder) + '-' + where
        target = os.path.join(os.path.dirname(folder), name)
        target_shown = shown[:-len(sep)].rsplit(sep, 1)[0] + sep + name + sep
        if where == 'copy':
            shutil.copytree(folder, target, symlinks=True)
        else:
            os.rename(folder, target)
        folders[where] = (target, target_shown)
    return folders[where]


def check(platform, scenario, show):
    top, shown = platform.make_folder()
    folder = top
    failures = []
    folders = {}
    try:
        if 'folder_length' in scenario:
            folder, shown = deepen(platform, folder, shown, scenario['folder_length'])
        folders['main'] = (folder, shown)
        shutil.copy(platform.program, os.path.join(folder, platform.program_name()))
        sep = platform.separator()
        for name, content in scenario.get('files', {}).items():
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(content if isinstance(content, bytes) else content.encode('utf-8'))
        if 'settings' in scenario:
            settings = dict(scenario['settings'])
            if isinstance(settings['destination'], str):
                settings['destination'] = settings['destination'].replace(
                    '<folder>', shown).replace('<sep>', sep)
            with open(os.path.join(folder, 'Amassor.INI'), 'wb') as f:
                f.write(scenarios.settings_file(**settings))
        done = []  # (run, exit, screen)
        for run in scenario['runs']:
            run = scenarios.for_platform(run, platform.name)
            if 'meeting' in run:
                first, second = run['meeting']
                for r, (code, out) in zip((first, second),
                                          run_meeting(platform, folder, shown, first, second)):
                    done.append((r, code, out))
                continue
            at, at_shown = folder_for(platform, folders, run.get('in', 'main'))
            args = [a.replace('<folder>', at_shown).replace('<sep>', sep)
                    for a in run.get('args', [])]
            if 'change' in run:
                code, out = run_changing(platform, at, at_shown, args, run)
            else:
                code, out = run_program(platform, at, at_shown, args, run.get('keys', ''),
                                        run.get('box', False))
            # Where the run names the scenario's first folder from another one.
            out = out.replace(shown, '<first>') if at_shown != shown else out
            done.append((run, code, out))
        for index, (run, code, out) in enumerate(done):
            want_screen = scenarios.for_platform(run['screen'], platform.name)
            want_exit = scenarios.for_platform(run['exit'], platform.name)
            if show:
                print('--- run %d: exit %d\n%s---' % (index + 1, code, out))
            RECORDED.append(out)
            if out != want_screen:
                failures.append('run %d screen:\n%s\nwanted:\n%s' % (index + 1, out, want_screen))
            if code != want_exit:
                failures.append('run %d exit code %d, wanted %d' % (index + 1, code, want_exit))
        # `after` names files of the first folder, or of another as '<copy|moved>:name'.
        for name, want in scenarios.for_platform(scenario.get('after', {}), platform.name).items():
            where, _, leaf = name.rpartition(':') if name.split(':')[0] in ('copy', 'moved') \
                else ('', '', name)
            base = folders[where][0] if where else folder
            path = os.path.join(base, leaf)
            got = open(path, 'rb').read() if os.path.exists(path) else None
            want_bytes = want if want is None or isinstance(want, bytes) else want.encode('utf-8')
            if got != want_bytes:
                failures.append('%s holds %r, wanted %r' % (name, got, want_bytes))
        want_settings = scenarios.for_platform(scenario.get('stored', {}), platform.name)
        if want_settings is not None:
            # The settings of the folder of the last run.
            last = scenario['runs'][-1] if scenario['runs'] else {}
            base, base_shown = folders.get(scenarios.for_platform(last, platform.name).get(
                'in', 'main'), (folder, shown))
            got = decoded_settings(os.path.join(base, 'Amassor.INI'), base_shown)
            for field, value in want_settings.items():
                if got is None or got.get(field) != value:
                    failures.append('stored %s is %r, wanted %r' % (
                        field, None if got is None else got.get(field), value))
    finally:
        shutil.rmtree(top, ignore_errors=True)
        for where in ('copy', 'moved'):
            if where in folders:
                shutil.rmtree(folders[where][0], ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--platform', choices=['linux', 'windows'], required=True)
    parser.add_argument('--only')
    parser.add_argument('--show', action='store_true')
    parser.add_argument('--uncounted-archive-memory', action='store_true',
                        help='the program reads archives with the system\'s libarchive, whose '
                             'memory is not counted: the scenarios that need the count are skipped')
    parser.add_argument('--record', help='write every screen to this file (JSON), for the table')
    parser.add_argument('program')
    options = parser.parse_args()
    platform = Platform(options.platform, options.program)
    if platform.name == 'windows':
        # Run alone: the Wine processes of the tests before are let end first (a program
        # started while Wine shuts one down can hang at its start).
        subprocess.run(['wineserver', '-w'], timeout=60, check=False)
    failed = 0
    for scenario in scenarios.SCENARIOS:
        if options.only and scenario['name'] != options.only:
            continue
        if scenario.get('counted_memory') and options.uncounted_archive_memory:
            print('skip: %s (needs the counting allocator of the static archive libraries; a build '
                  'with the system\'s libarchive holds the budget by a limit on the process\'s data)'
                  % scenario['name'])
            continue
        failures = check(platform, scenario, options.show)
        print('%s: %s' % ('FAIL' if failures else 'ok', scenario['name']))
        for f in failures:
            print('    ' + f.replace('\n', '\n    '))
        failed += bool(failures)
    if options.record:
        import json
        with open(options.record, 'w') as f:
            json.dump(RECORDED, f)
    print('%d of %d scenarios failed on %s' % (failed, len(scenarios.SCENARIOS), platform.name))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
