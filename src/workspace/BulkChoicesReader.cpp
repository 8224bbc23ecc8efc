/*
 * Builds the lists a bulk row may name by walking each configured content type: its name, its
 * template file names, and the target file names across all its targets. Each default is the first
 * entry of its list, or empty when that list is empty.
 */
#include "workspace/BulkChoicesReader.h"

#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"
#include "config/ContentTypeTargetConfig.h"
#include "storage/File.h"
#include "storage/TargetManager.h"
#include "storage/TemplateManager.h"

BulkImportChoices BulkChoicesReader::read() {
    BulkImportChoices choices;
    const ContentConfig config;
    for (const auto& type : config._get_types()) {
        choices.content_types.append(type->name);
        QStringList templates;
        for (const File& file : TemplateManager::get_files(type->name))
            templates.append(file.name);
        choices.templates.insert(type->name, templates);
        for (const auto& target : type->_get_targets()) {
            for (const File& file : TargetManager::get_files(type->name, target->_name)) {
                // Different types or targets can hold files of the same name, so only the first is
                // kept, in the order found.
                if (!choices.targets.contains(file.name))
                    choices.targets.append(file.name);
            }
        }
    }
    choices.default_content_type = choices.content_types.value(0);
    choices.default_template = choices.templates.value(choices.default_content_type).value(0);
    choices.default_target = choices.targets.value(0);
    return choices;
}
