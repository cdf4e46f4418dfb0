-- What the owner writes each article in, beside the HTML made from it: article.text stays
-- the HTML that every page reads, and the source is what the editor shows. An article with
-- no row here was written before sources were kept: its source is its text, as HTML. The
-- row goes with its article.

CREATE TABLE article_source (
    article_id bigint PRIMARY KEY REFERENCES article (id) ON DELETE CASCADE,
    format     text NOT NULL CHECK (format IN ('markdown', 'html')),
    source     text NOT NULL,
    saved_at   timestamptz NOT NULL DEFAULT now()
);
