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
    // Shows a new text of the body in the status bar: a window may keep the
    // strip it has and change only the figures.
    virtual void _show_body_in_status_bar() { _add_status_bar_widget(); }

    // The services of the window that holds widget; null outside a main window.
    static WindowServices* of(const QWidget* widget) {
        return widget ? dynamic_cast<WindowServices*>(widget->window()) : nullptr;
    }
};
