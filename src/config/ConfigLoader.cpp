#include "config/ConfigLoader.h"

#include "core/Logger.h"
#include "core/Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <map>
#include <mutex>
#include <yaml-cpp/yaml.h>

namespace {
// Deep enough for any real configuration, and a stop for self-referring aliases.
constexpr size_t MAX_DEPTH = 64;

bool is_integer(const std::string& text) {
    static const QRegularExpression integer(QStringLiteral("^[-+]?[0-9]+$"));
    return integer.match(to_qstring(text)).hasMatch();
}

bool is_float(const std::string& text) {
    static const QRegularExpression real(
        QStringLiteral("^[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?$"));
    return real.match(to_qstring(text)).hasMatch();
}

// Plain scalars are typed as the YAML core schema says; quoted ones stay text.
Json scalar_to_json(const YAML::Node& node) {
    const std::string& text = node.Scalar();
    if (node.Tag() != "?")
        return text;
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
        return nullptr;
    if (text == "true" || text == "True" || text == "TRUE")
        return true;
    if (text == "false" || text == "False" || text == "FALSE")
        return false;
    if (is_integer(text)) {
        try {
            return std::stoll(text);
        } catch (const std::exception&) {
            return text; // beyond 64 bits: keep the text
        }
    }
    if (is_float(text)) {
        try {
            return std::stod(text);
        } catch (const std::exception&) {
            return text;
        }
    }
    return text;
}

// Converts a parsed document. Aliases may refer to their own anchor or repeat
// a node many times over; a cycle and anything beyond a node budget far above
// any real configuration become null instead of hanging the start.
class YamlConverter {
  public:
    Json convert(const YAML::Node& node) {
        if (--_budget < 0 || _path.size() > MAX_DEPTH)
            return nullptr;
        for (const YAML::Node& open : _path) {
            if (open.is(node))
                return nullptr;
        }
        if (node.IsScalar())
            return scalar_to_json(node);
        if (!node.IsSequence() && !node.IsMap())
            return nullptr;
        _path.push_back(node);
        Json result = node.IsSequence() ? Json::array() : Json::object();
        for (const auto& item : node) {
            if (node.IsSequence()) {
                result.push_back(convert(item));
            } else {
                const std::string key = item.first.IsScalar() ? item.first.Scalar() : YAML::Dump(item.first);
                result[key] = convert(item.second);
            }
        }
        _path.pop_back();
        return result;
    }
    bool exhausted() const { return _budget < 0; }

  private:
    int _budget = 100000;
    std::vector<YAML::Node> _path;
};

// --- checking content.yaml ---------------------------------------------------
struct Fault {
    int line;
    QString problem;
};

int line_of(const YAML::Node& node) {
    return node.Mark().is_null() ? 0 : node.Mark().line + 1;
}

bool is_one_key_map(const YAML::Node& node) {
    return node.IsMap() && node.size() == 1 && node.begin()->first.IsScalar();
}

QString key_of(const YAML::Node& one_key_map) {
    return to_qstring(one_key_map.begin()->first.Scalar());
}

YAML::Node value_of(const YAML::Node& one_key_map) {
    return one_key_map.begin()->second;
}

// A list of one-key maps, the shape of every list of the configuration.
void require_entry_list(const YAML::Node& node, const YAML::Node& owner, const QString& what) {
    if (!node.IsSequence() || node.size() == 0)
        throw Fault{line_of(node.IsDefined() && !node.IsNull() ? node : owner),
                    QStringLiteral("%1 must be a non-empty list of \"name: value\" entries").arg(what)};
    for (const YAML::Node& entry : node) {
        if (!is_one_key_map(entry))
            throw Fault{line_of(entry),
                        QStringLiteral("%1 holds an entry that is not one \"name: value\" pair").arg(what)};
    }
}

void check_identifier(const YAML::Node& entry, const QString& what) {
    const QString name = key_of(entry);
    if (!ConfigLoader::is_identifier(name))
        throw Fault{line_of(entry),
                    QStringLiteral("%1 \"%2\" is not a plain identifier (letters, digits and underscores, "
                                   "not starting with a digit)")
                        .arg(what, name)};
}

void check_widgets(const YAML::Node& widgets, const YAML::Node& owner, const QString& type) {
    require_entry_list(widgets, owner, QStringLiteral("the \"widgets\" of the type \"%1\"").arg(type));
    for (const YAML::Node& component : widgets) {
        const QString name = key_of(component);
        const QString what = QStringLiteral("the component \"%1\" of the type \"%2\"").arg(name, type);
        require_entry_list(value_of(component), component, what);
        for (const YAML::Node& element : value_of(component)) {
            // Element names become column and placeholder names.
            check_identifier(element, QStringLiteral("the element name"));
            if (!value_of(element).IsScalar())
                throw Fault{
                    line_of(element),
                    QStringLiteral("the element \"%1\" must have a kind (input, textarea, select or image)")
                        .arg(key_of(element))};
        }
    }
}

void check_targets(const YAML::Node& targets, const YAML::Node& owner, const QString& type) {
    require_entry_list(targets, owner, QStringLiteral("the \"targets\" of the type \"%1\"").arg(type));
    for (const YAML::Node& target : targets) {
        // Target names name a folder of the user data directory and the publishing plug-ins.
        check_identifier(target, QStringLiteral("the target name"));
        const QString name = key_of(target);
        const QString what = QStringLiteral("the target \"%1\" of the type \"%2\"").arg(name, type);
        require_entry_list(value_of(target), target, what);
        bool has_api = false;
        for (const YAML::Node& property : value_of(target)) {
            if (key_of(property) != QLatin1String("api"))
                continue;
            has_api = true;
            require_entry_list(value_of(property), property, QStringLiteral("the \"api\" of %1").arg(what));
        }
        if (!has_api)
            throw Fault{line_of(target), QStringLiteral("%1 has no \"api\" entry").arg(what)};
    }
}

void check_type(const YAML::Node& entry) {
    check_identifier(entry, QStringLiteral("the type name"));
    const QString type = key_of(entry);
    const YAML::Node entries = value_of(entry);
    require_entry_list(entries, entry, QStringLiteral("the type \"%1\"").arg(type));
    bool has_widgets = false;
    for (const YAML::Node& property : entries) {
        if (key_of(property) == QLatin1String("widgets")) {
            has_widgets = true;
            check_widgets(value_of(property), property, type);
        }
    }
    if (!has_widgets)
        throw Fault{line_of(entry), QStringLiteral("the type \"%1\" has no \"widgets\" entry").arg(type)};
    // Only a closing "targets" entry declares targets.
    const YAML::Node last = entries[entries.size() - 1];
    if (key_of(last) == QLatin1String("targets"))
        check_targets(value_of(last), last, type);
}

void check_document(const YAML::Node& root) {
    if (!root.IsMap() || !root["types"])
        throw Fault{line_of(root), QStringLiteral("there is no \"types\" list")};
    const YAML::Node types = root["types"];
    require_entry_list(types, root, QStringLiteral("\"types\""));
    for (const YAML::Node& entry : types)
        check_type(entry);
}
} // namespace

QString ConfigLoader::directory() {
    return package_path(QStringLiteral("config/configs"));
}

bool ConfigLoader::is_identifier(const QString& name) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

Json ConfigLoader::load_directory(const QString& folder) {
    Json configs = Json::object();
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.yaml")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& info : files) {
        try {
            YamlConverter converter;
            configs[to_std(info.completeBaseName())] =
                converter.convert(YAML::LoadFile(to_std(info.filePath())));
            if (converter.exhausted())
                logger().error(
                    QStringLiteral("the configuration %1 is too large and was cut").arg(info.filePath()));
        } catch (const std::exception& error) {
            logger().error(QStringLiteral("cannot read the configuration %1: %2")
                               .arg(info.filePath(), QString::fromStdString(error.what())));
        }
    }
    return configs;
}

namespace {
// The folder's files as they are now: reading a few kilobytes costs far less
// than parsing them, and compares exactly, whatever the file times say.
std::string directory_signature(const QString& folder) {
    std::string signature;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.yaml")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        signature +=
            info.filePath().toStdString() + '\0' + std::to_string(bytes.size()) + '\0' + bytes.toStdString();
    }
    return signature;
}

struct LoadedDirectory {
    std::string signature;
    std::shared_ptr<const Json> configs;
};
} // namespace

std::shared_ptr<const Json> ConfigLoader::shared_directory(const QString& folder) {
    static std::mutex mutex;
    static std::map<QString, LoadedDirectory> loaded;
    const std::string signature = directory_signature(folder);
    {
        const std::lock_guard lock(mutex);
        const auto found = loaded.find(folder);
        if (found != loaded.end() && found->second.signature == signature)
            return found->second.configs;
    }
    auto configs = std::make_shared<const Json>(load_directory(folder));
    const std::lock_guard lock(mutex);
    loaded[folder] = {signature, configs};
    return configs;
}

std::optional<ConfigurationError> ConfigLoader::check_content(const QString& folder) {
    const QString file = QDir(folder).filePath(QStringLiteral("content.yaml"));
    std::optional<ConfigurationError> fault;
    if (!QFileInfo(file).isFile()) {
        fault.emplace(file, 0, QStringLiteral("the file does not exist"));
    } else {
        try {
            check_document(YAML::LoadFile(to_std(file)));
        } catch (const YAML::Exception& error) {
            const int line = error.mark.is_null() ? 0 : error.mark.line + 1;
            fault.emplace(file, line,
                          QStringLiteral("YAML syntax error: %1").arg(QString::fromStdString(error.msg)));
        } catch (const Fault& found) {
            fault.emplace(file, found.line, found.problem);
        } catch (const std::exception& error) {
            fault.emplace(file, 0, QString::fromStdString(error.what()));
        }
    }
    if (fault)
        logger().critical(fault->text());
    return fault;
}
