#pragma once
#include <QString>
#include <map>
#include <mutex>
#include <set>
#include <string>

// The sampling parameters each model refused (reasoning models take no
// temperature, top_p or penalties): kept in memory for the life of the
// process, so only the first call to such a model is refused and retried.
// Shared by every worker thread.
class RefusedParameters {
  public:
    static RefusedParameters& instance();

    void remember(const QString& model, const std::string& parameter);
    bool refuses(const QString& model, const std::string& parameter) const;
    // Forgets every model (tests start afresh).
    void clear();

  private:
    RefusedParameters() = default;
    mutable std::mutex _mutex;
    std::map<QString, std::set<std::string>> _refused;
};
