-- Where imported articles came from: one row per article taken from another blog (a WordPress
-- post by its site and id, a Markdown file by its path in the folder), so that importing the
-- same export again updates those articles instead of adding them twice. The row goes with
-- its article.

CREATE TABLE article_origin (
    origin      text PRIMARY KEY,
    article_id  bigint NOT NULL REFERENCES article (id) ON DELETE CASCADE,
    imported_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX article_origin_article_id_idx ON article_origin (article_id);
