#pragma once
// Helpers of the look tests of the option windows: a second language written by the test whose
// texts are twice as long, a dark palette, showing a window until its layout has settled, the
// check that no text is cut off and no two controls overlap, and pictures for a person to look
// at (with TARNWICK_SHOTS_DIR set).
#include "TestSupport.h"

#include "Language/TarnwickLanguage.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPalette>
#include <QStringList>

#include <string>
#include <vector>

namespace looktest {

// The text of a key in the long language: its built-in English text (without the marker) twice.
inline QString LongText(const QString& key)
{
    QString text = CTarnwickLanguage().GetDefaultText(key);
    if (text.endsWith(QLatin1Char('*')))
        text.chop(1);
    return text + QLatin1Char(' ') + text;
}

// Every key of the shipped English language file.
inline QStringList ShippedKeys()
{
    QStringList keys;
    QFile file(qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/lang/English.lng"));
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || line.front() == QLatin1Char(';') || line.front() == QLatin1Char('[') || equals <= 0)
            continue;
        keys.append(line.left(equals));
    }
    keys.removeDuplicates();
    return keys;
}

// Writes "<name>.lng" into folder: each key's text in the long language (every shipped key when
// keys is empty).
inline void WriteLongLanguage(const std::string& folder, const QString& name, QStringList keys = {})
{
    if (keys.isEmpty())
        keys = ShippedKeys();
    ASSERT_FALSE(keys.isEmpty()) << "no keys (TARNWICK_SOURCE_DIR unset?)";
    QString text = QLatin1Char('[') + name + QStringLiteral("]\n");
    for (const QString& key : keys) {
        QString value = LongText(key);
        value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        value.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        text += key + QLatin1Char('=') + value + QLatin1Char('\n');
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(folder + "/" + name.toStdString() + ".lng", "\xEF\xBB\xBF" + text.toStdString()));
}

inline QPalette DarkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(45, 45, 48));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
    palette.setColor(QPalette::Text, QColor(230, 230, 230));
    palette.setColor(QPalette::Button, QColor(55, 55, 60));
    palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
    return palette;
}

// Shows the window and lets its layouts settle.
inline void Settle(QWidget* window)
{
    window->show();
    // A changed text deep inside asks its own layout first; each round passes it one level up.
    for (int round = 0; round < 4; ++round)
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (window->layout() != nullptr)
        window->layout()->activate();
    QApplication::processEvents();
}

// The text a control shows, for the controls that show one.
inline QString ShownText(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    return {};
}

// Every text of the window a user sees or hears: its title, the controls' texts, tool tips and
// accessible names, combo entries, column headings and cells.
inline QStringList AllTexts(QWidget* window)
{
    QStringList texts{window->windowTitle()};
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        texts << ShownText(widget) << widget->toolTip() << widget->accessibleName();
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            for (int column = 0; column < model->columnCount(); ++column) {
                texts << model->headerData(column, Qt::Horizontal).toString();
                for (int row = 0; row < model->rowCount(); ++row)
                    texts << model->index(row, column).data().toString();
            }
        }
    }
    texts.removeAll(QString());
    return texts;
}

// Every text-bearing control shows its whole text, and no two shown siblings overlap.
inline void ExpectNothingCutOrOverlapping(QWidget* window, const std::string& what)
{
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(window))
            continue;
        const bool bearsText = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLabel*>(widget)
            || qobject_cast<QGroupBox*>(widget) || qobject_cast<QComboBox*>(widget);
        if (bearsText) {
            QSize need = widget->minimumSizeHint().expandedTo(qobject_cast<QGroupBox*>(widget) ? QSize() : widget->sizeHint());
            // A wrapped text's hint is its height at its least width; wider, it needs what its
            // lines need at the width it has.
            if (const auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->wordWrap())
                need.setHeight(label->heightForWidth(label->width()));
            EXPECT_GE(widget->width(), need.width()) << what << ": " << widget->objectName().toStdString() << " "
                                                     << widget->metaObject()->className() << " '"
                                                     << ShownText(widget).toStdString() << "'";
            EXPECT_GE(widget->height(), need.height()) << what << ": " << widget->objectName().toStdString();
        }
        std::vector<QWidget*> siblings;
        for (QObject* child : widget->children()) {
            auto* sibling = qobject_cast<QWidget*>(child);
            if (sibling && sibling->isVisibleTo(window) && !sibling->isWindow())
                siblings.push_back(sibling);
        }
        for (size_t i = 0; i < siblings.size(); ++i) {
            for (size_t j = i + 1; j < siblings.size(); ++j) {
                EXPECT_FALSE(siblings[i]->geometry().intersects(siblings[j]->geometry()))
                    << what << ": " << siblings[i]->objectName().toStdString() << " / " << siblings[j]->objectName().toStdString()
                    << " in " << widget->objectName().toStdString();
            }
        }
    }
    // A category list shows each caption whole.
    if (auto* list = window->findChild<QListWidget*>(QStringLiteral("categoryList"))) {
        for (int i = 0; i < list->count(); ++i) {
            const QRect rect = list->visualItemRect(list->item(i));
            EXPECT_LE(rect.right(), list->viewport()->width()) << what << ": category " << i;
            EXPECT_GE(rect.height(), list->fontMetrics().boundingRect(QRect(0, 0, rect.width(), 1000), Qt::TextWordWrap, list->item(i)->text()).height())
                << what << ": category " << i;
        }
    }
}

// With TARNWICK_SHOTS_DIR set, saves the window as "<name>-<variant>-x<scale>.png" there.
inline void Shoot(QWidget* window, const std::string& name, const std::string& variant)
{
    const QString folder = qEnvironmentVariable("TARNWICK_SHOTS_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString scale = QString::number(window->devicePixelRatioF());
    window->grab().save(QStringLiteral("%1/%2-%3-x%4.png")
                            .arg(folder, QString::fromStdString(name), QString::fromStdString(variant), scale));
}

} // namespace looktest
