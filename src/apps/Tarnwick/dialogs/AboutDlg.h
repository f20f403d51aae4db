#pragma once
// The about box: the program's name, version, description and its maker's address and links.
#include <QDialog>

namespace tarnwick::app {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kWebAddress = "https://tarnwick.example";
    static constexpr const char* kMailAddress = "support@tarnwick.example";

    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace tarnwick::app
