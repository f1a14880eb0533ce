#!/usr/bin/env python3
"""Readers of the web console: each signs nothing in (it is given the
session's cookie) and pages through a run's entries by their key, a hundred
at a time, for as long as a file says to go on, or for a count of pages.
Prints each request's time in milliseconds, one a line.

  console_readers.py BASE COOKIE RUN READERS (--pages N | --while FILE)
"""
import sys
import threading
import time
import urllib.request
import re

base, cookie, run, readers = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
mode, limit = sys.argv[5], sys.argv[6]
host = base.split("//", 1)[1]
times = []
lock = threading.Lock()
NEXT = re.compile(r'<a rel="next" href="([^"]+)">')


def reader(number):
    path = "/run?id=%s" % run
    pages = 0
    while True:
        if mode == "--pages" and pages >= int(limit):
            return
        if mode == "--while":
            try:
                open(limit).close()
            except OSError:
                return
        request = urllib.request.Request(base + path, headers={"Cookie": cookie, "Host": host})
        start = time.perf_counter()
        with urllib.request.urlopen(request) as answer:
            body = answer.read().decode()
        spent = (time.perf_counter() - start) * 1000
        with lock:
            times.append(spent)
        pages += 1
        found = NEXT.search(body)
        # Each reader starts at a page of its own, then follows the next links.
        path = found.group(1).replace("&amp;", "&") if found else "/run?id=%s" % run
        if pages == 1 and number > 0:
            path = "/run?id=%s&after=%d" % (run, number * 20000)


threads = [threading.Thread(target=reader, args=(n,)) for n in range(readers)]
for t in threads:
    t.start()
for t in threads:
    t.join()
for t in times:
    print("%.3f" % t)
