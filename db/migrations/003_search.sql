-- Full-text search of the published articles in Russian: one weighted document per article
-- (the title weighs most, then the preview, then the body's text with its HTML tags removed),
-- kept by PostgreSQL itself as a generated column, and a GIN index over it.

ALTER TABLE article ADD COLUMN search_document tsvector GENERATED ALWAYS AS (
    setweight(to_tsvector('russian'::regconfig, title), 'A') ||
    setweight(to_tsvector('russian'::regconfig, coalesce(preview_text, '')), 'B') ||
    setweight(to_tsvector('russian'::regconfig, regexp_replace(text, '<[^>]*>', ' ', 'g')), 'C')
) STORED;

CREATE INDEX article_search_document_idx ON article USING gin (search_document);
