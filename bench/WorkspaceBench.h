#pragma once
// What the workspace benchmarks share: the CPU time of the interface thread,
// and a new empty article to open a workspace on.
#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"
#include "storage/ContentManager.h"

#include <ctime>
#include <memory>

namespace workspace_bench {
// CPU time of the calling thread, in seconds.
inline double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline std::shared_ptr<ContentManager> new_article(const QString& name) {
    auto content = std::make_shared<ContentManager>(QStringLiteral("article/contents/") + name);
    content->_write(Json::object(), ContentConfig()._get_type(QStringLiteral("article"))->labels());
    return content;
}
} // namespace workspace_bench
