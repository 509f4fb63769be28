#!/usr/bin/env python3
"""Wall time of corvane-thumb runs on the scan's path.

A library scan starts the tool once per video for `duration` and, for images
its own decoder cannot read, once per file for `dims`. This measures whole
runs (process start to exit, as the backend sees them) on generated files
and compares them with the targets: `dims` under 20 ms, `duration` under
60 ms. A few other modes are timed for reference. Nothing here decides a
test; it prints a table.

    python3 bench/media-tool/startup_bench.py BUILD/media-tool/corvane-thumb [RUNS]

Needs the ffmpeg and vips command-line tools (scripts/install-deps).
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TARGETS_MS = {"dims": 20.0, "duration": 60.0}


def make(cmd):
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def fixtures(folder):
    f = lambda name: os.path.join(folder, name)
    make(["vips", "black", f("photo.png"), "4000", "3000"])
    make(["vips", "gaussnoise", f("photo.jpg"), "4000", "3000"])
    make(["vips", "black", f("photo.heic"), "1200", "800"])
    with open(f("drawing.svg"), "w") as out:
        out.write("<svg xmlns='http://www.w3.org/2000/svg' width='640' height='480'><rect width='640' height='480'/></svg>")
    ffmpeg = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y"]
    make(ffmpeg + ["-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30", "-f", "lavfi", "-i", "sine", "-t", "10",
                   "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", f("clip.mp4")])
    make(ffmpeg + ["-i", f("clip.mp4"), "-c", "copy", f("clip.mov")])
    make(ffmpeg + ["-i", f("clip.mp4"), "-c", "copy", "-movflags", "frag_keyframe+empty_moov", f("fragmented.mp4")])
    make(ffmpeg + ["-f", "lavfi", "-i", "sine=duration=30", f("song.mp3")])
    make(ffmpeg + ["-f", "lavfi", "-i", "sine=duration=30", f("song.m4a")])
    return f


def time_runs(argv, runs):
    for _ in range(3):  # warm the page cache
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        samples.append((time.perf_counter() - start) * 1000)
    samples.sort()
    return done.returncode, samples


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    folder = tempfile.mkdtemp(prefix="thumb-bench-")
    try:
        f = fixtures(folder)
        cases = [
            ("process start (/bin/true)", ["/bin/true"]),
            ("dims", [tool, "dims", f("photo.png")]),
            ("dims", [tool, "dims", f("photo.jpg")]),
            ("dims", [tool, "dims", f("photo.heic")]),
            ("dims", [tool, "dims", f("drawing.svg")]),
            ("duration", [tool, "duration", f("clip.mp4")]),
            ("duration", [tool, "duration", f("clip.mov")]),
            ("duration", [tool, "duration", f("fragmented.mp4")]),
            ("duration", [tool, "duration", f("song.mp3")]),
            ("duration", [tool, "duration", f("song.m4a")]),
            ("meta", [tool, "meta", f("clip.mp4")]),
            ("video", [tool, "video", f("clip.mp4"), f("out.jpg"), "512"]),
            ("image", [tool, "image", f("photo.jpg"), f("out.jpg"), "512"]),
        ]
        print(f"{runs} runs each; wall time in ms\n")
        print(f"{'mode':<28}{'input':<18}{'median':>8}{'p90':>8}{'min':>8}  target")
        for mode, argv in cases:
            code, s = time_runs(argv, runs)
            name = os.path.basename(argv[2]) if len(argv) > 2 else ""
            median, p90 = statistics.median(s), s[int(len(s) * 0.9) - 1]
            target = TARGETS_MS.get(mode)
            verdict = "" if target is None else (f"< {target:.0f} " + ("ok" if median < target else "MISSED"))
            if code != 0:
                verdict += f" (exit {code})"
            print(f"{mode:<28}{name:<18}{median:8.1f}{p90:8.1f}{s[0]:8.1f}  {verdict}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
