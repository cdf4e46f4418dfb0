#!/usr/bin/env python3
"""Writes a WordPress export (WXR 1.2) of N posts to standard output: classic-editor bodies of
about 3 KB (paragraphs, a heading, a list, one caption, a shortcode), 3 of 40 tags and one of
8 categories each, every tenth a draft; the same N gives the same file."""
import random
import sys

n = int(sys.argv[1])
rng = random.Random(n)
words = ("индекс запрос таблица страница кэш сервер ответ память поток корутина база "
         "данных журнал ключ строка столбец план сортировка соединение транзакция").split()


def sentence():
    return " ".join(rng.choice(words) for _ in range(rng.randint(8, 16))).capitalize() + "."


def body():
    parts = []
    for p in range(8):
        parts.append(" ".join(sentence() for _ in range(3)) + ("\n" + sentence() if p % 3 == 0 else ""))
        if p == 2:
            parts.append("<h2>" + sentence()[:-1] + "</h2>")
        if p == 4:
            parts.append("<ul>\n<li>" + sentence() + "</li>\n<li>" + sentence() + "</li>\n</ul>")
        if p == 5:
            parts.append('[caption id="attachment_1" width="300"]<img src="https://old.example/'
                         'wp-content/uploads/2020/01/a.png" alt="" /> ' + sentence() + "[/caption]")
    parts.append('[gallery ids="1,2"]')
    return "\n\n".join(parts)


out = sys.stdout
out.write('<?xml version="1.0" encoding="UTF-8" ?>\n<rss version="2.0" '
          'xmlns:excerpt="http://wordpress.org/export/1.2/excerpt/" '
          'xmlns:content="http://purl.org/rss/1.0/modules/content/" '
          'xmlns:wp="http://wordpress.org/export/1.2/">\n<channel>\n<title>Большой блог</title>\n'
          '<link>https://old.example</link>\n<wp:wxr_version>1.2</wp:wxr_version>\n'
          '<wp:base_site_url>https://old.example</wp:base_site_url>\n')
for i in range(1, n + 1):
    day = 1 + i % 28
    status = "draft" if i % 10 == 0 else "publish"
    tags = "".join('<category domain="post_tag" nicename="tag-%d"><![CDATA[Тег %d]]></category>\n'
                   % (t, t) for t in sorted(rng.sample(range(40), 3)))
    cat = rng.randrange(8)
    out.write("<item>\n<title>Запись номер %d</title>\n<content:encoded><![CDATA[%s]]></content:encoded>\n"
              "<excerpt:encoded><![CDATA[%s]]></excerpt:encoded>\n<wp:post_id>%d</wp:post_id>\n"
              "<wp:post_date><![CDATA[2020-01-%02d 12:00:00]]></wp:post_date>\n"
              "<wp:post_date_gmt><![CDATA[2020-01-%02d 09:00:00]]></wp:post_date_gmt>\n"
              "<wp:post_name><![CDATA[zapis-%d]]></wp:post_name>\n<wp:status><![CDATA[%s]]></wp:status>\n"
              "<wp:post_type><![CDATA[post]]></wp:post_type>\n"
              '<category domain="category" nicename="cat-%d"><![CDATA[Рубрика %d]]></category>\n%s</item>\n'
              % (i, body(), sentence(), i, day, day, i, status, cat, cat, tags))
out.write("</channel>\n</rss>\n")
