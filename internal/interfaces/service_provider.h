#pragma once
// The composition root as handlers see it: getters, each returning the
// very same service object on every call, with no locking and no lazy creation. The services
// are declared here only; include the interface's own header to call one.

#include <memory>

namespace blog::interfaces {

struct Env;
class Cache;
class Mailer;
class MailQueue;
class ArticleRepository;
class TagRepository;
class ArticleTagRepository;
class ReaderRepository;
class Transactor;
class MediaLibrary;
class Covers;
class Database;
class CacheSync;
class AccessLog;
class Pipeliner;
class Search;
class Incidents;
class ArticleSourceRepository;
class BodyPipeline;
class RevisionRepository;
class Scheduler;
class OldURLRepository;
class SubscriberRepository;
class OutboxRepository;
class Newsletter;
class OutboxSender;
class TransferRepository;
class Moving;

class ServiceProvider {
 public:
  virtual ~ServiceProvider() = default;

  virtual const std::shared_ptr<const Env>& GetEnvService() const = 0;
  virtual const std::shared_ptr<Cache>& GetCacheService() const = 0;
  virtual const std::shared_ptr<Mailer>& GetMailerService() const = 0;
  // The error-mail queue in front of the mail sender; its Stop belongs to the graceful stop.
  virtual const std::shared_ptr<MailQueue>& GetMailQueueService() const = 0;
  virtual const std::shared_ptr<ArticleRepository>& GetArticleRepository() const = 0;
  virtual const std::shared_ptr<TagRepository>& GetTagRepository() const = 0;
  virtual const std::shared_ptr<ArticleTagRepository>& GetArticleTagRepository() const = 0;
  // The feed's and the search's reads (after the three repositories of the schema).
  virtual const std::shared_ptr<ReaderRepository>& GetReaderRepository() const = 0;
  // Transactions over the repositories' database (transactor.h).
  virtual const std::shared_ptr<Transactor>& GetTransactor() const = 0;
  // The uploaded pictures, with this instance's cache of them.
  virtual const std::shared_ptr<MediaLibrary>& GetMediaLibrary() const = 0;
  // What pages show of their covers (covers.h); may be null, then covers show as plain <img>.
  virtual const std::shared_ptr<Covers>& GetCovers() const = 0;
  // The database handle's readiness, figures and close (database.h).
  virtual const std::shared_ptr<Database>& GetDatabaseService() const = 0;
  // The page caches' coherence across instances (cache_sync.h).
  virtual const std::shared_ptr<CacheSync>& GetCacheSyncService() const = 0;
  // The access log; null when ACCESS_LOG is empty.
  virtual const std::shared_ptr<AccessLog>& GetAccessLogService() const = 0;
  // Reads sent to the repositories' database together (pipeliner.h).
  virtual const std::shared_ptr<Pipeliner>& GetPipeliner() const = 0;
  // Full-text search within its bounds, over the reader repository (search.h).
  virtual const std::shared_ptr<Search>& GetSearchService() const = 0;
  // The database's lasting conditions, logged and mailed without flooding (incidents.h).
  virtual const std::shared_ptr<Incidents>& GetIncidents() const = 0;
  // Each article's body as the owner wrote it (article_source_repository.h).
  virtual const std::shared_ptr<ArticleSourceRepository>& GetArticleSourceRepository() const = 0;
  // The save pipeline of article bodies, with its workers (body_pipeline.h).
  virtual const std::shared_ptr<BodyPipeline>& GetBodyPipeline() const = 0;
  // The earlier versions of each article (revision_repository.h).
  virtual const std::shared_ptr<RevisionRepository>& GetRevisionRepository() const = 0;
  // Scheduled publishing (scheduler.h); its Stop belongs to the graceful stop.
  virtual const std::shared_ptr<Scheduler>& GetSchedulerService() const = 0;
  // The old addresses of articles and tags (old_url_repository.h).
  virtual const std::shared_ptr<OldURLRepository>& GetOldURLRepository() const = 0;
  // The readers who subscribe (subscriber_repository.h) and the outbox of their mail and of
  // the webhook calls (outbox_repository.h).
  virtual const std::shared_ptr<SubscriberRepository>& GetSubscriberRepository() const = 0;
  virtual const std::shared_ptr<OutboxRepository>& GetOutboxRepository() const = 0;
  // Signing up, confirming and leaving (newsletter.h); null with NEWSLETTER=off.
  virtual const std::shared_ptr<Newsletter>& GetNewsletter() const = 0;
  // The outbox's senders (outbox_sender.h); null when the site neither mails its subscribers
  // nor calls webhooks. Its Stop belongs to the graceful stop.
  virtual const std::shared_ptr<OutboxSender>& GetOutboxSender() const = 0;
  // Imported articles' origins, and the whole blog read for an export and restored from one
  // (transfer_repository.h).
  virtual const std::shared_ptr<TransferRepository>& GetTransferRepository() const = 0;
  // Imports and exports for the administration page, on a worker of their own (moving.h).
  virtual const std::shared_ptr<Moving>& GetMovingService() const = 0;
};

}  // namespace blog::interfaces
