-- Two covers may name files with the same bytes (the same file under another query string,
-- "/img/a.svg?v=2", or a copy of it): their share images are then the same bytes, under the
-- same hash. The hash names those bytes, not one cover, so it is no longer unique; it stays
-- indexed for serving /media/share-<hash>.jpg.
ALTER TABLE share_image DROP CONSTRAINT share_image_hash_key;
CREATE INDEX share_image_hash ON share_image (hash);
