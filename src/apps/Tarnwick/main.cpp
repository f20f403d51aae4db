/*
 * Hands the arguments to RunTarnwick and returns its result as the exit status.
 */
#include "mainwindow/TarnwickApp.h"

int main(int argc, char** argv)
{
    return tarnwick::app::RunTarnwick(argc, argv);
}
