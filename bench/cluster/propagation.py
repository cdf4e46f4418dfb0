#!/usr/bin/env python3
"""How long an administration write through one instance takes to reach another instance's
cached page: N times, warm the article page on B (so that it is served from B's cache), save
the article with a new title through A, then ask B for the page on a keep-alive connection,
as fast as it answers, until it shows the new title. Prints p50, p99 and the worst, measured
from the write's answer (A has committed and replied) and from the moment the write was sent.

    propagation.py A_PORT B_PORT ARTICLE_ID TAG_ID WRITES AUTHORIZATION
"""
import http.client
import statistics
import sys
import time
import urllib.parse


def get(conn, path):
    conn.request("GET", path)
    r = conn.getresponse()
    return r.status, r.read()


def main():
    a_port, b_port, article, tag, writes, auth = sys.argv[1:7]
    a = http.client.HTTPConnection("127.0.0.1", int(a_port), timeout=10)
    b = http.client.HTTPConnection("127.0.0.1", int(b_port), timeout=10)
    after_answer, after_send = [], []
    for k in range(int(writes)):
        title = "Замер %d" % k
        status, _ = get(b, "/article/bench")
        assert status == 200, status
        form = urllib.parse.urlencode([
            ("title", title), ("url", "bench"), ("text", "<p>Текст</p>"),
            ("preview_text", "Анонс"), ("image", "/img/a.png"), ("meta_keywords", ""),
            ("meta_description", "Описание"), ("is_active", "on"),
            ("publish_time", "2026-12-20T10:30:00+03:00"), ("tag", tag)])
        sent = time.perf_counter()
        a.request("POST", "/admin/article/edit/" + article, form, {
            "Authorization": auth, "Content-Type": "application/x-www-form-urlencoded"})
        r = a.getresponse()
        r.read()
        assert r.status == 302, r.status
        answered = time.perf_counter()
        want = title.encode()
        while True:
            status, page = get(b, "/article/bench")
            if status == 200 and want in page:
                break
        seen = time.perf_counter()
        after_answer.append((seen - answered) * 1000)
        after_send.append((seen - sent) * 1000)

    def line(name, values):
        values = sorted(values)
        p99 = values[min(len(values) - 1, int(len(values) * 0.99))]
        print("  %-28s p50 %7.2f ms   p99 %7.2f ms   worst %7.2f ms" %
              (name, statistics.median(values), p99, values[-1]))

    print("propagation over %d writes, A -> B's cached article page:" % len(after_answer))
    line("from the write's answer", after_answer)
    line("from the write sent", after_send)


if __name__ == "__main__":
    main()
