#!/usr/bin/python3
"""Writes the photographs of the command's metadata tests with Pillow: make_photos.py FOLDER.

- tagged.png (48 x 32 RGB): Pillow's sRGB profile (iCCP), an Exif block with a make and
  orientation 1 (eXIf), an XMP packet (iTXt "XML:com.adobe.xmp"); tagged.icc, tagged.exif (from
  the TIFF header on) and tagged.xmp hold the bytes written.
- turned.png: the same picture stored turned, Exif orientation 6 (shown 32 x 48).
- grey.png (320 x 240 grey, zlib level 6) and grey.jpg (quality 90, one component).
"""
import os
import random
import sys

from PIL import Image, ImageCms, PngImagePlugin


def main():
    folder = sys.argv[1]
    w, h = 48, 32
    picture = Image.frombytes("RGB", (w, h), bytes(
        c for y in range(h) for x in range(w) for c in ((x * 5) % 256, (y * 7) % 256, (x * y) % 256)))
    icc = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    xmp = ('<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
           '<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Pier</dc:title>'
           '</rdf:Description></rdf:RDF></x:xmpmeta>')
    for name, orientation, image in (("tagged", 1, picture), ("turned", 6, picture.transpose(Image.ROTATE_90))):
        exif = Image.Exif()
        exif[0x010F] = "Camera"
        exif[0x0112] = orientation
        info = PngImagePlugin.PngInfo()
        info.add_itxt("XML:com.adobe.xmp", xmp)
        path = os.path.join(folder, name + ".png")
        image.save(path, icc_profile=icc, exif=exif, pnginfo=info)
        with Image.open(path) as check:
            check.load()
            raw = check.info["exif"]
        with open(os.path.join(folder, name + ".exif"), "wb") as f:
            f.write(raw[6:] if raw.startswith(b"Exif\x00\x00") else raw)
    with open(os.path.join(folder, "tagged.icc"), "wb") as f:
        f.write(icc)
    with open(os.path.join(folder, "tagged.xmp"), "wb") as f:
        f.write(xmp.encode("utf-8"))

    rng = random.Random(7)
    gw, gh = 320, 240
    grey = Image.frombytes("L", (gw, gh), bytes(
        max(0, min(255, (x + y) * 255 // (gw + gh) + rng.randint(-4, 4) + (40 if (x // 20 + y // 20) % 5 == 0 else 0)))
        for y in range(gh) for x in range(gw)))
    grey.save(os.path.join(folder, "grey.png"), compress_level=6)
    grey.save(os.path.join(folder, "grey.jpg"), quality=90)


if __name__ == "__main__":
    main()
