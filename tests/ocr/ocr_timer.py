#!/usr/bin/env python3
"""ocr_timer.py HELPER PICTURE...: asks one co-process for the text of each
picture in turn and prints, per request, the round trip in milliseconds and
the reply's SHA-256, tab-separated. The first request loads the engine."""
import hashlib
import json
import subprocess
import sys
import time


def main():
    helper, pictures = sys.argv[1], sys.argv[2:]
    proc = subprocess.Popen([helper, "--helper"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    for picture in pictures:
        start = time.perf_counter()
        proc.stdin.write((json.dumps(["ocr", picture]) + "\n").encode())
        proc.stdin.flush()
        reply = json.loads(proc.stdout.readline())["out"]
        ms = (time.perf_counter() - start) * 1000
        print(f"{ms:.1f}\t{hashlib.sha256(reply.encode()).hexdigest()[:16]}\t{picture}")
    proc.stdin.close()
    proc.wait()


main()
