#!/usr/bin/env python3
"""Reads a feed or a sitemap (file in argv[2]) with real parsers and prints what they saw as JSON.

  feed_check.py feed FILE      feedparser's view, after a strict XML parse
  feed_check.py sitemap FILE   the urls and lastmods, after a strict XML parse
A document that the strict parser refuses prints {"error": ...}.
"""
import json
import sys
import xml.dom.minidom
import xml.etree.ElementTree as ET


def main():
    kind, path = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    try:
        xml.dom.minidom.parseString(data)
        root = ET.fromstring(data)
    except Exception as e:  # the test shows why
        print(json.dumps({"error": str(e)}))
        return
    if kind == "sitemap":
        ns = {"s": "http://www.sitemaps.org/schemas/sitemap/0.9"}
        urls = [{"loc": u.findtext("s:loc", namespaces=ns),
                 "lastmod": u.findtext("s:lastmod", default="", namespaces=ns)}
                for u in root.findall("s:url", ns)]
        print(json.dumps({"root": root.tag, "urls": urls}, ensure_ascii=False))
        return
    import feedparser
    parsed = feedparser.parse(data)
    atom = "{http://www.w3.org/2005/Atom}link"
    self_links = [l.get("href") for l in root.iter(atom) if l.get("rel") == "self"]
    content = "{http://purl.org/rss/1.0/modules/content/}encoded"
    raw = [{"title": i.findtext("title", default=""),
            "description": i.findtext("description", default=""),
            "content": i.findtext(content, default=""),
            "categories": [c.text or "" for c in i.findall("category")],
            "guid": i.findtext("guid", default=""),
            "isPermaLink": (i.find("guid").get("isPermaLink") if i.find("guid") is not None else "")}
           for i in root.iter("item")]
    out = {
        "raw": raw,
        "bozo": bool(parsed.bozo),
        "bozo_exception": str(parsed.get("bozo_exception", "")),
        "version": parsed.version,
        "title": parsed.feed.get("title", ""),
        "link": parsed.feed.get("link", ""),
        "updated_parsed": list(parsed.feed.updated_parsed[:6]) if parsed.feed.get("updated_parsed") else [],
        "self": self_links,
        "namespaces": sorted(parsed.namespaces.values()) if parsed.namespaces else [],
        "entries": [{
            "title": e.get("title", ""),
            "link": e.get("link", ""),
            "id": e.get("id", ""),
            "published": e.get("published", ""),
            "published_parsed": list(e.published_parsed[:6]) if e.get("published_parsed") else [],
            "updated_parsed": list(e.updated_parsed[:6]) if e.get("updated_parsed") else [],
            "summary": e.get("summary", ""),
            "content": e.content[0].value if e.get("content") else "",
            "tags": [t.term for t in e.get("tags", [])],
            "enclosures": [{"href": x.get("href", ""), "length": x.get("length", ""),
                            "type": x.get("type", "")} for x in e.get("enclosures", [])],
        } for e in parsed.entries],
    }
    print(json.dumps(out, ensure_ascii=False))


main()
