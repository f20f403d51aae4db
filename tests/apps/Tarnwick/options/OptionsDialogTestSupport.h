#pragma once
// Small helpers of the option dialogs' tests: message boxes answered in advance and stations.
#include "dialogs/MessageBox.h"

#include "Dicom/Settings/DcmStation.h"

#include <QString>

#include <deque>
#include <vector>

namespace optionstest {

// Answers every message box while it lives: the queued answers in turn, then the default.
class MessageBoxAnswers {
public:
    // The hook lambda captures this, so copying is deleted: a copy would leave the installed hook
    // pointing at the original object.
    explicit MessageBoxAnswers(QMessageBox::StandardButton fallback = QMessageBox::Yes) : m_fallback(fallback)
    {
        m_previous = tarnwick::app::SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text) {
            icons.push_back(icon);
            texts.push_back(text);
            // With nothing queued every box gets m_fallback, so a test that never calls Queue
            // answers Yes to all boxes.
            if (m_answers.empty())
                return m_fallback;
            const QMessageBox::StandardButton answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
    }
    // Restores whatever hook was current at construction; nested instances must therefore end in
    // reverse order of their creation, as scopes do.
    ~MessageBoxAnswers() { tarnwick::app::SetMessageBoxHook(m_previous); }
    MessageBoxAnswers(const MessageBoxAnswers&) = delete;
    MessageBoxAnswers& operator=(const MessageBoxAnswers&) = delete;

    void Queue(QMessageBox::StandardButton answer) { m_answers.push_back(answer); }

    std::vector<QMessageBox::Icon> icons;
    std::vector<QString> texts;

private:
    QMessageBox::StandardButton m_fallback;
    std::deque<QMessageBox::StandardButton> m_answers;
    tarnwick::app::MessageBoxHook m_previous;
};

inline DcmStation MakeStation(const QString& alias, const char* aeTitle, bool storage = true, bool query = false,
                              bool worklist = false, const QString& host = QStringLiteral("127.0.0.1"),
                              Uint16 port = 104)
{
    DcmStation station;
    station.SetAlias(alias);
    station.SetAeTitle(aeTitle);
    station.SetHost(host);
    station.SetPort(port);
    station.SetTransferSyntax(-1);
    station.SetStorageScp(storage);
    station.SetQueryScp(query);
    station.SetWorklistScp(worklist);
    return station;
}

} // namespace optionstest
