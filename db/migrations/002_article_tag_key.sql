-- One row per link: the pair (article_id, tag_id) becomes the table's primary key, so a link
-- is stored once only, whatever requests race to add it. Pairs stored more than once before
-- are cut down to one row first.

DELETE FROM article_tag a
USING article_tag b
WHERE a.article_id = b.article_id
  AND a.tag_id = b.tag_id
  AND a.ctid > b.ctid;

-- A table that its installer already gave a primary key keeps it.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_constraint
                 WHERE conrelid = 'article_tag'::regclass AND contype = 'p') THEN
    ALTER TABLE article_tag ADD CONSTRAINT article_tag_pkey PRIMARY KEY (article_id, tag_id);
  END IF;
END
$$;

-- The key's index leads with article_id, so the index on that column alone is redundant.
DROP INDEX IF EXISTS article_tag_article_id_idx;
