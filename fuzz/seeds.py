#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The file targets start from the example files and the tests' files; the
angle target from the angle texts of the parser's tests; the device
targets from device scripts (fuzz/device_script.h) of good dialogues and
of the faults the device tests play. Run it again after changing the
script format or the examples; it replaces the seeds it writes and leaves
other files (regressions) alone.
"""
import pathlib
import re
import shutil
import subprocess
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    (folder / ("seed-" + name)).write_bytes(data)


def clear_seeds(target):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("seed-*"):
        old.unlink()


# ---- the device script ----

def script(*chunks, failing_write=0):
    """A device script: the failing write's number, then length-prefixed chunks."""
    out = bytearray([failing_write])
    for chunk in chunks:
        if isinstance(chunk, str):
            chunk = chunk.encode("latin-1")
        assert len(chunk) < 256
        out.append(len(chunk))
        out += chunk
    return bytes(out)


VERSION_REPLY = "\r\nBrindlebox APRS Digipeater Version 2.83\r\nBrindl> "
PROMPT = "\r\nBrindl> "


def connect_seeds():
    # Control byte: bit 0 a reconnect after a change of speed; bits above
    # it the speed index (2: 19200).
    fresh, change = 2 << 1, (1 << 1) | 1
    replies = {
        "ok": VERSION_REPLY,
        "2.9": "Brindlebox Version 2.9\r\n",
        "3": "Brindlebox Version 3\r\n",
        "2.100": "Brindlebox Version 2.100\r\n",
        "2.8": "Brindlebox Version 2.8\r\n",
        "tag-before-name": "Version 3.0 Brindlebox\r\n",
        "no-product": "Digipeater Version 2.83\r\n",
        "high-bytes": "\xffBrindle\x80box Version  2.83",
        "nul-inside": "Brind\x00lebox Version 2.\x0083",
    }
    for name, reply in replies.items():
        write("connect", "fresh-" + name, bytes([fresh]) + script("", reply))
    write("connect", "fresh-drain", bytes([fresh]) + script("x" * 40, "Brindl> " * 5, "", VERSION_REPLY))
    write("connect", "fresh-silent", bytes([fresh]) + script())
    write("connect", "fresh-write-fails", bytes([fresh]) + script("", VERSION_REPLY, failing_write=1))
    write("connect", "change-ok", bytes([change]) + script(PROMPT))
    write("connect", "change-silent", bytes([change]) + script(""))
    write("connect", "change-write-fails", bytes([change]) + script(PROMPT, failing_write=1))


def download_seeds():
    ack, nak = "\x06", "\x15"

    def packets(rules):
        data = (rules * 28 + 59) // 60
        return 1 + 16 + 1 + data + 1

    echo = "download\r\n"
    for rules in (0, 3, 30):
        write("download", "ok-%d-rules" % rules, bytes([rules]) + script(echo, *[ack] * packets(rules)))
    write("download", "one-chunk", bytes([3]) + script(echo, ack * packets(3)))
    write("download", "nak-then-ack", bytes([3]) + script(echo, nak, ack, nak, nak, *[ack] * packets(3)))
    write("download", "five-naks", bytes([3]) + script(echo, ack, *[nak] * 5))
    write("download", "foreign-reply", bytes([3]) + script(echo, ack, ack, "?"))
    write("download", "silent-midway", bytes([3]) + script(echo, *[ack] * 10))
    write("download", "write-fails", bytes([3]) + script(echo, *[ack] * packets(3), failing_write=18))


def firmware_seeds():
    # Control byte: what becomes of the file at the Enter key (0: nothing).
    ack = "\x06"
    before = ["Brindl> ", "", "reset\r\n"]   # drain, its end, the reset's echo
    greet = ["\x05", "", ack, "", ack, ""]   # prompt, sync, identifier
    records = [ack] * 4

    def seed(name, data, change=0):
        write("firmware", name, bytes([change]) + data)

    seed("ok", script(*before, *greet, *records))
    seed("prompt-late", script(*before, "x", "y\x05", ack, "", ack, "", *records))
    seed("resends", script(*before, *greet, "\x11", ack, "\x12", ack, "\x15", "", "\x7f", ack, ack))
    seed("buffer-full", script(*before, *greet, ack, "\x17"))
    seed("fatal", script(*before, *greet, ack, ack, "\x18"))
    seed("ten-errors", script(*before, *greet, *["\x15"] * 10))
    # An acknowledgement taken up after a time-out ("" is the empty reply
    # window, the "" after a take-up its quiet end): the record's own while
    # every earlier send had one reply byte; dropped behind a send without
    # one, behind a refusal or behind another byte.
    seed("late-taken", script(*before, *greet, ack, "", ack, "", ack, ack))
    seed("late-end-taken", script(*before, *greet, ack, ack, ack, "", ack, ""))
    seed("late-after-silence", script(*before, *greet, "", "", ack, "", "", ack, "", ack, "", ack, ack))
    seed("late-after-refusal", script(*before, *greet, "\x15", ack, "", ack, "", ack, ack, ack))
    seed("late-behind-a-byte", script(*before, *greet, "", "A\x06", "", ack, "", ack, ack, ack))
    seed("no-prompt", script(*before, "", "abc"))
    seed("no-sync", script(*before, "\x05", "", "\x15", ""))
    seed("no-identifier-ack", script(*before, "\x05", "", ack, "", "", ""))
    for number in range(1, 8):
        seed("write-%d-fails" % number, script(*before, *greet, *records, failing_write=number))
    # The file changed at the Enter key: emptied, cut, grown, a byte of a
    # record changed.
    for name, change in (("emptied", 128), ("cut", 190), ("grown", 255), ("byte-changed", 60)):
        seed("changed-" + name, script(*before, *greet, *records), change)


# ---- the text targets ----

def angle_seeds():
    texts = set()
    for test in (ROOT / "tests" / "angles").glob("*.cpp"):
        texts.update(re.findall(r'\{"((?:[^"\\]|\\.)*)",\s*(?:"|nullptr)', test.read_text()))
    for i, text in enumerate(sorted(t for t in texts if t)):
        write("angles", "%03d" % i, bytes(text, "utf-8").decode("unicode_escape").encode("latin-1"))


def file_seeds():
    for path in (ROOT / "examples").glob("*.cfg"):
        write("config", path.name, path.read_bytes())
    for path in (ROOT / "tests" / "data" / "config").glob("*.cfg"):
        write("config", "tests-" + path.name, path.read_bytes())
    for path in (ROOT / "examples").glob("*.rul"):
        write("rules", path.name, path.read_bytes())
    for path in (ROOT / "tests" / "data" / "rules").glob("*.rul"):
        write("rules", "tests-" + path.name, path.read_bytes())


def hex_seeds():
    for path in (ROOT / "examples").glob("*.hex"):
        write("inhex", path.name, path.read_bytes())
    with tempfile.TemporaryDirectory() as work:
        binary = pathlib.Path(work) / "image.bin"
        binary.write_bytes(bytes((i * 37 + 11) & 0xFF for i in range(300)))
        made = pathlib.Path(work) / "objcopy.hex"
        subprocess.run(["objcopy", "-I", "binary", "-O", "ihex", str(binary), str(made)], check=True)
        write("inhex", "objcopy-16", made.read_bytes())
        for size in (16, 32, 128):
            for crlf in (False, True):
                made = pathlib.Path(work) / "srec.hex"
                command = ["srec_cat", str(binary), "-binary", "-o", str(made), "-intel",
                           "-Output_Block_Size", str(size)] + (["-CRLF"] if crlf else [])
                subprocess.run(command, check=True)
                write("inhex", "srec-%d%s" % (size, "-crlf" if crlf else ""), made.read_bytes())
    cases = {
        "checksum": ":00000001FF\n:0400000001020304F1\n",
        "type": ":0000000AF6\n",
        "length": ":040000000102030405ED\n",
        "alignment": ":0401020001020304EF\n",
        "address-records": ":020001020000FB\n:020003040000F7\n:0400000500000000F7\n",
        "comments": "# built today\r\n\r\n:00000001FF\r\n; note\n:0400000001020304F2\x1a",
        "long-line": "x" * 600 + "\n:00000001FF\n",
    }
    for name, text in cases.items():
        write("inhex", name, text)


def shell_seeds():
    sessions = {
        "first-steps": "configure station.cfg\ndconfigure\nrules station.rul\ndrules\nconnect 1\ndownload\n",
        "displays": "help\nangles\ndeditpath\nconfigure path_edits.cfg\ndeditpath\n.\nexit\n",
        "golden": "rules golden.rul\ndrules\nconfigure position.cfg\ndconfigure\nquit\n",
        "device-commands": "connect com3 9600\nbaud 9600\nserialtest 3\ndisconnect\ndownload\n",
        "firmware": "firmware 3 firmware.hex\ny\nfirmware 1 firmware.hex\nno\nfirmware\n",
        "refusals": "configure\nrules nothing.rul\nconnect 21\nconnect 1 115200\nzork\nd\n",
        "line-ends": "help\r\n.\r\n\r\nhelp\x1ax\n",
    }
    for name, text in sessions.items():
        write("shell", name, text)


def main():
    for target in ("angles", "config", "rules", "inhex", "shell", "connect", "download", "firmware"):
        clear_seeds(target)
    angle_seeds()
    file_seeds()
    hex_seeds()
    shell_seeds()
    connect_seeds()
    download_seeds()
    firmware_seeds()


if __name__ == "__main__":
    main()
