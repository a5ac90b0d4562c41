// The drop zone over Qt's drag and drop: a URL list in the drop's data.
#include "kdndzone.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

// Watches the widget's events as a filter, so the widget needs no drag handlers of its own. Drags
// are accepted only while they carry URLs; a drop refills the stored list and then signals, so
// receivers read the new URLs from the zone. The widget, as parent, owns the zone.
KDNDDropZone::KDNDDropZone(QWidget *widget, int acceptType)
    : QObject(widget), widget_(widget), acceptType_(acceptType) {
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool KDNDDropZone::eventFilter(QObject *watched, QEvent *event) {
    if (watched != widget_ || acceptType_ != DndURL)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (drag->mimeData() && drag->mimeData()->hasUrls())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // Returning false passes the drop on to the widget and keeps the previous list.
        if (!drop->mimeData() || !drop->mimeData()->hasUrls())
            return false;
        urls_.clear();
        for (const QUrl &url : drop->mimeData()->urls())
            urls_ << QString::fromLatin1(url.toEncoded());
        drop->acceptProposedAction();
        emit dropAction(this);
        return true;
    }
    default:
        return false;
    }
}
