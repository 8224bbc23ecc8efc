#include "config/ContentTypeWidgetComponentConfig.h"

#include <algorithm>

ContentTypeWidgetComponentConfig::ContentTypeWidgetComponentConfig(const QString& name, const Json& elements)
    : ContentTypeWidgetComponentConfig(load_config(), name, elements) {}

ContentTypeWidgetComponentConfig::ContentTypeWidgetComponentConfig(std::shared_ptr<const Json> configs,
                                                                   const QString& name, const Json& elements)
    : Config(std::move(configs), QString()), _name(name) {
    _register_property(elements);
    std::stable_sort(_labels.begin(), _labels.end(), [](const QString& a, const QString& b) {
        const int rank_a = _label_position(a);
        const int rank_b = _label_position(b);
        return rank_a != rank_b ? rank_a < rank_b : a < b;
    });
}

int ContentTypeWidgetComponentConfig::_label_position(const QString& label) {
    static const QStringList ranked{
        QStringLiteral("name"),    QStringLiteral("title"), QStringLiteral("body"),
        QStringLiteral("excerpt"), QStringLiteral("image"), QStringLiteral("keywords"),
        QStringLiteral("tags"),    QStringLiteral("user"),  QStringLiteral("password")};
    const int rank = ranked.indexOf(label);
    return rank < 0 ? static_cast<int>(ranked.size()) : rank;
}
