#include "generation/UsageLabels.h"

namespace {
Json label_value(const QString& text) {
    return text.isEmpty() ? Json() : Json(to_std(text));
}
} // namespace

void UsageLabels::apply_to(Json& row) const {
    row["content_type"] = label_value(content_type);
    row["template"] = label_value(template_name);
    row["element"] = label_value(element);
}

UsageLabels UsageLabels::for_element(const QString& other) const {
    return {content_type, template_name, other};
}
