-- The addresses that articles and tags had before their URL changed. An old address answers
-- with a permanent redirect to the address the article or tag has now, so a chain of changes
-- takes one step. An address that an article or tag takes is no one's old address any more:
-- the page that has it wins over the redirect. Deleting the article or tag deletes its old
-- addresses.

CREATE TABLE article_old_url (
    url        varchar(255) PRIMARY KEY,
    article_id bigint NOT NULL REFERENCES article (id) ON DELETE CASCADE
);
CREATE INDEX article_old_url_article_id_idx ON article_old_url (article_id);

CREATE TABLE tag_old_url (
    url    varchar(255) PRIMARY KEY,
    tag_id bigint NOT NULL REFERENCES tag (id) ON DELETE CASCADE
);
CREATE INDEX tag_old_url_tag_id_idx ON tag_old_url (tag_id);
