-- A generated blog for the search and administration benchmarks, in a database that holds the
-- demo blog (db/demo.sql): :count published articles of about 14 KB each, made of the demo's
-- paragraphs (each article its own pseudo-random choice and order of them, and a paragraph with
-- its own number, so that no two bodies are the same and words differ in how common they are),
-- 50 tags and 3 tags per article. The demo's own articles stay. Run with
-- psql -v count=N -f bench/search/blog.sql.

BEGIN;

CREATE TEMPORARY TABLE paragraph AS
SELECT row_number() OVER (ORDER BY a.id, p.n) AS k, p.text
FROM article a, regexp_split_to_table(a.text, E'\n') WITH ORDINALITY AS p(text, n)
WHERE a.is_active AND length(p.text) > 40;

INSERT INTO tag (tag, url)
SELECT 'Тема ' || n, 'bench-topic-' || n FROM generate_series(1, 50) AS n;

INSERT INTO article (url, publish_time, title, text, preview_text, is_active)
SELECT 'gen-' || n,
       '2026-01-01 00:00:00+00'::timestamptz - n * interval '37 minutes',
       (SELECT title FROM article WHERE is_active ORDER BY id OFFSET n % 9 LIMIT 1) || ', часть ' || n,
       (SELECT string_agg(p.text, E'\n' ORDER BY hashint8(p.k * 2 + r.pass + n * 7919))
        FROM paragraph p, generate_series(0, 1) AS r(pass)
        WHERE abs(hashint8(p.k * 131 + r.pass * 17 + n * 104729)) % 100 < 50)
         || E'\n<p>Заметка номер ' || n || '.</p>',
       (SELECT preview_text FROM article WHERE is_active ORDER BY id OFFSET (n * 5) % 9 LIMIT 1),
       true
FROM generate_series(1, :count) AS n;

INSERT INTO article_tag (article_id, tag_id)
SELECT DISTINCT a.id, t.id
FROM article a, generate_series(0, 2) AS k,
     tag t
WHERE a.url LIKE 'gen-%'
  AND t.url = 'bench-topic-' || (1 + abs(hashint8(a.id * 3 + k)) % 50);

COMMIT;

VACUUM ANALYZE;
