#!/usr/bin/env python3
"""Writes the component's resources beside this script: the codec information ('cdci' 256, in the machine's
byte order, as the components copy it), the settings items embedded in a host's dialog ('DITL' 129) and the
settings dialog ('DLOG' 135 with 'DITL' 135: the same items, then OK and Cancel as items 9 and 10)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
STATIC, BUTTON, CHECK, RADIO, CONTROL = 8, 4, 5, 6, 7


def item(box, kind, text="", resource=None):
    data = struct.pack(">h", resource) if resource is not None else text.encode("ascii")
    out = b"\0" * 4 + struct.pack(">4hBB", *box, kind, len(data)) + data
    return out + (b"\0" if len(data) % 2 else b"")


def item_list(items):
    return struct.pack(">h", len(items) - 1) + b"".join(items)


# Items 1 to 8 at the numbers the compressor uses, then the label of the DC precision control.
SETTINGS = [
    item((10, 10, 28, 150), STATIC, "Scan pattern:"),
    item((10, 160, 28, 240), RADIO, "Zigzag"),
    item((10, 240, 28, 330), RADIO, "Alternate"),
    item((36, 10, 54, 150), STATIC, "Rounding type:"),
    item((36, 160, 54, 270), RADIO, "MPEG-2 ISO"),
    item((36, 270, 54, 390), RADIO, "Velnor Custom"),
    item((62, 250, 82, 310), CONTROL, resource=135),
    item((90, 10, 108, 240), CHECK, "Force DCT frame"),
    item((62, 10, 80, 240), STATIC, "DC precision (1 to 4: 8 to 11 bits):"),
]
BUTTONS = [
    item((120, 310, 140, 390), BUTTON, "OK"),
    item((120, 220, 140, 300), BUTTON, "Cancel"),
]


def codec_info():
    name = b"MPEG-2 I-Frame"
    return struct.pack("<32shhIiiiBBHHBBhhhhi", bytes([len(name)]) + name, 1, 1, 0x564C4E56,
                       0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 1, 1, 0, 0, 0)


def dialog(title):
    return struct.pack(">4hhhhih", 40, 40, 190, 440, 1, 0, 0, 0, 135) + bytes([len(title)]) + title


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


write("CodecInfo.cdci", codec_info())
write("SettingsItems.DITL", item_list(SETTINGS))
write("SettingsDialogItems.DITL", item_list(SETTINGS[:8] + BUTTONS + SETTINGS[8:]))
write("SettingsDialog.DLOG", dialog(b"MPEG-2 I-Frame Settings"))
