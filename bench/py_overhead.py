#!/usr/bin/env python3
"""Per-call overhead of the Python module: each operation on a 64 x 64 image called from Python
against the same call in a C++ loop (imaging._time_in_cpp), median of several rounds, and the
difference (the binding's cost: argument conversion, the interpreter lock, the result array).
The promise is a difference of at most 2 us per call. Not run by the tests.

    PYTHONPATH=build/python /usr/bin/python3 bench/py_overhead.py [--threads N] [--repeats N]
"""

import argparse
import statistics
import time

import numpy as np

import imaging


def python_loop(call, repeats):
    start = time.perf_counter()
    for _ in range(repeats):
        call()
    return (time.perf_counter() - start) / repeats


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=1,
                        help="toolkit threads (default 1: a 64 x 64 image is too small to share)")
    parser.add_argument("--repeats", type=int, default=20000, help="calls per round")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--size", type=int, default=64)
    args = parser.parse_args()
    imaging.set_num_threads(args.threads)
    n = args.size
    a = np.random.RandomState(1).randint(0, 256, (n, n, 3)).astype(np.uint8)
    calls = {
        "invert": lambda: imaging.invert(a),
        "flip_horizontal": lambda: imaging.flip_horizontal(a),
        "rotate_90_clockwise": lambda: imaging.rotate_90_clockwise(a),
        "crop": lambda: imaging.crop(a, 1, 1, n - 2, n - 2),
        "rescale": lambda: imaging.rescale(a, n // 2, n // 2, filter="bilinear"),
        "adjust_gamma_in_place": lambda: imaging.adjust_gamma_in_place(a, 1.0),
        "invert_in_place": lambda: imaging.invert_in_place(a),
        "draw_line_aa": lambda: imaging.draw_line_aa(a, 0, 0, n - 1, n // 2, 0xFF8040FF),
    }
    print("imaging Python call overhead, %d x %d x 3, %d toolkit thread(s), median of %d rounds "
          "of %d calls" % (n, n, args.threads, args.rounds, args.repeats))
    print("%-24s %12s %12s %12s" % ("operation", "C++ (us)", "Python (us)", "overhead (us)"))
    worst = 0.0
    for name, call in calls.items():
        cpp, py = [], []
        for _ in range(args.rounds):  # alternate, so that both see the same machine
            cpp.append(imaging._time_in_cpp(name, a, args.repeats))
            py.append(python_loop(call, args.repeats))
        c, p = statistics.median(cpp) * 1e6, statistics.median(py) * 1e6
        worst = max(worst, p - c)
        print("%-24s %12.3f %12.3f %12.3f" % (name, c, p, p - c))
    print("largest overhead: %.3f us per call (%s the 2 us promise)" %
          (worst, "within" if worst <= 2.0 else "BEYOND"))


if __name__ == "__main__":
    main()
