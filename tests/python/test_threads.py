"""Threads: the interpreter lock is released around every operation, so many Python threads run
operations at once, with results identical to a single thread's; set_num_threads is process-wide,
bounded by four threads per processor; a forked child keeps working."""

import multiprocessing
import os
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import imaging
from support import source


def work(a):
    """A few operations of different areas on one image; returns their results."""
    out = [imaging.rescale(a, 150, 90, "lanczos3"), imaging.blurred_copy(a, 4),
           imaging.convolve(a, "sharpen"), imaging.rotate(a, 30.5), imaging.box_blur(a, 5),
           imaging.sharpen_by_difference(a, 13, 5)]
    b = a.copy()
    imaging.draw_lines_aa(b, np.array([[0, 0, 200, 100], [-50, 120, 300, -10], [5, 5, 5, 130]]),
                          [0xFF0000FF, 0x00FF0080, 0x0000FFFF])
    imaging.adjust_gamma_in_place(b, 2.2)
    imaging.draw_image_on_image(b, out[0], 10, 5, 0.5)
    out.append(b)
    return out


def test_many_threads_at_once_give_the_single_threads_bytes():
    images = [source(211, 127, 3 + i % 2, i) for i in range(6)]
    expected = [work(a) for a in images]
    jobs = [i % len(images) for i in range(48)]
    with ThreadPoolExecutor(max_workers=12) as pool:
        results = list(pool.map(lambda i: (i, work(images[i])), jobs))
    for i, outs in results:
        for got, want in zip(outs, expected[i]):
            assert np.array_equal(got, want)


def test_threads_drawing_into_one_shared_result_list_each_own_array():
    arrays = [np.zeros((64, 64, 3), np.uint8) for _ in range(16)]

    def draw(k):
        for step in range(50):
            imaging.draw_line_aa(arrays[k], 0, step, 63, 63 - step, 0xFFFFFFFF)
        imaging.invert_in_place(arrays[k])

    threads = [threading.Thread(target=draw, args=(k,)) for k in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a in arrays[1:]:
        assert np.array_equal(a, arrays[0])


def test_another_thread_runs_while_an_operation_holds_no_lock():
    big = source(1280, 692, 3, 76)
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        for _ in range(5):
            imaging.rescale(big, 1920, 1040, "lanczos3")
    finally:
        stop.set()
        counter.join()
    assert ticks  # the counting thread ran during the operations


def test_the_thread_count_is_the_whole_processs():
    saved = imaging.get_num_threads()
    seen = {}

    def other():
        seen["before"] = imaging.get_num_threads()
        imaging.set_num_threads(3)
        seen["after"] = imaging.get_num_threads()
        seen["result"] = imaging.rescale(source(97, 61, 3, 50), 250, 173)

    try:
        imaging.set_num_threads(2)
        assert imaging.get_num_threads() == 2
        t = threading.Thread(target=other)
        t.start()
        t.join()
        assert seen["before"] == 2
        assert seen["after"] == 3
        assert imaging.get_num_threads() == 3
        assert np.array_equal(seen["result"], imaging.rescale(source(97, 61, 3, 50), 250, 173))
    finally:
        imaging.set_num_threads(saved)


def test_the_thread_count_is_bounded_by_four_per_processor():
    most = 4 * len(os.sched_getaffinity(0))
    saved = imaging.get_num_threads()
    try:
        imaging.set_num_threads(most)
        assert imaging.get_num_threads() == most
        for n in (0, -1, most + 1, 1 << 40):
            with pytest.raises(ValueError, match="^n:"):
                imaging.set_num_threads(n)
        assert imaging.get_num_threads() == most
    finally:
        imaging.set_num_threads(saved)


def rescaled_in_child(queue):
    queue.put(imaging.rescale(source(640, 360, 3, 7), 301, 187, "bicubic").tobytes())


def test_a_forked_child_runs_operations_with_the_parents_bytes():
    saved = imaging.get_num_threads()
    try:
        imaging.set_num_threads(4)
        expected = imaging.rescale(source(640, 360, 3, 7), 301, 187, "bicubic")
        context = multiprocessing.get_context("fork")
        queue = context.Queue()
        child = context.Process(target=rescaled_in_child, args=(queue,))
        child.start()
        try:
            got = queue.get(timeout=60)
            child.join(timeout=60)
        finally:
            if child.is_alive():
                child.kill()
        assert child.exitcode == 0
        assert got == expected.tobytes()
    finally:
        imaging.set_num_threads(saved)
