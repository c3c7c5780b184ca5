#!/usr/bin/python3
"""Reads a running application through the accessibility bus (AT-SPI).

  a11y.py tree APP                 one line per object: indented 'role<TAB>name'
  a11y.py find APP ROLE NAME       'x y w h' on screen of the first object with that role and name
"""
import sys

import pyatspi


def walk(node, depth=0):
    try:
        role, name = node.getRoleName(), node.name or ""
    except Exception:
        return
    yield depth, node, role, name
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield from walk(child, depth + 1)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def main(argv):
    app = application(argv[2])
    if app is None:
        print("no application named " + argv[2], file=sys.stderr)
        return 1
    if argv[1] == "tree":
        for depth, _, role, name in walk(app):
            print("  " * depth + role + "\t" + name)
        return 0
    if argv[1] == "find":
        for _, node, role, name in walk(app):
            if role == argv[3] and name == argv[4]:
                e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(e.x, e.y, e.width, e.height)
                return 0
        return 1
    return 2


sys.exit(main(sys.argv))
