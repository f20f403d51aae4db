#pragma once
// Helpers of the option dialog tests: open a dialog as the program does, answer message boxes
// in advance and keep what they said, find a dialog opened by another one.
#include "dialogs/MessageBox.h"

#include "Controls/CXListCtrl.h"

#include <QAbstractButton>
#include <QHeaderView>

#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace optiontest {

inline void Open(QDialog& dialog)
{
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
}

inline QPushButton* Button(QWidget& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Any button by name: the list editor's are tool buttons.
inline QAbstractButton* ListButton(QWidget& parent, const char* name)
{
    return parent.findChild<QAbstractButton*>(QString::fromLatin1(name));
}

// The row whose cell in column shows text; -1 when none.
inline int RowWithText(CXListCtrl* list, int column, const QString& text)
{
    for (int row = 0; row < list->GetItemCount(); ++row)
        if (list->GetItemText(row, column) == text)
            return row;
    return -1;
}

inline void ClickCell(CXListCtrl* list, int row, int column, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                      list->visualRect(list->model()->index(row, column)).center());
}

// Puts the keyboard on a cell and toggles its box with the space bar.
inline void ToggleWithSpace(CXListCtrl* list, int row, int column)
{
    list->setFocus();
    list->setCurrentIndex(list->model()->index(row, column));
    QTest::keyClick(list, Qt::Key_Space);
}

// A click on a column heading, as the user sorts.
inline void ClickHeading(QTableView* list, int column)
{
    QHeaderView* header = list->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                             header->height() / 2));
}

// Answers every message box with answer and keeps its text, for the life of the object.
class MessageBoxes {
public:
    explicit MessageBoxes(QMessageBox::StandardButton answer = QMessageBox::Ok) : m_answer(answer)
    {
        m_previous = tarnwick::app::SetMessageBoxHook([this](QMessageBox::Icon, const QString& text) {
            texts.push_back(text);
            return m_answer;
        });
    }
    ~MessageBoxes() { tarnwick::app::SetMessageBoxHook(m_previous); }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    void Answer(QMessageBox::StandardButton answer) { m_answer = answer; }

    std::vector<QString> texts;

private:
    QMessageBox::StandardButton m_answer;
    tarnwick::app::MessageBoxHook m_previous;
};

// The dialog of type T that parent opened and that is still open.
template <typename T>
T* OpenedDialog(QWidget& parent)
{
    T* found = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (T* dialog : parent.findChildren<T*>())
            if (dialog->isVisible())
                found = dialog;
        return found != nullptr;
    }));
    return found;
}

} // namespace optiontest
