#!/usr/bin/python3
"""Makes the face-detection fixtures in tests/photo/faces from pictures of Debian packages only:
python3-skimage's astronaut and opencv-doc's example pictures (no other photographs of people).

    bash scripts/install-deps.sh python3-skimage opencv-doc && /usr/bin/python3 scripts/make-face-fixtures.py

Every 320 x 240 picture is the source moved by a known scale s and shift (dx, dy) from the base
picture of its row, p' = s * p + (dx, dy); the test applies the placement rule to the face found in
the base picture, moves it the same way and compares. manifest.csv lists the rows. The 120 x 160
portraits are the frame's place on the base picture, then made too dark, blurred and so on.
"""
import csv
import pathlib

import numpy as np
from skimage import data, filters, io, transform
from skimage.util import img_as_ubyte

OUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "photo" / "faces"
OPENCV = pathlib.Path("/usr/share/doc/opencv-doc/examples/data")
SIZE = (240, 320)  # rows, columns

astronaut = data.astronaut().astype(float) / 255
# The base picture: the astronaut at scale 1 seen from this corner of the source.
BASE_ORIGIN = (77, 26)


def place(source, scale, dx, dy, origin=BASE_ORIGIN, shape=SIZE):
    """source seen so that base coordinates p = q - origin land at scale * p + (dx, dy)."""
    shift = (dx - scale * origin[0], dy - scale * origin[1])
    tform = transform.AffineTransform(scale=scale, translation=shift)
    return transform.warp(source, tform.inverse, output_shape=shape, mode="constant", cval=0.5, order=1)


def save(name, picture):
    # JPEG keeps the 320 x 240 pictures small; the tests measure each fixture as it is stored.
    extra = {"quality": 92} if name.endswith(".jpg") else {}
    io.imsave(OUT / name, img_as_ubyte(np.clip(picture, 0, 1)), check_contrast=False, **extra)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    rows = []

    def row(name, picture, base, scale, dx, dy, faces, edge):
        save(name, picture)
        rows.append([name, base, scale, dx, dy, faces, edge])

    row("astronaut-base.jpg", place(astronaut, 1.0, 0, 0), "astronaut-base.jpg", 1.0, 0, 0, 1, 0)
    row("astronaut-shifted.jpg", place(astronaut, 1.0, -40, 25), "astronaut-base.jpg", 1.0, -40, 25, 1, 0)
    row("astronaut-scaled.jpg", place(astronaut, 0.8, 30, 20), "astronaut-base.jpg", 0.8, 30, 20, 1, 0)
    row("astronaut-larger.jpg", place(astronaut, 1.2, -40, -20), "astronaut-base.jpg", 1.2, -40, -20, 1, 0)
    # The face far right: the rule's X lies beyond 200, the frame stops at the edge.
    row("astronaut-edge.jpg", place(astronaut, 1.0, 120, 0), "astronaut-base.jpg", 1.0, 120, 0, 1, 1)

    # Two faces: the astronaut at half size, twice, side by side.
    left = place(astronaut, 0.55, -20, 40)
    right = place(astronaut, 0.55, 140, 50)
    two = left.copy()
    two[:, 160:] = right[:, 160:]
    row("astronaut-two.jpg", two, "astronaut-two.jpg", 1.0, 0, 0, 2, 0)

    # A footballer from opencv-doc: a real face of another person, lit and shot otherwise.
    messi = io.imread(OPENCV / "messi5.jpg").astype(float) / 255
    row("messi.jpg", place(messi, 1.6, 0, 0, origin=(150, 40)), "messi.jpg", 1.0, 0, 0, 1, 0)

    # No face: a landscape.
    building = io.imread(OPENCV / "building.jpg").astype(float) / 255
    row("landscape.jpg", transform.resize(building, SIZE, anti_aliasing=True), "landscape.jpg", 1.0, 0, 0, 0, 0)

    with open(OUT / "manifest.csv", "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["file", "base", "scale", "dx", "dy", "faces", "edge"])
        writer.writerows(rows)

    # Portraits of 120 x 160: what the frame holds when it stands on the base picture's face, and
    # that portrait spoiled in one way each. The frame's place comes from the test's own detector
    # run; here it is the place the rule gives for the box the detector finds in the base picture.
    portrait_origin = (BASE_ORIGIN[0] + PORTRAIT_PLACE[0], BASE_ORIGIN[1] + PORTRAIT_PLACE[1])
    good = place(astronaut, 1.0, 0, 0, origin=portrait_origin, shape=(160, 120))
    save("portrait-good.png", good)
    save("portrait-dark.png", good * 0.5)
    save("portrait-flat.png", 0.5 + (good - good.mean()) * 0.15)
    save("portrait-blurred.png", filters.gaussian(good, sigma=3, channel_axis=2))
    save("portrait-offcentre.png", place(astronaut, 1.0, 0, 0, origin=(portrait_origin[0] + 18, portrait_origin[1]),
                                         shape=(160, 120)))
    save("portrait-small.png", place(astronaut, 0.6, 0, 0, origin=(SMALL_PLACE[0], SMALL_PLACE[1]), shape=(160, 120)))


# The frame's place on the base picture's face (the rule applied to the detector's box there), and
# the source corner that centres the face of the astronaut at 0.6 in a portrait.
PORTRAIT_PLACE = (87, 14)
SMALL_PLACE = (124, -17)

if __name__ == "__main__":
    main()
