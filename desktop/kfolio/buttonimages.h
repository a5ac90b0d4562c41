// The built-in 16 by 16 monochrome images of the transport buttons.
#ifndef QN_DESKTOP_KFOLIO_BUTTONIMAGES_H
#define QN_DESKTOP_KFOLIO_BUTTONIMAGES_H

#include <QPixmap>

enum class ButtonImage { Stop, Prev, Next, Fwd, Bwd, Eject };

QPixmap buttonImage(ButtonImage which);

#endif
