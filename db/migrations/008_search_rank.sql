-- Search ranks its matches on a small vector of the title and the preview alone (weights A
-- and B), kept by PostgreSQL as a generated column: ranking then reads a few hundred bytes per
-- match instead of the vector of the whole text. Matching stays on search_document and its GIN
-- index, which cover the body too.

ALTER TABLE article ADD COLUMN search_summary tsvector GENERATED ALWAYS AS (
    setweight(to_tsvector('russian'::regconfig, title), 'A') ||
    setweight(to_tsvector('russian'::regconfig, coalesce(preview_text, '')), 'B')
) STORED;
