// The "&Pcmcia" page: what sits in the laptop's two PC-card slots, as the
// card manager's status file reports it. It has no settings.
#ifndef QN_KVOLTLINE_PCMCIACONFIG_H
#define QN_KVOLTLINE_PCMCIACONFIG_H

#include "kconfigwidget.h"

#include <QByteArray>
#include <cstdio>

class QLabel;

// The card manager's status file: $QN_PCMCIA_STAB, else "/var/run/stab".
const char *pcmciaStabPath();

// The texts of the two slots from the status file's first two lines: what
// follows each line's first ':' and the spaces after it, at most 255 bytes.
struct PcmciaCards {
    QByteArray card[2];
};
PcmciaCards readPcmciaCards(FILE *stab);

class PcmciaConfig : public KConfigWidget {
    Q_OBJECT
public:
    PcmciaConfig(QWidget *parent = nullptr, const char *name = nullptr, bool init = false);

    void readConfig() override {}
    bool saveConfig() override { return true; }
    void resetDefaults() override {}

protected:
    void resizeEvent(QResizeEvent *) override {}

private:
    QLabel *heading0 = nullptr, *heading1 = nullptr, *card0 = nullptr, *card1 = nullptr;
    bool guiMode;
};

#endif
