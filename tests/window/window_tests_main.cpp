// Runs the QtTest class named by the first argument, or all of them.
#include <QApplication>
#include <QTest>

#include <cstring>

int runMainFormTest(int argc, char **argv);
int runRuntimeWidgetsTest(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Varomel"));
    const char *only = argc > 1 ? argv[1] : nullptr;
    int failures = 0;
    // With a class name given, the arguments shift by one and the program name takes its slot:
    // "tests MainFormTest -v2" reaches the class as "tests -v2", with argc 2.
    int rest = only ? argc - 1 : argc;
    char **restArgs = only ? argv + 1 : argv;
    if (only)
        restArgs[0] = argv[0];
    if (!only || std::strcmp(only, "MainFormTest") == 0)
        failures += runMainFormTest(rest, restArgs);
    if (!only || std::strcmp(only, "RuntimeWidgetsTest") == 0)
        failures += runRuntimeWidgetsTest(rest, restArgs);
    // Summed, so a failure in the first class still shows after the second passes.
    return failures;
}
