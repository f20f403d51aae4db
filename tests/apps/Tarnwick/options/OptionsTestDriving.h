#pragma once
// Driving the options sheet as a user does, for the tests that go through the main window's
// options command: choosing in combo boxes with the keys, typing into fields, pressing a dialog's
// OK, and answering a dialog that a button opens with exec().
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace optionstest {

// Presses press (a click that opens a dialog of class D, by exec() or by open()), then works the
// new dialog with work once it shows. work runs inside the dialog's own loop when it has one, so
// it must end the dialog (or leave it open for a later step).
template <class D>
inline testing::AssertionResult WorkNextDialog(const std::function<void()>& press, const std::function<void(D&)>& work,
                                        int ms = 10000)
{
    std::set<QWidget*> before;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<D*>(widget) != nullptr && widget->isVisible())
            before.insert(widget);
    bool worked = false;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<D*>(widget);
            if (dialog == nullptr || !dialog->isVisible() || before.count(widget) != 0)
                continue;
            look.stop();
            QPointer<D> alive(dialog);
            work(*dialog);
            // A step that failed must not leave a dialog waiting in its own loop for ever.
            if (testing::Test::HasFatalFailure() && alive != nullptr && alive->isVisible())
                alive->reject();
            worked = true;
            return;
        }
    });
    look.start();
    press();
    // A press that failed opens nothing to wait for.
    const bool done = QTest::qWaitFor([&] { return worked || testing::Test::HasFatalFailure(); }, ms) && worked;
    look.stop();
    if (!done)
        return testing::AssertionFailure() << "no " << D::staticMetaObject.className() << " showed";
    return testing::AssertionSuccess();
}

// Chooses the entry with the text by the arrow keys, as a user does (so the box says "activated").
inline void Choose(QComboBox* combo, const QString& text)
{
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->isEnabled()) << combo->objectName().toStdString();
    const int target = combo->findText(text);
    ASSERT_GE(target, 0) << combo->objectName().toStdString() << ": no entry " << text.toStdString();
    for (int guard = 0; combo->currentIndex() < target && guard < 100; ++guard)
        QTest::keyClick(combo, Qt::Key_Down);
    for (int guard = 0; combo->currentIndex() > target && guard < 100; ++guard)
        QTest::keyClick(combo, Qt::Key_Up);
    ASSERT_EQ(combo->currentIndex(), target) << combo->objectName().toStdString();
}

inline void ChooseIndex(QComboBox* combo, int index)
{
    ASSERT_NE(combo, nullptr);
    ASSERT_LT(index, combo->count());
    Choose(combo, combo->itemText(index));
}

// Types text key by key; a character without a key of its own comes as the text of a key
// event, as an input method gives it.
inline void TypeKeys(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f)
            QTest::keyClick(widget, char(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Replaces a field's text by typing.
inline void Type(QLineEdit* edit, const QString& text)
{
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled()) << edit->objectName().toStdString();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeKeys(edit, text);
    ASSERT_EQ(edit->text(), text) << edit->objectName().toStdString();
}

inline void Type(QAbstractSpinBox* box, int value)
{
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isEnabled()) << box->objectName().toStdString();
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
    ASSERT_EQ(box->text().remove(QLatin1Char(' ')), QString::number(value)) << box->objectName().toStdString();
}

inline void Click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    // click(): a mouse click at the middle of a wide check box may miss its label.
    button->click();
}

inline QPushButton* OkOf(QDialog* dialog)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    return box != nullptr ? box->button(QDialogButtonBox::Ok) : nullptr;
}

// Presses OK of a dialog opened with open() and waits until it has gone.
inline void Confirm(QDialog* dialog)
{
    ASSERT_NE(dialog, nullptr);
    QPointer<QDialog> alive(dialog);
    Click(OkOf(dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive == nullptr || !alive->isVisible(); }, 5000))
        << dialog->objectName().toStdString() << " stays open";
}

// The dialog of type T below owner that a click has opened with open().
template <typename T>
T* Opened(QObject* owner)
{
    T* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (T* dialog : owner->findChildren<T*>())
                if (dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        },
        5000);
    return found;
}

// Clicks a button whose handler runs a dialog of type T below owner with exec(); answer fills
// the dialog (and presses its OK) inside the dialog's own loop. False when no dialog came.
template <typename T>
bool ClickAndAnswer(QAbstractButton* button, QObject* owner, const std::function<void(T*)>& answer)
{
    bool answered = false;
    // A timer of this call: when no dialog comes, it goes with the call and never fires later.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, owner, [&] {
        T* dialog = nullptr;
        (void)QTest::qWaitFor([&] { return (dialog = owner->findChild<T*>()) != nullptr && dialog->isVisible(); }, 5000);
        if (dialog == nullptr)
            return;
        answered = true;
        answer(dialog);
        // A refused OK leaves the dialog open; the test failed already, so the loop must end.
        if (dialog->isVisible())
            dialog->reject();
    });
    timer.start(0);
    button->click();
    return answered;
}

// The first line in which two files differ, with its number and the lines lines from there on
// each side; empty when the files are the same.
inline std::string FirstDifference(const std::string& a, const std::string& b, int lines = 1)
{
    const QList<QByteArray> left = QByteArray::fromStdString(a).split('\n');
    const QList<QByteArray> right = QByteArray::fromStdString(b).split('\n');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QByteArray l = i < left.size() ? left[i] : QByteArray("(none)");
        const QByteArray r = i < right.size() ? right[i] : QByteArray("(none)");
        if (l != r)
            return "line " + std::to_string(i + 1) + ":\n  " + left.mid(i, lines).join("\n  ").left(1200).toStdString() +
                   "\n  ---\n  " + right.mid(i, lines).join("\n  ").left(1200).toStdString();
    }
    return {};
}

} // namespace optionstest
