#include "internal/service_provider/service_provider.h"

#include "internal/interfaces/covers.h"
#include "internal/interfaces/env.h"
#include "internal/paths/paths.h"
#include "internal/repositories/article/article_repository.h"
#include "internal/repositories/article_source/article_source_repository.h"
#include "internal/repositories/article_tag/article_tag_repository.h"
#include "internal/repositories/media/media_repository.h"
#include "internal/repositories/old_url/old_url_repository.h"
#include "internal/repositories/outbox/outbox_repository.h"
#include "internal/repositories/pipeliner/pipeliner.h"
#include "internal/repositories/reader/reader_repository.h"
#include "internal/repositories/revision/revision_repository.h"
#include "internal/repositories/subscriber/subscriber_repository.h"
#include "internal/repositories/tag/tag_repository.h"
#include "internal/repositories/transactor/transactor.h"
#include "internal/repositories/transfer/transfer_repository.h"
#include "internal/services/access_log/access_log.h"
#include "internal/services/announce/announce.h"
#include "internal/services/body/body.h"
#include "internal/services/cache/cache.h"
#include "internal/services/cache_sync/cache_sync.h"
#include "internal/services/db/db.h"
#include "internal/services/env/env.h"
#include "internal/services/handler/site.h"
#include "internal/services/incidents/incidents.h"
#include "internal/services/mailer/mailer.h"
#include "internal/services/mailer/queue.h"
#include "internal/services/media/covers.h"
#include "internal/services/media/media.h"
#include "internal/services/moving/service.h"
#include "internal/services/newsletter/newsletter.h"
#include "internal/services/newsletter/sender.h"
#include "internal/services/schedule/schedule.h"
#include "internal/services/search/search.h"

namespace blog::service_provider {

namespace {

// The provider record: the six services of the start-up order, the mail queue, the reader
// repository, the transactor, the pipeliner, the media library, the database service, the
// caches' coherence, the access log, the incidents, the article sources, the body pipeline,
// the old addresses, the subscribers, the outbox, the newsletter, scheduled publishing, the
// outbox's senders, the search and the transfer repository, written only by Init.
class ServiceProvider final : public interfaces::ServiceProvider {
 public:
  const std::shared_ptr<const interfaces::Env>& GetEnvService() const override { return env; }
  const std::shared_ptr<interfaces::Cache>& GetCacheService() const override { return cache; }
  const std::shared_ptr<interfaces::Mailer>& GetMailerService() const override { return mailer; }
  const std::shared_ptr<interfaces::MailQueue>& GetMailQueueService() const override {
    return mailQueue;
  }
  const std::shared_ptr<interfaces::ArticleRepository>& GetArticleRepository() const override {
    return articleRepository;
  }
  const std::shared_ptr<interfaces::TagRepository>& GetTagRepository() const override {
    return tagRepository;
  }
  const std::shared_ptr<interfaces::ArticleTagRepository>& GetArticleTagRepository()
      const override {
    return articleTagRepository;
  }
  const std::shared_ptr<interfaces::ReaderRepository>& GetReaderRepository() const override {
    return readerRepository;
  }
  const std::shared_ptr<interfaces::Transactor>& GetTransactor() const override {
    return transactor;
  }
  const std::shared_ptr<interfaces::MediaLibrary>& GetMediaLibrary() const override {
    return mediaLibrary;
  }
  const std::shared_ptr<interfaces::Covers>& GetCovers() const override { return covers; }
  const std::shared_ptr<interfaces::Database>& GetDatabaseService() const override {
    return database;
  }
  const std::shared_ptr<interfaces::CacheSync>& GetCacheSyncService() const override {
    return cacheSync;
  }
  const std::shared_ptr<interfaces::AccessLog>& GetAccessLogService() const override {
    return accessLog;
  }
  const std::shared_ptr<interfaces::Pipeliner>& GetPipeliner() const override { return pipeliner; }
  const std::shared_ptr<interfaces::Search>& GetSearchService() const override { return search; }
  const std::shared_ptr<interfaces::Incidents>& GetIncidents() const override { return incidents; }
  const std::shared_ptr<interfaces::ArticleSourceRepository>& GetArticleSourceRepository()
      const override {
    return articleSourceRepository;
  }
  const std::shared_ptr<interfaces::BodyPipeline>& GetBodyPipeline() const override {
    return bodyPipeline;
  }
  const std::shared_ptr<interfaces::RevisionRepository>& GetRevisionRepository() const override {
    return revisionRepository;
  }
  const std::shared_ptr<interfaces::Scheduler>& GetSchedulerService() const override {
    return scheduler;
  }
  const std::shared_ptr<interfaces::OldURLRepository>& GetOldURLRepository() const override {
    return oldURLRepository;
  }
  const std::shared_ptr<interfaces::SubscriberRepository>& GetSubscriberRepository()
      const override {
    return subscriberRepository;
  }
  const std::shared_ptr<interfaces::OutboxRepository>& GetOutboxRepository() const override {
    return outboxRepository;
  }
  const std::shared_ptr<interfaces::Newsletter>& GetNewsletter() const override {
    return newsletter;
  }
  const std::shared_ptr<interfaces::OutboxSender>& GetOutboxSender() const override {
    return outboxSender;
  }
  const std::shared_ptr<interfaces::TransferRepository>& GetTransferRepository() const override {
    return transferRepository;
  }
  const std::shared_ptr<interfaces::Moving>& GetMovingService() const override { return moving; }

  std::shared_ptr<const interfaces::Env> env;
  std::shared_ptr<interfaces::Cache> cache;
  std::shared_ptr<interfaces::Mailer> mailer;
  std::shared_ptr<interfaces::MailQueue> mailQueue;
  std::shared_ptr<interfaces::ArticleRepository> articleRepository;
  std::shared_ptr<interfaces::TagRepository> tagRepository;
  std::shared_ptr<interfaces::ArticleTagRepository> articleTagRepository;
  std::shared_ptr<interfaces::ReaderRepository> readerRepository;
  std::shared_ptr<interfaces::Transactor> transactor;
  std::shared_ptr<interfaces::MediaLibrary> mediaLibrary;
  std::shared_ptr<interfaces::Covers> covers;
  std::shared_ptr<interfaces::Database> database;
  std::shared_ptr<interfaces::CacheSync> cacheSync;
  std::shared_ptr<interfaces::AccessLog> accessLog;
  std::shared_ptr<interfaces::Pipeliner> pipeliner;
  std::shared_ptr<interfaces::Search> search;
  std::shared_ptr<interfaces::Incidents> incidents;
  std::shared_ptr<interfaces::ArticleSourceRepository> articleSourceRepository;
  std::shared_ptr<interfaces::BodyPipeline> bodyPipeline;
  std::shared_ptr<interfaces::RevisionRepository> revisionRepository;
  std::shared_ptr<interfaces::OldURLRepository> oldURLRepository;
  std::shared_ptr<interfaces::TransferRepository> transferRepository;
  std::shared_ptr<interfaces::Moving> moving;
  std::shared_ptr<interfaces::SubscriberRepository> subscriberRepository;
  std::shared_ptr<interfaces::OutboxRepository> outboxRepository;
  std::shared_ptr<interfaces::Newsletter> newsletter;
  // Last: their workers reach the provider's other services, and end before they go (the
  // sender first).
  std::shared_ptr<interfaces::Scheduler> scheduler;
  std::shared_ptr<interfaces::OutboxSender> outboxSender;
};

// The page cache's budget, and how long a request waits for another's build of a page: as
// long as its own reads may take (a wait for a connection and a statement), a minute when
// either has no bound.
services::cache::Options CacheOptions(const interfaces::Env& env) {
  using std::chrono::seconds;
  const std::int64_t pool = env.GetDBPoolWaitTimeout(), statement = env.GetDBStatementTimeout();
  const seconds wait = pool > 0 && statement > 0 ? seconds(pool + statement + 1) : seconds(60);
  return {.max_bytes = static_cast<std::size_t>(env.GetPageCacheMaxMB()) << 20,
          .build_wait = std::chrono::duration_cast<std::chrono::milliseconds>(wait)};
}

}  // namespace

platform::error::Result<std::shared_ptr<const interfaces::ServiceProvider>> Init() {
  // 1. An empty provider.
  auto provider = std::make_shared<ServiceProvider>();

  // 2. The configuration. An error is returned at once.
  auto env = services::env::Init();
  if (!env) return platform::error::Fail(env.error());
  provider->env = *env;

  // 3. The page cache; cannot fail. PAGE_CACHE=off gives one that keeps nothing.
  provider->cache = provider->env->GetPageCache() == "off"
                        ? services::cache::InitOff()
                        : services::cache::Init(CacheOptions(*provider->env));
  // The access log, when ACCESS_LOG names one: a file that cannot be opened stops the start
  // before anything touches the network.
  auto accessLog = services::access_log::Init(*provider->env);
  if (!accessLog) return platform::error::Fail(accessLog.error());
  provider->accessLog = *accessLog;

  // 4. The mail sender from the same configuration; an error is returned.
  auto mailer = services::mailer::Init(provider->env);
  if (!mailer) return platform::error::Fail(mailer.error());
  provider->mailer = *mailer;
  // The queue that takes error mail off the request path, with its sender thread.
  auto mailQueue = services::mailer::InitQueue(provider->env, provider->mailer);
  if (!mailQueue) return platform::error::Fail(mailQueue.error());
  provider->mailQueue = *mailQueue;
  // The database's lasting conditions are mailed through the same queue, once an episode.
  provider->incidents =
      services::incidents::Init(provider->env, provider->mailQueue,
                                "AUTO - " + std::string(services::handler::kSiteDomain) + " error");

  // 5. The database from the same configuration: connection string, pool limits, ping.
  //    An error is returned; the cache, the mail sender and the queue made above are simply
  //    dropped (the queue's thread ends with it).
  auto db = services::db::Init(provider->env);
  if (!db) return platform::error::Fail(db.error());

  // 6. The three repositories around the one database handle, in this order, and the
  //    transactions over it; the provider keeps no other reference to the handle.
  provider->articleRepository = repositories::NewArticleRepository(*db);
  provider->tagRepository = repositories::NewTagRepository(*db);
  provider->articleTagRepository = repositories::NewArticleTagRepository(*db);
  // The old addresses of articles and tags, on the same handle.
  provider->oldURLRepository = repositories::NewOldURLRepository(*db);
  // The reads of the feed and the search, on the same handle.
  provider->readerRepository = repositories::NewReaderRepository(*db);
  // The search over it, with a quarter of the pool for searches at most, and its answers kept
  // like the pages (not at all with the page cache off).
  services::search::Options search;
  search.slots = services::search::SlotsFor(provider->env->GetDBMaxOpenConns());
  search.timeout = services::search::TimeoutFor(provider->env->GetSearchTimeoutMs(),
                                                provider->env->GetDBStatementTimeout());
  if (provider->env->GetPageCache() == "off") search.answer_bytes = 0;
  auto searchService = services::search::Init(provider->readerRepository, provider->cache, search);
  if (!searchService) return platform::error::Fail(searchService.error());
  provider->search = *searchService;
  provider->transactor = repositories::NewTransactor(*db);
  // The uploaded pictures, on the same handle, with their in-memory cache, processed on a
  // pool of threads of their own; the covers pages show, over them.
  auto processor = services::media::Processor::Start(
      {.workers = static_cast<std::size_t>(provider->env->GetMediaWorkers()),
       .queue = static_cast<std::size_t>(provider->env->GetMediaQueue()),
       .timeout = std::chrono::seconds(provider->env->GetMediaTimeout())});
  if (!processor) return platform::error::Fail(processor.error());
  auto mediaRepository = repositories::NewMediaRepository(*db);
  provider->mediaLibrary =
      services::media::Init(mediaRepository, provider->transactor, *processor, provider->cache);
  provider->covers =
      services::media::InitCovers({.library = provider->mediaLibrary,
                                   .repository = mediaRepository,
                                   .cache = provider->cache,
                                   .processor = *processor,
                                   .web_root = std::string(paths::kWebDir),
                                   .remember = provider->env->GetPageCache() != "off"});
  // The readiness check and the close of the same handle, then the listener that keeps this
  // instance's cache coherent with the others' (its first attempt is made now).
  auto database = services::db::NewDatabase(*db);
  if (!database) return platform::error::Fail(database.error());
  provider->database = *database;
  auto cacheSync = services::cache_sync::Init(provider->env, provider->cache, *db,
                                              {.media = provider->mediaLibrary});
  if (!cacheSync) return platform::error::Fail(cacheSync.error());
  provider->cacheSync = *cacheSync;
  // Reads of a page sent together, on the same handle.
  provider->pipeliner = repositories::NewPipeliner(*db);
  // The articles' sources on the same handle, and the pipeline that makes their HTML, with
  // its worker threads.
  provider->articleSourceRepository = repositories::NewArticleSourceRepository(*db);
  provider->revisionRepository = repositories::NewRevisionRepository(*db);
  provider->transferRepository = repositories::NewTransferRepository(*db);
  // The administration page's imports and exports, on a worker of their own.
  auto moving = services::moving::InitService(*provider, {});
  if (!moving) return platform::error::Fail(moving.error());
  provider->moving = *moving;
  auto bodyPipeline = services::body::Init({.media = provider->mediaLibrary});
  if (!bodyPipeline) return platform::error::Fail(bodyPipeline.error());
  provider->bodyPipeline = *bodyPipeline;
  // The readers who subscribe and the outbox of their mail and of the webhook calls, on the
  // same handle; the newsletter over them with NEWSLETTER=on.
  provider->subscriberRepository = repositories::NewSubscriberRepository(*db);
  provider->outboxRepository = repositories::NewOutboxRepository(*db);
  if (provider->env->GetNewsletter() == "on") {
    provider->newsletter = services::newsletter::Init(*provider);
  }
  // Scheduled publishing, over the services above (its first switch comes a second later).
  auto scheduler = services::schedule::Init(*provider);
  if (!scheduler) return platform::error::Fail(scheduler.error());
  provider->scheduler = *scheduler;
  // The outbox's senders, when the site mails its subscribers or calls webhooks.
  if (services::announce::Announces(*provider->env)) {
    auto sender = services::newsletter::InitSender(*provider);
    if (!sender) return platform::error::Fail(sender.error());
    provider->outboxSender = *sender;
  }

  // 7. The provider.
  return std::shared_ptr<const interfaces::ServiceProvider>(std::move(provider));
}

}  // namespace blog::service_provider
