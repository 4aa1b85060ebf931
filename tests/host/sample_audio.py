#!/usr/bin/python3
"""Audio and state helpers for the real-host sample tests (Debian's python3 with numpy).

  sample_audio.py tone WAV
      Writes the test sample: a 1 kHz sine at half scale, 0.25 s, 48 kHz stereo, 16 bit.
  sample_audio.py lv2-state DIR PLUGIN_URI WAV MULTI_OUT
      Writes an LV2 state directory (manifest.ttl, state.ttl) for `jalv -l DIR` whose
      state holds a Korvel document with WAV on pad 2 (slot 1) played by note 37.
  sample_audio.py vst3-session SESSION_FILE WAV
      Rewrites the VST3 plug-in state in a saved Ardour session: WAV on pad 1 (note 36).
  sample_audio.py lv2-state-change BEFORE_TTL AFTER_TTL SLOT PARAMETER VALUE [MIN_PADS]
      Compares two LV2 states of the plug-in: the only difference between their documents
      is the PARAMETER element (e.g. volume) of the pad in SLOT (0-based), now VALUE in
      the element's own unit; every other pad and setting is unchanged. The states hold
      at least MIN_PADS pads (2 unless given: a kit, not a single sample).
  sample_audio.py check RECORDING --bus N --silent N[,N...] --level GAIN
      Checks a recording of the plug-in's outputs (two channels per bus, bus 1 first):
      bus N holds the test sample's bursts scaled by GAIN, the listed buses are silent.
  sample_audio.py silent RECORDING
      Checks that every channel of a recording stays below -80 dBFS.
  sample_audio.py self-test
      Runs the checks on made-up recordings: as played, with periods lost or left silent
      (they must pass), and with another sample, level or bus (they must fail).
  sample_audio.py match RECORDING WAV OTHER_WAV...
      Checks a stereo recording that starts silent and then plays one sample: the sound
      matches WAV (normalised cross-correlation of the left channels) and matches it
      better than each OTHER_WAV.
  sample_audio.py gain BEFORE AFTER DB TOLERANCE
      Checks that AFTER holds the sound of BEFORE changed in level by DB decibels (peak to
      peak), within TOLERANCE decibels.
  sample_audio.py standalone-parameter FILE SLOT PARAMETER
      Prints a pad parameter's value (in its document unit) from the plug-in state the
      standalone application stored in its settings file on quitting, from a kit's
      kit1.xml, or from an LV2 state.ttl the framework's wrapper saved.
Prints one "ok: ..." line per passed check; a failed check exits with status 1.

A recording from JACK on a busy machine may lose a few periods (the recorder was late) or
hold silence for them (the plug-in was late): the checks ask what the sound is (which
sample, its level, roughly when), with room for LOST_FRAMES frames lost or inserted.
"""

import sys
import wave

import numpy as np

RATE = 48000
TONE_HZ = 1000.0
TONE_PEAK = 0.5
TONE_FRAMES = RATE // 4
# A few periods of the test servers (512 frames) lost from a recording, or silent in it.
LOST_FRAMES = 4 * 512


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def write_tone(path):
    t = np.arange(TONE_FRAMES) / RATE
    x = TONE_PEAK * np.sin(2 * np.pi * TONE_HZ * t)
    frames = (np.stack([x, x], 1) * 32767).round().astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames.tobytes())


def framework_base64(data):
    """The framework's MemoryBlock::toBase64Encoding, which its LV2 wrapper stores: the
    byte count, '.', then six bits per character taken from the least significant bit
    up, from its own alphabet (not RFC 4648)."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return "%d.%s" % (len(data), "".join(table[(bits >> (6 * i)) & 63] for i in range(count)))


def framework_base64_decode(text):
    """The inverse of framework_base64."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    size, _, digits = text.partition(".")
    bits = 0
    for i, c in enumerate(digits):
        bits |= table.index(c) << (6 * i)
    return bits.to_bytes((len(digits) * 6 + 7) // 8, "little")[:int(size)]


def read_lv2_document(path):
    """The Korvel document inside a state.ttl the framework's LV2 wrapper saved."""
    import re
    import xml.etree.ElementTree as ET
    with open(path) as f:
        found = re.search(r'StateString> "([^"]*)"', f.read())
    if not found:
        fail("no plug-in state string in " + path)
    return ET.fromstring(framework_base64_decode(found.group(1)).rstrip(b"\0"))


def lv2_state_change(before_path, after_path, slot, parameter, value, min_pads=2):
    def flatten(element, path, out):
        for name, attribute in sorted(element.attrib.items()):
            out[path + "@" + name] = attribute
        seen = {}
        for child in element:
            # Pads by their slot, other elements by their place among equal tags.
            seen[child.tag] = seen.get(child.tag, -1) + 1
            key = child.get("slot")
            step = "%s[%s]" % (child.tag, key if key is not None else seen[child.tag])
            flatten(child, path + "/" + step, out)
        return out

    before = flatten(read_lv2_document(before_path), "", {})
    after = flatten(read_lv2_document(after_path), "", {})
    pads = sum(1 for key in before if key.endswith("/parameters[0]/volume[0]@db"))
    if pads < min_pads:
        fail("the baseline state holds %d pads with parameters; the kit did not load" % pads)
    # A changed parameter marks the loaded kit as edited; that flag may change too.
    edited = "/state[0]/kit[0]@modified"
    changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k) and k != edited)
    prefix = "/state[0]/sounds[0]/sound[%d]/parameters[0]/%s[0]@" % (slot, parameter)
    if len(changed) != 1 or not changed[0].startswith(prefix):
        fail("expected only pad %d's %s to change, changed: %s" % (
            slot + 1, parameter, ", ".join("%s %s -> %s" % (k, before.get(k), after.get(k)) for k in changed)))
    if abs(float(after[changed[0]]) - value) > 1e-3:
        fail("pad %d's %s is %s, expected %s" % (slot + 1, parameter, after[changed[0]], value))
    print("ok: only pad %d's %s changed (%s -> %s); the other %d pads and every other setting kept their values"
          % (slot + 1, parameter, before[changed[0]], after[changed[0]], pads - 1))


def korvel_document(sample_path, multi_out, slot=1, note=37):
    # The pad's volume is given: a state leaves the parameters it does not name as the kit
    # the instance started with had them, and the checks expect the tone at 0 dB.
    location = "file://" + sample_path
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<korvel version="5" creator="Korvel 1.0.9"><state>'
            '<sounds multiOut="%d"><sound slot="%d" name="Tone" location="%s">'
            '<parameters><volume db="0"/></parameters></sound></sounds>'
            '<mapping><triggerMap><item midiNote="%d" slot="%d"/></triggerMap></mapping>'
            '</state></korvel>' % (int(multi_out), slot, location, note, slot)).encode("utf-8")


def write_lv2_state(directory, uri, sample_path, multi_out):
    blob = framework_base64(korvel_document(sample_path, multi_out))
    prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n")
    with open(directory + "/manifest.ttl", "w") as f:
        f.write(prefixes + "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n"
                "\trdfs:seeAlso <state.ttl> .\n" % uri)
    # A plain literal reaches the plug-in as an atom:String, the type the wrapper expects.
    with open(directory + "/state.ttl", "w") as f:
        f.write(prefixes + "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n"
                "\tstate:state [\n\t\t<%s:StateString> \"%s\"\n\t] .\n" % (uri, uri, blob))


def replace_vst3_document(session_path, sample_path):
    """Rewrites the plug-in state an Ardour session saved for the VST3 plug-in so that its
    document holds sample_path on pad 1 (note 36). Ardour keeps the state as base64 of a
    VST3 preset stream: "VST3", version, class id, offset of the chunk list; the component
    data; the list ("List", count, then id, offset, size per chunk). The component data is
    our document followed by the framework wrapper's private block (int64 0, its data,
    int64 data size, "JUCEPrivateData"), which is kept as saved."""
    import base64
    import re
    import struct
    with open(session_path) as f:
        text = f.read()
    chunks = re.findall(r"<chunk>([^<]*)</chunk>", text)
    if len(chunks) != 1:
        fail("expected one plug-in state chunk in %s, found %d" % (session_path, len(chunks)))
    stream = base64.b64decode(chunks[0])
    if stream[:4] != b"VST3":
        fail("the saved state is not a VST3 preset stream")
    list_at = struct.unpack_from("<q", stream, 40)[0]
    if stream[list_at:list_at + 4] != b"List":
        fail("no chunk list in the saved state")
    entries = {}
    count = struct.unpack_from("<i", stream, list_at + 4)[0]
    for i in range(count):
        at = list_at + 8 + 20 * i
        entries[stream[at:at + 4]] = struct.unpack_from("<qq", stream, at + 4)
    if set(entries) != {b"Comp"}:
        fail("expected only component state in the saved state, found %s" % sorted(entries))
    offset, size = entries[b"Comp"]
    component = stream[offset:offset + size]
    magic = b"JUCEPrivateData"
    if not component.endswith(magic):
        fail("the component state lacks the framework's private block")
    private_size = struct.unpack_from("<q", component, len(component) - len(magic) - 8)[0]
    private = component[len(component) - len(magic) - 16 - private_size:]
    if not component[:-len(private)].rstrip(b"\r\n\0").endswith(b"</korvel>"):
        fail("the component state does not start with a Korvel document")
    component = korvel_document(sample_path, False, slot=0, note=36) + private
    header = stream[:40] + struct.pack("<q", 48 + len(component))
    chunk_list = b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", 48, len(component))
    encoded = base64.b64encode(header + component + chunk_list).decode("ascii")
    with open(session_path, "w") as f:
        f.write(text.replace(chunks[0], encoded))


def read_recording(path):
    with wave.open(path) as w:
        if w.getsampwidth() != 2:
            fail("%s is not 16-bit" % path)
        channels = w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return data.reshape(-1, channels).astype(np.float64) / 32768.0


def silent(path):
    audio = read_recording(path)
    peak = np.abs(audio).max() if audio.size else 0.0
    if peak > 1e-4:
        fail("the recording is not silent: peak %.4f on channel %d" % (peak, np.abs(audio).max(axis=0).argmax() + 1))
    print("ok: all %d channels silent for %.2f s" % (audio.shape[1], audio.shape[0] / RATE))


def bursts(x, threshold):
    """(start, end) of each stretch above threshold that begins and ends inside x, with
    gaps bridged that are shorter than the frames a busy machine may leave silent (the sine
    itself crosses zero every 24 frames)."""
    loud = np.flatnonzero(np.abs(x) > threshold)
    if len(loud) == 0:
        return [], 0
    breaks = np.flatnonzero(np.diff(loud) > LOST_FRAMES)
    starts = np.concatenate([[loud[0]], loud[breaks + 1]])
    ends = np.concatenate([loud[breaks], [loud[-1]]]) + 1
    pairs = list(zip(starts, ends))
    complete = [(s, e) for s, e in pairs if s > LOST_FRAMES and e < len(x) - LOST_FRAMES]
    return complete, len(pairs)


def frequency(x):
    """The frequency of a sine from the mean distance between its zero crossings, leaving
    out distances far from the median ones: a stretch lost from the recording or left
    silent moves only the crossings next to it."""
    crossings = np.flatnonzero(np.diff(np.signbit(x)))
    if len(crossings) < 3:
        return 0.0
    distances = np.diff(crossings)
    typical = np.median(distances)
    return RATE / (2.0 * distances[np.abs(distances - typical) <= 0.25 * typical].mean())


def check(path, bus, silent, gain):
    audio = read_recording(path)
    buses = audio.shape[1] // 2
    if not 1 <= bus <= buses or any(not 1 <= b <= buses for b in silent):
        fail("the recording has only %d buses" % buses)
    expected_peak = TONE_PEAK * gain
    left, right = audio[:, 2 * bus - 2], audio[:, 2 * bus - 1]

    peaks = ", ".join("Output #%d %.4f" % (b + 1, np.abs(audio[:, 2 * b:2 * b + 2]).max()) for b in range(buses))
    found, partial = bursts(left, expected_peak / 4)
    if not found:
        fail("no complete burst of the sample on Output #%d (%d partial); peaks: %s" % (bus, partial, peaks))

    for start, end in found:
        length = end - start
        # The voice starts at the note's frame inside a block; the whole sample plays, give
        # or take what the recording lost or held silent.
        if abs(length - TONE_FRAMES) > LOST_FRAMES:
            fail("a burst on Output #%d lasts %d frames, the sample %d (a recording may lose or add %d)"
                 % (bus, length, TONE_FRAMES, LOST_FRAMES))
        middle = slice(start + length // 4, end - length // 4)
        peak = np.abs(left[middle]).max()
        if abs(peak - expected_peak) > 0.05 * expected_peak:
            fail("burst level on Output #%d is %.4f, expected %.4f (sample peak %.2f x gain %.4f)"
                 % (bus, peak, expected_peak, TONE_PEAK, gain))
        if np.abs(left[start:end] - right[start:end]).max() > 3 / 32768:
            fail("left and right differ in a centred burst on Output #%d" % bus)
        hz = frequency(left[middle])
        if abs(hz - TONE_HZ) > 10:
            fail("the burst on Output #%d is %.1f Hz, the sample %.0f Hz" % (bus, hz, TONE_HZ))
    print("ok: %d burst(s) of the sample on Output #%d: %d frames, level %.4f (expected %.4f), %.0f Hz, L = R"
          % (len(found), bus, found[0][1] - found[0][0], np.abs(left[found[0][0]:found[0][1]]).max(),
             expected_peak, TONE_HZ))

    for b in silent:
        level = np.abs(audio[:, 2 * b - 2:2 * b]).max()
        if level > 1e-3:
            fail("Output #%d should be silent but peaks at %.4f; peaks: %s" % (b, level, peaks))
    print("ok: Output%s %s silent (peak below -60 dBFS)"
          % ("s" if len(silent) > 1 else "", ", ".join("#%d" % b for b in silent)))


def read_mono(path):
    """The first channel of a 16-, 24- or 32-bit integer WAV file, scaled to +-1."""
    with wave.open(path) as w:
        width, channels, frames = w.getsampwidth(), w.getnchannels(), w.getnframes()
        rate = w.getframerate()
        raw = np.frombuffer(w.readframes(frames), dtype=np.uint8).reshape(-1, channels, width)[:, 0, :]
    if width not in (2, 3, 4):
        fail("%s: %d-byte samples are not handled" % (path, width))
    padded = np.zeros((len(raw), 4), dtype=np.uint8)
    padded[:, 4 - width:] = raw
    return padded.view("<i4").ravel().astype(np.float64) / 2.0 ** 31, rate


def similarity_in_windows(recording, sample, window=4096):
    """How well the recording is the sample, window by window from its start: the median of
    each window's best normalised correlation anywhere in the sample. A stretch the
    recording lost or left silent spoils the windows it falls in, not the whole; windows
    where the sample has faded out are left aside."""
    scores = []
    window = min(window, len(sample))
    peak = np.abs(recording).max() if len(recording) else 0.0
    for start in range(0, len(recording) - window + 1, window):
        part = recording[start:start + window]
        if np.sqrt(np.mean(part ** 2)) < 0.02 * peak:
            continue
        scores.append(similarity(sample, part)[0])
    return float(np.median(scores)) if scores else 0.0, len(scores)


def similarity(recording, sample):
    """The best normalised cross-correlation of sample against any stretch of recording."""
    from scipy.signal import correlate
    n = len(sample)
    scores = correlate(recording, sample, mode="valid")
    sums = np.concatenate([[0.0], np.cumsum(recording ** 2)])
    energy = np.sqrt(np.maximum(sums[n:] - sums[:-n], 0.0)) * np.sqrt(np.sum(sample ** 2))
    scores = scores / np.maximum(energy, 1e-12)
    best = int(np.argmax(scores))
    return float(scores[best]), best


def match(path, expected, others):
    audio = read_recording(path)
    left = audio[:, 0]
    loud = np.flatnonzero(np.abs(left) > 1e-3)
    if len(loud) == 0:
        fail("the recording is silent (peak %.6f)" % np.abs(audio).max())
    if loud[0] < RATE // 10:
        fail("sound %.3f s into the recording, before the pad was played" % (loud[0] / RATE))
    print("ok: silent for %.2f s, then sound peaking at %.3f" % (loud[0] / RATE, np.abs(left).max()))

    sample, rate = read_mono(expected)
    if rate != RATE:
        fail("%s is at %d Hz, the recording at %d Hz" % (expected, rate, RATE))
    # As much of the sample as the recording holds after the onset.
    sample = sample[:len(left) - loud[0]]
    heard = left[loud[0]:loud[0] + len(sample)]
    score, windows = similarity_in_windows(heard, sample)
    if score < 0.95:
        fail("the sound does not match %s: median correlation %.3f over %d windows"
             % (expected.split("/")[-1], score, windows))
    for other in others:
        other_sample, _ = read_mono(other)
        other_score, _ = similarity_in_windows(heard, other_sample[:len(sample)])
        if other_score >= score:
            fail("the sound matches %s (%.3f) at least as well as %s (%.3f)"
                 % (other.split("/")[-1], other_score, expected.split("/")[-1], score))
    print("ok: the sound is %s (median correlation %.3f over %d windows from %.3f s; other samples lower)"
          % (expected.split("/")[-1], score, windows, loud[0] / RATE))


def write_recording(path, audio):
    frames = (np.clip(audio, -1, 1 - 1 / 32768) * 32768).round().astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(audio.shape[1])
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames.tobytes())


def passes(run):
    """True when a check run passes, False when it fails; its output is kept aside."""
    import contextlib
    import io
    with contextlib.redirect_stdout(io.StringIO()):
        try:
            run()
        except SystemExit as e:
            return e.code in (None, 0)
    return True


def self_test():
    import os
    import tempfile
    t = np.arange(TONE_FRAMES) / RATE
    tone = TONE_PEAK * np.sin(2 * np.pi * TONE_HZ * t)
    gain = 0.25
    lost = slice(TONE_FRAMES // 2, TONE_FRAMES // 2 + 512)

    def bursts_on(bus, burst, buses=3, every=RATE // 2, seconds=1.5):
        audio = np.zeros((int(RATE * seconds), 2 * buses))
        for start in range(RATE // 10, len(audio) - len(burst), every):
            audio[start:start + len(burst), 2 * bus - 2:2 * bus] = burst[:, None]
        return audio

    burst = gain * tone
    check_cases = [
        ("as played", bursts_on(1, burst), True),
        ("a period lost inside each burst", bursts_on(1, np.delete(burst, np.arange(lost.start, lost.stop))), True),
        ("a period silent inside each burst", bursts_on(1, np.where(np.isin(np.arange(TONE_FRAMES),
                                                                            np.arange(lost.start, lost.stop)),
                                                                    0.0, burst)), True),
        ("two periods silent, one lost", bursts_on(1, np.concatenate([burst[:3000], np.zeros(1024), burst[3512:]])),
         True),
        ("a sample at 500 Hz", bursts_on(1, gain * TONE_PEAK * np.sin(np.pi * TONE_HZ * t)), False),
        ("a sample half as long", bursts_on(1, burst[:TONE_FRAMES // 2]), False),
        ("6 dB too quiet", bursts_on(1, burst / 2), False),
        ("on another bus", bursts_on(2, burst), False),
    ]
    rng = np.random.default_rng(7)
    kick = np.exp(-np.arange(RATE // 2) / 4000.0) * rng.standard_normal(RATE // 2) * 0.5
    snare = np.exp(-np.arange(RATE // 2) / 4000.0) * rng.standard_normal(RATE // 2) * 0.5

    def take(sound, edit=lambda x: x):
        audio = np.zeros((RATE * 2, 2))
        played = edit(0.5 * sound)
        audio[RATE // 5:RATE // 5 + len(played)] = played[:, None]
        return audio

    match_cases = [
        ("the kick as played", take(kick), True),
        ("the kick with a period lost", take(kick, lambda x: np.delete(x, np.arange(2000, 2512))), True),
        ("the kick with a period silent", take(kick, lambda x: np.where(np.isin(np.arange(len(x)),
                                                                                 np.arange(6000, 6512)), 0.0, x)),
         True),
        ("the snare", take(snare), False),
    ]
    with tempfile.TemporaryDirectory() as work:
        kick_wav, snare_wav = os.path.join(work, "kick.wav"), os.path.join(work, "snare.wav")
        write_recording(kick_wav, kick[:, None])
        write_recording(snare_wav, snare[:, None])
        wrong = []
        for name, audio, should_pass in check_cases:
            path = os.path.join(work, "take.wav")
            write_recording(path, audio)
            if passes(lambda: check(path, 1, [2, 3], gain)) != should_pass:
                wrong.append("check, %s: %s" % (name, "failed" if should_pass else "passed"))
        for name, audio, should_pass in match_cases:
            path = os.path.join(work, "take.wav")
            write_recording(path, audio)
            if passes(lambda: match(path, kick_wav, [snare_wav])) != should_pass:
                wrong.append("match, %s: %s" % (name, "failed" if should_pass else "passed"))
    if wrong:
        fail("; ".join(wrong))
    print("ok: %d made-up recordings judged as they should be" % (len(check_cases) + len(match_cases)))


def gain(before_path, after_path, expected_db, tolerance_db):
    before, after = np.abs(read_recording(before_path)).max(), np.abs(read_recording(after_path)).max()
    if before < 1e-3:
        fail("the first recording is silent")
    measured = 20 * np.log10(max(after, 1e-9) / before)
    if abs(measured - expected_db) > tolerance_db:
        fail("the level changed by %.2f dB, expected %.2f dB (within %.2f)" % (measured, expected_db, tolerance_db))
    print("ok: the level changed by %.2f dB (expected %.2f dB within %.2f)" % (measured, expected_db, tolerance_db))


def standalone_parameter(settings_path, slot, parameter):
    import xml.etree.ElementTree as ET
    if settings_path.endswith(".ttl"):
        document = read_lv2_document(settings_path)
    else:
        document = ET.parse(settings_path).getroot()
    if document.tag == "PROPERTIES":
        blob = next((v.get("val") for v in document.iter("VALUE") if v.get("name") == "filterState"), None)
        if blob is None:
            fail("no stored plug-in state in " + settings_path)
        document = ET.fromstring(framework_base64_decode(blob).rstrip(b"\0"))
    for sound in document.iter("sound"):
        if sound.get("slot") == str(slot):
            element = sound.find("parameters/" + parameter)
            if element is None or not element.attrib:
                fail("pad %d has no %s in the stored state" % (slot + 1, parameter))
            print(next(iter(element.attrib.values())))
            return
    fail("no pad %d in the stored state" % (slot + 1))


def main(argv):
    if len(argv) == 3 and argv[1] == "tone":
        write_tone(argv[2])
    elif len(argv) == 6 and argv[1] == "lv2-state":
        write_lv2_state(argv[2], argv[3], argv[4], argv[5] not in ("0", "off", "false"))
    elif len(argv) == 4 and argv[1] == "vst3-session":
        replace_vst3_document(argv[2], argv[3])
    elif len(argv) in (7, 8) and argv[1] == "lv2-state-change":
        lv2_state_change(argv[2], argv[3], int(argv[4]), argv[5], float(argv[6]), *[int(n) for n in argv[7:]])
    elif len(argv) == 9 and argv[1] == "check" and argv[3] == "--bus" and argv[5] == "--silent" and argv[7] == "--level":
        check(argv[2], int(argv[4]), [int(b) for b in argv[6].split(",")], float(argv[8]))
    elif len(argv) == 2 and argv[1] == "self-test":
        self_test()
    elif len(argv) == 3 and argv[1] == "silent":
        silent(argv[2])
    elif len(argv) == 6 and argv[1] == "gain":
        gain(argv[2], argv[3], float(argv[4]), float(argv[5]))
    elif len(argv) == 5 and argv[1] == "standalone-parameter":
        standalone_parameter(argv[2], int(argv[3]), argv[4])
    elif len(argv) >= 4 and argv[1] == "match":
        match(argv[2], argv[3], argv[4:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
