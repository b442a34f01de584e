#!/usr/bin/env python3
"""How close thumbnails come to a careful downscale: for each photograph, the 160 x 160 thumbnails
of imaging (thumbnail: the reduced decode, then Lanczos3), of imaging's load + fit (the whole
decode, then Lanczos3), of vipsthumbnail and of Pillow (draft + thumbnail, LANCZOS) are compared
with a reference made by Pillow's LANCZOS resize from the whole decode, by PSNR (dB, over R, G and
B) and SSIM (the mean over R, G and B of the usual 11 x 11 Gaussian-window SSIM, sigma 1.5,
K1 = 0.01, K2 = 0.03). Every thumbnail is written losslessly (PNG), so only the resampling is
compared. Higher is closer. Not run by the tests.

    /usr/bin/python3 bench/thumbnail_quality.py IMAGING_PROGRAM PHOTO_DIR [COUNT]

Debian: python3-pil, python3-numpy, libvips-tools.
"""

import pathlib
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image


def gaussian_window(size=11, sigma=1.5):
    x = np.arange(size) - size // 2
    w = np.exp(-(x * x) / (2 * sigma * sigma))
    return w / w.sum()


def filtered(a, w):
    """a filtered by the separable window w, 'valid' region only."""
    rows = np.apply_along_axis(lambda r: np.convolve(r, w, mode="valid"), 1, a)
    return np.apply_along_axis(lambda c: np.convolve(c, w, mode="valid"), 0, rows)


def ssim(a, b):
    w = gaussian_window()
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    scores = []
    for ch in range(3):
        x, y = a[:, :, ch].astype(np.float64), b[:, :, ch].astype(np.float64)
        mx, my = filtered(x, w), filtered(y, w)
        sxx = filtered(x * x, w) - mx * mx
        syy = filtered(y * y, w) - my * my
        sxy = filtered(x * y, w) - mx * my
        s = ((2 * mx * my + c1) * (2 * sxy + c2)) / ((mx * mx + my * my + c1) * (sxx + syy + c2))
        scores.append(s.mean())
    return float(np.mean(scores))


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def rgb(path):
    with Image.open(path) as im:
        return np.asarray(im.convert("RGB"))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, photos = sys.argv[1], pathlib.Path(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    files = sorted(photos.glob("*.jpg"))[:count]
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        for name in ("thumbnail", "fit", "vips", "pillow"):
            (work / name).mkdir()
        names = [str(f) for f in files]
        subprocess.run([program, "batch", "--quiet", str(work / "thumbnail"), *names, "--",
                        "thumbnail", "160x160", "--format", "png"], check=True)
        subprocess.run([program, "batch", "--quiet", str(work / "fit"), *names, "--",
                        "fit", "160x160", "--format", "png"], check=True)
        subprocess.run(["vipsthumbnail", "-s", "160x160", "-o", str(work / "vips" / "%s.png"),
                        *names], check=True)
        results = {name: ([], []) for name in ("imaging thumbnail", "imaging load + fit",
                                               "vipsthumbnail", "Pillow draft + thumbnail")}
        for f in files:
            with Image.open(f) as im:
                im.draft("RGB", (160, 160))
                im.thumbnail((160, 160), Image.LANCZOS)
                im.save(work / "pillow" / (f.stem + ".png"))
            made = {
                "imaging thumbnail": rgb(work / "thumbnail" / (f.stem + ".png")),
                "imaging load + fit": rgb(work / "fit" / (f.stem + ".png")),
                "vipsthumbnail": rgb(work / "vips" / (f.stem + ".png")),
                "Pillow draft + thumbnail": rgb(work / "pillow" / (f.stem + ".png")),
            }
            with Image.open(f) as im:
                whole = im.convert("RGB")
                for name, thumb in made.items():
                    h, w = thumb.shape[:2]
                    reference = np.asarray(whole.resize((w, h), Image.LANCZOS))
                    results[name][0].append(psnr(thumb, reference))
                    results[name][1].append(ssim(thumb, reference))
        size = "x".join(str(v) for v in reversed(made["imaging thumbnail"].shape[:2]))
        print(f"against Pillow LANCZOS from the whole decode, {len(files)} photographs, "
              f"thumbnails of {size}:")
        print(f"{'thumbnail':28s} {'PSNR dB':>8s} {'SSIM':>7s}")
        for name, (p, s) in results.items():
            print(f"{name:28s} {np.mean(p):8.2f} {np.mean(s):7.4f}")


if __name__ == "__main__":
    main()
