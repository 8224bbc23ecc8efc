#pragma once

// Registers the publishing clients and workers of this build with the
// PublishingRegistry. Start-up calls it once, before anything is published.
class PublishingPlugins {
  public:
    static void register_all();
};
