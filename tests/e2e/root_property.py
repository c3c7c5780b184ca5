# Sets or deletes a property of the X display's root window, as a desktop publishes a screen's
# colour profile: root_property.py set NAME FILE [hold] (8-bit items of type CARDINAL) | delete NAME
# With "hold" it stays connected until it is ended: an X server with no client left starts
# afresh, which drops the root window's properties.
import sys
import time

from Xlib import X, Xatom, display


def main():
    d = display.Display()
    root = d.screen().root
    name = d.intern_atom(sys.argv[2])
    if sys.argv[1] == "set":
        with open(sys.argv[3], "rb") as f:
            data = f.read()
        root.change_property(name, Xatom.CARDINAL, 8, data, X.PropModeReplace)
    elif sys.argv[1] == "delete":
        root.delete_property(name)
    else:
        sys.exit("usage: root_property.py set NAME FILE | delete NAME")
    d.sync()
    if sys.argv[1:2] == ["set"] and sys.argv[4:5] == ["hold"]:
        while True:
            time.sleep(3600)


main()
