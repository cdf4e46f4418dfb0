-- Pictures uploaded in the administration, kept in the database so that every instance of the
-- site serves the same ones. A file is named by the SHA-256 of its bytes (64 hex digits), so
-- the same file uploaded twice is one row; its type is the media type told from its own first
-- bytes. Nothing else refers to a row: articles name a picture by its address
-- /media/<hash>.<extension> in their text or image.

CREATE TABLE media (
    hash text PRIMARY KEY CHECK (hash ~ '^[0-9a-f]{64}$'),
    type text NOT NULL,
    size integer NOT NULL CHECK (size > 0),
    bytes bytea NOT NULL,
    uploaded_at timestamptz NOT NULL DEFAULT now(),
    CHECK (octet_length(bytes) = size)
);
