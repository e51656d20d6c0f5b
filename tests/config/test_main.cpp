/*
 * Runs two test objects one after the other under a single QCoreApplication and returns the sum of
 * their failure counts, zero when both pass.
 */
#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <vector>

QObject *newConfigFileTest();
QObject *newSettingsFileTest();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::unique_ptr<QObject>> tests;
    tests.emplace_back(newConfigFileTest());
    tests.emplace_back(newSettingsFileTest());
    int failed = 0;
    for (const auto &test : tests)
        failed += QTest::qExec(test.get(), argc, argv);
    return failed;
}
