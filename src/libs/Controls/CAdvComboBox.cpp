#include "CAdvComboBox.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

CAdvComboBox::CAdvComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("AdvComboBox"));
    setEditable(false);
    setInsertPolicy(QComboBox::InsertAtBottom);
    // Styles that open the list over the combo (Fusion, for one) ignore the row limit; the plain
    // drop-down list below the combo keeps it.
    setStyleSheet(QStringLiteral("combobox-popup: 0;"));
    view()->viewport()->installEventFilter(this);
    // A click in the open list chooses the item and then completes; a Return there only chooses.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
        if (m_chosenByClick) {
            m_chosenByClick = false;
            OnReturnKey();
        }
    });
}

int CAdvComboBox::AddString(const QString& text)
{
    addItem(text);
    return count() - 1;
}

QString CAdvComboBox::GetLBText(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return itemText(index);
}

int CAdvComboBox::FindStringExact(int start, const QString& text) const
{
    if (start < -1 || start >= count())
        return -1;
    for (int i = start < 0 ? 0 : start; i < count(); ++i) {
        if (itemText(i) == text)
            return i;
    }
    return -1;
}

int CAdvComboBox::SetCurSel(int index)
{
    if (index == -1) {
        setCurrentIndex(-1);
        return -1;
    }
    if (index < 0 || index >= count())
        return -1;
    setCurrentIndex(index);
    return index;
}

int CAdvComboBox::GetCurSel() const
{
    if (currentIndex() < 0)
        return -1;
    return FindStringExact(-1, currentText());
}

void CAdvComboBox::SetDropRows(int rows)
{
    setMaxVisibleItems(rows > 0 ? rows : 10);
}

void CAdvComboBox::showPopup()
{
    m_dropped = true;
    m_chosenByClick = false;
    QComboBox::showPopup();
}

void CAdvComboBox::hidePopup()
{
    QComboBox::hidePopup();
    m_dropped = false;
}

void CAdvComboBox::keyPressEvent(QKeyEvent* event)
{
    // The open list handles its own keys (Escape closes it, Return chooses); these arrive only
    // while it is closed.
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        OnEscapeKey();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        OnReturnKey();
        return;
    default:
        QComboBox::keyPressEvent(event);
    }
}

void CAdvComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason && !m_dropped)
        emit focusLost();
}

bool CAdvComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = view()->indexAt(mouse->position().toPoint());
        m_chosenByClick = index.isValid() && (index.flags() & Qt::ItemIsEnabled);
    }
    return QComboBox::eventFilter(watched, event);
}
