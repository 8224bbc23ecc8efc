#pragma once
#include <QCoreApplication>
#include <QString>
#include <memory>

// The application context: owns the one Qt application object and resolves
// resource names to absolute paths in the installed resource folder
// (share/quillory beside bin/, in an installation as in the build tree).
class AppContext {
  public:
    static AppContext& instance();

    // Takes ownership of the application object made by the entry point
    // (a QApplication in the program, a QCoreApplication in some tests).
    void set_app(std::unique_ptr<QCoreApplication> app);
    QCoreApplication* app() const { return _app.get(); }

    QString resource_root() const;
    QString get_resource(const QString& name) const;

    // Tests may point the lookup at another folder.
    void set_resource_root(const QString& root) { _resource_root = root; }

  private:
    AppContext() = default;
    std::unique_ptr<QCoreApplication> _app;
    QString _resource_root;
};

#define APPCTX (AppContext::instance())
