#pragma once
#include "config/PublishingRegistry.h"
#include "publishing/PostResult.h"
#include "publishing/Publication.h"
#include "workers/PublishingWorker.h"

#include <QString>
#include <exception>

// Creates the content's tags on the site, each missing one with a description
// written by a text completion, and attaches them to a published post, on a
// pool thread.
//
// Signals: result(qlonglong id of the updated post, or a null QVariant for an
// empty post) or error("{kind}: {message}"); no result when the tags could not
// be linked (the client logs why); then always finished(). Failures are also
// written to the standard error stream and the log.
class TermsWorker : public PublishingWorker {
  public:
    // Takes its inputs from parent (a PublishingSource) now, on the interface thread.
    TermsWorker(QObject* parent, long long post_id_, PublishingRegistry::ClientFactory content_class_);
    TermsWorker(Publication publication_, long long post_id_,
                PublishingRegistry::ClientFactory content_class_);

    void run() override;

    // The terms map create_terms takes ({"tags": text}) for a content's
    // element values; std::invalid_argument when the content has no tags text.
    static Json terms_of(const Json& content);
    // The kind (type name) and message of a failure.
    static QString failure_text(const std::exception_ptr& failure);

    long long post_id;
    Publication publication;
    PublishingRegistry::ClientFactory content_class;
    // The OpenAI key for the tags' descriptions; when empty, read on the worker's thread.
    QString api_key;

  private:
    PostResult publish_terms();
};
