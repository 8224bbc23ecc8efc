#!/usr/bin/env python3
"""Readability figures of a text in plain Python with pyphen, for comparison.

Usage: pyphen_reference.py PATTERNS TEXT_FILE RUNS

Counts words, syllables (hyphenation points + 1, two letters kept at both ends
of a word), sentences, characters and letters of the UTF-8 text, RUNS times with
pyphen's word cache emptied first (cold) and RUNS times with it filled (warm),
and prints the median seconds of one analysis: "cold <s>" and "warm <s>".
"""
import re
import statistics
import sys
import time

import pyphen

NOT_WORD_CHARACTERS = re.compile(r"\W+")
WORD_CHARACTER = re.compile(r"\w")
SENTENCE = re.compile(r"\w[^.!?]*[.!?]*")


def analyse(text, dictionary):
    tokens = text.split()
    words = [word for word in (NOT_WORD_CHARACTERS.sub("", token) for token in tokens) if word]
    syllables = sum(len(dictionary.positions(word)) + 1 for word in words)
    words = len(words)
    sentences = max(1, sum(1 for s in SENTENCE.findall(text) if len(s.split()) > 2))
    chars = sum(map(len, tokens))
    letters = len(WORD_CHARACTER.findall(text))
    words_per_sentence = words / sentences
    syllables_per_word = syllables / words if words else 0.0
    score = 206.835 - 1.015 * words_per_sentence - 84.6 * syllables_per_word
    return words, syllables, sentences, chars, letters, score


def median_seconds(text, dictionary, runs, cold):
    times = []
    for _ in range(runs):
        if cold:
            dictionary.hd.cache.clear()
        start = time.perf_counter()
        analyse(text, dictionary)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    patterns, text_file, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(text_file, encoding="utf-8") as stream:
        text = stream.read()
    dictionary = pyphen.Pyphen(filename=patterns, left=2, right=2)
    print("cold", median_seconds(text, dictionary, runs, cold=True))
    analyse(text, dictionary)
    print("warm", median_seconds(text, dictionary, runs, cold=False))


if __name__ == "__main__":
    main()
