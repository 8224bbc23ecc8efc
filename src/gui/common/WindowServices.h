#pragma once
#include <QWidget>

class PromptConfiguratorWidget;

// What the widgets inside the main window need of it, without depending on the
// window class itself: the window-wide generation options and the status bar.
class WindowServices {
  public:
    virtual ~WindowServices() = default;
    // The generation options shown in the tool bar (style, language, SEO, HTML).
    virtual PromptConfiguratorWidget* window_prompt_configurator() = 0;
    // Rebuilds the status bar for the current content.
    virtual void _add_status_bar_widget() = 0;

    // The services of the window that holds widget; null outside a main window.
    static WindowServices* of(const QWidget* widget) {
        return widget ? dynamic_cast<WindowServices*>(widget->window()) : nullptr;
    }
};
