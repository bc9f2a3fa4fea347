#!/usr/bin/env python3
"""Prints the Russian translations of a gettext catalogue, one per line.

Reads the text form of a catalogue (what msgunfmt prints) on standard input
and writes each msgstr that holds Cyrillic letters, its escapes undone and its
line breaks turned into spaces, as UTF-8 on standard output:
    msgunfmt ru/LC_MESSAGES/*.mo | python3 tools/russian_sentences.py
"""
import re
import sys


def strings(lines):
    current, inside = [], False
    for line in lines:
        line = line.strip()
        if line.startswith('msgstr'):
            inside = True
            current = [line.split(' ', 1)[1] if ' ' in line else '""']
        elif inside and line.startswith('"'):
            current.append(line)
        else:
            if inside and current:
                yield ''.join(s[1:-1] for s in current if len(s) >= 2)
            inside, current = False, []
    if inside and current:
        yield ''.join(s[1:-1] for s in current if len(s) >= 2)


def unescape(s):
    s = s.replace('\\n', ' ').replace('\\t', ' ').replace('\\"', '"').replace('\\\\', '\\')
    return re.sub(r'\s+', ' ', s).strip()


def main():
    for s in strings(sys.stdin.read().splitlines()):
        s = unescape(s)
        if re.search('[а-яА-ЯёЁ]', s):
            print(s)


if __name__ == '__main__':
    main()
