/*
 * Hands the code under test its services through the provider interface, out of shared pointers
 * that the test assigns. The getters return references to the fields, not copies, so an assignment
 * made after the provider was passed on shows at the next call, and also through a reference kept
 * from an earlier one. Such a reference is good only while the provider lives; a copied shared_ptr
 * keeps its service alive by itself. Nothing here locks, so set the fields before other threads
 * call the getters.
 */
#pragma once
// A service provider for tests that build the services they need by hand: every service is a
// plain public field, null unless the test sets it, and each getter returns its field. A getter
// added to interfaces::ServiceProvider gets a field here, and no test has to follow.

#include <memory>

#include "internal/interfaces/service_provider.h"

namespace blog::testing {

// No field is filled from another. With only `articles` set, GetArticleRepository() gives that
// repository and GetTagRepository() an empty pointer, so a test has to set each service that its
// code path dereferences. A service stored here that itself holds a shared_ptr to this provider
// would make a cycle, and neither would be freed.
struct FakeProvider final : blog::interfaces::ServiceProvider {
  // Const for those who read it through the provider. A test that changes a setting midway keeps
  // its own pointer to the non-const record; both point to the same object, so the change is seen
  // here.
  std::shared_ptr<const blog::interfaces::Env> env;
  std::shared_ptr<blog::interfaces::Cache> cache;
  std::shared_ptr<blog::interfaces::Mailer> mailer;
  std::shared_ptr<blog::interfaces::MailQueue> mail_queue;
  std::shared_ptr<blog::interfaces::ArticleRepository> articles;
  std::shared_ptr<blog::interfaces::TagRepository> tags;
  std::shared_ptr<blog::interfaces::ArticleTagRepository> article_tags;
  std::shared_ptr<blog::interfaces::ReaderRepository> readers;
  std::shared_ptr<blog::interfaces::Transactor> transactor;
  std::shared_ptr<blog::interfaces::MediaLibrary> media;
  std::shared_ptr<blog::interfaces::Covers> covers;
  std::shared_ptr<blog::interfaces::Database> database;
  std::shared_ptr<blog::interfaces::CacheSync> cache_sync;  // none: no announcement is sent
  std::shared_ptr<blog::interfaces::AccessLog> access_log;
  std::shared_ptr<blog::interfaces::Pipeliner> pipeliner;
  std::shared_ptr<blog::interfaces::Search> search;
  std::shared_ptr<blog::interfaces::Incidents> incidents;  // none: nothing is reported
  std::shared_ptr<blog::interfaces::ArticleSourceRepository> article_sources;
  std::shared_ptr<blog::interfaces::BodyPipeline> body_pipeline;
  std::shared_ptr<blog::interfaces::RevisionRepository> revisions;
  std::shared_ptr<blog::interfaces::Scheduler> scheduler;
  std::shared_ptr<blog::interfaces::OldURLRepository> old_urls;
  std::shared_ptr<blog::interfaces::SubscriberRepository> subscribers;
  std::shared_ptr<blog::interfaces::OutboxRepository> outbox;
  std::shared_ptr<blog::interfaces::Newsletter> newsletter;
  std::shared_ptr<blog::interfaces::OutboxSender> outbox_sender;
  std::shared_ptr<blog::interfaces::TransferRepository> transfer;
  // Members are destroyed in reverse order of declaration: this pointer is released first and
  // `env` last.
  std::shared_ptr<blog::interfaces::Moving> moving;

  // The field has exactly the returned pointer type. A field of shared_ptr<Env> would be converted
  // into a temporary here, and the returned reference would dangle.
  const std::shared_ptr<const blog::interfaces::Env>& GetEnvService() const override { return env; }
  // Const covers the pointer, not the service: callers of a const provider can't replace the cache
  // but may still call its modifying methods.
  const std::shared_ptr<blog::interfaces::Cache>& GetCacheService() const override { return cache; }
  const std::shared_ptr<blog::interfaces::Mailer>& GetMailerService() const override {
    return mailer;
  }
  const std::shared_ptr<blog::interfaces::MailQueue>& GetMailQueueService() const override {
    return mail_queue;
  }
  const std::shared_ptr<blog::interfaces::ArticleRepository>& GetArticleRepository()
      const override {
    return articles;
  }
  const std::shared_ptr<blog::interfaces::TagRepository>& GetTagRepository() const override {
    return tags;
  }
  const std::shared_ptr<blog::interfaces::ArticleTagRepository>& GetArticleTagRepository()
      const override {
    return article_tags;
  }
  const std::shared_ptr<blog::interfaces::ReaderRepository>& GetReaderRepository() const override {
    return readers;
  }
  const std::shared_ptr<blog::interfaces::Transactor>& GetTransactor() const override {
    return transactor;
  }
  const std::shared_ptr<blog::interfaces::MediaLibrary>& GetMediaLibrary() const override {
    return media;
  }
  const std::shared_ptr<blog::interfaces::Covers>& GetCovers() const override { return covers; }
  const std::shared_ptr<blog::interfaces::Database>& GetDatabaseService() const override {
    return database;
  }
  const std::shared_ptr<blog::interfaces::CacheSync>& GetCacheSyncService() const override {
    return cache_sync;
  }
  const std::shared_ptr<blog::interfaces::AccessLog>& GetAccessLogService() const override {
    return access_log;
  }
  const std::shared_ptr<blog::interfaces::Pipeliner>& GetPipeliner() const override {
    return pipeliner;
  }
  // The reference is valid even when the field is unset; it then refers to an empty shared_ptr, so
  // callers test the pointer for null.
  const std::shared_ptr<blog::interfaces::Incidents>& GetIncidents() const override {
    return incidents;
  }
  const std::shared_ptr<blog::interfaces::ArticleSourceRepository>& GetArticleSourceRepository()
      const override {
    return article_sources;
  }
  const std::shared_ptr<blog::interfaces::BodyPipeline>& GetBodyPipeline() const override {
    return body_pipeline;
  }
  const std::shared_ptr<blog::interfaces::RevisionRepository>& GetRevisionRepository()
      const override {
    return revisions;
  }
  const std::shared_ptr<blog::interfaces::Scheduler>& GetSchedulerService() const override {
    return scheduler;
  }
  const std::shared_ptr<blog::interfaces::OldURLRepository>& GetOldURLRepository() const override {
    return old_urls;
  }
  const std::shared_ptr<blog::interfaces::Search>& GetSearchService() const override {
    return search;
  }
  const std::shared_ptr<blog::interfaces::SubscriberRepository>& GetSubscriberRepository()
      const override {
    return subscribers;
  }
  const std::shared_ptr<blog::interfaces::OutboxRepository>& GetOutboxRepository() const override {
    return outbox;
  }
  const std::shared_ptr<blog::interfaces::Newsletter>& GetNewsletter() const override {
    return newsletter;
  }
  const std::shared_ptr<blog::interfaces::OutboxSender>& GetOutboxSender() const override {
    return outbox_sender;
  }
  const std::shared_ptr<blog::interfaces::TransferRepository>& GetTransferRepository()
      const override {
    return transfer;
  }
  const std::shared_ptr<blog::interfaces::Moving>& GetMovingService() const override {
    return moving;
  }
};

}  // namespace blog::testing
