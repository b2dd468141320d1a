"""The shared table of program scenarios, run against the Linux and the Windows program alike
(run_scenarios.py). Each scenario is a fresh folder holding the program and `files`; its runs
are made one after the other in that folder, each with its parameters (`args`), its piped
input (`keys`), the screen text it must show (line ends as LF, the program's folder written
<folder>) and its exit code. `box`: the run shows the fatal box (closed with Enter on
Windows). Afterwards `after` names files and the bytes they must hold (None: absent), and
`stored` the fields of the settings file's record. `counted_memory`: the scenario needs the
counting allocator of the static archive libraries (skipped with the system's libarchive). Where the platforms differ by design, a
value is a dict {'linux': ..., 'windows': ...}. A run's `in` makes it in a copy of the folder
('copy') or in the folder moved to another name ('moved'), each made at the first such run; its
screen then shows that folder as <folder> and the first one as <first>, and `after` names its
files as 'copy:name' or 'moved:name'; `stored` is the last run's folder's. A destination in
`settings` may hold <folder> and <sep>. A run with `change` is left waiting once its screen shows
`waits_at`; another program then changes a file of the folder (`append`: (name, text);
`overwrite`: (name, offset, text)) and the run gets the keys `then`.
"""

import gzip
import io
import os
import sys
import tarfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import hostile_archives  # noqa: E402

# Archives no tool here writes (tests/content/data/README.md says where they come from).
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'content', 'data')


def data_file(name):
    with open(os.path.join(DATA, name), 'rb') as f:
        return f.read()


def tar_gz_of(members):
    """The bytes of a gzip-compressed tar archive holding these (name, bytes) members in order."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode='w:gz', format=tarfile.USTAR_FORMAT) as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1767225600
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def zip_cp437_of(name, data):
    """A zip holding one member whose name is in code page 437, without the UTF-8 flag (as
    Windows' Send to compressed folder writes it)."""
    encoded = name.encode('cp437')
    stand_in = 'x' * len(encoded)
    b = zip_of([(stand_in, data)])
    return b.replace(stand_in.encode('ascii'), encoded)

GAME = '[Event "Casual"]\r\n[White "Ann"]\r\n\r\n1. e4 e5 *\r\n'
GAME_LF = GAME.replace('\r\n', '\n')


def zip_of(members):
    """The bytes of a zip archive (deflate) holding these (name, bytes) members in order."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0)), data)
    return out.getvalue()


def zip_lzma_window(name, data, window):
    """A zip holding one LZMA member whose properties declare this window (dictionary)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w') as z:
        info = zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_LZMA
        z.writestr(info, data)
    b = bytearray(out.getvalue())
    # The local header, its name and extra field, 4 bytes of versions and size, the
    # properties byte, then the window.
    at = 30 + int.from_bytes(b[26:28], 'little') + int.from_bytes(b[28:30], 'little') + 5
    b[at:at + 4] = window.to_bytes(4, 'little')
    return bytes(b)


THIRD = GAME.replace('Casual', 'Third')
ROUND_2 = '[Event "Casual"]\n[White "Bob \u00e9"]\n\n1. d4 d5 *'


def for_platform(value, platform):
    if isinstance(value, dict) and set(value) == {'linux', 'windows'}:
        return value[platform]
    return value


def settings_file(destination, setup_done=True, bypass=False, flash=20):
    """The bytes of a settings file holding these settings (the record line codec, encoding)."""
    record = bytearray(149)
    record[6] = 4
    record[7:11] = b'@1.5'
    name = destination if isinstance(destination, bytes) else destination.encode('utf-8')
    record[14] = len(name)
    record[15:15 + len(name)] = name
    record[143] = ord('A')
    record[144] = int(bypass)
    record[145] = int(setup_done)
    record[146:148] = flash.to_bytes(2, 'little', signed=True)
    data = record[6:148]
    escapes = [v for v in range(1, 255) if v not in (10, 13) and v not in data][:6]
    escapes += [255] * (6 - len(escapes))
    e0 = escapes[0]
    line = bytes(e0 if b == 0 else b for b in data)
    for m, run in enumerate([1, 256, 33, 8, 4, 2]):
        if m > 0 and escapes[m] != 255:
            line = line.replace(bytes([e0]) * run, bytes([escapes[m]]))
    return bytes(escapes) + line + b'\r\n'


# What --help shows: the program's folder is <folder>, the manual differs by platform.
USAGE_START = (
    'Usage: amassor [FILE]\n'
    'Amassor builds one collection of chess games out of many small files: each PGN\n'
    'file (or any plain-text file) dropped on it is appended, line by line, to one\n'
    'collection file, after an empty separator line.\n'
    '\n'
    '  amassor        the set-up: asks once which file the collection goes to\n'
    '  amassor FILE   a drop: appends FILE to the collection\n'
    '  amassor --help or --version   this text, or the version\n'
    '\n'
    'The settings (Amassor.INI) live in the program\'s folder, <folder>;\n'
    'so does the collection (Amassed.pgn unless the set-up names another file or folder).\n'
)
USAGE = {
    'linux': USAGE_START + 'The manual: man -l <folder>share/man/man1/amassor.1\n',
    'windows': USAGE_START + 'The manual: README.txt beside the program.\n',
}


SETUP_START = (
    '\n'
    '                            Amassor\n'
    '                          Version 1.5\n'
    '             Drag/Drop Accumulation of PGN & Text Files\n'
    '\n'
    '             __________________________________________\n'
    '                   (at any time enter H for Help)\n'
)


SETUP = {'keys': '\n\n', 'screen': (
    SETUP_START +
    '\n'
    ' Underwrite with changes or press Enter to accept.\n'
    '\n'
    ' Drag/Drop Destination file > Amassed.pgn\n'
    '                            > \n'
    '\n'
    ' Files will be appended to:\n'
    '\n'
    '    <folder>Amassed.pgn\n'
    '\n'
    ' Done. Press Enter to exit, then begin drag/drop operations... \n'
), 'exit': 0}


def field(offered='Amassed.pgn'):
    return ('\n'
            ' Underwrite with changes or press Enter to accept.\n'
            '\n'
            ' Drag/Drop Destination file > ' + offered + '\n'
            '                            > ')


def confirmation(name):
    return ('\n'
            ' Files will be appended to:\n'
            '\n'
            '    <folder>' + name + '\n'
            '\n'
            ' Done. Press Enter to exit, then begin drag/drop operations... \n')


def typed_name(typed, offered='Amassed.pgn'):
    """The set-up's screen up to a name typed over the offered one (and taking all of it) and
    accepted."""
    return (SETUP_START + field(offered) + typed + '\n'
            '\n'
            ' Drag/Drop Destination file > ' + typed + ' (press Enter if ok)\n'
            '                            > \n')


def setup_taking(typed, offered='Amassed.pgn'):
    """A set-up that takes the typed name: its keys and screen."""
    return {'keys': typed + '\n\n\n', 'screen': typed_name(typed, offered) + confirmation(typed),
            'exit': 0}


def setup_refusing(typed, offered='Amassed.pgn'):
    """A set-up that finds the typed name a bad path, excludes it and takes Amassed.pgn."""
    return {'keys': typed + '\n\nn\ny\n\n\n', 'screen': (
        typed_name(typed, offered) +
        '\n'
        ' File ' + typed + ' has bad path. Try again? y/n > n\n'
        '\n'
        ' Exclude this file? y/n > y\n' + field() + '\n' + confirmation('Amassed.pgn')), 'exit': 0}


def undo_line(collection='Amassed.pgn'):
    """The options menu's line that takes the drop back out of `collection` (its file name)."""
    return ' > u - undo this drop (take it out of ' + collection + ' again)\n'


def options_menu(collection='Amassed.pgn'):
    """The options menu after a drop's summary line, left with Enter."""
    return ('\n'
            ' Options (or press Enter to exit)\n'
            '\n'
            ' > b - bypass all prompts on next run\n'
            ' > i - increment time of bypass "flash"\n'
            ' > d - decrement time of bypass "flash"\n' + undo_line(collection) +
            ' > \n')


def bypassed_drop(dropped, destination='<folder>Amassed.pgn', summary=' 1 games appended to Amassed.pgn',
                  dots=0):
    """A drop under bypass that appends `dropped` to `destination` (as the copying line shows it)."""
    return {'args': [dropped], 'screen': (
        '\n'
        ' Amassor is copying,\n'
        '\n'
        ' ' + dropped + ' to ' + destination + '.' * dots + '\n'
        '\n' + summary + '\n'), 'exit': 0}


def folder_gone(destination):
    """A drop into a destination whose folder is gone, answered with Enter."""
    return {'args': ['new.pgn'], 'keys': '\n', 'screen': (
        '\n'
        'Terminating Error:  The folder of ' + destination + ' is not there; run Amassor on its own'
        ' to choose the collection again.\n'
        'Press Enter to Halt...\n'), 'exit': 0}


def asked_drop(dropped, answer, earlier=False, summary=' 1 games appended to Amassed.pgn'):
    """A drop with its question answered (`earlier`: the same download was logged before, so the
    question asks about appending it again), the options menu left with Enter on a yes."""
    question = ' Is this correct? y/n > '
    notice = ''
    if earlier:
        notice = ' ' + dropped + ' was appended to Amassed.pgn on <date> already.\n'
        question = ' Append it again? y/n > '
    screen = ('\n'
              ' Amassor is copying,\n'
              '\n'
              ' ' + dropped + ' to <folder>Amassed.pgn\n' + notice +
              '\n' + question + answer + '\n')
    if answer == 'y':
        return {'args': [dropped], 'keys': 'y\n\n', 'exit': 0, 'screen': (
            screen + '\n\n\n' + summary + '\n' + options_menu())}
    return {'args': [dropped], 'keys': answer + '\n\n', 'exit': 0, 'screen': (
        screen + '\n Return to stand-alone run and make corrections. The program will exit... \n')}


def taken_back(dropped, said, keys='y\nu\n\n'):
    """A drop with its question answered yes, then u at the options menu: the take-back's
    line `said` and the wait for Enter."""
    return {'args': [dropped], 'keys': keys, 'exit': 0, 'screen': (
        '\n'
        ' Amassor is copying,\n'
        '\n'
        ' ' + dropped + ' to <folder>Amassed.pgn\n'
        '\n'
        ' Is this correct? y/n > y\n'
        '\n\n\n'
        ' 1 games appended to Amassed.pgn\n' + options_menu().replace(' > \n', ' > u\n') +
        '\n' + said + '\n'
        '\n'
        ' Press Enter to exit... \n')}


def changed_at_menu(dropped, change):
    """taken_back, with `change` made to the collection by another program while the options
    menu waits."""
    run = taken_back(dropped, ' Amassed.pgn has changed since this drop; nothing was taken out.',
                     keys='y\n')
    run.update({'waits_at': undo_line() + ' > ', 'change': change, 'then': 'u\n\n'})
    return run


def not_again(dropped, inside=''):
    """A bypassed drop of a download appended before: not appended again."""
    return {'args': [dropped], 'exit': 0, 'screen': (
        '\n'
        ' Amassor is copying,\n'
        '\n'
        ' ' + dropped + ' to <folder>Amassed.pgn\n' + inside +
        ' ' + dropped + ' was appended on <date> already; it was not appended again.\n')}


# Over two MiB of games, and the same with another game of the same length in the middle: the
# same size, first MiB and last MiB.
BIG = GAME * 50000
BIG_OTHER_MIDDLE = (BIG[:len(BIG) // 2] + GAME.replace('Casual', 'Middle') +
                    BIG[len(BIG) // 2 + len(GAME):])


# Device names Windows keeps in every folder; ordinary names on Linux.
DEVICE_NAMES = ['aux.pgn', 'COM1.pgn', 'nul.pgn', 'LPT9.txt']

# A collection whose end mark (and what follows it) a drop cuts and a take-back puts back.
MARKED = '[Event "Old"]\r\n1. e4 *\r\n\x1a' + 'after the mark'
MARKED_KEPT = MARKED[:MARKED.index('\x1a')]
OTHER_APPEND = '[Event "Other program"]\r\n1. c4 *\r\n'

SCENARIOS = [
    {
        # Taken out byte for byte: the next drop of the file is not asked about as appended
        # already, and declined leaves the collection as it was before the first.
        'name': 'a drop taken back with u: the collection as it was, its end mark back',
        'files': {'Amassed.pgn': MARKED, 'new.pgn': GAME},
        'settings': {'destination': 'Amassed.pgn'},
        'runs': [taken_back('new.pgn', ' The drop was taken out again; Amassed.pgn is as it was.'),
                 asked_drop('new.pgn', 'n')],
        'after': {'Amassed.pgn': MARKED},
    },
    {
        'name': 'u after another program appended to the collection: nothing taken out',
        'files': {'Amassed.pgn': MARKED, 'new.pgn': GAME},
        'settings': {'destination': 'Amassed.pgn'},
        'runs': [changed_at_menu('new.pgn', {'append': ('Amassed.pgn', OTHER_APPEND)})],
        'after': {'Amassed.pgn': MARKED_KEPT + '\r\n' + GAME + OTHER_APPEND},
    },
    {
        'name': 'u after a change inside the drop, its length kept: nothing taken out',
        'files': {'Amassed.pgn': MARKED, 'new.pgn': GAME},
        'settings': {'destination': 'Amassed.pgn'},
        'runs': [changed_at_menu('new.pgn', {'overwrite': ('Amassed.pgn', len(MARKED_KEPT) + 10,
                                                           'Tasual')})],
        'after': {'Amassed.pgn': MARKED_KEPT + '\r\n' + GAME.replace('Casual', 'Tasual')},
    },
    {
        'name': 'a file dropped twice: asked about again, yes appends and no declines',
        'files': {'new.pgn': GAME, 'renamed copy.pgn': GAME},
        'settings': {'destination': 'Amassed.pgn'},
        'runs': [asked_drop('new.pgn', 'y'), asked_drop('new.pgn', 'y', earlier=True),
                 asked_drop('new.pgn', 'n', earlier=True),
                 asked_drop('renamed copy.pgn', 'n', earlier=True)],
        'after': {'Amassed.pgn': '\r\n' + GAME + '\r\n' + GAME},
    },
    {
        'name': 'the same download under bypass: not appended again, an archive too',
        'files': {'new.pgn': GAME, 'rounds.zip': zip_of([('round1.pgn', GAME_LF.encode('utf-8'))])},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [bypassed_drop('new.pgn'), not_again('new.pgn'),
                 {'args': ['rounds.zip'], 'exit': 0, 'screen': (
                     '\n Amassor is copying,\n\n rounds.zip to <folder>Amassed.pgn\n'
                     ' Inside: round1.pgn\n\n 1 games appended to Amassed.pgn\n')},
                 not_again('rounds.zip', ' Inside: round1.pgn\n')],
        'after': {'Amassed.pgn': '\r\n' + GAME + '\r\n' + GAME},
    },
    {
        'name': 'the same size, first and last MiB but another middle: appended under bypass',
        'files': {'big.pgn': BIG, 'other.pgn': BIG_OTHER_MIDDLE},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [bypassed_drop('big.pgn', summary=' 50000 games appended to Amassed.pgn', dots=200),
                 bypassed_drop('other.pgn', summary=' 50000 games appended to Amassed.pgn',
                               dots=200),
                 not_again('other.pgn')],
        'after': {'Amassed.pgn': '\r\n' + BIG + '\r\n' + BIG_OTHER_MIDDLE},
    },
    {
        'name': 'a copied and a moved program folder keep their own collections',
        'files': {'new.pgn': GAME, 'more.pgn': GAME_LF, 'third.pgn': THIRD},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [bypassed_drop('new.pgn'),
                 dict(bypassed_drop('more.pgn'), **{'in': 'copy'}),
                 dict(bypassed_drop('third.pgn'), **{'in': 'moved'})],
        'after': {'copy:Amassed.pgn': '\r\n' + GAME + '\r\n' + GAME,
                  'moved:Amassed.pgn': '\r\n' + GAME + '\r\n' + THIRD},
        'stored': {'destination': 'Amassed.pgn'},
    },
    {
        # Stored by an older version: the program's folder by its full path. A copy made
        # before the first drop of this version still names the first folder; a drop in that
        # folder stores the bare name, and the folder moved goes on with its own collection.
        'name': 'an old settings file holding the program folder\'s full path',
        'files': {'new.pgn': GAME, 'more.pgn': GAME_LF, 'third.pgn': THIRD},
        'settings': {'destination': '<folder>Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [dict(bypassed_drop('new.pgn', '<first>Amassed.pgn'), **{'in': 'copy'}),
                 bypassed_drop('more.pgn'),
                 dict(bypassed_drop('third.pgn'), **{'in': 'moved'})],
        'after': {'copy:Amassed.pgn': None,
                  'moved:Amassed.pgn': '\r\n' + GAME + '\r\n' + GAME + '\r\n' + THIRD},
        'stored': {'destination': 'Amassed.pgn'},
    },
    {
        # Moved before any drop of this version: the stored folder is gone. A set-up in the
        # new place chooses the collection again.
        'name': 'a moved folder whose settings name the old folder, then set up again',
        'files': {'new.pgn': GAME},
        'settings': {'destination': '<folder>Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [dict(folder_gone('<first>Amassed.pgn'), **{'in': 'moved'}),
                 dict(SETUP, **{'in': 'moved'})],
        'after': {'moved:Amassed.pgn': None},
        'stored': {'destination': 'Amassed.pgn', 'setupDone': True},
    },
    {
        'name': 'a stored destination in a folder that is not there',
        'files': {'new.pgn': GAME},
        'settings': {'destination': '<folder>gone<sep>Amassed.pgn'},
        'runs': [{'linux': folder_gone('<folder>gone/Amassed.pgn'),
                  'windows': folder_gone('<folder>gone\\Amassed.pgn')}],
        'after': {'gone': None},
    },
    {
        'name': 'two parameters, answered with Enter',
        'runs': [{'args': ['a.pgn', 'b.pgn'], 'keys': '\n', 'screen': (
            '\n'
            'Terminating Error:  Amassor was given more than one input parameter\n'
            'Press Enter to Halt...\n'
        ), 'exit': 0}],
        'after': {'Amassor.INI': None},
    },
    {
        'name': 'two parameters, answered with text: the fatal box',
        'runs': [{'args': ['a.pgn', 'b.pgn'], 'keys': 'x\n', 'screen': (
            '\n'
            'Terminating Error:  Amassor was given more than one input parameter\n'
            'Press Enter to Halt...x\n'
        ), 'exit': 231,
                  'box': True}],
        'after': {'Amassor.INI': None},
    },
    {
        'name': 'set-up, a drop with confirmation and the options menu, a bypassed drop',
        'files': {'new.pgn': GAME_LF, 'more.pgn': GAME},
        'runs': [
            SETUP,
            {'args': ['new.pgn'], 'keys': 'y\nd\nb\n\n', 'screen': (
                '\n'
                ' Amassor is copying,\n'
                '\n'
                ' new.pgn to <folder>Amassed.pgn\n'
                '\n'
                ' Is this correct? y/n > y\n'
                '\n'
                '\n'
                '\n'
                ' 1 games appended to Amassed.pgn\n'
                '\n'
                ' Options (or press Enter to exit)\n'
                '\n'
                ' > b - bypass all prompts on next run\n'
                ' > i - increment time of bypass "flash"\n'
                ' > d - decrement time of bypass "flash"\n' + undo_line() +
                ' > d\n'
                '\x0c\n'
                ' ***FLASH TEST*** TIDYUP amassor@example.org\n'
                '\x0c\n'
                ' Options (or press Enter to exit)\n'
                '\n'
                ' > b - bypass all prompts on next run\n'
                ' > i - increment time of bypass "flash"\n'
                ' > d - decrement time of bypass "flash"\n' + undo_line() +
                ' > b\n'
            ), 'exit': 0},
            {'args': ['more.pgn'], 'screen': (
                '\n'
                ' Amassor is copying,\n'
                '\n'
                ' more.pgn to <folder>Amassed.pgn\n'
                '\n'
                ' 1 games appended to Amassed.pgn\n'
            ), 'exit': 0},
        ],
        'after': {'Amassed.pgn': '\r\n' + GAME + '\r\n' + GAME},
        'stored': {'destination': 'Amassed.pgn', 'setupDone': True,
                   'bypassPrompts': True, 'flashTime': 16},
    },
    {
        'name': 'set-up with an existing destination, overwritten',
        'files': {'Amassed.pgn': GAME},
        'runs': [{'keys': '\no\n\n', 'screen': (
            SETUP_START +
            '\n'
            ' Underwrite with changes or press Enter to accept.\n'
            '\n'
            ' Drag/Drop Destination file > Amassed.pgn\n'
            '                            > \n'
            '\x07\n'
            ' The file Amassed.pgn already exists\n'
            '\n'
            ' Enter option...\n'
            '\n'
            '   a - append (default)\n'
            '   o - overwrite\n'
            '   c - cancel\n'
            ' > o\n'
            '\n'
            ' File Amassed.pgn deleted\n'
            '\n'
            ' Files will be appended to:\n'
            '\n'
            '    <folder>Amassed.pgn\n'
            '\n'
            ' Done. Press Enter to exit, then begin drag/drop operations... \n'
        ), 'exit': 0}],
        'after': {'Amassed.pgn': None},
        'stored': {'destination': 'Amassed.pgn', 'setupDone': True, 'bypassPrompts': False},
    },
    {
        'name': 'set-up with an existing destination, appended to',
        'files': {'Amassed.pgn': GAME},
        'runs': [{'keys': '\na\n\n', 'screen': (
            SETUP_START +
            '\n'
            ' Underwrite with changes or press Enter to accept.\n'
            '\n'
            ' Drag/Drop Destination file > Amassed.pgn\n'
            '                            > \n'
            '\x07\n'
            ' The file Amassed.pgn already exists\n'
            '\n'
            ' Enter option...\n'
            '\n'
            '   a - append (default)\n'
            '   o - overwrite\n'
            '   c - cancel\n'
            ' > a\n'
            '\n'
            ' Files will be appended to:\n'
            '\n'
            '    <folder>Amassed.pgn\n'
            '\n'
            ' Done. Press Enter to exit, then begin drag/drop operations... \n'
        ), 'exit': 0}],
        'after': {'Amassed.pgn': GAME},
        'stored': {'destination': 'Amassed.pgn', 'setupDone': True},
    },
    {
        'name': 'a dropped name with a blank and an \u00e9',
        'files': {'new games \u00e9t\u00e9.pgn': GAME},
        'settings': {'destination': 'Amassed.pgn'},
        'runs': [{'args': ['new games \u00e9t\u00e9.pgn'], 'keys': 'y\n\n', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' new games été.pgn to <folder>Amassed.pgn\n'
            '\n'
            ' Is this correct? y/n > y\n'
            '\n'
            '\n'
            '\n'
            ' 1 games appended to Amassed.pgn\n'
            '\n'
            ' Options (or press Enter to exit)\n'
            '\n'
            ' > b - bypass all prompts on next run\n'
            ' > i - increment time of bypass "flash"\n'
            ' > d - decrement time of bypass "flash"\n' + undo_line() +
            ' > \n'
        ),
                  'exit': 0}],
        'after': {'Amassed.pgn': '\r\n' + GAME},
    },
    {
        'name': 'a zip of two rounds and a readme: the PGN members, in the archive\'s order',
        'files': {'rounds.zip': zip_of([('round2.pgn', ROUND_2.encode('utf-8')),
                                        ('readme.txt', b'Not a game\n'),
                                        ('round1.PGN', GAME_LF.encode('utf-8'))])},
        'settings': {'destination': 'Amassed.pgn'},
        'runs': [{'args': ['rounds.zip'], 'keys': 'y\n\n', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' rounds.zip to <folder>Amassed.pgn\n'
            ' Inside: round2.pgn, round1.PGN\n'
            '\n'
            ' Is this correct? y/n > y\n'
            '\n'
            '\n'
            '\n'
            ' 2 games appended to Amassed.pgn\n'
            '\n'
            ' Options (or press Enter to exit)\n'
            '\n'
            ' > b - bypass all prompts on next run\n'
            ' > i - increment time of bypass "flash"\n'
            ' > d - decrement time of bypass "flash"\n' + undo_line() +
            ' > \n'
        ),
                  'exit': 0}],
        'after': {'Amassed.pgn': '\r\n' + ROUND_2.replace('\n', '\r\n') + '\r\n' + GAME},
    },
    {
        # A window over 128 MiB is refused before anything is decoded with it (libarchive's
        # readers reach liblzma through the program's own check on both platforms), and the
        # refusal says why; just at the limit the member is read.
        'name': 'a zip LZMA member declaring a window over 128 MiB: refused, none appended',
        'files': {'over.zip': zip_lzma_window('g.pgn', GAME_LF.encode('utf-8'), (128 << 20) + 1),
                  'limit.zip': zip_lzma_window('g.pgn', GAME_LF.encode('utf-8'), 128 << 20),
                  'Amassed.pgn': GAME},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [{'args': ['over.zip'], 'keys': '\n', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' over.zip to <folder>Amassed.pgn\n'
            'Terminating Error:  over.zip needs more than 128 MiB of memory to unpack; nothing was'
            ' appended\n'
            'Press Enter to Halt...\n'
        ), 'exit': 0},
                 {'args': ['limit.zip'], 'keys': '\n', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' limit.zip to <folder>Amassed.pgn\n'
            ' Inside: g.pgn\n'
            '\n'
            ' 1 games appended to Amassed.pgn\n'
        ), 'exit': 0}],
        'after': {'Amassed.pgn': GAME + '\r\n' + GAME},
    },
    {
        # Hostile archives: a 7z header listing 20 million files is refused before its memory
        # is taken; a gzip header's file name of a megabyte (copied by the reader, within the
        # budget) and a quarter of a million empty members go in.
        'name': 'archives asking for much memory: refused over the budget, appended within',
        'counted_memory': True,
        'files': {'huge.7z': hostile_archives.seven_zip_entries(20000000),
                  'name.pgn.gz': hostile_archives.gzip_name(1000000),
                  'empty.7z': hostile_archives.empty_members('7z', 262144, '.pgn'),
                  'Amassed.pgn': GAME},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [{'args': ['huge.7z'], 'keys': '\n', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' huge.7z to <folder>Amassed.pgn\n'
            'Terminating Error:  huge.7z needs more memory than Amassor allows to read it; '
            'nothing was appended\n'
            'Press Enter to Halt...\n'
        ), 'exit': 0},
                 {'args': ['name.pgn.gz'], 'keys': '', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' name.pgn.gz to <folder>Amassed.pgn\n'
            ' Inside: a gzip stream\n'
            '\n'
            ' 1 games appended to Amassed.pgn\n'
        ), 'exit': 0},
                 {'args': ['empty.7z'], 'keys': '', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' empty.7z to <folder>Amassed.pgn\n'
            ' Inside: 000000.pgn, 000001.pgn, 000002.pgn, 000003.pgn and 262140 more'
            + '.' * 262 + '\n'
            '\n'
            ' 262145 lines appended to Amassed.pgn\n'
        ), 'exit': 0}],
        'after': {'Amassed.pgn': GAME + '\r\n[Event "Long name"]\r\n1. e4 *\r\n' + '\r\n' * 262145},
    },
    {
        # A zip made on macOS carries an AppleDouble file for each member; a game database's
        # binary may be named .pgn. Under bypass too, only the text members go in.
        'name': 'a macOS zip with a binary named .pgn: the games only, the binary said left out',
        'files': {'mac.zip': zip_of([('games.pgn', GAME_LF.encode('utf-8')),
                                     ('__MACOSX/._games.pgn',
                                      b'\x00\x05\x16\x07\x00\x02\x00\x00' + bytes(3955)),
                                     ('Export.pgn', b'DBX1' + bytes(64) + b'[Event "x"]'),
                                     ('.DS_Store', b'\x00\x00\x00\x01Bud1')])},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [{'args': ['mac.zip'], 'keys': '', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' mac.zip to <folder>Amassed.pgn\n'
            ' Inside: games.pgn\n'
            ' Left out: Export.pgn (not text)\n'
            '\n'
            ' 1 games appended to Amassed.pgn\n'
        ), 'exit': 0}],
        'after': {'Amassed.pgn': '\r\n' + GAME},
    },
    {
        'name': 'a refusal into a new collection: no empty collection is left behind',
        'files': {'pictures.zip': zip_of([('logo.png', b'\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR')])},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [{'args': ['pictures.zip'], 'keys': '\n', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' pictures.zip to <folder>Amassed.pgn\n'
            'Terminating Error:  pictures.zip holds no PGN or text file; nothing was appended\n'
            'Press Enter to Halt...\n'
        ), 'exit': 0}],
        'after': {'Amassed.pgn': None},
    },
    {
        'name': 'a RAR 5 archive: its text member appended',
        'files': {'poem.rar': data_file('rar5-compressed.rar')},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [{'args': ['poem.rar'], 'keys': '', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' poem.rar to <folder>Amassed.pgn\n'
            ' Inside: cebula.txt\n'
            '\n'
            ' 40 lines appended to Amassed.pgn\n'
        ), 'exit': 0}],
    },
    {
        # The cut stream is found damaged past its first 64 KiB, once the copy had begun.
        'name': 'a tar.gz lists its members; an empty .gz is an empty file; a cut one is damaged',
        'files': {'rounds.tar.gz': tar_gz_of([('r1.pgn', GAME_LF.encode('utf-8')),
                                              ('notes.txt', b'not a game\n'),
                                              ('r2.pgn', ROUND_2.encode('utf-8'))]),
                  'empty.pgn.gz': gzip.compress(b'', mtime=0),
                  'cut.pgn.gz': gzip.compress(b''.join(b'[Event "%d"]\n1. e4\n' % (i * 7919)
                                                       for i in range(5000)), mtime=0)[:16000],
                  'Amassed.pgn': GAME},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [{'args': ['rounds.tar.gz'], 'keys': '', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' rounds.tar.gz to <folder>Amassed.pgn\n'
            ' Inside: r1.pgn, r2.pgn\n'
            '\n'
            ' 2 games appended to Amassed.pgn\n'
        ), 'exit': 0},
                 {'args': ['empty.pgn.gz'], 'keys': '', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' empty.pgn.gz to <folder>Amassed.pgn\n'
            ' Inside: a gzip stream\n'
            '\n'
            ' 2 lines appended to Amassed.pgn\n'
        ), 'exit': 0},
                 {'args': ['cut.pgn.gz'], 'keys': '\n', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' cut.pgn.gz to <folder>Amassed.pgn\n'
            ' Inside: a gzip stream\n'
            ' Nothing was appended: <folder>Amassed.pgn is as it was.\n'
            'Terminating Error:  cut.pgn.gz is damaged or incomplete (truncated gzip input); '
            'nothing was appended\n'
            'Press Enter to Halt...\n'
        ), 'exit': 0}],
        'after': {'Amassed.pgn': GAME + '\r\n' + GAME + ROUND_2.replace('\n', '\r\n') + '\r\n'
                                 + '\r\n\r\n'},
    },
    {
        'name': 'two DOS files joined: the end mark said under the summary',
        'files': {'joined.pgn': (GAME + '\x1a' + GAME + '\x1a').encode('utf-8')},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [{'args': ['joined.pgn'], 'keys': '', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' joined.pgn to <folder>Amassed.pgn\n'
            '\n'
            ' 1 games appended to Amassed.pgn\n'
            ' The copy stopped at an end-of-file mark (0x1A) in line 5 of joined.pgn; the 48 bytes'
            ' after it were not appended.\n'
        ), 'exit': 0}],
        'after': {'Amassed.pgn': '\r\n' + GAME},
    },
    {
        'name': 'a zip name in code page 437 without the UTF-8 flag',
        'files': {'dos.zip': zip_cp437_of('\u00dcbungspartien.pgn', GAME_LF.encode('utf-8'))},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [{'args': ['dos.zip'], 'keys': '', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' dos.zip to <folder>Amassed.pgn\n'
            ' Inside: \u00dcbungspartien.pgn\n'
            '\n'
            ' 1 games appended to Amassed.pgn\n'
        ), 'exit': 0}],
        'after': {'Amassed.pgn': '\r\n' + GAME},
    },
    {
        'name': 'a zip whose member names are not ASCII: shown and appended as any other',
        'files': {'names.zip': zip_of([('Caf\u00e9 1.pgn', GAME_LF.encode('utf-8')),
                                       ('\u0444.pgn', ROUND_2.encode('utf-8'))])},
        'settings': {'destination': 'Amassed.pgn'},
        'runs': [{'args': ['names.zip'], 'keys': 'y\n\n', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' names.zip to <folder>Amassed.pgn\n'
            ' Inside: Caf\u00e9 1.pgn, \u0444.pgn\n'
            '\n'
            ' Is this correct? y/n > y\n'
            '\n'
            '\n'
            '\n'
            ' 2 games appended to Amassed.pgn\n'
            '\n'
            ' Options (or press Enter to exit)\n'
            '\n'
            ' > b - bypass all prompts on next run\n'
            ' > i - increment time of bypass "flash"\n'
            ' > d - decrement time of bypass "flash"\n' + undo_line() +
            ' > \n'
        ),
                  'exit': 0}],
        'after': {'Amassed.pgn': '\r\n' + GAME + ROUND_2.replace('\n', '\r\n') + '\r\n'},
    },
    {
        'name': 'UTF-16 text, little- and big-endian, converted to UTF-8',
        'files': {'le.pgn': ('\ufeff' + GAME_LF.replace('Ann', 'Ann \u00e9')).encode('utf-16-le'),
                  'be.pgn': ('\ufeff' + ROUND_2).encode('utf-16-be')},
        'settings': {'destination': 'Amassed.pgn', 'bypass': True, 'flash': 0},
        'runs': [{'args': ['le.pgn'], 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' le.pgn to <folder>Amassed.pgn\n'
            '\n'
            ' 1 games appended to Amassed.pgn\n'
        ), 'exit': 0}, {'args': ['be.pgn'], 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' be.pgn to <folder>Amassed.pgn\n'
            '\n'
            ' 1 games appended to Amassed.pgn\n'
        ), 'exit': 0}],
        'after': {'Amassed.pgn': '\r\n' + GAME.replace('Ann', 'Ann \u00e9') + '\r\n' +
                  ROUND_2.replace('\n', '\r\n') + '\r\n'},
    },
    {
        # Written on an older system: the destination in the ANSI code page. Windows reads
        # such bytes in that code page; POSIX passes the bytes on as the name.
        'name': 'a stored destination with the byte 0xE9',
        'files': {'new.pgn': GAME},
        'settings': {'destination': b'Parti\xe9s.pgn'},
        'runs': [{'args': ['new.pgn'], 'keys': 'y\n\n', 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' new.pgn to <folder>Parti\udce9s.pgn\n'
            '\n'
            ' Is this correct? y/n > y\n'
            '\n'
            '\n'
            '\n'
            ' 1 games appended to Parti\udce9s.pgn\n'
            '\n'
            ' Options (or press Enter to exit)\n'
            '\n'
            ' > b - bypass all prompts on next run\n'
            ' > i - increment time of bypass "flash"\n'
            ' > d - decrement time of bypass "flash"\n' + undo_line('Parti\udce9s.pgn') +
            ' > \n'
        ), 'exit': 0}],
        'after': {'linux': {b'Parti\xe9s.pgn'.decode('utf-8', 'surrogateescape'): '\r\n' + GAME},
                  'windows': {'Parti\u00e9s.pgn': '\r\n' + GAME}},
    },
    {
        # Windows names ignore letter case: the same file. POSIX names do not: another name,
        # and no such file.
        'name': 'a drop of the destination through another case of its name',
        'files': {'Amassed.pgn': GAME},
        'settings': {'destination': 'Amassed.pgn'},
        'runs': [{'args': ['AMASSED.PGN'], 'keys': '\n', 'screen': {'linux': (
                '\n'
                'Terminating Error: Could not open dropped file\n'
                'Press Enter to Halt...\n'
            ),
                   'windows': (
                '\n'
                'Terminating Error: Cannot copy file to itself\n'
                'Press Enter to Halt...\n'
            )}, 'exit': 0}],
        'after': {'Amassed.pgn': GAME},
    },
    {
        # A drop waits at its question, holding no lock, while a set-up overwrites the
        # collection: the set-up erases it at once, and the drop, answered, finds the name no
        # longer names the file it opened and appends to a new file of that name.
        'name': 'an erase while a drop waits at its question',
        'files': {'Amassed.pgn': GAME, 'new.pgn': GAME},
        'settings': {'destination': 'Amassed.pgn'},
        'runs': [{'meeting': [
            {'args': ['new.pgn'], 'waits_at': 'Is this correct? y/n > ', 'keys': 'y\n\n',
             'screen': (
                '\n'
                ' Amassor is copying,\n'
                '\n'
                ' new.pgn to <folder>Amassed.pgn\n'
                '\n'
                ' Is this correct? y/n > y\n'
                '\n'
                '\n'
                '\n'
                ' 1 games appended to Amassed.pgn\n'
                '\n'
                ' Options (or press Enter to exit)\n'
                '\n'
                ' > b - bypass all prompts on next run\n'
                ' > i - increment time of bypass "flash"\n'
                ' > d - decrement time of bypass "flash"\n' + undo_line() +
                ' > \n'
            ), 'exit': 0},
            {'waits_at': 'Done. Press Enter', 'keys': '\no\n\n', 'screen': (
                SETUP_START +
                '\n'
                ' Underwrite with changes or press Enter to accept.\n'
                '\n'
                ' Drag/Drop Destination file > Amassed.pgn\n'
                '                            > \n'
                '\x07\n'
                ' The file Amassed.pgn already exists\n'
                '\n'
                ' Enter option...\n'
                '\n'
                '   a - append (default)\n'
                '   o - overwrite\n'
                '   c - cancel\n'
                ' > o\n'
                '\n'
                ' File Amassed.pgn deleted\n'
                '\n'
                ' Files will be appended to:\n'
                '\n'
                '    <folder>Amassed.pgn\n'
                '\n'
                ' Done. Press Enter to exit, then begin drag/drop operations... \n'
            ),
             'exit': 0},
        ]}],
        'after': {'Amassed.pgn': '\r\n' + GAME},
        'stored': {'destination': 'Amassed.pgn', 'setupDone': True},
    },
    {
        # Far past the old 260 characters of Windows and 127 of the record: the set-up takes a
        # name with accents, a drop appends a file named with accents, and the settings file
        # reloads the same destination (the bare name: resolved, it would not fit the record).
        'name': 'a program in a folder of 300 characters, with accented names',
        'folder_length': 300,
        'files': {'Neue Partien \u00f6\u00e9.pgn': GAME},
        'runs': [
            setup_taking('\u00dcbung-Sch\u00e4fer.pgn'),
            # Named by its full path, as Explorer names it: no system has a current folder
            # this deep (Windows keeps it under 260 characters).
            {'args': ['<folder>Neue Partien \u00f6\u00e9.pgn'], 'keys': 'y\n\n', 'screen': (
                '\n'
                ' Amassor is copying,\n'
                '\n'
                ' <folder>Neue Partien \u00f6\u00e9.pgn to <folder>\u00dcbung-Sch\u00e4fer.pgn\n'
                '\n'
                ' Is this correct? y/n > y\n'
                '\n'
                '\n'
                '\n'
                ' 1 games appended to \u00dcbung-Sch\u00e4fer.pgn\n' + options_menu('\u00dcbung-Sch\u00e4fer.pgn')
            ), 'exit': 0},
            # The stored name offered again, and the collection found.
            {'keys': '\n\n\n', 'screen': (
                SETUP_START + field('\u00dcbung-Sch\u00e4fer.pgn') + '\n'
                '\x07\n'
                ' The file \u00dcbung-Sch\u00e4fer.pgn already exists\n'
                '\n'
                ' Enter option...\n'
                '\n'
                '   a - append (default)\n'
                '   o - overwrite\n'
                '   c - cancel\n'
                ' > \n' + confirmation('\u00dcbung-Sch\u00e4fer.pgn')), 'exit': 0},
        ],
        'after': {'\u00dcbung-Sch\u00e4fer.pgn': '\r\n' + GAME},
        'stored': {'destination': '\u00dcbung-Sch\u00e4fer.pgn', 'setupDone': True},
    },
    {
        # What a cp1252 (or OEM) pipe from cmd sends for \u00dcbung.pgn: Windows reads it in
        # the input's code page; Linux keeps the byte as it is (a valid name there).
        'name': 'a piped answer in a code page keeps every byte',
        'runs': [{'keys': b'\xdcbung.pgn\r\n\r\n\r\n', 'screen': {
            'linux': setup_taking('\udcdcbung.pgn')['screen'],
            'windows': setup_taking('\u00dcbung.pgn')['screen'],
        }, 'exit': 0}],
        'stored': {'linux': {'destination': '\udcdcbung.pgn'},
                   'windows': {'destination': '\u00dcbung.pgn'}},
    },
    {
        'name': 'reserved device names are bad paths in the set-up on Windows',
        'runs': [{'linux': setup_taking(name, (['Amassed.pgn'] + DEVICE_NAMES)[i]),
                  'windows': setup_refusing(name)}
                 for i, name in enumerate(DEVICE_NAMES)],
        'stored': {'linux': {'destination': DEVICE_NAMES[-1]},
                   'windows': {'destination': 'Amassed.pgn'}},
    },
    {
        # A device name stored by an older version: on Windows the drop is refused at the
        # destination's open (site 345, access denied) before anything is asked or written.
        'name': 'a drop into a reserved device name',
        'files': {'new.pgn': GAME},
        'settings': {'destination': 'aux.pgn'},
        'runs': [{'args': ['new.pgn'], 'keys': 'y\n\n', 'screen': {'linux': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' new.pgn to <folder>aux.pgn\n'
            '\n'
            ' Is this correct? y/n > y\n'
            '\n'
            '\n'
            '\n'
            ' 1 games appended to aux.pgn\n' + options_menu('aux.pgn')
        ), 'windows': ''}, 'exit': {'linux': 0, 'windows': 231}, 'box': True}],
        'after': {'linux': {'aux.pgn': '\r\n' + GAME}, 'windows': {'aux.pgn': None}},
    },
    {
        # The runs' settings lock on Windows is a file of the program's folder: never the
        # collection, as the settings file and the program file are not. On Linux it is an
        # ordinary name. (Taken, the program file would be erased by an overwrite on Linux.)
        'name': 'the program\'s own files are no destination',
        'runs': [{'linux': setup_refusing('Amassor.INI'), 'windows': setup_refusing('Amassor.INI')},
                 {'linux': setup_refusing('././amassor'), 'windows': setup_refusing('AMASSOR.EXE')},
                 {'linux': setup_taking('Amassor.lock'), 'windows': setup_refusing('amassor.LOCK')}],
        'stored': {'linux': {'destination': 'Amassor.lock'},
                   'windows': {'destination': 'Amassed.pgn'}},
    },
    {
        # Stored by an older version: on Windows the drop is refused at the destination's open
        # (site 345, access denied) and the lock file keeps nothing.
        'name': 'a drop into the settings lock file',
        'files': {'new.pgn': GAME},
        'settings': {'destination': 'Amassor.lock', 'bypass': True},
        'runs': [{'args': ['new.pgn'], 'screen': {'linux': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' new.pgn to <folder>Amassor.lock\n'
            '\n'
            ' 1 games appended to Amassor.lock\n'
        ), 'windows': ''}, 'exit': {'linux': 0, 'windows': 231}, 'box': True}],
        'after': {'linux': {'Amassor.lock': '\r\n' + GAME}, 'windows': {'Amassor.lock': ''}},
    },
    {
        'name': '--version and --help: the version and the usage, nothing else touched',
        'settings': {'destination': 'Mine.pgn'},
        'runs': [
            {'args': ['--version'], 'keys': '\n', 'screen': 'Amassor 1.5\n', 'exit': 0},
            {'args': ['--help'], 'keys': '\n', 'screen': USAGE, 'exit': 0},
        ],
        'after': {'Amassor.INI': settings_file('Mine.pgn')},
    },
    {
        'name': 'a file named --help is dropped like any other',
        'settings': {'destination': 'Mine.pgn', 'bypass': True},
        'files': {'--help': GAME},
        'runs': [{'args': ['--help'], 'screen': (
            '\n'
            ' Amassor is copying,\n'
            '\n'
            ' --help to <folder>Mine.pgn\n'
            '\n'
            ' 1 games appended to Mine.pgn\n'
        ), 'exit': 0}],
        'after': {'Mine.pgn': '\r\n' + GAME},
    },
]
