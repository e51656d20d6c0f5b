/*
 * Collects test factories while static objects are initialised, then builds each class in turn and
 * runs it through QtTest. Each object is destroyed before the next is made.
 */
#include "test_registry.h"

#include <QList>
#include <QTest>
#include <algorithm>

namespace {
std::vector<TestFactory> &factories()
{
    // Made on first use, so registrations from other source files work whatever their
    // initialisation order.
    static std::vector<TestFactory> all;
    return all;
}
} // namespace

bool registerTest(TestFactory factory)
{
    factories().push_back(std::move(factory));
    return true;
}

int runAllTests(int argc, char **argv)
{
    if (factories().empty()) {
        qCritical("no test class registered");
        return 1;
    }
    // Test functions named on the command line run in the classes that have them.
    QList<QByteArray> named;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-')
            break;
        // "exchange:refused" gives "exchange"; options end the names.
        named.append(QByteArray(argv[i]).split(':').first());
    }
    const auto hasAll = [&named](const QObject &test) {
        // With no names this is true for every class, so all of them run.
        return std::all_of(named.begin(), named.end(), [&test](const QByteArray &name) {
            return test.metaObject()->indexOfMethod(name + "()") >= 0;
        });
    };
    int failed = 0;
    int ran = 0;
    for (const TestFactory &factory : factories()) {
        const std::unique_ptr<QObject> test = factory();
        if (hasAll(*test)) {
            ++ran;
            // qExec() returns the failed count, so zero means success.
            failed += QTest::qExec(test.get(), argc, argv);
        }
    }
    if (ran == 0) {
        qCritical("no test class has every test function named");
        return 1;
    }
    return failed;
}
