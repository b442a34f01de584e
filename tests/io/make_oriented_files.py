#!/usr/bin/python3
"""Writes a photograph in each of the eight Exif orientations with Pillow, as PNG (eXIf chunk) and
JPEG (APP1 Exif): make_oriented_files.py FOLDER. For each file NAME it writes NAME.upright, the
pixels Pillow's ImageOps.exif_transpose shows, NAME.stored, the pixels in stored order, and
NAME.exif, the Exif block from its TIFF header on; it prints one manifest line per file:

    NAME ORIENTATION UPRIGHT_WIDTH UPRIGHT_HEIGHT STORED_WIDTH STORED_HEIGHT

All pixel files hold top-down RGB bytes. JPEG pixels are Pillow's own decode of the file."""
import os
import sys

from PIL import Image, ImageOps

W, H = 23, 14  # not square, odd: every turn and mirror shows


def main():
    folder = sys.argv[1]
    source = Image.frombytes(
        "RGB", (W, H),
        bytes(c for y in range(H) for x in range(W) for c in ((x * 11) % 256, (y * 17) % 256, (x * y * 3 + 40) % 256)))
    for orientation in range(1, 9):
        exif = Image.Exif()
        exif[0x0112] = orientation
        exif[0x010F] = "Camera"  # an entry before the orientation, as cameras write
        for extension, options in ((".png", {}), (".jpg", {"quality": 95, "subsampling": 0})):
            name = "o%d%s" % (orientation, extension)
            path = os.path.join(folder, name)
            source.save(path, exif=exif, **options)
            with Image.open(path) as stored:
                stored.load()
                raw = stored.info.get("exif", b"")
                if raw.startswith(b"Exif\x00\x00"):
                    raw = raw[6:]
                upright = ImageOps.exif_transpose(stored).convert("RGB")
                with open(path + ".upright", "wb") as f:
                    f.write(upright.tobytes())
                with open(path + ".stored", "wb") as f:
                    f.write(stored.convert("RGB").tobytes())
                with open(path + ".exif", "wb") as f:
                    f.write(raw)
                print(name, orientation, upright.width, upright.height, stored.width, stored.height)


if __name__ == "__main__":
    main()
