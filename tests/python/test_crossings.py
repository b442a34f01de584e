"""fill_polygon's crossings go through sys.stdout (so contextlib.redirect_stdout, pytest and
Jupyter see them), after what Python printed before; print_crossings=False silences them."""

import contextlib
import io
import threading

import numpy as np

import imaging
from support import source

CORNERS = [[2, 1], [17, 4], [6, 11]]


def expected_text():
    # Each row's sorted crossings at its integer coordinate, "%.2f, " each (an independent
    # computation of the even-odd crossings of the triangle's edges).
    lines = []
    for y in range(12):
        xs = []
        for j in range(3):
            (ax, ay), (bx, by) = CORNERS[j], CORNERS[j - 1]
            if (ay < y) != (by < y):
                xs.append((bx - ax) * ((y - ay) / (by - ay)) + ax)
        if xs:
            lines.append("".join("%.2f, " % x for x in sorted(xs)) + "\n")
    return "".join(lines)


def test_redirect_stdout_captures_the_crossings_in_order():
    text = io.StringIO()
    with contextlib.redirect_stdout(text):
        print("before")
        imaging.fill_polygon(source(20, 12, 3).copy(), CORNERS, "red")
        print("after")
    assert text.getvalue() == "before\n" + expected_text() + "after\n"


def test_print_crossings_false_silences_them(capfd):
    a, b = source(20, 12, 3).copy(), source(20, 12, 3).copy()
    text = io.StringIO()
    with contextlib.redirect_stdout(text):
        imaging.fill_polygon(a, CORNERS, "red", print_crossings=False)
    assert text.getvalue() == "" and capfd.readouterr().out == ""
    imaging.fill_polygon(b, CORNERS, "red")
    assert capfd.readouterr().out == expected_text()
    assert np.array_equal(a, b)


def test_calls_from_many_threads_each_write_their_whole_text():
    text = io.StringIO()

    def fill():
        imaging.fill_polygon(source(20, 12, 3).copy(), CORNERS, "red")

    with contextlib.redirect_stdout(text):
        threads = [threading.Thread(target=fill) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert text.getvalue() == expected_text() * 8
