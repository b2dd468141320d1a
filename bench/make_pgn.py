#!/usr/bin/env python3
"""Writes a realistic PGN file for the drop run's benchmark: games with the seven-tag roster
and a few more tags, movetext wrapped at about 80 characters, an empty line after the tags and
after each game. Lines end in CR LF, or in LF alone with --lf.

    bench/make_pgn.py OUT [--mib 256 | --kib N] [--lf] [--seed 1]
"""
import argparse
import random

PIECES = "NBRQK"
FILES = "abcdefgh"
RANKS = "12345678"
RESULTS = ["1-0", "0-1", "1/2-1/2"]
NAMES = ["Carlsen, Magnus", "Nepomniachtchi, Ian", "Ding, Liren", "Caruana, Fabiano",
         "Firouzja, Alireza", "Giri, Anish", "So, Wesley", "Aronian, Levon", "Rapport, Richard",
         "Vachier-Lagrave, Maxime", "Nakamura, Hikaru", "Karjakin, Sergey", "Mamedyarov, Shakhriyar"]
EVENTS = ["Tata Steel Masters", "Norway Chess", "Sinquefield Cup", "Candidates Tournament",
          "FIDE World Cup", "Grand Chess Tour", "Club Championship", "Online Blitz Arena"]
SITES = ["Wijk aan Zee NED", "Stavanger NOR", "Saint Louis USA", "Madrid ESP", "Baku AZE"]


def random_move(rng):
    kind = rng.random()
    square = rng.choice(FILES) + rng.choice(RANKS)
    if kind < 0.35:
        move = square
    elif kind < 0.45:
        move = rng.choice(FILES) + "x" + square
    elif kind < 0.85:
        move = rng.choice(PIECES) + ("x" if rng.random() < 0.25 else "") + square
    elif kind < 0.9:
        move = rng.choice(["O-O", "O-O-O"])
    else:
        move = rng.choice(PIECES) + rng.choice(FILES) + square
    if rng.random() < 0.08:
        move += "+"
    return move


def game_text(rng, number, eol):
    white, black = rng.sample(NAMES, 2)
    result = rng.choice(RESULTS)
    tags = [
        ("Event", f"{rng.choice(EVENTS)} {2000 + number % 24}"),
        ("Site", rng.choice(SITES)),
        ("Date", f"{2000 + number % 24}.{1 + number % 12:02d}.{1 + number % 28:02d}"),
        ("Round", str(1 + number % 13)),
        ("White", white),
        ("Black", black),
        ("Result", result),
        ("WhiteElo", str(rng.randint(2500, 2850))),
        ("BlackElo", str(rng.randint(2500, 2850))),
        ("ECO", rng.choice("ABCDE") + f"{rng.randint(0, 99):02d}"),
        ("PlyCount", str(rng.randint(40, 140))),
    ]
    lines = [f'[{name} "{value}"]' for name, value in tags]
    lines.append("")
    words = []
    for move_number in range(1, rng.randint(20, 70) + 1):
        words.append(f"{move_number}.")
        words.append(random_move(rng))
        words.append(random_move(rng))
    words.append(result)
    line = ""
    for word in words:
        if line and len(line) + 1 + len(word) > 79:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    lines.append(line)
    lines.append("")
    return eol.join(lines) + eol


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--mib", type=int, default=256, help="size in MiB (at least)")
    parser.add_argument("--kib", type=int, help="size in KiB (at least), in place of --mib")
    parser.add_argument("--lf", action="store_true", help="LF line ends instead of CR LF")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    eol = "\n" if args.lf else "\r\n"
    # A pool of distinct games, written round after round until the size is reached.
    pool = [game_text(rng, n, eol).encode("ascii") for n in range(4000)]
    target = args.kib * 1024 if args.kib else args.mib * 1024 * 1024
    written = 0
    games = 0
    with open(args.out, "wb", buffering=1 << 20) as out:
        while written < target:
            chunk = pool[games % len(pool)]
            out.write(chunk)
            written += len(chunk)
            games += 1
    print(f"{args.out}: {written} bytes, {games} games")


if __name__ == "__main__":
    main()
