#!/usr/bin/env python3
"""No comment in the pacing rule's header repeats a constant's value, so that a constant changed
on its one line leaves no stale copy. The comment right above a constant must not hold any of
its numbers (one off too, for one of two digits or more), nor, for a ratio, its fraction or
its percentage; no comment in the file may hold a
number of two digits or more from any constant, nor a ratio's percentage.
Usage: pacing_comments_test.py platform/handoff/pacing_rule.h"""
import re
import sys

CONSTANT = re.compile(r"static constexpr [^;{=]*?\b(\w+)\s*(?:\{([^}]*)\}|=\s*([^;]+));")


def spellings(numbers):
    """The ways a constant's value can be written out: each number, and for a ratio num/den its
    fraction and the percentage by which it differs from one; a number of two digits or more also
    one off, as a bound is written."""
    forms = {str(n) for n in numbers}
    if len(numbers) == 1 and numbers[0] >= 10:
        forms |= {str(numbers[0] - 1), str(numbers[0] + 1)}  # "up to 63" for 64
    if len(numbers) == 2 and numbers[1] != 0:
        num, den = numbers
        forms.add(f"{num}/{den}")
        forms.add(f"{num} in {den}")
        percent = abs(num - den) * 100 / den
        if percent == int(percent):
            forms.add(f"{int(percent)}%")
    return forms


def found(form, text):
    """Whether `form` stands in `text` as a number of its own, not part of a longer one."""
    return re.search(r"(?<![\w.])" + re.escape(form) + r"(?![\w.]|/\d)", text) is not None


def main():
    path = sys.argv[1]
    lines = open(path, encoding="utf-8").read().split("\n")
    constants = []  # (name, line index, numbers)
    for index, line in enumerate(lines):
        match = CONSTANT.search(line)
        if match:
            value = match.group(2) if match.group(2) is not None else match.group(3)
            numbers = [int(n) for n in re.findall(r"\b\d+\b", value)]
            constants.append((match.group(1), index, numbers))
    if not constants:
        sys.exit(f"{path}: no constants found: the test no longer reads the header")
    comments = {i: line.split("//", 1)[1] for i, line in enumerate(lines) if "//" in line}
    faults = []
    for name, index, numbers in constants:
        forms = spellings(numbers)
        above = index - 1
        while above in comments and lines[above].lstrip().startswith("//"):
            for form in forms:
                if found(form, comments[above]):
                    faults.append(f"line {above + 1}: the comment of {name} repeats {form!r}")
            above -= 1
        wide = {f for f in forms if f.endswith("%") or "/" in f or " in " in f or len(f) >= 2}
        for line, text in comments.items():
            for form in wide:
                if found(form, text):
                    faults.append(f"line {line + 1}: a comment repeats {name}'s {form!r}")
    for fault in sorted(set(faults)):
        print(f"{path}: {fault}")
    print(f"{len(constants)} constants read, {len(set(faults))} repeated values")
    sys.exit(1 if faults else 0)


main()
