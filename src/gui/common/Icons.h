#pragma once
#include <QIcon>

// The icons of the interface, loaded once from the installed images folder.
class Icons {
  public:
    // Needs the application object; the first call loads the files.
    static const Icons& get();

    QIcon note;        // list entry of an unpublished content
    QIcon note_on;     // list entry of a published content
    QIcon plus;        // add-content button
    QIcon connection;  // tool bar Generate
    QIcon download;    // Save
    QIcon eraser;      // Clear
    QIcon paper_plane; // Publish
    QIcon share;       // Export
    QIcon bin;         // context menu Delete

  private:
    Icons();
};
