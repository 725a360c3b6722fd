#!/usr/bin/env python3
"""Reference event sequence of xml.StaxReader, built with xml.dom.pulldom.

usage: stax_events.py FILE
One line per event: EVENT|name|namespace|text ("-" for none), mapped to the
reader's vocabulary: START_DOCUMENT first and END_DOCUMENT last (pulldom has
no end event), adjacent character data joined, white space alone reported as
SPACE, and no END_ELEMENT for an element without content (START directly
followed by its END). pulldom reports no comments, so the reader's COMMENT
events are left out of the comparison.
"""
import sys
from xml.dom import pulldom


def show(v):
    return "-" if v is None else v.replace("\n", "\\n")


def events(path):
    out = []  # [event, name, namespace, text]
    for ev, node in pulldom.parse(path):
        if ev == pulldom.CHARACTERS:
            if out and out[-1][0] == "CHARACTERS":
                out[-1][3] += node.data
            else:
                out.append(["CHARACTERS", None, None, node.data])
        elif ev == pulldom.START_ELEMENT:
            out.append(["START_ELEMENT", node.tagName, node.namespaceURI, None])
        elif ev == pulldom.END_ELEMENT:
            if out[-1][0] == "START_ELEMENT" and out[-1][1] == node.tagName:
                continue  # empty element: no END_ELEMENT
            out.append(["END_ELEMENT", node.tagName, node.namespaceURI, None])
        elif ev == pulldom.PROCESSING_INSTRUCTION:
            out.append(["PROCESSING_INSTRUCTION", node.target, None, None])
        elif ev == pulldom.START_DOCUMENT:
            out.append(["START_DOCUMENT", None, None, None])
    out.append(["END_DOCUMENT", None, None, None])
    for e in out:
        if e[0] == "CHARACTERS":
            if e[3].strip(" \t\r\n") == "":
                e[0] = "SPACE"
            e[1] = "#text"
    return out


for e in events(sys.argv[1]):
    print("|".join(show(v) for v in e))
