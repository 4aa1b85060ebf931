#!/usr/bin/python3
"""Finds the editor in a screenshot (Debian's python3 with numpy; pictures as binary PPM).

  editor_picture.py check PPM
      Checks that the picture holds the editor: its background colour over a large part of
      it, and a pad row of sixteen dark cells of equal width side by side near its bottom.
      Prints one "ok: ..." line per passed check; a failed check exits with status 1.
  editor_picture.py pads PPM
      Prints the centre "X Y" of each of the sixteen pads, in picture coordinates, one a line.
  editor_picture.py tint BEFORE_PPM AFTER_PPM X Y
      Prints how much greener AFTER is than BEFORE in the 9x9 pixels around (X, Y): the MIDI
      learn overlay tints the controls turquoise.

  editor_picture.py labels BEFORE_PPM AFTER_PPM
      Checks that the key label under pad 1 changed from a black key (a sharp) on BEFORE to
      a white key on AFTER, and that on AFTER it shows what pad 2's label showed on BEFORE
      (its picture is nearer to that than to its own old one).

  editor_picture.py stale BEFORE_PPM OPEN_PPM NOW_PPM [outside|inside X Y W H]...
      Counts the pixels of what OPEN showed over the window (where it differs from BEFORE)
      that NOW still shows unchanged, only outside or inside each rectangle given; exits
      with status 1 when any is left.

Screenshots come from `xwd` through ImageMagick: `convert xwd:FILE ppm:FILE`.
"""

import sys

import numpy as np

BACKGROUND = np.array([0xE1, 0xE1, 0xE1])
PADS = 16


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    at = 0
    # Header: "P6", width, height, maximum, separated by whitespace and "#" comment lines.
    while len(fields) < 4:
        while data[at:at + 1].isspace() or data[at:at + 1] == b"#":
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        fail("%s is not an 8-bit binary PPM" % path)
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(data[at:at + width * height * 3], dtype=np.uint8).reshape(height, width, 3).astype(int)


def dark_runs(mask, min_width):
    """(start, end) of each stretch of True at least min_width long."""
    padded = np.concatenate([[False], mask, [False]])
    edges = np.flatnonzero(np.diff(padded.astype(int)))
    return [(s, e) for s, e in zip(edges[::2], edges[1::2]) if e - s >= min_width]


def find_pad_row(image):
    """The pad row: the tallest band of rows in the lower half where each row crosses
    sixteen dark stretches of about equal width, evenly spaced (pad text and outlines
    break some rows, so the band may have gaps of a few rows). Returns (top, bottom, runs)
    or None."""
    height, width = image.shape[:2]
    luma = image.mean(axis=2)
    matching = {}
    for y in range(height // 2, height):
        runs = dark_runs(luma[y] < 0x90, max(4, width // 100))
        if len(runs) != PADS:
            continue
        widths = np.array([e - s for s, e in runs])
        steps = np.diff([s for s, _ in runs])
        if widths.max() - widths.min() <= max(3, widths.mean() * 0.1) and steps.max() - steps.min() <= 3:
            matching[y] = runs
    best = None
    for y in sorted(matching):
        if best is not None and y - best[1] <= 4:
            best = (best[0], y, best[2])
        elif best is None or best[1] - best[0] < 10:
            best = (y, y, matching[y])
    return best


def check(path):
    image = read_ppm(path)
    height, width = image.shape[:2]
    if width < 200 or height < 80:
        fail("the picture is only %dx%d" % (width, height))

    on_background = np.all(np.abs(image - BACKGROUND) <= 6, axis=2).mean()
    if on_background < 0.3:
        fail("only %.0f %% of the picture has the editor's background colour #E1E1E1" % (100 * on_background))
    print("ok: %.0f %% of the %dx%d picture has the editor's background colour" % (100 * on_background, width, height))

    colours = len(np.unique(image.reshape(-1, 3)[:: max(1, width * height // 200000)], axis=0))
    if colours < 8:
        fail("the picture has only %d colours: a blank window, not the editor" % colours)

    row = find_pad_row(image)
    if row is None:
        fail("no row of sixteen evenly spaced pads in the lower half of the picture")
    top, bottom, runs = row
    if bottom - top < 10:
        fail("the pad row found is only %d pixels high" % (bottom - top + 1))
    print("ok: a row of %d pads, %d to %d pixels wide, %d pixels high, at y %d-%d"
          % (len(runs), min(e - s for s, e in runs), max(e - s for s, e in runs), bottom - top + 1, top, bottom))


def pads(path):
    image = read_ppm(path)
    row = find_pad_row(image)
    if row is None:
        fail("no row of sixteen pads in %s" % path)
    top, bottom, runs = row
    for s, e in runs:
        print("%d %d" % ((s + e) // 2, (top + bottom) // 2))


def tint(before_path, after_path, x, y):
    before, after = read_ppm(before_path), read_ppm(after_path)
    region = (slice(y - 4, y + 5), slice(x - 4, x + 5))
    print("%.1f" % (after[region][:, :, 1].mean() - before[region][:, :, 1].mean()))


def note_tabs(image):
    """The note half of each pad's key label, below the pad row: (top, bottom, x0, x1) each."""
    row = find_pad_row(image)
    if row is None:
        fail("no row of sixteen pads")
    runs = row[2]
    # At the editor's default size the labels are the 13 pixel rows that end 10 pixels
    # above the editor's bottom edge; the pad number takes the first 22 pixels of each,
    # the note the rest.
    height = image.shape[0]
    return [(height - 21, height - 13, s + 24, e - 3) for s, e in runs]


def labels(before_path, after_path):
    before, after = read_ppm(before_path), read_ppm(after_path)
    tabs = note_tabs(before)
    if note_tabs(after) != tabs:
        fail("the pad row moved between the pictures")
    crop = lambda image, i: image[tabs[i][0]:tabs[i][1], tabs[i][2]:tabs[i][3]].astype(float)
    luma = lambda image, i: crop(image, i).mean()
    if luma(before, 0) > 110:
        fail("pad 1's label was not a black key before (mean %.0f)" % luma(before, 0))
    if luma(after, 0) < 150:
        fail("pad 1's label is not a white key after the preset (mean %.0f)" % luma(after, 0))
    print("ok: pad 1's label turned from a black key (%.0f) to a white key (%.0f)" % (luma(before, 0), luma(after, 0)))
    width = min(crop(after, 0).shape[1], crop(before, 1).shape[1])
    like_pad2 = np.abs(crop(after, 0)[:, :width] - crop(before, 1)[:, :width]).mean()
    like_white = min(np.abs(crop(after, 0)[:, :width] - crop(before, i)[:, :width]).mean()
                     for i in range(2, 16) if luma(before, i) > 150 and i != 1)
    if like_pad2 >= like_white:
        fail("pad 1's new label is not pad 2's old note (difference %.1f, another white key's %.1f)"
             % (like_pad2, like_white))
    print("ok: pad 1's label now shows pad 2's old note (difference %.1f; nearest other white key %.1f)"
          % (like_pad2, like_white))


def stale(before_path, open_path, now_path, regions):
    before, opened, now = read_ppm(before_path), read_ppm(open_path), read_ppm(now_path)
    left = (opened != before).any(axis=2) & (now == opened).all(axis=2)
    for where, (x, y, w, h) in regions:
        inside = np.zeros(left.shape, dtype=bool)
        inside[max(0, y):max(0, y + h), max(0, x):max(0, x + w)] = True
        left &= inside if where == "inside" else ~inside
    count = int(left.sum())
    if count:
        rows, columns = np.nonzero(left)
        fail("%d pixels of %s are still on %s, within x %d-%d, y %d-%d"
             % (count, open_path, now_path, columns.min(), columns.max(), rows.min(), rows.max()))
    print("ok: nothing of %s is left on %s" % (open_path, now_path))


def regions(words):
    """(where, (x, y, w, h)) for each "outside|inside X Y W H" group, or None."""
    if len(words) % 5:
        return None
    groups = [words[i:i + 5] for i in range(0, len(words), 5)]
    if any(g[0] not in ("outside", "inside") for g in groups):
        return None
    return [(g[0], tuple(int(v) for v in g[1:])) for g in groups]


def main(argv):
    if len(argv) == 3 and argv[1] == "check":
        check(argv[2])
    elif len(argv) == 3 and argv[1] == "pads":
        pads(argv[2])
    elif len(argv) == 4 and argv[1] == "labels":
        labels(argv[2], argv[3])
    elif len(argv) >= 5 and argv[1] == "stale" and regions(argv[5:]) is not None:
        stale(argv[2], argv[3], argv[4], regions(argv[5:]))
    elif len(argv) == 6 and argv[1] == "tint":
        tint(argv[2], argv[3], int(argv[4]), int(argv[5]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
