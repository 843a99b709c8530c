#!/usr/bin/python3
"""The editor as a screen reader sees it, over the desktop's accessibility bus.

Runs inside an X server and a D-Bus session of its own (run_atspi_check.sh
makes both). Starts the editor on a copy of the sample image with Qt's
accessibility on, finds the level canvas and the palette by their accessible
names, moves the keyboard cursor with real key presses and reads what the
canvas reports for its cursor cell and the palette for its selected tile.

Usage: read_canvas_over_atspi.py TRINKET TRINKET_CLI SAMPLE_TOOL
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import pyatspi


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for(what, probe, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    fail("gave up waiting for " + what)


def find_named(root, name):
    return pyatspi.findDescendant(root, lambda a: a is not None and a.name == name, breadth_first=True)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def click(accessible, dx, dy, button):
    # The pointer moves over the control and clicks there, as a hand on the
    # mouse would: with no window manager the keyboard follows the pointer.
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = extents.x + dx, extents.y + dy
    pyatspi.Registry.generateMouseEvent(x, y, "abs")
    time.sleep(0.2)
    pyatspi.Registry.generateMouseEvent(x, y, "b%dc" % button)
    time.sleep(0.3)


def press(keysym_name):
    # Through the registry, which types on the X server as a keyboard would.
    keysyms = {"Right": 0xFF53, "Left": 0xFF51, "Up": 0xFF52, "Down": 0xFF54}
    pyatspi.Registry.generateKeyboardEvent(keysyms[keysym_name], None, pyatspi.KEY_SYM)
    time.sleep(0.15)


def main():
    trinket, cli, sample_tool = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="trinket-atspi-")
    image = os.path.join(work, "game.nes")
    subprocess.run([sample_tool, image], check=True, stdout=subprocess.DEVNULL)
    info = json.loads(subprocess.run([cli, "info", image, "--json"], check=True, capture_output=True, text=True).stdout)
    level = info["levels"][0]

    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    editor = subprocess.Popen([trinket, image], env=env)
    try:
        app = wait_for("the editor on the accessibility bus", lambda: application("trinket"))
        canvas = wait_for("the level canvas", lambda: find_named(app, "Level map"))
        palette = wait_for("the tile palette", lambda: find_named(app, "Tile palette"))
        for name in ("Selected tile", "Object preview"):
            if find_named(app, name) is None:
                fail("no accessible named " + name)

        # The level is loaded once the image has opened and the save button
        # names its level.
        wait_for("the level", lambda: find_named(app, "Save to Level 1"))
        # A right press only reads the tile out; it gives the canvas the focus.
        click(canvas, 8, 8, 3)
        canvas.queryComponent().grabFocus()
        wait_for("the focus on the canvas", lambda: canvas.getState().contains(pyatspi.STATE_FOCUSED))
        for key in ["Right"] * 3 + ["Down"] * 2:
            press(key)
        tiles = level["tiles"]
        width = 32 if level["orientation"] == 0 else 16
        tile = tiles[3 + 2 * width]
        expected = re.compile(r"^row 2, column 3: tile %X(, [^;]+)?(; .+ here)?$" % tile)
        said = wait_for("the cursor cell's text", lambda: canvas.description if expected.match(canvas.description) else None)
        print("canvas: " + said)

        # On to the player's cell: the canvas names who stands there.
        player = level["objects"][0]
        keys = ["Right" if player["column"] > 3 else "Left"] * abs(player["column"] - 3)
        keys += ["Down" if player["row"] > 2 else "Up"] * abs(player["row"] - 2)
        for key in keys:
            press(key)
        tile = tiles[player["column"] + player["row"] * width]
        expected = re.compile(r"^row %d, column %d: tile %X(, [^;]+)?; Player here$" % (player["row"], player["column"], tile))
        said = wait_for("the player's cell", lambda: canvas.description if expected.match(canvas.description) else None)
        print("canvas: " + said)

        click(palette, 8, 8, 1)  # selects tile 0
        palette.queryComponent().grabFocus()
        wait_for("the focus on the palette", lambda: palette.getState().contains(pyatspi.STATE_FOCUSED))
        press("Right")
        said = wait_for("the palette's selected tile",
                        lambda: palette.description if palette.description.startswith("tile 1,") or
                        palette.description.startswith("tile 1 ") else None)
        if "in this level" not in said:
            fail("the palette does not say how often the tile is used: " + said)
        print("palette: " + said)
    finally:
        editor.kill()
        editor.wait()
    print("ok")


if __name__ == "__main__":
    main()
