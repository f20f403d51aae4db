#pragma once
// Every label of the program shows its text as plain text unless it asks for markup itself: the
// texts come from language files, a medium, the database or a peer, and a text that merely looks
// like markup ("<b>", "<img src=...>") must show as it is. Installed on the application while
// the main window lives; a label that chose its format (a link, say) keeps it.
#include <QObject>

namespace tarnwick::app {

class PlainTextLabels : public QObject {
    Q_OBJECT
public:
    // Watches the application's widgets for as long as the object lives.
    explicit PlainTextLabels(QObject* parent = nullptr);
    ~PlainTextLabels() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tarnwick::app
