// Takes the program's single-instance lock under the given name and reports on stdout:
// "first" and then "activated" for every activation request, or "second" and ends. With
// "ending" after the name it plays an instance whose exit has begun: it takes no hand-over and
// keeps the lock until its standard input ends.
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const bool ending = argc > 2 && std::strcmp(argv[2], "ending") == 0;
    tarnwick::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.Acquire()) {
        std::puts("second");
        return 0;
    }
    QObject::connect(&instance, &tarnwick::SingleInstance::activationRequested, [] {
        std::puts("activated");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    if (ending) {
        instance.Withdraw();
        QObject::connect(&input, &QSocketNotifier::activated, [] {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
                QCoreApplication::quit();
        });
    } else {
        input.setEnabled(false);
    }
    std::puts("first");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
