#!/usr/bin/env python3
"""Doxygen's input filter for the public headers: prints the header with its comments read
as documentation.

The headers are commented in plain "//" lines above what they describe, or after a member on
its line. Those become "///" and "///<" comments, and the characters Doxygen would take as
its own markup in them (backslash, "@", "<", ">", "&") are escaped, so a comment says in the
reference what it says in the header: "\\r\\n" stays that text, "<GUID>" is no HTML tag.
"""
import re
import sys

OWN_LINE = re.compile(r"^(\s*)//(?!/)(.*)$")
AFTER_CODE = re.compile(r"^(.*?[;,{])\s*//(?!/)(.*)$")


def escape(text):
    return re.sub(r"([\\@<>&])", r"\\\1", text)


def main():
    with open(sys.argv[1], encoding="utf-8") as header:
        for line in header:
            line = line.rstrip("\n")
            own = OWN_LINE.match(line)
            after = AFTER_CODE.match(line) if not own and '"' not in line else None
            if own:
                line = own.group(1) + "///" + escape(own.group(2))
            elif after:
                line = after.group(1) + " ///<" + escape(after.group(2))
            print(line)


if __name__ == "__main__":
    main()
