#include "common/PlainTextLabels.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

namespace tarnwick::app {

PlainTextLabels::PlainTextLabels(QObject* parent) : QObject(parent)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

PlainTextLabels::~PlainTextLabels()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool PlainTextLabels::eventFilter(QObject* watched, QEvent* event)
{
    // A widget is polished once, before it is first shown.
    if (event->type() == QEvent::Polish) {
        // Qt's own tool-tip label is left as it is: every tip of the program is handed to it as
        // markup made from plain text (PlainToolTip), which as plain text would show its tags.
        auto* label = qobject_cast<QLabel*>(watched);
        if (label && label->textFormat() == Qt::AutoText && label->windowType() != Qt::ToolTip)
            label->setTextFormat(Qt::PlainText);
    }
    return false;
}

} // namespace tarnwick::app
