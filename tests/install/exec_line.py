#!/usr/bin/env python3
"""Prints, one per line, the arguments a launcher runs for a desktop entry's Exec value, by the
Desktop Entry rules: the string escapes (\\s \\n \\t \\r \\\\) first, then the command line's
quoting (an argument in double quotes, with \\", \\`, \\$ and \\\\ escaped inside), then the
field codes (%f the first file, %F all the files, %% a percent sign). Fails on a value a
launcher would reject.
Usage: exec_line.py <exec value> [files...]"""

import sys


def unescape_string(value):
    out, i = "", 0
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    while i < len(value):
        if value[i] == "\\":
            if i + 1 == len(value) or value[i + 1] not in escapes:
                raise SystemExit(f"bad string escape in {value!r}")
            out += escapes[value[i + 1]]
            i += 2
        else:
            out += value[i]
            i += 1
    return out


RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")


def split_command(line):
    args, i, n = [], 0, len(line)
    while i < n:
        if line[i] == " ":
            i += 1
            continue
        if line[i] == '"':
            arg, i = "", i + 1
            while True:
                if i == n:
                    raise SystemExit("unterminated quote")
                c = line[i]
                if c == '"':
                    i += 1
                    break
                if c == "\\":
                    if i + 1 == n or line[i + 1] not in '"`$\\':
                        raise SystemExit(f"bad escape inside quotes in {line!r}")
                    arg += line[i + 1]
                    i += 2
                    continue
                if c in "`$":
                    raise SystemExit(f"unescaped {c} inside quotes in {line!r}")
                arg += c
                i += 1
            if i < n and line[i] != " ":
                raise SystemExit("a quoted argument must be a whole argument")
            args.append(("quoted", arg))
        else:
            start = i
            while i < n and line[i] != " ":
                if line[i] in RESERVED:
                    raise SystemExit(f"reserved character {line[i]!r} outside quotes")
                i += 1
            args.append(("plain", line[start:i]))
    return args


def expand(args, files):
    out = []
    for kind, arg in args:
        if kind == "plain" and arg == "%f":
            out.extend(files[:1])
            continue
        if kind == "plain" and arg == "%F":
            out.extend(files)
            continue
        text, i = "", 0
        while i < len(arg):
            if arg[i] == "%":
                if arg[i:i + 2] != "%%":
                    raise SystemExit(f"unexpected field code in {arg!r}")
                text += "%"
                i += 2
            else:
                text += arg[i]
                i += 1
        out.append(text)
    return out


if __name__ == "__main__":
    for arg in expand(split_command(unescape_string(sys.argv[1])), sys.argv[2:]):
        print(arg)
