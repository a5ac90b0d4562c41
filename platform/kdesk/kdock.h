// Docking a small window in the desktop panel, as KDE 1's
// KWM::setDockWindow did. Today's panels hold docked windows in their
// system tray (the freedesktop.org system tray protocol over XEmbed): the
// window asks the owner of the screen's tray selection to embed it, and the
// tray reparents and maps it. Qt's own tray icon is no use here because the
// window to dock is the program's own widget, with its own mouse handling.
#ifndef QN_PLATFORM_KDOCK_H
#define QN_PLATFORM_KDOCK_H

class QWidget;

// Asks the panel's tray to embed the widget's window (made when it does not
// exist yet), with the widget's minimum size as the window's, and waits
// (a few seconds at most) until the tray has taken it, so that the widget
// is shown inside it. False when there is no X display or no tray on its
// screen; the window is then left as it is.
bool kSetDockWindow(QWidget *window);

#endif
