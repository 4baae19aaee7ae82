#!/usr/bin/python3
# atspi_probe.py NAME
#
# What a screen reader finds of the application NAME on the accessibility
# bus, as one JSON object: its windows (role and name) and every label (its
# accessible description, which the program sets to the label's object name,
# its name, which is the text read aloud, and where it lies in its window:
# x, y, width, height). Prints {"found": false} while
# the application is not on the bus. Run afresh for every look: the registry
# of a long-lived client can lag behind the application.
import json
import sys

import pyatspi


def walk(accessible, depth=0):
    yield accessible
    if depth > 12:
        return
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def main():
    wanted = sys.argv[1].lower()
    desktop = pyatspi.Registry.getDesktop(0)
    result = {"found": False, "windows": [], "labels": []}
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or (app.name or "").lower() != wanted:
            continue
        result["found"] = True
        for j in range(app.childCount):
            window = app.getChildAtIndex(j)
            if window is None:
                continue
            result["windows"].append({"role": window.getRoleName(), "name": window.name})
            for accessible in walk(window):
                if accessible.getRoleName() == "label":
                    try:
                        box = accessible.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
                        extents = [box.x, box.y, box.width, box.height]
                    except Exception:
                        extents = None
                    result["labels"].append({"window": window.name,
                                             "description": accessible.description,
                                             "name": accessible.name,
                                             "extents": extents})
    print(json.dumps(result))


if __name__ == "__main__":
    main()
