-- Scheduled publishing and the date an article was last changed.
--
-- An article is public once it is published (is_active) and its publish time has come: the
-- readers' statements filter on both. `scheduled` is true from the save that published an
-- article for a time still to come until an instance of the site has switched it public once
-- that time came; the switch empties every instance's page cache, since pages built before
-- do not show the article. `first_public_at` is when the article first became public, by a
-- save or by the switch (NULL: never yet), so that what follows a first publication happens
-- once. `updated_at` is when a save last changed the article (NULL: not since it was added).

ALTER TABLE article
    ADD COLUMN updated_at      timestamptz,
    ADD COLUMN scheduled       boolean NOT NULL DEFAULT false,
    ADD COLUMN first_public_at timestamptz;

-- Articles published for a time still to come were shown at once before; from now on they
-- wait for their time like any scheduled article.
UPDATE article SET scheduled = true WHERE is_active AND publish_time > now();
UPDATE article SET first_public_at = publish_time WHERE is_active AND publish_time <= now();

-- Every instance asks every second whether a scheduled article's time has come: an index of
-- the scheduled articles alone answers that at no cost.
CREATE INDEX article_scheduled_idx ON article (publish_time) WHERE scheduled;
