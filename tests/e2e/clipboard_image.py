# Puts a PNG file's image on the X clipboard, as a screenshot tool leaves it, each time a line
# arrives on its input, answering "ready"; ends with its input. Debian's own Python has the
# GTK bindings: run it with /usr/bin/python3.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402

image = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)


def on_input(source, condition):
    if not source.readline():
        Gtk.main_quit()
        return False
    clipboard.set_image(image)
    print("ready", flush=True)
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
Gtk.main()
