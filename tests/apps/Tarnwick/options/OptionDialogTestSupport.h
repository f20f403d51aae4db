#pragma once
// Helpers of the option dialog tests: open a dialog as the program does, answer message boxes
// in advance and keep what they said, find a dialog opened by another one.
#include "dialogs/MessageBox.h"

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
