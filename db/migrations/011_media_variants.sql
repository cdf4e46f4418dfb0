-- Pictures made fit for the web. An upload is decoded, turned upright and stored again without
-- its metadata; beside it, smaller copies (in its own format and in WebP) and a share image.
--
-- media gains what the library shows and pages need: the file's name as uploaded, its size in
-- pixels (upright), its alternative text, and `processed`, the version of the processing that
-- made its bytes and copies (0: stored as uploaded, before there was processing; such a row
-- keeps its address and is processed in place by `bin/app media refresh`).
ALTER TABLE media
    ADD COLUMN name text NOT NULL DEFAULT '',
    ADD COLUMN width integer CHECK (width > 0),
    ADD COLUMN height integer CHECK (height > 0),
    ADD COLUMN alt text NOT NULL DEFAULT '',
    ADD COLUMN processed smallint NOT NULL DEFAULT 0;

-- The copies of a picture: kind 'copy' (a smaller width, or the picture's own width in
-- another format), served at /media/<hash>-<width>.<extension>; kind 'share' (the share
-- image, a JPEG of a fixed size), served at /media/<hash>-share.jpg. Gone with the picture.
CREATE TABLE media_variant (
    hash text NOT NULL REFERENCES media (hash) ON DELETE CASCADE,
    kind text NOT NULL CHECK (kind IN ('copy', 'share')),
    type text NOT NULL,
    width integer NOT NULL CHECK (width > 0),
    height integer NOT NULL CHECK (height > 0),
    size integer NOT NULL CHECK (size > 0),
    bytes bytea NOT NULL,
    PRIMARY KEY (hash, kind, type, width),
    CHECK (octet_length(bytes) = size)
);

-- Share images of covers that are no uploaded picture (a file of the site's own, such as an
-- SVG under /img/): made when an article with that cover is saved, keyed by the cover's
-- address, named by the SHA-256 of their own bytes and served at /media/share/<hash>.jpg.
-- source_hash is the SHA-256 of the file they were made from, so a changed file is made again.
CREATE TABLE share_image (
    cover text PRIMARY KEY,
    source_hash text NOT NULL,
    hash text NOT NULL UNIQUE CHECK (hash ~ '^[0-9a-f]{64}$'),
    size integer NOT NULL CHECK (size > 0),
    bytes bytea NOT NULL,
    made_at timestamptz NOT NULL DEFAULT now(),
    CHECK (octet_length(bytes) = size)
);
