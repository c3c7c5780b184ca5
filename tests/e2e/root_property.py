# Sets or deletes a property of the X display's root window, as a desktop publishes a screen's
# colour profile: root_property.py set NAME FILE (8-bit items of type CARDINAL) | delete NAME
import sys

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


main()
