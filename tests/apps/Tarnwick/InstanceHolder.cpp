// Takes the program's single-instance lock under the given name and reports on stdout:
// "first" and then "activated" for every activation request, or "second" and ends.
#include "SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    tarnwick::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.Acquire()) {
        std::puts("second");
        return 0;
    }
    QObject::connect(&instance, &tarnwick::SingleInstance::activationRequested, [] {
        std::puts("activated");
        std::fflush(stdout);
    });
    std::puts("first");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
