#pragma once
#include "publishing/Publication.h"

// Implemented by the workspace that publishes a content: the publishing and
// term workers it creates take their inputs from here, on the interface
// thread, when they are built.
class PublishingSource {
  public:
    virtual ~PublishingSource() = default;
    virtual Publication publication() const = 0;
};
