#!/usr/bin/python3
"""A kit with a four-layer pad, and what a screenshot and a recording show of it (Debian's
python3 with numpy; pictures as binary PPM, recordings as 16-bit WAV).

  layer_pad.py kit KORVEL_FILE
      Writes a kit whose pad 1 holds four layers over even velocity ranges (1-31, 32-63,
      64-95, 96-127), each a sine of its own pitch: 220, 440, 880 and 1760 Hz, 0.4 s.
  layer_pad.py bands PPM
      Prints the layer strip's bands found in the picture: "Y X0 X1 X0 X1 ...", the row
      through the top of the bands and each band's first and last column.
  layer_pad.py pitch WAV
      Prints the pitch in Hz of the loudest stretch of the recording.
"""

import io
import sys
import wave
import zipfile

import numpy as np

from editor_picture import dark_runs, fail, read_ppm

RATE = 48000
PITCHES = (220, 440, 880, 1760)
# The strip's band colours: the viewer grey, lighter for the selected band, and the
# accent of a flashing band.
BAND_COLOURS = (np.array([0x4C, 0x4C, 0x4C]), np.array([0x8F, 0x8F, 0x8F]), np.array([0xFF, 0xCA, 0x00]))


def tone(hz):
    t = np.arange(int(RATE * 0.4)) / RATE
    x = 0.5 * np.sin(2 * np.pi * hz * t) * np.minimum(1.0, (len(t) - np.arange(len(t))) / 480.0)
    frames = (np.stack([x, x], 1) * 32767).round().astype("<i2")
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames.tobytes())
    return out.getvalue()


def write_kit(path):
    ranges = ((1, 31), (32, 63), (64, 95), (96, 127))
    layers = '<layer velocityLow="1" velocityHigh="31"/>'
    for (low, high), hz in list(zip(ranges, PITCHES))[1:]:
        layers += ('<layer internal="Samples/tone%d.wav" name="tone%d" velocityLow="%d" velocityHigh="%d"/>'
                   % (hz, hz, low, high))
    manifest = ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<korvel version="5" creator="Korvel 1.0.9"><kit label="Layered Tones"><sounds>'
                '<sound slot="0" name="Tones" internal="Samples/tone220.wav"><layers>%s</layers>'
                '<parameters><volume db="0.0"/></parameters></sound>'
                '</sounds></kit></korvel>' % layers)
    with zipfile.ZipFile(path, "w") as kit:
        kit.writestr("kit1.xml", manifest)
        for hz in PITCHES:
            kit.writestr("Samples/tone%d.wav" % hz, tone(hz))


def bands(path):
    picture = read_ppm(path)
    height, width, _ = picture.shape
    coloured = np.zeros((height, width), dtype=bool)
    for colour in BAND_COLOURS:
        coloured |= np.abs(picture - colour).max(axis=2) <= 6
    # The first row from the top with at least two runs side by side, each 15 px or more,
    # in the upper half of the picture (the overview sits above the pads).
    for y in range(height // 2):
        runs = dark_runs(coloured[y], 15)
        if len(runs) >= 2 and all(b[0] - a[1] <= 4 for a, b in zip(runs, runs[1:])):
            print(" ".join([str(y + 1)] + ["%d %d" % (s, e - 1) for s, e in runs]))
            return
    fail("no layer strip in %s" % path)


def pitch(path):
    with wave.open(path) as w:
        channels = w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    x = data.reshape(-1, channels)[:, 0].astype(np.float64) / 32768.0
    loud = np.flatnonzero(np.abs(x) > 0.05)
    if len(loud) == 0:
        fail("%s is silent" % path)
    stretch = x[loud[0]:loud[-1] + 1]
    crossings = np.flatnonzero(np.diff(np.signbit(stretch)))
    if len(crossings) < 3:
        fail("%s holds no tone" % path)
    distances = np.diff(crossings)
    typical = np.median(distances)
    print("%.0f" % (w.getframerate() / (2.0 * distances[np.abs(distances - typical) <= 0.25 * typical].mean())))


if __name__ == "__main__":
    commands = {"kit": write_kit, "bands": bands, "pitch": pitch}
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        fail(__doc__)
    commands[sys.argv[1]](sys.argv[2])
