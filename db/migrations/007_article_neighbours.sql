-- Indexes for what an article page shows around the article, so that each read stays as cheap
-- at ten thousand articles as at ten:
--   the articles just before and after it by publish time (ties by id): one step along an
--   index of (publish_time, id) from the article's own place, either way; the same index
--   gives the newest articles, so the index of publish_time alone goes;
--   articles sharing its tags: the latest links of each tag, read from an index of
--   (tag_id, article_id) alone; it also finds a tag's articles, so the index of tag_id alone
--   goes.

CREATE INDEX article_publish_time_id_idx ON article (publish_time, id);
DROP INDEX IF EXISTS article_publish_time_idx;

CREATE INDEX article_tag_tag_id_article_id_idx ON article_tag (tag_id, article_id);
DROP INDEX IF EXISTS article_tag_tag_id_idx;
